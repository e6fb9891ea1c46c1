// Read-only tables shared by every halftoning engine: the diffusion threshold
// and zero-residual tables, the table engine's tone, rank and noise tables,
// and the threshold tiles of the dither engine. Built once, never written.
#pragma once

#include <cstdint>

namespace qv::img {

inline constexpr int32_t kFullLevel = 65280;  // 0xFF00, full ink

// 4096 threshold steps (level steps, compared as t * 65536), indexed by a
// position that wraps from 4095 to 0.
inline constexpr int32_t kThresholdEntries = 4096;
const uint8_t* ThresholdTable();

// 256 residuals in level steps: the initial residual rows and the residual of
// a zero-level pixel in the uniform diffusion rule. Sum -3201.
extern const int16_t ZeroResidualTable[256];

// Tone 0..1023 for a 16-bit level; levels above the full level give 1023.
// 65536 entries, so any 16-bit value may index it.
const int16_t* ToneTable();

// 256 x 256 row-major tables of the table engine (base orientation).
// Rank: 0..255, each 256 times except 0 and 1 (128 times) and 2 (512 times).
// Noise: -256..255, each 128 or 129 times, -256 and 255 65 times each.
const int16_t* RankTable();
const int16_t* NoiseTable();

// Threshold tile of one ink plane (0 K, 1 Y, 2 C, 3 M, 4 W): width x height
// bytes row by row; every H lines the start column moves left by `stagger`.
// Every tile holds every value 0..254 at least once.
struct DitherTile {
  int32_t width;
  int32_t height;
  int32_t stagger;
  const uint8_t* cells;
};
DitherTile BuiltinDitherTile(int32_t plane);

}  // namespace qv::img
