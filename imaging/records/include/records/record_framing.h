// Walking a print-data stream record by record, by the lengths in the
// records: leading zero bytes, the escape start record, "##" records (with
// the 16-byte checksum record 0x31), the escape end record and the trailing
// zero padding. Used to find insertion points and to read print files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::img {

enum class RecordKind : int32_t {
  LeadingZeros,   // zero bytes before the first record
  Start,          // escape start record, 32 bytes
  Sharp,          // "##" record
  End,            // escape end record, 16 bytes
  TrailingZeros,  // zero bytes after the end record
};

struct RecordView {
  RecordKind kind = RecordKind::LeadingZeros;
  size_t offset = 0;                 // first byte of the record in the stream
  size_t size = 0;                   // bytes the record takes, its padding included
  uint16_t id = 0;                   // command id (Sharp)
  uint32_t payloadLength = 0;        // N of the head (Sharp); 8 for 0x31
  const uint8_t* payload = nullptr;  // first payload byte (Sharp), else the record
};

enum FramingError : int32_t {
  kFramingTruncated = -1,   // a record runs past the end of the data
  kFramingBadRecord = -2,   // neither zeros, "##" nor an escape record here
  kFramingAfterEnd = -3,    // non-zero bytes after the end record
  kFramingBadPadding = -4,  // non-zero padding bytes after a "##" payload
};

class RecordWalker {
 public:
  RecordWalker(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // 1 with *out filled, 0 at the end of the data, or a FramingError (the
  // walker then stays at offset()).
  int32_t Next(RecordView* out);
  size_t offset() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool seenRecord_ = false;
  bool ended_ = false;
};

}  // namespace qv::img
