// The sample page's artwork, drawn a row at a time: the edges of the disc
// and of the ring are found per row by bisection on the pixel test itself,
// the disc's colour depends on the row only, and the ring's colours come from
// the pixel's direction by algebra instead of an arc tangent and three
// cosines. Where that shortcut lands too close to a step of the 8-bit value
// to be sure of it, the pixel is computed the trigonometric way, so every
// byte is the one the per-pixel formula gives.
#include "sample_artwork.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace qv::sample {
namespace {

constexpr double kPhase = 2.094;  // the ring's colour channels lie a third of a turn apart

struct Geometry {
  double cx, cy, r;
};

// The pixel test: distance from the centre below `limit`.
bool Inside(const Geometry& g, int x, double dy, double limit) {
  const double dx = x - g.cx;
  return std::sqrt(dx * dx + dy * dy) < limit;
}

// First x in [from, to) where Inside holds, for a test that turns true once
// and stays true (the left half); `to` when it never holds.
int FirstInside(const Geometry& g, int from, int to, double dy, double limit) {
  while (from < to) {
    const int mid = from + (to - from) / 2;
    if (Inside(g, mid, dy, limit))
      to = mid;
    else
      from = mid + 1;
  }
  return from;
}

// First x in [from, to) where Inside no longer holds (the right half).
int FirstOutside(const Geometry& g, int from, int to, double dy, double limit) {
  while (from < to) {
    const int mid = from + (to - from) / 2;
    if (Inside(g, mid, dy, limit))
      from = mid + 1;
    else
      to = mid;
  }
  return from;
}

// [begin, end) of the pixels with Inside on one row of width w.
void Span(const Geometry& g, int w, double dy, double limit, int* begin, int* end) {
  const int middle = std::clamp(static_cast<int>(std::floor(g.cx)), 0, w);
  *begin = FirstInside(g, 0, middle, dy, limit);
  *end = FirstOutside(g, middle, w, dy, limit);
  if (*begin == middle && (middle == w || !Inside(g, middle, dy, limit))) *begin = *end = middle;
}

uint8_t RingChannel(double a, double offset) { return static_cast<uint8_t>(127.5 + 127.5 * std::cos(a + offset)); }

// One ring pixel: 127.5 + 127.5 cos(a - phase) and so on, a the direction of
// (dx, dy) turned half a turn: cos a = -dx / d, sin a = -dy / d.
void RingPixel(uint8_t* p, double dx, double dy, double cosPhase, double sinPhase) {
  const double d = std::sqrt(dx * dx + dy * dy);
  const double c = -dx / d, s = -dy / d;
  const double v[3] = {127.5 + 127.5 * c, 127.5 + 127.5 * (c * cosPhase + s * sinPhase),
                       127.5 + 127.5 * (c * cosPhase - s * sinPhase)};
  // The shortcut differs from the formula by far less than 1e-9.
  constexpr double kMargin = 1e-9;
  bool sure = true;
  for (double value : v) sure = sure && std::abs(value - std::round(value)) > kMargin;
  if (sure) {
    for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(v[k]);
    return;
  }
  const double a = std::atan2(dy, dx) + M_PI;
  p[0] = RingChannel(a, 0.0);
  p[1] = static_cast<uint8_t>(127.5 + 127.5 * std::cos(a - kPhase));
  p[2] = RingChannel(a, kPhase);
}

}  // namespace

void DrawBand(uint8_t* rgb, int w, int top, int n, int pageH) {
  const Geometry g{w / 2.0, pageH * 0.42, w * 0.36};
  const double cosPhase = std::cos(kPhase), sinPhase = std::sin(kPhase);
  for (int k = 0; k < n; ++k) {
    const int y = top + k;
    uint8_t* row = rgb + static_cast<size_t>(k) * w * 3;
    std::memset(row, 255, static_cast<size_t>(w) * 3);
    const double dy = y - g.cy;
    int discBegin, discEnd, ringBegin, ringEnd;
    Span(g, w, dy, g.r * 0.8, &discBegin, &discEnd);
    Span(g, w, dy, g.r, &ringBegin, &ringEnd);
    if (discBegin < discEnd) {
      const double t = (y - (g.cy - g.r)) / (1.6 * g.r);
      const uint8_t disc[3] = {static_cast<uint8_t>(255 - 40 * t),
                               static_cast<uint8_t>(std::clamp(200 - 180 * t, 0.0, 255.0)),
                               static_cast<uint8_t>(std::clamp(40 + 160 * t, 0.0, 255.0))};
      for (int x = discBegin; x < discEnd; ++x) std::memcpy(row + 3 * x, disc, 3);
    } else {
      discBegin = discEnd = ringEnd;  // no disc on this row: the ring is one run
    }
    for (int x = ringBegin; x < ringEnd; ++x) {
      if (x == discBegin) x = discEnd;
      if (x >= ringEnd) break;
      RingPixel(row + 3 * x, x - g.cx, dy, cosPhase, sinPhase);
    }
    const int by = y - static_cast<int>(pageH * 0.82);
    if (by >= 0 && by < pageH / 20)
      for (int x = w / 8 + 1; x < w * 7 / 8; ++x)
        if ((x / (w / 40)) % 3 != 2) std::memset(row + 3 * x, 30, 3);
    if (y > pageH * 0.9 && y < pageH * 0.97)
      for (int x = 0; x < w; ++x)
        if (x > w * 0.4 && x < w * 0.6) {
          uint8_t* p = row + 3 * x;
          p[0] = 250;
          p[1] = 235;
          p[2] = 200;
        }
  }
}

}  // namespace qv::sample
