// The job's colour converter: calibration curves, ink limit, transparent-
// colour keys (one per band thread slot) and white-ink weights of a job, the
// finishing steps of every converted line that carries white ink, and the
// conversion of CMYK input lines into ink planes.
#pragma once

#include <cstdint>
#include <vector>

#include "color/color_lut.h"
#include "color/ink_corrections.h"
#include "imaging/codes.h"
#include "params/param_records.h"
#include "records/plane_line.h"

namespace qv::img {

inline constexpr int32_t kColorSlots = 3;

class ColorConverter final : public ColorLineFinisher {
 public:
  ColorConverter() = default;
  ~ColorConverter();
  ColorConverter(const ColorConverter&) = delete;
  ColorConverter& operator=(const ColorConverter&) = delete;

  const CalibrationTable* LineCalibration() const override { return calibration; }
  const InkLimit* LineInkLimit() const override { return inkLimit; }
  // Steps after the LUT of a line with white ink: transparent colour,
  // calibration, white on paper white (mode 2), white weights, white levels,
  // fade near the transparent colour, mask, ink limit.
  int32_t FinishWcmykLine(const uint8_t* rgb, const uint8_t* mask, int32_t count, PlaneLine* planes, int32_t x,
                          int32_t simpleConversion, int32_t slot) override;

  CalibrationTable* calibration = nullptr;
  InkLimit* inkLimit = nullptr;
  TransColorKey* transKeys[kColorSlots] = {};  // none when white ink is off
  WhiteWeightTable* whiteWeights = nullptr;
  double whiteScale = 0.0;
  int32_t calibrateCmyk = 0;
  int32_t minWhiteLevel = 0;
  int32_t maxWhiteLevel = 0;
  int32_t transMode = 0;
  int32_t whiteMode = 0;
  int32_t applyWhiteFactor = 0;
  // The white-level step for every 16-bit white value, made once from the
  // scale and levels above (empty when white ink is off).
  std::vector<uint16_t> whiteLevelTable;
};

// keepLineCopies non-zero makes every key keep its own copy of the input
// line (grey mode, where the band is turned grey after the keys took it).
// Returns the converter with *status 0, or the all-bits-set handle with the
// first failure in *status and nothing left allocated.
ColorConverter* CreateColorConverter(const ImgProcessParam& params, const PrintAreaParam& area, int32_t width,
                                     int32_t keepLineCopies, int32_t* status);
// 0, kErrConverterDelete, kErrInkLimitFreed or kErrCalibrationFreed.
int32_t DeleteColorConverter(ColorConverter* converter);

// Attaches one RGB line (3 bytes a pixel, the converter's width) to the key
// of the converting thread's slot (0..2).
int32_t SetInputLine(ColorConverter* converter, const uint8_t* rgb, int32_t slot);

// FinishWcmykLine of a converter handle: kErrConverterFinish when invalid.
int32_t FinishWcmykLine(ColorConverter* converter, const uint8_t* rgb, const uint8_t* mask, int32_t count,
                        PlaneLine* planes, int32_t x, int32_t simpleConversion, int32_t slot);

// count CMYK pixels (bytes C, M, Y, K; 255 no ink) into pixels x .. x+count-1
// of the K, Y, C, M planes (planeWidth values each). Without CMYK
// calibration the values are (255 - byte) x 256; with it (255 - byte) x 16,
// then every pixel of the four planes goes through the calibration curves.
int32_t ConvertCmykLine(ColorConverter* converter, const uint8_t* cmyk, uint16_t* const planes[4], int32_t count,
                        int32_t planeWidth, int32_t x);

}  // namespace qv::img
