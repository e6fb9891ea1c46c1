// Shared vocabulary of the colour engine: ink scales, tone curves, the
// handle convention (null and all-bits-set are both invalid) and the status
// codes of the colour files, the lookup tables and the ink corrections.
#pragma once

#include <cstdint>

#include "imaging/codes.h"
#include "records/handle.h"

namespace qv::img {

// Ink scales: LUT output is 12-bit (0..4080), calibrated planes 16-bit
// (65280 = 100 % of one ink), contrast and chroma curves 10-bit (0..1020).
inline constexpr uint16_t kInk12Full = 4080;
inline constexpr uint16_t kInk16Full = 65280;
inline constexpr uint16_t kCurve10Full = 1020;

// Expanded calibration curves hold one value per 12-bit ink value.
inline constexpr int32_t kExpandedCurveSize = 4081;

// A tone curve of the model files: 256 values indexed by an 8-bit level.
struct ToneCurve {
  uint16_t v[256] = {};
};

}  // namespace qv::img
