// Error-diffusion halftoning (halftoner types 1 and 6) and the direct two-bit
// quantizer (type 4). Lines of 16-bit ink levels become packed lines of one bit
// a pixel (two for type 4), leftmost pixel in the most significant bits.
// Integer arithmetic only; nothing is allocated after the engine is made.
#pragma once

#include <cstdint>

namespace qv::img {

enum class DiffusionVariant : int32_t {
  Uniform = 1,        // halftoner type 1
  LevelWeighted = 6,  // halftoner type 6
};

// Line state of one plane. The residual rows are interleaved: pixel x
// (-2 .. W+5) of the row with offset r (4 or 5) is cell 2x + r.
struct DiffusionPlane {
  int32_t* residuals = nullptr;  // cellCount cells, owned
  int32_t currentRow = 4;        // row the next line writes
  int32_t previousRow = 5;       // row the next line reads as the line above
  int32_t cellCount = 0;         // 2W + 16
  int32_t phase = 1;             // serpentine phase (meaning differs for white)
  int32_t zeroIndex = 0;         // next zero-residual entry (uniform rule only)
  // Lines of level 0 that have been taken but not yet diffused: their output
  // is all zero whatever the residuals hold, so the rows are brought up to
  // date only when the plane's next inked line needs them (a reset drops
  // them, since it overwrites everything they would have written).
  int32_t pendingZeroLines = 0;
  // The plane-by-plane path: the first plane of a pair keeps its own copy of
  // the pair's generator (the second plane advances the engine's).
  uint32_t generator = 1;
};

struct DiffusionEngine {
  DiffusionPlane planes[5];
  int32_t planeCount = 0;  // 4, or 5 with white
  bool doubling = false;   // every input pixel gives two output pixels
  DiffusionVariant variant = DiffusionVariant::Uniform;
  int32_t width = 0;  // input pixels per line at creation
  // One generator state per plane group, so groups on different threads and
  // engines of different jobs never share one. Planes 0 and 2 keep a copy of
  // their pair's state in DiffusionPlane::generator, equal to it whenever no
  // plane-by-plane line is under way.
  uint32_t GeneratorState01 = 1;     // planes 0, 1 (first worker)
  uint32_t GeneratorState23 = 1;     // planes 2, 3 (second worker) and 0..3 (single call)
  uint32_t GeneratorStateWhite = 1;  // plane 4
};

// The engines' generator: s <- s * 214013 + 2531011; a draw is bits 19..30.
inline uint32_t DrawStartPosition(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return (state >> 19) & 4095u;
}

// width: input pixels per line; planeCount 4 or 5. Null when memory runs out
// or the arguments are out of range (nothing is left allocated).
DiffusionEngine* CreateDiffusionEngine(DiffusionVariant variant, uint32_t width, int32_t planeCount, bool doubling);
// Back to the state of creation, except the generator states.
void ResetDiffusionEngine(DiffusionEngine* engine);
void DestroyDiffusionEngine(DiffusionEngine* engine);

// One raster line of the named planes. input/output are indexed by plane
// (0 K, 1 Y, 2 C, 3 M, 4 W); only the named planes are touched. width is in
// input pixels and must not exceed the creation width; output lines need
// ceil(W / 8) bytes, W = width (2 * width with doubling).
void DiffuseColourPlanes(DiffusionEngine* engine, const uint16_t* const input[5], uint8_t* const output[5],
                         int32_t width);
void DiffusePlanes01(DiffusionEngine* engine, const uint16_t* const input[5], uint8_t* const output[5], int32_t width);
void DiffusePlanes23(DiffusionEngine* engine, const uint16_t* const input[5], uint8_t* const output[5], int32_t width);
void DiffuseWhitePlane(DiffusionEngine* engine, const uint16_t* const input[5], uint8_t* const output[5],
                       int32_t width);
// Plane k alone, with the start position its group would give it: calls for
// different planes of one engine may run at the same time, each plane's own
// lines in page order. After the same lines on every plane the engine is
// exactly where the group calls would have left it.
void DiffusePlane(DiffusionEngine* engine, int32_t k, const uint16_t* input, uint8_t* output, int32_t width);
// Diffuses every plane's pending level-0 lines, so the residual rows, phases
// and positions read as if each line had been diffused when it was taken.
void SettleDiffusionEngine(DiffusionEngine* engine);

// The inner routine for one plane: scans W output pixels from `start`
// (threshold position 0..4095), left to right when leftToRight, writes
// ceil(W / 8) bytes, then swaps the plane's rows. The serpentine phase is the
// caller's business (the per-line functions above flip it).
void DiffuseLine(DiffusionPlane& plane, DiffusionVariant variant, const uint16_t* input, uint8_t* output, int32_t width,
                 uint32_t start, bool leftToRight, bool doubling);

// Type 4: code = level >> 14 (0..3). Without doubling four pixels a byte, the
// first in bits 7-6; with doubling each code fills a nibble (code * 5), two
// pixels a byte. A last incomplete group is written too, its missing pixels
// as zero bits, so a reused line keeps nothing of the line before.
void QuantizeLine(bool doubling, const uint16_t* input, uint8_t* output, int32_t width);
void QuantizeColourPlanes(bool doubling, const uint16_t* const input[5], uint8_t* const output[5], int32_t width);
void QuantizeWhitePlane(bool doubling, const uint16_t* const input[5], uint8_t* const output[5], int32_t width);

}  // namespace qv::img
