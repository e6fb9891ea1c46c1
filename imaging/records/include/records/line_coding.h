// Per-plane steps of every halftoned line a layer writes: plane and level
// masks, trimming of blank bytes at both ends, dot counting and zlib coding
// (PackBits is in stream_format.h). Two-bit pixels are stored most
// significant pair first; value 0 is no dot.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::img {

// True when a plane of this dot mode and plane number holds two-bit pixels:
// dot modes 3 and 4 for every plane, dot mode 5 for planes below 4.
constexpr bool IsTwoBitPlane(int32_t dotMode, int32_t plane) {
  return dotMode == 3 || dotMode == 4 || (dotMode == 5 && plane < 4);
}

// Colour slots 0..3 only (other slots are left alone, result 0). With a
// planeMask, a slot whose bit (8 K, 4 Y, 1 C, 2 M) is clear is zeroed over
// W bytes and 1 is returned. Otherwise with a levelMask each byte is taken as
// four two-bit pixels; value 1 survives bit 1, value 2 bit 2, value 3 bit 4.
int32_t ApplyPlaneMasks(int32_t slot, int32_t planeMask, int32_t levelMask, uint8_t* plane, int32_t W);

// Blank bytes at both ends of a plane: left == W (right 0) for an all-zero
// plane; for two-bit planes odd margins are lowered by one. Always 0.
int32_t TrimMargins(int32_t planeNumber, const uint8_t* plane, int32_t W, int32_t dotMode, int32_t* left,
                    int32_t* right);

// Dot counts of a plane over its whole width: one-bit planes count set bits
// into counts[0]; two-bit planes count pixels of value 3, 2 and 1 into
// counts[0], counts[1] and counts[2].
void CountOneBitDots(const uint8_t* plane, size_t W, uint32_t counts[3]);
void CountTwoBitDots(const uint8_t* plane, size_t W, uint32_t counts[3]);

// One complete zlib stream of `in` into `out` (capacity bytes), reusing a
// deflate state across lines so no line allocates.
class ZlibLineCoder {
 public:
  // level: zlib level (Z_DEFAULT_COMPRESSION = -1 is the line format's
  // default); strategy: zlib strategy (0 default, 3 Z_RLE).
  explicit ZlibLineCoder(int level = -1, int strategy = 0);
  ~ZlibLineCoder();
  ZlibLineCoder(const ZlibLineCoder&) = delete;
  ZlibLineCoder& operator=(const ZlibLineCoder&) = delete;
  bool ok() const { return ok_; }
  // True when the stream ended within capacity; *length is its size.
  bool Encode(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t capacity, uint32_t* length);

 private:
  void* stream_ = nullptr;
  bool ok_ = false;
};

// ZlibEncodeLine with a one-off coder (tests and tools; the writer keeps one).
bool ZlibEncodeLine(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t capacity, uint32_t* length);

}  // namespace qv::img
