// The hue of a non-grey colour on the printer's scale (red 45, yellow 105,
// green 165, cyan 225, blue 285, magenta 345, red again towards 405), by the
// order of its channels. T = double for the colour maths, int32_t for the
// white weights (integer numerators, division truncating towards zero).
#pragma once

#include <cstdint>

namespace qv::img::detail {

template <typename T>
T PrinterHue(int32_t R, int32_t G, int32_t B) {
  const auto ratio = [](int32_t num, int32_t den) { return static_cast<T>(60 * num) / static_cast<T>(den); };
  if (R >= G && G >= B) return 45 + ratio(G - B, R - B);
  if (G > R && R >= B) return 165 - ratio(R - B, G - B);
  if (G > B && B > R) return 165 + ratio(B - R, G - R);
  if (B >= G && G > R) return 285 - ratio(G - R, B - R);
  if (B >= R && R >= G) return 285 + ratio(R - G, B - G);
  return 405 - ratio(B - G, R - G);  // R > B > G
}

}  // namespace qv::img::detail
