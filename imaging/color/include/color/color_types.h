// Shared vocabulary of the colour engine: ink scales, tone curves, the
// handle convention (null and all-bits-set are both invalid) and the status
// codes of the colour files, the lookup tables and the ink corrections.
#pragma once

#include <cstdint>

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


// Status codes.
enum ColorStatus : int32_t {
  kColorOk = 0,
  // Calibration File and balance file.
  kErrCalOpen = -102,
  kErrCalHeader = -103,
  kErrCalData = -104,
  // Ink corrections.
  kErrCalibration5 = -106,
  kErrCalibration4 = -107,
  kErrInkLimitInvalid = -123,
  kErrInkLimitRange = -124,
  // Improve File.
  kErrImproveOpen = -501,
  kErrImproveHeader = -502,
  kErrImproveData = -503,
  kErrImproveCurve = -506,
  // Transparent colour and white weights.
  kErrTransKey = -544,
  kErrWhiteWeightsInvalid = -552,
  kErrWhiteWeightsFile = -553,
  kErrWhiteWeightsScale = -554,
  // Colour lookup tables.
  kErrLutDelete = -605,
  kErrLutOpen = -701,
  kErrLutData = -703,
  kErrLutHeader = -704,
  kErrContrastLut = -708,
  kErrSaturation = -711,
  kErrChromaOpen = -712,
  kErrChromaHeader = -713,
  kErrChromaData = -714,
  kErrCmykLut = -715,
  kErrBrightness = -716,
  kErrWcmykLut = -719,
  // Colour tables and line conversion.
  kErrTablesDelete = -901,
  kErrTablesInvalid = -902,
  kErrLineGeometry = -903,  // a line does not fit the planes it is written to
  kErrConverterInvalid = -65,
};

}  // namespace qv::img
