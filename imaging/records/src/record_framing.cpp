// Record-by-record walk of a print-data stream.
#include "records/record_framing.h"

#include <cstring>

#include "records/stream_format.h"

namespace qv::img {

// Fills *out and moves on just when it returns 1; 0 means the stream is used up. On an error code
// the position and flags are unchanged, so calling again reports the same error.
int32_t RecordWalker::Next(RecordView* out) {
  if (pos_ >= size_) return 0;
  const uint8_t* p = data_ + pos_;
  const size_t left = size_ - pos_;
  RecordView v;
  v.offset = pos_;
  v.payload = p;
  // A run of zeros is taken whole, and is accepted before the first record or after the end
  // record; between records a zero byte falls through to kFramingBadRecord.
  if (p[0] == 0 && (!seenRecord_ || ended_)) {
    size_t n = 0;
    while (n < left && p[n] == 0) ++n;
    v.kind = ended_ ? RecordKind::TrailingZeros : RecordKind::LeadingZeros;
    v.size = n;
  } else if (ended_) {
    return kFramingAfterEnd;
  } else if (p[0] == 0x1B) {
    if (left >= 5 && std::memcmp(p, kStartMagic, 5) == 0) {
      if (left < kStartRecordSize) return kFramingTruncated;
      v.kind = RecordKind::Start;
      v.size = kStartRecordSize;
    } else if (left >= 5 && std::memcmp(p, kEndMagic, 5) == 0) {
      if (left < kEndRecordSize) return kFramingTruncated;
      v.kind = RecordKind::End;
      v.size = kEndRecordSize;
      ended_ = true;
    } else {
      return left < 5 ? kFramingTruncated : kFramingBadRecord;
    }
  } else if (p[0] == 0x23) {
    if (left < kSharpHeadSize) return kFramingTruncated;
    if (p[1] != 0x23) return kFramingBadRecord;
    v.kind = RecordKind::Sharp;
    v.id = GetBE16(p + 2);
    v.payload = p + kSharpHeadSize;
    if (v.id == static_cast<uint16_t>(CommandId::RecordChecksum)) {
      // 16-bit length field: "##" 00 31 00 08, 8 payload bytes, 2 zero bytes.
      if (left < kChecksumRecordSize) return kFramingTruncated;
      v.payloadLength = GetBE16(p + 4);
      if (v.payloadLength != 8) return kFramingBadRecord;
      v.payload = p + 6;
      v.size = kChecksumRecordSize;
    } else {
      v.payloadLength = GetBE32(p + 4);
      // Computed in 64 bits so that a length near 2^32 cannot wrap. A payload of 5 gives a total
      // of 13 and a size of 16.
      const uint64_t total = kSharpHeadSize + uint64_t{v.payloadLength};
      v.size = static_cast<size_t>((total + 3) & ~uint64_t{3});
      if (total > left) return kFramingTruncated;
      if (v.size > left) v.size = left;  // a stream may end without the last padding
    }
    // The checksum payload ends at 6 + 8 = 14, other payloads at head plus length; the bytes from
    // there up to v.size must be zero.
    for (size_t k = (v.id == 0x31 ? 14 : kSharpHeadSize + v.payloadLength); k < v.size; ++k)
      if (p[k] != 0) return kFramingBadPadding;
  } else {
    return kFramingBadRecord;
  }
  seenRecord_ = true;
  pos_ += v.size;
  *out = v;
  return 1;
}

}  // namespace qv::img
