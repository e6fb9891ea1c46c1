// The print-data record stream: framing constants, command ids, the number
// encodings of the payloads, the record word sum, job-end padding arithmetic
// and PackBits coding of raster lines. Readers, writers and the printer
// library's record insertion all use these definitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv::img {

// Zero bytes the writer puts ahead of the start record.
inline constexpr uint32_t kLeadingZeroBytes = 2432;
inline constexpr uint32_t kStartRecordSize = 32;
inline constexpr uint32_t kEndRecordSize = 16;
inline constexpr uint32_t kSharpHeadSize = 8;
inline constexpr uint32_t kChecksumRecordSize = 16;
inline constexpr uint32_t kJobEndZeroBytes = 2048;
inline constexpr uint32_t kJobLengthMultiple = 10240;
inline constexpr uint32_t kMaxZeroFill = 10240;
inline constexpr uint32_t kIndexEntrySize = 32;
inline constexpr uint32_t kDotCountPayload = 136;
inline constexpr uint32_t kDotCountRecordSize = kSharpHeadSize + kDotCountPayload;
inline constexpr uint32_t kRasterHeadSize = 12;
inline constexpr uint32_t kMaxJobNameBytes = 128;
inline constexpr uint32_t kMaxPlatenNameBytes = 32;
inline constexpr int32_t kMaxCopies = 999;

// The two escape records, told apart by the character after ESC "|10".
enum class EscapeCommand : uint8_t {
  Start = 0x40,  // '@', 32 bytes
  End = 0x24,    // '$', 16 bytes
};
inline constexpr uint8_t kStartMagic[5] = {0x1B, 0x7C, 0x31, 0x30, static_cast<uint8_t>(EscapeCommand::Start)};
inline constexpr uint8_t kEndMagic[5] = {0x1B, 0x7C, 0x31, 0x30, static_cast<uint8_t>(EscapeCommand::End)};

enum class CommandId : uint16_t {
  TransferHead = 0x00,
  Platen = 0x04,
  PrintCount = 0x05,
  JobComment = 0x06,
  HeadMove = 0x08,
  Compress = 0x0B,
  FileName = 0x21,
  JobName = 0x22,
  JobOptionPair = 0x24,
  WithRoll = 0x2B,
  DriverSettings2 = 0x2C,
  DriverSettings = 0x2D,
  RecordChecksum = 0x31,
  StreamChecksum = 0x32,
  JobOptions = 0x33,
  PlatenName = 0x34,
  GraphicsStart = 0x50,
  GraphicsEnd = 0x51,
  Empty52 = 0x52,
  DotCount = 0x53,
  LayerIndex = 0x54,
  LineFeed = 0x56,
  RasterK = 0x57,
  RasterY = 0x58,
  RasterC = 0x59,
  RasterM = 0x5A,
  RasterWhiteK = 0x5B,
  RasterWhiteY = 0x5C,
  RasterWhiteC = 0x5D,
  RasterWhiteM = 0x5E,
  RasterWhite1 = 0x63,
  RasterWhite2 = 0x64,
  PagePreview = 0x65,
  OutputKind = 0x6F,
  CallerInfo = 0x70,
  PcInfo = 0x71,
  PcInfoInserted = 0x75,
  Parameter = 0x8D,
  FastMode = 0x90,
};

// True for the ids that carry a raster layout (0x57..0x5E, 0x63, 0x64).
constexpr bool IsRasterCommand(uint16_t id) { return (id >= 0x57 && id <= 0x5E) || id == 0x63 || id == 0x64; }

// Compression modes announced by record 0x0B.
enum CompressMode : int32_t { kCompressRaw = 0, kCompressPackBits = 1, kCompressZlib = 2 };

