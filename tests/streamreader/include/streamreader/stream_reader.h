// An independent reader of the print-data record stream for tests: it walks
// the records by their lengths, decodes the raster lines of every graphics
// block (raw, PackBits or zlib) and checks the job-level rules (alignment,
// padding bytes, layer index against the blocks, trailer distance, record
// checksums, job-end padding). It shares no code with the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv::test {

enum class Kind { Start, Sharp, End };

struct Record {
  Kind kind = Kind::Sharp;
  size_t offset = 0;             // first byte in the stream
  size_t size = 0;               // with padding
  uint16_t id = 0;               // "##" records
  std::vector<uint8_t> payload;  // "##" payload; the whole record for escape records
};

struct Stream {
  size_t total = 0;
  size_t leadingZeros = 0;
  size_t trailingZeros = 0;
  std::vector<Record> records;

  // Start record fields (when present).
  bool hasStart = false;
  uint32_t startTime = 0;
  uint8_t inkSet = 0, layers = 0, passes = 0, fileOutput = 0;
  // End record fields (when present).
  bool hasEnd = false;
  uint32_t endTime = 0;
  uint32_t trailerDistance = 0;

  std::vector<uint16_t> Ids() const;  // ids of the "##" records in order
  const Record* Find(uint16_t id, size_t nth = 0) const;
  size_t Count(uint16_t id) const;
};

// One raster record after decoding.
struct RasterPlane {
  int leftPixels = 0;
  int rightPixels = 0;
  int mode = 0;                // compress mode it was read in
  std::vector<uint8_t> bytes;  // decoded segment (empty for the undecoded modes 16 and 17)
};

// One graphics block (0x50 .. 0x51).
struct Layer {
  uint8_t graphicsStart[16] = {};
  size_t startOffset = 0;
  uint32_t blockBytes = 0;  // records 0x50..0x51 rounded to 4, checksum records not counted
  int endFirstLine = -1;    // line number in the 0x51 record
  int firstLine = -1;       // first LF of the block
  uint32_t lineFeeds = 0;
  std::vector<int> compressModes;  // every 0x0B in the block, in order
  // line number -> raster id -> plane
  std::map<int, std::map<uint16_t, RasterPlane>> lines;
};

// Strict framing parse. requireJob: zeros, start record, "##" records, end
// record, zeros; otherwise a bare run of "##" records (a layer stream) is
// accepted too. False with *error on the first fault.
bool ParseStream(const uint8_t* data, size_t size, Stream* out, std::string* error, bool requireJob = true);

// The stream with its time stamps zeroed: the start and end records' times
// and the time of record 0x2D. False with *error when it does not parse.
bool MaskTimeStamps(const std::vector<uint8_t>& stream, std::vector<uint8_t>* masked, std::string* error);
// Whether two job streams are equal apart from their time stamps; *diff says
// where they first differ.
bool EqualApartFromTimeStamps(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, std::string* diff);

// Decodes every graphics block.
bool ReadLayers(const Stream& s, std::vector<Layer>* layers, std::string* error);

// Job rules: the faults found (empty when the job is sound). Checks the layer
// index against the blocks, the trailer distance, the dot-count record size,
// checksum records (sum of the record before each), padding >= 2048 bytes and
// the total a multiple of `jobMultiple` (10240 for print jobs; the file
// operations of some models pad to 2048).
std::vector<std::string> ValidateJob(const Stream& s, const std::vector<Layer>& layers, uint32_t jobMultiple = 10240);

// Full-width bytes of a raster plane: `pixelsPerByte` 8 or 4.
std::vector<uint8_t> ExpandPlane(const RasterPlane& p, int pixelsPerByte);

// Decoders used by the reader (exposed for round-trip tests). -1 on a bad code.
long DecodePackBits(const uint8_t* in, size_t n, std::vector<uint8_t>* out);
bool InflateZlib(const uint8_t* in, size_t n, std::vector<uint8_t>* out);

// A host for WriteDataCallback that keeps each stream apart, pads on padFlag,
// logs finish calls and can fail on the n-th call.
struct CollectingHost {
  std::vector<uint8_t> streams[4];
  std::vector<int> finishes;
  std::vector<uint8_t> output;  // stream 0 with layer streams appended at their finish call
  long calls = 0;
  long failAt = -1;    // 1-based call number that returns -1
  long failFrom = -1;  // every call from this one on fails
  static int32_t Callback(const uint8_t* data, uint32_t length, void* user, int32_t padFlag, int32_t streamId,
                          int32_t finish);
};

}  // namespace qv::test
