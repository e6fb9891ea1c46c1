// Colour conversions in doubles; they run 4913 (or 9826) times per job open,
// never per pixel.
#include "color/color_math.h"

#include <algorithm>
#include <cmath>

#include "printer_hue.h"

namespace qv::img {
namespace {

constexpr double kPi = 3.14159265358979;

// The CIE Lab companding function. The straight part avoids the infinite slope of the cube root at
// 0, and both parts give about 0.2069 at the threshold.
double F(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

int32_t Clamp255(int32_t v) { return std::clamp(v, 0, 255); }

}  // namespace

Lab XyzToLab(double X, double Y, double Z) {
  // X and Z are divided by the D50 white point and Y is taken relative to 1, so white comes out
  // near L = 100, a = b = 0.
  const double x = X / 0.96422;
  const double y = Y;
  const double z = Z / 0.82521;
  Lab o;
  o.L = y > 0.008856 ? 116.0 * std::cbrt(y) - 16.0 : 903.29 * y;
  o.a = 500.0 * (F(x) - F(y));
  o.b = 200.0 * (F(y) - F(z));
  o.L = std::clamp(o.L, 0.0, 100.0);
  o.a = std::clamp(o.a, -128.0, 128.0);
  o.b = std::clamp(o.b, -128.0, 128.0);
  return o;
}

// A plain 2.2 power replaces the piecewise sRGB curve, and LchToRgb undoes it with 1 / 2.2; the
// two must change together. The matrix leads to D50 XYZ.
Lch RgbToLch(int32_t R, int32_t G, int32_t B) {
  const double r = std::pow(R / 255.0, 2.2);
  const double g = std::pow(G / 255.0, 2.2);
  const double b = std::pow(B / 255.0, 2.2);
  const double X = 0.436066 * r + 0.385147 * g + 0.143066 * b;
  const double Y = 0.222488 * r + 0.716873 * g + 0.060608 * b;
  const double Z = 0.013916 * r + 0.097076 * g + 0.714096 * b;
  const Lab lab = XyzToLab(X, Y, Z);
  Lch o;
  o.L = lab.L;
  o.C = std::sqrt(lab.a * lab.a + lab.b * lab.b);
  o.h = std::atan2(lab.b, lab.a) * 180.0 / kPi;
  if (o.h > 360.0) o.h -= 360.0;
  // atan2 yields -180..180 degrees, so negative angles are moved up into 0..360.
  if (o.h < 0.0) o.h += 360.0;
  return o;
}

HueSplit RgbHue(int32_t R, int32_t G, int32_t B) {
  HueSplit o;
  // The weights 60, 30 and 10 add up to 100, so V runs from 0 to 100. AdjustChroma solves this
  // same sum backwards and depends on these exact weights.
  o.V = (60.0 * R + 30.0 * G + 10.0 * B) / 255.0;
  // Grey has no hue, so hue and spread keep their initial values.
  if (R == G && G == B) return o;
  const int32_t mx = std::max({R, G, B});
  const int32_t mn = std::min({R, G, B});
  o.spread = mx - mn;
  double h = detail::PrinterHue<double>(R, G, B);
  if (h > 360.0) h -= 360.0;
  o.hue = h;
  return o;
}

// The inverse of RgbToLch. Colours outside the RGB cube are clipped per channel, and the result is
// an 8-bit value times 4, so 1020 is the maximum.
Rgb10 LchToRgb(double Lin, double C, double h) {
  const double L = std::clamp(Lin, 0.0, 100.0);
  const double t = h * kPi / 180.0;
  const double a = std::clamp(C * std::cos(t), -128.0, 128.0);
  const double b = std::clamp(C * std::sin(t), -128.0, 128.0);
  const double Y = L > 7.99954 ? (L + 16.0) * (L + 16.0) * (L + 16.0) / 1560896.0 : L / 903.29;
  const double fy = Y > 0.008856 ? std::cbrt(Y) : 7.787 * Y + 16.0 / 116.0;
  const double fx = a / 500.0 + fy;
  double X = fx * fx * fx > 0.008856 ? fx * fx * fx : (fx - 16.0 / 116.0) / 7.787;
  X *= 0.96422;
  const double fz = fy - b / 200.0;
  double Z = fz * fz * fz > 0.008856 ? fz * fz * fz : (fz - 16.0 / 116.0) / 7.787;
  Z *= 0.82521;
  const double lin[3] = {
      3.134107157 * X - 1.617390402 * Y - 0.490630639 * Z,
      -0.978784152 * X + 1.916278419 * Y + 0.033453389 * Z,
      0.07198222 * X - 0.228984673 * Y + 1.405385403 * Z,
  };
  int32_t out[3];
  for (int c = 0; c < 3; ++c) {
    // A fractional power of a negative number is NaN, so out-of-gamut channels are set to 0 before
    // pow is reached.
    if (lin[c] <= 0.0) {
      out[c] = 0;
      continue;
    }
    // Bounded before the conversion so no value leaves the int range.
    const double v = std::min(std::pow(lin[c], 1.0 / 2.2) * 255.0 + 0.5, 1024.0);
    out[c] = Clamp255(static_cast<int32_t>(v)) * 4;
  }
  return {out[0], out[1], out[2]};
}

Rgb10 AdjustChroma(int32_t R, int32_t G, int32_t B, const ToneCurve& curve) {
  const Rgb10 same{R * 4, G * 4, B * 4};
  if (R == G && G == B) return same;
  const Lch lch = RgbToLch(R, G, B);
  const HueSplit hs = RgbHue(R, G, B);
  double hue = hs.hue;
  // Hues below 45 belong to the last sector, 345..405; adding 360 makes the sectors one continuous
  // range.
  if (hue < 45.0) hue += 360.0;

  // Sector: which channels are largest/middle/smallest, the middle's position
  // p, its lightness weight k and 255 x the smallest channel's weight c.
  int largest, middle, smallest;
  double p, k, c;
  if (hue <= 105.0) {
    largest = 0;
    middle = 1;
    smallest = 2;
    p = (hue - 45.0) * 255.0 / 60.0;
    k = 30;
    c = 2550;
  } else if (hue <= 165.0) {
    largest = 1;
    middle = 0;
    smallest = 2;
    p = (165.0 - hue) * 255.0 / 60.0;
    k = 60;
    c = 2550;
  } else if (hue <= 225.0) {
    largest = 1;
    middle = 2;
    smallest = 0;
    p = (hue - 165.0) * 255.0 / 60.0;
    k = 10;
    c = 15300;
  } else if (hue <= 285.0) {
    largest = 2;
    middle = 1;
    smallest = 0;
    p = (285.0 - hue) * 255.0 / 60.0;
    k = 30;
    c = 15300;
  } else if (hue <= 345.0) {
    largest = 2;
    middle = 0;
    smallest = 1;
    p = (hue - 285.0) * 255.0 / 60.0;
    k = 60;
    c = 7650;
  } else {
    largest = 0;
    middle = 2;
    smallest = 1;
    p = (405.0 - hue) * 255.0 / 60.0;
    k = 10;
    c = 7650;
  }
  // Solves V = (60 R + 30 G + 10 B) / 255 for the most saturated colour of this hue and lightness,
  // where the largest channel is l, the smallest l - 255 and the middle one p above the smallest.
  // Hue 45 with V = 60 gives l = 255.5 and e = 1, so the triple is (255, 1, 1).
  const double l = (255.0 * hs.V - k * (p - 255.0) + c) / 100.0 + 0.5;
  const double e = l - 254.5;
  int32_t most[3];
  most[largest] = static_cast<int32_t>(std::min(255.0, l));
  most[smallest] = static_cast<int32_t>(std::max(0.0, e));
  most[middle] = static_cast<int32_t>(std::max(0.0, std::min(255.0, p + e + 0.5)));
  for (int32_t& v : most) v = Clamp255(v);
  const double cmax = RgbToLch(most[0], most[1], most[2]).C;
  // No chroma range for this hue and lightness: nothing to move along.
  if (!(cmax > 0.0)) return same;
  const double rel = lch.C / cmax * 255.0 + 0.5;
  // i = trunc(rel) > 254: already at full relative chroma (also bounds the cast).
  if (!(rel < 255.0)) return same;
  const int32_t i = static_cast<int32_t>(rel);
  // The curve says where relative chroma i should move, and the same share of the remaining range
  // is added. With i = 100 and an entry of 440 (110), the colour moves 10 / 155 of the way to
  // cmax; an entry of 4 * i changes nothing. i is at most 254 here, so the divisor is at least 1.
  const double cNew = lch.C + (curve.v[i] * 0.25 - i) * (cmax - lch.C) / (255.0 - i);
  return LchToRgb(lch.L, cNew, lch.h);
}

}  // namespace qv::img
