// Colour maths of the saturation adjustment: RGB to L*C*h through gamma 2.2
// and a D50 matrix, a hue/lightness decomposition of RGB on the printer's hue
// scale (red 45 .. magenta 345, red again at 405), the way back to RGB, and
// the chroma move of one colour along a chroma curve. Pure functions.
#pragma once

#include <cstdint>

#include "color/color_types.h"

namespace qv::img {

struct Lch {
  double L = 0;
  double C = 0;
  double h = 0;  // degrees, 0 <= h < 360
};
struct Lab {
  double L = 0;
  double a = 0;
  double b = 0;
};
struct HueSplit {
  double V = 0;        // weighted lightness 0..100
  int32_t spread = 0;  // max - min
  double hue = 0;      // printer hue scale; 0 for greys
};
// RGB on the 10-bit scale (four times an 8-bit value), 0..1020.
struct Rgb10 {
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;
};

Lab XyzToLab(double X, double Y, double Z);
Lch RgbToLch(int32_t R, int32_t G, int32_t B);
HueSplit RgbHue(int32_t R, int32_t G, int32_t B);
Rgb10 LchToRgb(double L, double C, double h);

// Moves the chroma of (R, G, B) (each 0..255) by curve[relative chroma] / 4.
// Greys, colours at full relative chroma and hues whose most saturated colour
// has no chroma come back unchanged (times 4).
Rgb10 AdjustChroma(int32_t R, int32_t G, int32_t B, const ToneCurve& curve);

}  // namespace qv::img
