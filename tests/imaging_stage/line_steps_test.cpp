// White levels and mask scaling of converted lines.
#include <gtest/gtest.h>

#include <vector>

#include "stage/line_steps.h"

namespace qv::img {
namespace {

TEST(WhiteLevelsTest, LevelsByWhiteMode) {
  struct Case {
    int32_t mode;
    double scale;
    std::vector<uint16_t> in, want;
  };
  // The low level 20000 lifts nonzero values below it in modes 2 and 3 but not in mode 1, and zero
  // stays zero. Scaling comes first and drops fractions: at 0.5 a 1 becomes 0 and stays there,
  // while a 2 becomes 1 and is lifted to 20000.
  const Case cases[] = {
      {2, 1.0, {0, 100, 30000, 60000}, {0, 20000, 30000, 50000}},
      {3, 1.0, {0, 100, 30000, 60000}, {0, 20000, 30000, 50000}},
      {1, 1.0, {0, 100, 30000, 60000}, {0, 100, 30000, 50000}},
      {2, 0.5, {1, 2, 40000, 65535}, {0, 20000, 20000, 32767}},
      // Scales above 1 hold at the top level instead of wrapping past 16 bits.
      {2, 1.4, {0, 47000, 50000, 65535}, {0, 50000, 50000, 50000}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> w = c.in;
    ApplyWhiteLevels(w.data(), static_cast<int32_t>(w.size()), c.scale, 20000, 50000, c.mode);
    EXPECT_EQ(w, c.want) << "mode " << c.mode << " scale " << c.scale;
  }
  // With the top level at 65535, three times 60000 is 180000, so the limit has to act before the
  // value goes back to 16 bits.
  std::vector<uint16_t> w = {65535, 60000};
  ApplyWhiteLevels(w.data(), 2, 3.0, 0, 65535, 2);
  EXPECT_EQ(w, (std::vector<uint16_t>{65535, 65535}));
}

TEST(MaskTest, MaskValues) {
  struct Case {
    uint8_t m;
    uint16_t colour, white;
  };
  const uint16_t k = 65280, wv = 65280;
  // Colour is k * m / 255, or 256 * m here. White follows a steeper curve: mask 5 still gives 0,
  // mask 6 gives 99 and mask 128 gives 10899.
  for (const Case& c :
       {Case{0, 0, 0}, Case{255, k, wv}, Case{128, uint16_t(65280u * 128 / 255), uint16_t(65280ull * 10942 / 65535)},
        Case{1, 256, 0}, Case{5, 1280, 0}, Case{6, 1536, uint16_t(65280u * 100 / 65535)}}) {
    std::vector<uint16_t> p[5];
    uint16_t* planes[5];
    for (int n = 0; n < 5; ++n) {
      p[n] = {7, n < 4 ? k : wv};
      planes[n] = p[n].data() + 1;
    }
    ApplyMaskToPlanes(planes, &c.m, 1);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(p[n][1], c.colour) << "mask " << int(c.m);
    EXPECT_EQ(p[4][1], c.white) << "mask " << int(c.m);
    EXPECT_EQ(p[0][0], 7);  // pixels before the span stay
  }
}

}  // namespace
}  // namespace qv::img
