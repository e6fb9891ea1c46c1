// Colour maths of the saturation adjustment.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "color/color_math.h"

namespace qv::img {
namespace {

ToneCurve Identity() {
  ToneCurve c;
  for (int i = 0; i < 256; ++i) c.v[i] = static_cast<uint16_t>(4 * i);
  return c;
}

TEST(ColorMath, HueTableOnThePrinterScale) {
  struct Case {
    int r, g, b;
    double hue;
  } cases[] = {{255, 0, 0, 45},       {255, 255, 0, 105},  {0, 255, 0, 165},   {0, 255, 255, 225},
               {0, 0, 255, 285},      {255, 0, 255, 345},  {255, 128, 0, 45 + 60.0 * 128 / 255},
               {128, 255, 0, 165 - 60.0 * 128 / 255},     {255, 0, 128, 405 - 60.0 * 128 / 255 - 360}};
  for (const Case& c : cases) {
    const HueSplit h = RgbHue(c.r, c.g, c.b);
    EXPECT_NEAR(h.hue, c.hue, 1e-9) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(h.spread, std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}));
  }
  const HueSplit grey = RgbHue(90, 90, 90);
  EXPECT_EQ(grey.spread, 0);
  EXPECT_EQ(grey.hue, 0);
  EXPECT_NEAR(grey.V, 100.0 * 90 / 255, 1e-9);
}

TEST(ColorMath, WhiteBlackAndRoundTrip) {
  const Lch white = RgbToLch(255, 255, 255);
  EXPECT_NEAR(white.L, 100.0, 0.01);
  EXPECT_LT(white.C, 0.1);
  const Lch black = RgbToLch(0, 0, 0);
  EXPECT_EQ(black.L, 0);
  EXPECT_EQ(black.C, 0);
  for (auto [r, g, b] : {std::array{200, 40, 90}, std::array{30, 180, 60}, std::array{120, 120, 250}}) {
    const Lch lch = RgbToLch(r, g, b);
    const Rgb10 back = LchToRgb(lch.L, lch.C, lch.h);
    EXPECT_NEAR(back.r, 4 * r, 8);
    EXPECT_NEAR(back.g, 4 * g, 8);
    EXPECT_NEAR(back.b, 4 * b, 8);
  }
  // Far outside the gamut: every channel clamps to 0..255 before the factor 4.
  const Rgb10 out = LchToRgb(50, 500, 30);
  for (int v : {out.r, out.g, out.b}) {
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 1020);
    EXPECT_EQ(v % 4, 0);
  }
}

TEST(ColorMath, AdjustChroma) {
  ToneCurve full;
  for (auto& v : full.v) v = 1020;
  for (int g : {0, 1, 128, 254, 255}) {
    const Rgb10 o = AdjustChroma(g, g, g, full);
    EXPECT_EQ(o.r, 4 * g);
    EXPECT_EQ(o.g, 4 * g);
    EXPECT_EQ(o.b, 4 * g);
  }
  // The identity curve keeps the chroma: the colour comes back (times 4) within rounding.
  const Rgb10 same = AdjustChroma(180, 90, 60, Identity());
  EXPECT_NEAR(same.r, 720, 8);
  EXPECT_NEAR(same.g, 360, 8);
  EXPECT_NEAR(same.b, 240, 8);
  // A full curve moves a dull colour towards its most saturated form.
  const Lch before = RgbToLch(150, 110, 100);
  const Rgb10 moved = AdjustChroma(150, 110, 100, full);
  const Lch after = RgbToLch(moved.r / 4, moved.g / 4, moved.b / 4);
  EXPECT_GT(after.C, before.C + 5);
  // Fully saturated primaries are returned unchanged.
  const Rgb10 red = AdjustChroma(255, 0, 0, full);
  EXPECT_EQ(red.r, 1020);
  EXPECT_EQ(red.g, 0);
  EXPECT_EQ(red.b, 0);
}

TEST(ColorMath, AdjustChromaStaysInRangeEverywhere) {
  ToneCurve wild;
  for (int i = 0; i < 256; ++i) wild.v[i] = static_cast<uint16_t>(i % 2 ? 1020 : 0);
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 17)
      for (int b = 0; b < 256; b += 51) {
        const Rgb10 o = AdjustChroma(r, g, b, wild);
        ASSERT_TRUE(o.r >= 0 && o.r <= 1020 && o.g >= 0 && o.g <= 1020 && o.b >= 0 && o.b <= 1020)
            << r << "," << g << "," << b;
      }
}

}  // namespace
}  // namespace qv::img