// 16-bit payload value: high byte v/256 truncated toward zero, low byte
// v - 256*high, each as a two's-complement byte. Ordinary big-endian for
// 0..32767; -600 is FE A8.
inline void PutInt16(uint8_t* out, int32_t v) {
  const int32_t high = v / 256;
  const int32_t low = v - 256 * high;
  out[0] = static_cast<uint8_t>(high);
  out[1] = static_cast<uint8_t>(low);
}
// Reads a PutInt16 field. The encoding is ambiguous for -255..-1 (-100 and
// 156 both give 00 9C); a non-negative high byte is read as plain big-endian.
inline int32_t GetInt16(const uint8_t* in) {
  const int32_t high = static_cast<int8_t>(in[0]);
  if (high >= 0) return (static_cast<int32_t>(in[0]) << 8) | in[1];
  return high * 256 + static_cast<int8_t>(in[1]);
}
inline void PutBE16(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}
inline void PutBE32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}
inline void PutLE32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}
inline uint16_t GetBE16(const uint8_t* in) { return static_cast<uint16_t>((in[0] << 8) | in[1]); }
inline uint32_t GetBE32(const uint8_t* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | in[3];
}
inline uint32_t GetLE32(const uint8_t* in) {
  return (uint32_t{in[3]} << 24) | (uint32_t{in[2]} << 16) | (uint32_t{in[1]} << 8) | in[0];
}

constexpr uint32_t RoundUp4(uint32_t n) { return (n + 3u) & ~3u; }

#pragma pack(push, 1)
// Head of a "##" record; the payload and its zero padding to 4 bytes follow.
// The checksum record 0x31 alone has a 16-bit length (see BuildChecksum).
struct SharpCommand {
  uint8_t mark[2];    // 23 23
  uint8_t id[2];      // command id, BE16
  uint8_t length[4];  // payload length N, BE32, padding not included
};
#pragma pack(pop)
static_assert(sizeof(SharpCommand) == kSharpHeadSize);
static_assert(offsetof(SharpCommand, id) == 2 && offsetof(SharpCommand, length) == 4);

inline void PutSharpHead(uint8_t* out, uint16_t id, uint32_t payloadLength) {
  SharpCommand head{{0x23, 0x23}, {}, {}};
  PutBE16(head.id, id);
  PutBE32(head.length, payloadLength);
  std::memcpy(out, &head, sizeof head);
}

// Word sum of a record: the bytes read as big-endian 32-bit words (the last
// one zero-filled), summed modulo 2^32. Pieces may be fed one after another.
class WordSum {
 public:
  void Add(const uint8_t* data, size_t n);
  uint32_t value() const { return sum_; }

 private:
  uint32_t sum_ = 0;
  uint32_t position_ = 0;  // bytes added so far, mod 4
};
uint32_t RecordWordSum(const uint8_t* data, size_t n);

// Zero bytes after the end record: 2048, then up to a multiple of 10240 of
// the whole job. `total` counts every byte of the job before the padding.
uint32_t JobEndPaddingBytes(uint64_t total);

// PackBits coding of an L-byte segment with keep ratio `ratio` (percent).
// `out` must hold at least L + 1 bytes; the coder never writes at or beyond
// index L (a line whose code would get that long is never kept, so the coded
// result is unaffected). Returns true when the coded form is kept (the coder's
// output position stays below L * ratio / 100); *length is then the number of
// code bytes.
// Headers 0..127 are literal runs of 1..128 bytes, 0x82..0xFF repeats of
// 127..2; 0x80 and 0x81 are never emitted.
bool PackBitsEncode(const uint8_t* in, uint32_t L, uint8_t* out, uint32_t* length, int32_t ratio);

// Inverse of PackBitsEncode into at most `capacity` bytes. Returns the
// decoded byte count, or kPackBitsBad when the code is truncated, overflows
// capacity or holds 0x80/0x81 (which this system's coder never writes).
inline constexpr int64_t kPackBitsBad = -1;
int64_t PackBitsDecode(const uint8_t* in, size_t n, uint8_t* out, size_t capacity);

}  // namespace qv::img
