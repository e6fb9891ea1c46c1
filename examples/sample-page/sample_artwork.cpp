// The sample page's artwork.
#include "sample_artwork.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qv::sample {

void DrawBand(uint8_t* rgb, int w, int top, int n, int pageH) {
  const double cx = w / 2.0, cy = pageH * 0.42, r = w * 0.36;
  for (int k = 0; k < n; ++k) {
    const int y = top + k;
    uint8_t* row = rgb + static_cast<size_t>(k) * w * 3;
    for (int x = 0; x < w; ++x) {
      uint8_t* p = row + 3 * x;
      p[0] = p[1] = p[2] = 255;
      const double dx = x - cx, dy = y - cy, d = std::sqrt(dx * dx + dy * dy);
      if (d < r * 0.8) {
        const double t = (y - (cy - r)) / (1.6 * r);
        p[0] = static_cast<uint8_t>(255 - 40 * t);
        p[1] = static_cast<uint8_t>(std::clamp(200 - 180 * t, 0.0, 255.0));
        p[2] = static_cast<uint8_t>(std::clamp(40 + 160 * t, 0.0, 255.0));
      } else if (d < r) {
        const double a = std::atan2(dy, dx) + M_PI;
        p[0] = static_cast<uint8_t>(127.5 + 127.5 * std::cos(a));
        p[1] = static_cast<uint8_t>(127.5 + 127.5 * std::cos(a - 2.094));
        p[2] = static_cast<uint8_t>(127.5 + 127.5 * std::cos(a + 2.094));
      }
      const int by = y - static_cast<int>(pageH * 0.82);
      if (by >= 0 && by < pageH / 20 && (x / (w / 40)) % 3 != 2 && x > w / 8 && x < w * 7 / 8) p[0] = p[1] = p[2] = 30;
      if (y > pageH * 0.9 && y < pageH * 0.97 && x > w * 0.4 && x < w * 0.6) {
        p[0] = 250;
        p[1] = 235;
        p[2] = 200;
      }
    }
  }
}

}  // namespace qv::sample
