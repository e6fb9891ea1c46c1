// White levels and mask scaling of converted lines.
#include "stage/line_steps.h"

#include <cmath>

#include "color/ink_corrections.h"

namespace qv::img {

void ApplyWhiteLevels(uint16_t* white, int32_t count, double scale, int32_t minLevel, int32_t maxLevel,
                      int32_t whiteMode) {
  const bool raise = whiteMode != 1;
  for (int32_t x = 0; x < count; ++x) {
    const double scaled = white[x] * scale;
    // A job whose whiteness exceeds the mode's capacity scales above 16 bits:
    // held at 65535 rather than wrapped.
    int32_t w = !(scaled > 0.0) ? 0 : scaled >= 65535.0 ? 65535 : static_cast<int32_t>(scaled);
    if (w > maxLevel) {
      w = maxLevel;
    } else if (raise && w > 0 && w < minLevel) {
      w = minLevel;
    }
    white[x] = static_cast<uint16_t>(w);
  }
}

void ApplyMaskToPlanes(uint16_t* const planes[5], const uint8_t* mask, int32_t count) {
  for (int32_t j = 0; j < count; ++j) {
    const uint32_t m = mask[j];
    if (m == 255) continue;
    if (m == 0) {
      for (int p = 0; p < 5; ++p) planes[p][j] = 0;
      continue;
    }
    for (int p = 0; p < 4; ++p) planes[p][j] = static_cast<uint16_t>(planes[p][j] * m / 255u);
    planes[4][j] = static_cast<uint16_t>(uint64_t{planes[4][j]} * WhiteMaskCurve[m] / 65535u);
  }
}

}  // namespace qv::img
