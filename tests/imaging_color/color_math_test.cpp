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
  } cases[] = {{255, 0, 0, 45},
               {255, 255, 0, 105},
               {0, 255, 0, 165},
               {0, 255, 255, 225},
               {0, 0, 255, 285},
               {255, 0, 255, 345},
               {255, 128, 0, 45 + 60.0 * 128 / 255},
               {128, 255, 0, 165 - 60.0 * 128 / 255},
               {255, 0, 128, 405 - 60.0 * 128 / 255 - 360}};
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

// One colour per hue sector, worked through the conversion formulas by hand
// (gamma 2.2, the D50 matrix, L*a*b*, the sector table and the way back):
// L*, C*, h and the adjusted colour for a curve that raises relative chroma
// (4i + 160, capped at 1020) and one that lowers it (2i).
TEST(ColorMath, GoldenValuesPerHueSector) {
  ToneCurve up, down;
  for (int i = 0; i < 256; ++i) {
    up.v[i] = static_cast<uint16_t>(std::min(4 * i + 160, 1020));
    down.v[i] = static_cast<uint16_t>(2 * i);
  }
  struct Case {
    int r, g, b;
    double L, C, h, hue;
    std::array<int, 3> raised, lowered;
  } cases[] = {
      {124, 91, 66, 41.679062821, 24.345983377, 60.552744162, 70.862068966, {536, 348, 196}, {448, 380, 328}},
      {215, 224, 38, 86.641977781, 82.139690452, 102.382442516, 107.903225806, {856, 900, 0}, {880, 880, 556}},
      {22, 135, 31, 49.316925438, 66.154291091, 136.339717222, 169.778761062, {0, 552, 0}, {336, 508, 312}},
      {20, 21, 73, 6.902092509, 41.166280118, 296.235849792, 283.867924528, {0, 68, 392}, {116, 100, 200}},
      {96, 25, 112, 23.732502651, 56.835899857, 320.183242102, 333.965517241, {416, 0, 504}, {316, 192, 340}},
      {186, 33, 60, 41.472794590, 67.402034159, 24.206820627, 34.411764706, {812, 0, 212}, {584, 308, 312}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.r << "," << c.g << "," << c.b);
    const Lch lch = RgbToLch(c.r, c.g, c.b);
    EXPECT_NEAR(lch.L, c.L, 1e-8);
    EXPECT_NEAR(lch.C, c.C, 1e-8);
    EXPECT_NEAR(lch.h, c.h, 1e-8);
    EXPECT_NEAR(RgbHue(c.r, c.g, c.b).hue, c.hue, 1e-8);
    const Rgb10 raised = AdjustChroma(c.r, c.g, c.b, up);
    const Rgb10 lowered = AdjustChroma(c.r, c.g, c.b, down);
    EXPECT_EQ((std::array{raised.r, raised.g, raised.b}), c.raised);
    EXPECT_EQ((std::array{lowered.r, lowered.g, lowered.b}), c.lowered);
  }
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
