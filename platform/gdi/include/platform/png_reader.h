// PNG files and bytes decoded by one set of rules, for every road that
// prints a picture (the model interfaces' one-call printing, the rendering
// host):
//
// - 16-bit samples keep their high byte; 1-, 2- and 4-bit samples and
//   palettes become 8-bit samples; a transparency chunk becomes an alpha
//   channel; grey with alpha gets its grey in all three colours.
// - The colour-space chunks (gAMA, cHRM, iCCP, sRGB) and every other
//   ancillary chunk but the transparency are skipped: samples are printed as
//   the file stores them.
// - Rows come out as 8 bits grey, 24 bits blue, green, red or 32 bits blue,
//   green, red, alpha, top row first.
//
// A picture whose header claims more pixels than its compressed data can
// hold (deflate packs at most 1032 bytes into one) is refused before
// anything is allocated for its rows, so memory follows what the file holds,
// not what its header says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qv::platform::png {

// The largest side any road decodes.
inline constexpr uint32_t kMaxSide = 32768;

struct Layout {
  uint32_t width = 0;
  uint32_t height = 0;
  int bitsPerPixel = 0;  // 8, 24 or 32
  size_t rowBytes = 0;   // width * bitsPerPixel / 8
};

// Where the decoded rows go. Begin is called once, after the header passed
// every check and before any row is decoded; it returns false to refuse the
// picture. Row(i) is then asked for every top-down row i (rowBytes bytes
// each) before decoding starts.
class RowTarget {
 public:
  virtual bool Begin(const Layout& layout) = 0;
  virtual uint8_t* Row(uint32_t row) = 0;

 protected:
  ~RowTarget() = default;
};

// True when the eight bytes are the PNG signature.
bool HasSignature(const uint8_t* head, size_t size);

// Decodes the file or the bytes. False when the file is not a regular file
// (a named pipe, a device, a folder: refused at once, never waited on), the
// input is no PNG, is cut or damaged, a side is 0 or above maxSide, the header claims
// more than the data hold, or the target refuses; a message (English, for a
// tool's output) in *error when given.
bool ReadFile(const std::filesystem::path& path, uint32_t maxSide, RowTarget& target, std::string* error = nullptr);
bool ReadMemory(const uint8_t* data, size_t size, uint32_t maxSide, RowTarget& target, std::string* error = nullptr);

}  // namespace qv::platform::png
