// Ink-plane corrections. Everything per pixel is integer except the ink
// limit's scale factor and the white fade near the key colour.
#include "color/ink_corrections.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ink_pixel.h"
#include "line_geometry.h"
#include "printer_hue.h"

namespace qv::img {
namespace {

using detail::LineHolds;

// Works in place on planes its callers have checked. Inputs are held at kInk12Full as curve index,
// so it must run once per line: a second run would look up values that are already calibrated.
int32_t ApplyCalibration(const CalibrationTable* table, PlaneLine* planes, int32_t width, int32_t x,
                         int32_t planeCount) {
  for (int32_t p = 0; p < planeCount; ++p) {
    const uint16_t* curve = table->slot[p];
    uint16_t* v = planes->wordPlanes[p] + x;
    for (int32_t i = 0; i < width; ++i) v[i] = curve[std::min<uint16_t>(v[i], kInk12Full)];
  }
  return kColorOk;
}

bool PaperWhite(const uint8_t* px) { return px[0] == 255 && px[1] == 255 && px[2] == 255; }

// At most 3 * 255 * 255 = 195075, so multiplying by 255 for the fade index still fits in 32 bits.
int32_t Distance2(const TransColorKey* key, const uint8_t* px) {
  const int32_t dr = px[0] - key->keyR, dg = px[1] - key->keyG, db = px[2] - key->keyB;
  return dr * dr + dg * dg + db * db;
}

// Colour ink of pixels within the tolerance fades towards none at the key.
void FadeColourNearKey(const TransColorKey* key, PlaneLine* planes) {
  if (key->tolerance2 <= 0) return;
  uint16_t* const* w = planes->wordPlanes;
  for (int32_t i = 0; i < key->count; ++i) {
    const int32_t d2 = Distance2(key, key->line + 3 * i);
    if (d2 >= key->tolerance2) continue;
    // d2 is below tolerance2, so the index stays within 0..254. With tolerance2 = 121 and d2 = 50
    // it is 12750 / 121 = 105. Only the first four planes are scaled; white has its own fade.
    const uint32_t share = static_cast<uint32_t>(TransFadeTable[d2 * 255 / key->tolerance2]);
    const int32_t at = key->x + i;
    for (int p = 0; p < 4; ++p) w[p][at] = static_cast<uint16_t>(w[p][at] * share / 255u);
  }
}

bool KeyUsable(const TransColorKey* key, const PlaneLine* planes) { return LineHolds(planes, 5, key->x, key->count); }

}  // namespace

int32_t ApplyCalibration5(const CalibrationTable* table, PlaneLine* planes, int32_t width, int32_t x) {
  if (!IsValidHandle(table) || !LineHolds(planes, 5, x, width)) return kErrCalibration5;
  return ApplyCalibration(table, planes, width, x, 5);
}

int32_t ApplyCalibration4(const CalibrationTable* table, PlaneLine* planes, int32_t width, int32_t x) {
  if (!IsValidHandle(table) || !LineHolds(planes, 4, x, width)) return kErrCalibration4;
  return ApplyCalibration(table, planes, width, x, 4);
}

// count is the line length in pixels. With ownsLine set the key gets its own pixel buffer;
// otherwise it will only point at the caller's. A negative count or a failed allocation gives the
// invalid handle, and status may be null.
TransColorKey* CreateTransColor(int32_t enable, uint32_t colour, int32_t t, int32_t /*unused*/, int32_t count,
                                int32_t ownsLine, int32_t whiteMode, int32_t* status) {
  if (status) *status = kColorOk;
  if (count < 0) {
    if (status) *status = kErrTransKey;
    return InvalidHandle<TransColorKey>();
  }
  auto* key = new (std::nothrow) TransColorKey;
  if (key == nullptr) {
    if (status) *status = kErrTransKey;
    return InvalidHandle<TransColorKey>();
  }
  key->enable = enable;
  // The low byte is red, then green, then blue.
  key->keyR = static_cast<int32_t>(colour & 0xFF);
  key->keyG = static_cast<int32_t>((colour >> 8) & 0xFF);
  key->keyB = static_cast<int32_t>((colour >> 16) & 0xFF);
  // Tolerances come from a 0..255 setting (+1); larger ones are kept in range
  // so the squares cannot overflow.
  const int32_t tol = std::clamp(t, 0, 4096);
  key->tolerance2 = tol * tol;
  // The white fade reaches three times as far as the colour fade: a tolerance of 11 gives
  // tolerance2 = 121 and radius2 = 33 * 33 = 1089. A tolerance of 0 makes both zero, which
  // switches both fades off.
  const auto r = static_cast<int32_t>(static_cast<float>(tol) * 3.0f + 0.5f);
  key->radius2 = r * r;
  key->count = count;
  key->whiteMode = whiteMode;
  key->ownsLine = ownsLine ? 1 : 0;
  if (key->ownsLine) {
    try {
      key->ownLine.assign(static_cast<size_t>(count) * 3, 0);
    } catch (const std::bad_alloc&) {
      delete key;
      if (status) *status = kErrTransKey;
      return InvalidHandle<TransColorKey>();
    }
  }
  return key;
}

void DeleteTransColor(TransColorKey* key) {
  if (IsValidHandle(key)) delete key;
}

// Must be called for each line before the functions below. Passing null detaches the line, and
// they then return success without touching the planes. In borrowing mode the caller's pixels have
// to outlive their use; in copying mode count * 3 bytes are read at once.
int32_t AttachTransColorLine(TransColorKey* key, const uint8_t* rgb) {
  if (!IsValidHandle(key)) return kErrTransKey;
  if (rgb == nullptr) {
    key->line = nullptr;
    return kColorOk;
  }
  if (key->ownsLine) {
    if (key->count > 0) std::memcpy(key->ownLine.data(), rgb, static_cast<size_t>(key->count) * 3);
    key->line = key->ownLine.data();
  } else {
    key->line = rgb;
  }
  return kColorOk;
}

// Removes white ink where the source pixel is pure 255, 255, 255. Pixels are counted from the
// start of the line, plane positions from key->x.
int32_t ClearWhiteOnWhite(TransColorKey* key, PlaneLine* planes) {
  if (!IsValidHandle(key)) return kErrTransKey;
  if (key->line == nullptr) return kColorOk;
  if (!KeyUsable(key, planes)) return kErrTransKey;
  uint16_t* w = planes->wordPlanes[kPlaneW] + key->x;
  for (int32_t i = 0; i < key->count; ++i)
    if (PaperWhite(key->line + 3 * i)) w[i] = 0;
  return kColorOk;
}

int32_t ApplyTransColor(TransColorKey* key, PlaneLine* planes) {
  if (!IsValidHandle(key)) return kErrTransKey;
  if (key->line == nullptr) return kColorOk;
  if (!KeyUsable(key, planes)) return kErrTransKey;
  // In modes 1 and 2 the white plane already holds ink that is only adjusted; in other modes the
  // white is generated here from the source pixels.
  const bool withColour = key->whiteMode == 1 || key->whiteMode == 2;
  uint16_t* w = planes->wordPlanes[kPlaneW] + key->x;
  const uint8_t* line = key->line;
  if (!key->enable) {
    if (withColour) return ClearWhiteOnWhite(key, planes);
    for (int32_t i = 0; i < key->count; ++i) w[i] = PaperWhite(line + 3 * i) ? 0 : kInk12Full;
    return kColorOk;
  }
  // The white of an enabled key goes through its own curve here.
  if (key->whiteCurve == nullptr) return kErrTransKey;
  const uint16_t* curve = key->whiteCurve;
  if (withColour) {
    FadeColourNearKey(key, planes);
    // Paper white is set to 0 directly and does not pass through the curve.
    for (int32_t i = 0; i < key->count; ++i)
      w[i] = PaperWhite(line + 3 * i) ? 0 : curve[std::min<uint16_t>(w[i], kInk12Full)];
  } else {
    for (int32_t i = 0; i < key->count; ++i) w[i] = PaperWhite(line + 3 * i) ? 0 : kInk12Full;
    FadeColourNearKey(key, planes);
    // Here the curve runs over the whole generated plane, so paper-white pixels get curve[0] and
    // the others curve[kInk12Full]. The colour fade in between does not touch white.
    for (int32_t i = 0; i < key->count; ++i) w[i] = curve[std::min<uint16_t>(w[i], kInk12Full)];
  }
  return kColorOk;
}

int32_t FadeWhiteNearTransColor(TransColorKey* key, PlaneLine* planes) {
  if (!IsValidHandle(key)) return kErrTransKey;
  if (key->line == nullptr || key->radius2 <= 0) return kColorOk;
  if (!KeyUsable(key, planes)) return kErrTransKey;
  uint16_t* w = planes->wordPlanes[kPlaneW] + key->x;
  for (int32_t i = 0; i < key->count; ++i) {
    const int64_t d2 = Distance2(key, key->line + 3 * i);
    // Beyond the radius white stays as it is. This test also keeps the table index at or below
    // 254, and the early return above rules out a division by zero.
    if (d2 >= key->radius2) continue;
    const int32_t share = TransFadeTable[d2 * 255 / key->radius2];
    w[i] = static_cast<uint16_t>(static_cast<int32_t>(share * (w[i] / 255.0) + 0.5));
  }
  return kColorOk;
}

// The cache comes from calloc, so it is released with free; a null cache from a failed creation is
// fine.
WhiteWeightTable::~WhiteWeightTable() { std::free(cache); }

// Failure is reported as null here, unlike the invalid handle of the other create functions. The
// cache must start zeroed, since a zero entry means not computed yet.
WhiteWeightTable* CreateWhiteWeightTable(int32_t count) {
  if (count < 0) return nullptr;
  auto* table = new (std::nothrow) WhiteWeightTable;
  if (table == nullptr) return nullptr;
  // calloc: the 32 MB cache is mostly never touched, so its pages stay lazy.
  table->cache = static_cast<uint16_t*>(std::calloc(kWhiteCacheEntries, sizeof(uint16_t)));
  if (table->cache == nullptr) {
    delete table;
    return nullptr;
  }
  table->count = count;
  return table;
}

void DeleteWhiteWeightTable(WhiteWeightTable* table) {
  if (IsValidHandle(table)) delete table;
}

// Grid column 0 is the lightness breakpoint, column 1 the weight for grey, and columns 2 to 14 the
// weights for hues 45 to 405 in steps of 30 degrees. The result interpolates over lightness and
// hue, then blends by saturation.
uint8_t ComputeWhiteWeight(const WhiteWeightTable* table, int32_t R, int32_t G, int32_t B) {
  int32_t l, s = 0, hue = 0;
  if (R == G && G == B) {
    l = R;
  } else {
    const int32_t mx = std::max({R, G, B}), mn = std::min({R, G, B});
    l = (mx + mn) / 2;
    s = mx - mn;
    hue = detail::PrinterHue<int32_t>(R, G, B);
    if (hue > 405) hue -= 360;
    if (hue < 45) hue += 360;
  }
  const auto& grid = table->grid;
  int32_t pos = 0, t = 0, r = 32;
  // Finds the last row whose breakpoint lies below l. With breakpoints 0, 32, 64 and l = 40, pos
  // is 1, t is 8 and r is 32, a quarter of the way to row 2. At or below the first breakpoint t
  // stays 0 and row 0 applies alone.
  for (int32_t i = 0; i <= table->rows - 2; ++i) {
    if (l <= grid[i][0]) break;
    r = grid[i + 1][0] - grid[i][0];
    t = l - grid[i][0];
    pos = i;
  }
  // Past the last breakpoint the last row holds (no extrapolation): the line
  // through the last two rows would leave the 0..255 weights the table holds.
  // A step of 0 or less has no line to follow and gives 0 (no division).
  if (r <= 0) return 0;
  t = std::min(t, r);

  const int32_t wGrey = static_cast<uint8_t>((grid[pos + 1][1] * t + grid[pos][1] * (r - t)) / r);
  int32_t wHue = 0;
  if (s != 0) {
    const int32_t k = (hue - 45) / 30, m = (hue - 45) % 30;
    auto rowWeight = [&](int32_t row) -> int32_t {
      const int32_t lo = grid[row][2 + k];
      // Hue 405 gives k = 12 and m = 0, where column 3 + k would be 15, one past the last; with m
      // = 0 the upper value has no weight anyway.
      const int32_t hi = m == 0 ? 0 : grid[row][3 + k];
      return static_cast<uint8_t>((lo * (30 - m) + hi * m) / 30);
    };
    const int32_t wLow = rowWeight(pos), wHigh = rowWeight(pos + 1);
    wHue = static_cast<uint8_t>((wHigh * t + wLow * (r - t)) / r);
  }
  // s = 0 takes the grey weight alone and s = 255 the hue weight alone. With s = 51, wHue = 100
  // and wGrey = 50 the result is (5100 + 10200) / 255 = 60.
  return static_cast<uint8_t>((wHue * s + wGrey * (255 - s)) / 255);
}

int32_t ApplyWhiteWeights(WhiteWeightTable* table, const uint8_t* rgb, uint16_t* whitePlane) {
  if (!IsValidHandle(table) || table->cache == nullptr) return kErrWhiteWeightsInvalid;
  if (rgb == nullptr || whitePlane == nullptr) return kErrWhiteWeightsInvalid;
  uint16_t* w = whitePlane + table->x;
  for (int32_t i = 0; i < table->count; ++i) {
    const uint8_t* px = rgb + 3 * i;
    // Pixels of exactly 254, 254, 254 keep their white ink unweighted.
    if (px[0] == 254 && px[1] == 254 && px[2] == 254) continue;
    const uint32_t index = (static_cast<uint32_t>(px[2]) << 16) | (static_cast<uint32_t>(px[1]) << 8) | px[0];
    std::atomic_ref<uint16_t> entry(table->cache[index]);
    uint32_t e = entry.load(std::memory_order_relaxed);
    // Bit 0x100 marks a computed entry, because 0 is a valid weight. The flag and the weight share
    // one 16-bit value, so relaxed ordering is enough: a reader sees either both or neither.
    if ((e & 0x100u) == 0) {
      // Every thread computes the same weight, so a lost race only repeats work.
      e = 0x100u | ComputeWhiteWeight(table, px[0], px[1], px[2]);
      entry.store(static_cast<uint16_t>(e), std::memory_order_relaxed);
    }
    // The weight is a percentage: 100 keeps the ink, 150 turns 20000 into 30000. Weights go up to
    // 255, so the result is capped at kInk16Full.
    const uint32_t p = (e & 0xFFu) * w[i];
    w[i] = static_cast<uint16_t>(std::min<uint32_t>(p / 100u, kInk16Full));
  }
  return kColorOk;
}

// b <= 0 changes nothing (a division by zero, or a factor that raises the
// white), and the factor is held at 0 or above: a negative weight has no
// byte to be stored in.
int32_t ScaleWhiteWeights(WhiteWeightTable* table, int32_t a, int32_t b) {
  if (!IsValidHandle(table)) return kErrWhiteWeightsScale;
  if (a == 0 || b <= 0) return kColorOk;
  const float k = table->printMethod != 0 ? 12.5f : 25.0f;
  // a = 1 and b = 50 give a factor of 0.5 when printMethod is 0 and 0.75 otherwise, so a weight of
  // 80 becomes 40 or 60. A negative a raises the weights, hence the cap at 255.
  float factor = 1.0f - (k * static_cast<float>(a) / static_cast<float>(b));
  if (factor < 0.0f) factor = 0.0f;
  for (auto& row : table->grid) {
    // Rows from lightness 254 up keep their weights, and the column loop starts at 1 so that the
    // breakpoints stay in place.
    if (row[0] >= 254) continue;
    for (int c = 1; c <= 14; ++c) {
      const float v = static_cast<float>(row[c]) * factor;
      row[c] = static_cast<uint8_t>(std::min(v, 255.0f));
    }
  }
  return kColorOk;
}

InkLimit* CreateInkLimit(int32_t percent, float divisor, int32_t* status) {
  if (status) *status = kColorOk;
  // The divisor test is written as a negated range so that NaN, which fails every comparison, is
  // refused too.
  if (percent < 0 || percent > 400 || !(divisor >= 1.0f && divisor <= 1000.0f)) {
    if (status) *status = kErrInkLimitRange;
    return InvalidHandle<InkLimit>();
  }
  auto* limit = new (std::nothrow) InkLimit;
  if (limit == nullptr) {
    if (status) *status = kErrInkLimitRange;
    return InvalidHandle<InkLimit>();
  }
  // 100 percent stands for 65280, one full ink, so 300 percent becomes 195840. The largest
  // product, 400 * 65280, fits in 32 bits.
  limit->limit = percent * 65280 / 100;
  limit->blackDivisor = divisor;
  return limit;
}

void DeleteInkLimit(InkLimit* limit) {
  if (IsValidHandle(limit)) delete limit;
}

// Covers pixels 0 to count - 1 of the four colour planes and changes them in place; white is not
// counted. It expects calibrated ink, since the limit is on the 16-bit scale.
int32_t ApplyInkLimit(const InkLimit* limit, PlaneLine* planes, int32_t count) {
  if (!IsValidHandle(limit) || !LineHolds(planes, 4, 0, count)) return kErrInkLimitInvalid;
  if (!detail::InkLimitActive(*limit)) return kColorOk;
  uint16_t* K = planes->wordPlanes[kPlaneK];
  uint16_t* Y = planes->wordPlanes[kPlaneY];
  uint16_t* C = planes->wordPlanes[kPlaneC];
  uint16_t* M = planes->wordPlanes[kPlaneM];
  for (int32_t i = 0; i < count; ++i) detail::LimitPixel(*limit, K[i], Y[i], C[i], M[i]);
  return kColorOk;
}

}  // namespace qv::img
