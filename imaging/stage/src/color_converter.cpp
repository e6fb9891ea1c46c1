// The colour converter of a job and its per-line steps.
#include "stage/color_converter.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "color/color_files.h"
#include "platform/paths.h"
#include "stage/line_steps.h"

namespace qv::img {

namespace {

int32_t HoldIn16(double v) { return !(v > 0.0) ? 0 : v >= 65535.0 ? 65535 : static_cast<int32_t>(v); }

// Taking the array by reference keeps its length in the type, so `sizeof field` is 260 and not the
// size of a pointer.
std::filesystem::path RecordPath(const char (&field)[260]) { return platform::PathFromAnsiField(field, sizeof field); }

// True when five 16-bit planes exist and pixels x .. x+count-1 lie inside them. The sum is made in
// 64 bits: x = 2147483647 with count = 1 would overflow 32 bits and could pass as a small value.
bool PlanesHold(const PlaneLine* planes, int32_t count, int32_t x) {
  if (planes == nullptr || !planes->is16 || planes->planeCount < 5 || planes->wordPlanes == nullptr) return false;
  for (int p = 0; p < 5; ++p)
    if (planes->wordPlanes[p] == nullptr) return false;
  return count >= 0 && x >= 0 && int64_t{x} + count <= planes->width;
}

}  // namespace

// Also runs on a converter that CreateColorConverter gave up half-way, so each member is tested
// before it is released.
ColorConverter::~ColorConverter() {
  if (IsValidHandle(calibration)) delete calibration;
  if (IsValidHandle(inkLimit)) DeleteInkLimit(inkLimit);
  for (TransColorKey*& key : transKeys) {
    if (IsValidHandle(key)) DeleteTransColor(key);
    key = nullptr;
  }
  if (IsValidHandle(whiteWeights)) DeleteWhiteWeightTable(whiteWeights);
}

ColorConverter* CreateColorConverter(const ImgProcessParam& params, const PrintAreaParam& area, int32_t width,
                                     int32_t keepLineCopies, int32_t* status) {
  int32_t local = 0;
  // Later code writes through `st` without a null test; a caller that passes no status gets the
  // local variable.
  int32_t& st = status ? *status : local;
  st = 0;
  auto* c = new (std::nothrow) ColorConverter;
  if (c == nullptr) {
    st = kErrConverterFinish;
    return InvalidHandle<ColorConverter>();
  }
  const WhiteLayerParams& white = params.white;
  const bool whiteOn = white.bWhite != 0;
  if (whiteOn) {
    c->whiteMode = white.iWhiteMode;
    c->applyWhiteFactor = white.bApplyWhiteFactor;
    c->minWhiteLevel = std::min(std::max(white.iMinWhiteLevel, 0), 65535);
    c->maxWhiteLevel = std::min(std::max(white.iWhiteLevel, 0), 65535);
    // The factor works on the record's own levels, not on the values held above, and the product
    // is held afterwards: level 60000 with factor 1.5 gives 90000, kept as 65535, while factor 0.5
    // gives 30000.
    if (c->applyWhiteFactor) {
      c->minWhiteLevel = HoldIn16(static_cast<float>(white.iMinWhiteLevel) * white.fWhiteFactor);
      c->maxWhiteLevel = HoldIn16(static_cast<float>(white.iWhiteLevel) * white.fWhiteFactor);
    }
    // Reduced to 0 or 1 because FinishWcmykLine compares it with exactly 1.
    c->transMode = params.bTransColor != 0;
  }
  c->calibrateCmyk = params.bCalibrateCmyk;

  // Frees the converter with everything made so far, so `c` must not be touched after it; callers
  // return its result at once.
  auto fail = [&](int32_t code) {
    if (st >= 0) st = code;
    delete c;
    return InvalidHandle<ColorConverter>();
  };

  c->calibration = new (std::nothrow) CalibrationTable;
  if (c->calibration == nullptr) return fail(kErrCalOpen);
  const std::filesystem::path calPath = RecordPath(params.cCalFilePath);
  const int32_t calStatus =
      whiteOn ? LoadWhiteCalibration(c->calibration, calPath, params.iCyanBalance, params.iMagentaBalance,
                                     params.iYellowBalance, params.iBlackBalance, white.iMaskValue,
                                     static_cast<uint16_t>(white.iMinWhiteLevel), 0, white.iWhiteMode == 1,
                                     params.bPureCMYK)
              : LoadCalibration(c->calibration, calPath, params.iCyanBalance, params.iMagentaBalance,
                                params.iYellowBalance, params.iBlackBalance);
  if (calStatus < 0) return fail(calStatus);

  int32_t limitStatus = 0;
  c->inkLimit = CreateInkLimit(params.iInkLimit, params.fAutoSettingFactor, &limitStatus);
  // Handle and status are both tested. A negative status is passed on as it is; a bad handle
  // without one gets a fixed code, so a failure can't leave with status 0.
  if (!IsValidHandle(c->inkLimit) || limitStatus < 0) return fail(limitStatus < 0 ? limitStatus : kErrInkLimitRange);

  if (whiteOn) {
    // One key per slot lets each band thread attach its own line. With white off the keys stay
    // null, which SetInputLine accepts as nothing to do.
    for (TransColorKey*& key : c->transKeys) {
      int32_t keyStatus = 0;
      key = CreateTransColor(params.bTransColor, params.colorTrans, params.iTolerance, 0, width, keepLineCopies,
                             white.iWhiteMode, &keyStatus);
      if (!IsValidHandle(key) || keyStatus < 0) return fail(keyStatus < 0 ? keyStatus : kErrTransKey);
      // The key borrows the curve from this converter's calibration, so that table must stay in
      // place while the key is in use.
      if (c->transMode) key->whiteCurve = c->calibration->slot[kPlaneW];
    }
    // Without white passes `whiteWeights` stays null, and FinishWcmykLine skips the weighting
    // step.
    if (white.iWhitePasses >= 1) {
      int32_t weightStatus = 0;
      c->whiteWeights = LoadWhiteWeights(width, params.iResolutionY, white.iHighlight, params.iResolutionX, white.bEco,
                                         area.iPrintMethod, &weightStatus);
      if (!IsValidHandle(c->whiteWeights) || weightStatus < 0)
        return fail(weightStatus < 0 ? weightStatus : kErrWhiteWeightsFile);
      const int32_t scaleStatus = ScaleWhiteWeights(c->whiteWeights, white.iWhiteEnhance, white.iWhiteness);
      if (scaleStatus < 0) return fail(scaleStatus);
    }
    // A capacity of 0 (no print-mode lookup) leaves the white unscaled
    // rather than dividing by zero.
    c->whiteScale = white.iWhiteCapacity > 0
                        ? static_cast<double>(white.iWhiteness) / static_cast<double>(white.iWhiteCapacity)
                        : 1.0;
    // Whiteness 150 with capacity 200 gives 0.75, and a factor of 0.5 makes it 0.375: a white
    // value of 10000 becomes 3750 before the level limits.
    if (c->applyWhiteFactor) c->whiteScale *= white.fWhiteFactor;
    try {
      c->whiteLevelTable.resize(65536);
    } catch (const std::bad_alloc&) {
      return fail(kErrConverterFinish);
    }
    // The table starts as the identity and is then treated as one line of 65536 white pixels, so
    // entry v ends up holding the finished level for value v.
    for (uint32_t v = 0; v < 65536; ++v) c->whiteLevelTable[v] = static_cast<uint16_t>(v);
    ApplyWhiteLevels(c->whiteLevelTable.data(), 65536, c->whiteScale, c->minWhiteLevel, c->maxWhiteLevel, c->whiteMode);
  }
  return c;
}

int32_t DeleteColorConverter(ColorConverter* converter) {
  if (!IsValidHandle(converter)) return kErrConverterDelete;
  // Worked out before the delete, which ends the members' lifetime. The converter is deleted
  // whatever the code says, and the ink limit is reported first when both handles are bad.
  const int32_t rc = !IsValidHandle(converter->inkLimit)      ? kErrInkLimitFreed
                     : !IsValidHandle(converter->calibration) ? kErrCalibrationFreed
                                                              : 0;
  delete converter;
  return rc;
}

// Comes before FinishWcmykLine for the same slot: a key whose line is null skips white-on-white
// clearing and fading there.
int32_t SetInputLine(ColorConverter* converter, const uint8_t* rgb, int32_t slot) {
  if (!IsValidHandle(converter)) return kErrConverterInput;
  if (slot < 0 || slot >= kColorSlots) return kErrInputKey;
  TransColorKey* key = converter->transKeys[slot];
  if (key == nullptr) return 0;
  if (!IsValidHandle(key)) return kErrInputKey;
  return AttachTransColorLine(key, rgb);
}

int32_t ColorConverter::FinishWcmykLine(const uint8_t* rgb, const uint8_t* mask, int32_t count, PlaneLine* planes,
                                        int32_t x, int32_t simpleConversion, int32_t slot) {
  // Checked before anything is written. A later step that fails returns at once and leaves the
  // planes with the work of the steps before it.
  if (!PlanesHold(planes, count, x)) return kErrLineOutside;
  TransColorKey* key = slot >= 0 && slot < kColorSlots ? transKeys[slot] : nullptr;
  int32_t rc = ApplyTransColor(key, planes);
  if (rc < 0) return rc;
  if (transMode == 1) {
    rc = ApplyCalibration4(calibration, planes, count, x);
    if (rc < 0) return rc;
  } else {
    rc = ApplyCalibration5(calibration, planes, count, x);
    if (rc < 0) return rc;
    // Reached only with the transparent colour off, so clearing white on paper white never
    // combines with transMode 1.
    if (whiteMode == 2) {
      if (!IsValidHandle(key)) return kErrWhiteModeKey;
      if (key->line != nullptr) {
        rc = ClearWhiteOnWhite(key, planes);
        if (rc < 0) return rc;
      }
    }
  }
  uint16_t* const whitePlane = planes->wordPlanes[kPlaneW];
  if (whiteWeights != nullptr) {
    rc = ApplyWhiteWeights(whiteWeights, rgb, whitePlane);
    if (rc < 0) return rc;
  }
  // A 16-bit value can't index past 65536 entries, so the lookup needs no check. Without a full
  // table the same function computes the levels directly.
  if (whiteLevelTable.size() == 65536) {
    const uint16_t* levels = whiteLevelTable.data();
    for (int32_t i = x; i < x + count; ++i) whitePlane[i] = levels[whitePlane[i]];
  } else {
    ApplyWhiteLevels(whitePlane + x, count, whiteScale, minWhiteLevel, maxWhiteLevel, whiteMode);
  }
  // A valid key is required even when fading is disabled, since its fields are read next.
  if (!IsValidHandle(key)) return kErrFadeKey;
  if (key->line != nullptr && key->enable) {
    rc = FadeWhiteNearTransColor(key, planes);
    if (rc < 0) return rc;
  }
  if (mask != nullptr) {
    // mask[0] belongs to pixel x, so every plane pointer is moved on by x: with x = 10, mask[0]
    // acts on plane value 10.
    uint16_t* const at[5] = {planes->wordPlanes[0] + x, planes->wordPlanes[1] + x, planes->wordPlanes[2] + x,
                             planes->wordPlanes[3] + x, whitePlane + x};
    ApplyMaskToPlanes(at, mask, count);
  }
  if (!simpleConversion) {
    // Unlike the mask, the limit is given the full plane width, and it comes last so that it sees
    // the masked ink amounts.
    rc = ApplyInkLimit(inkLimit, planes, planes->width);
    if (rc < 0) return rc;
  }
  return 0;
}

int32_t FinishWcmykLine(ColorConverter* converter, const uint8_t* rgb, const uint8_t* mask, int32_t count,
                        PlaneLine* planes, int32_t x, int32_t simpleConversion, int32_t slot) {
  if (!IsValidHandle(converter)) return kErrConverterFinish;
  return converter->FinishWcmykLine(rgb, mask, count, planes, x, simpleConversion, slot);
}

int32_t ConvertCmykLine(ColorConverter* converter, const uint8_t* cmyk, uint16_t* const planes[4], int32_t count,
                        int32_t planeWidth, int32_t x) {
  if (!IsValidHandle(converter)) return kErrConverterFinish;
  if (cmyk == nullptr || planes == nullptr || count < 0 || x < 0 || int64_t{x} + count > planeWidth)
    return kErrLineOutside;
  for (int p = 0; p < 4; ++p)
    if (planes[p] == nullptr) return kErrLineOutside;
  // Byte 55 means 200 parts of ink: 200 x 256 = 51200 as a finished value, or 200 x 16 = 3200 as a
  // curve index. Byte 0 gives 65280 or 4080.
  const int shift = converter->calibrateCmyk ? 4 : 8;
  uint16_t* const k = planes[kPlaneK] + x;
  uint16_t* const y = planes[kPlaneY] + x;
  uint16_t* const c = planes[kPlaneC] + x;
  uint16_t* const m = planes[kPlaneM] + x;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* px = cmyk + static_cast<size_t>(i) * 4;
    c[i] = static_cast<uint16_t>((255 - px[0]) << shift);
    m[i] = static_cast<uint16_t>((255 - px[1]) << shift);
    y[i] = static_cast<uint16_t>((255 - px[2]) << shift);
    k[i] = static_cast<uint16_t>((255 - px[3]) << shift);
  }
  if (!converter->calibrateCmyk) return 0;
  const CalibrationTable* cal = converter->calibration;
  // The planes already hold the uncalibrated values when this fails.
  if (!IsValidHandle(cal)) return kErrCmykCalibration;
  // The curves run over the whole plane width, not only the pixels just written. A line must
  // therefore be converted in one call when calibration is on; a second call would put the first
  // one's pixels through the curves again.
  for (int p = 0; p < 4; ++p) {
    const uint16_t* curve = cal->slot[p];
    uint16_t* v = planes[p];
    // Values beside the input that were never cleared can exceed the 12-bit
    // scale: they read the last entry rather than past the curve.
    for (int32_t i = 0; i < planeWidth; ++i) v[i] = curve[std::min<uint32_t>(v[i], kExpandedCurveSize - 1)];
  }
  return 0;
}

}  // namespace qv::img
