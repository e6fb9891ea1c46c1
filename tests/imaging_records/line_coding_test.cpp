// Masks, trimming, dot counting and zlib coding of plane lines.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "records/line_coding.h"
#include "streamreader/stream_reader.h"

namespace qv::img {
namespace {

using Bytes = std::vector<uint8_t>;

// Margins count the zero bytes at each end of a line. Two-bit data keeps them even, so three zero
// bytes on the left count as 2. A blank line of 37 bytes is all left margin with 0 on the right,
// so the two never add up to more than the width.
TEST(Trim, Margins) {
  struct Case {
    const char* name;
    Bytes plane;
    int32_t planeNumber, dotMode, left, right;
  } cases[] = {
      {"one-bit", {0, 0, 0x10, 0x80, 0}, 0, 0, 2, 1},
      {"two-bit rounds odd margins down", {0, 0, 0, 0x1B, 0, 0}, 0, 3, 2, 2},
      {"dot mode 5 white plane is one-bit", {0, 0, 0, 0x1B, 0, 0}, 4, 5, 3, 2},
      {"dot mode 5 colour plane is two-bit", {0, 0, 0, 0x1B, 0, 0}, 1, 5, 2, 2},
      {"blank", Bytes(37, 0), 0, 0, 37, 0},
      {"full", Bytes(19, 0xFF), 0, 0, 0, 0},
      {"long zero runs",
       [] {
         // Bytes 17 and 18 are set, leaving 17 zero bytes before them and 41 - 19 = 22 after.
         Bytes b(41, 0);
         b[17] = 1;
         b[18] = 2;
         return b;
       }(),
       0, 0, 17, 22},
      {"single byte set", {0, 0, 0, 0, 0, 0, 0, 0, 0, 4}, 2, 0, 9, 0},
  };
  for (const auto& c : cases) {
    // Starting from -1 shows an output that was never written, since 0 is a valid margin.
    int32_t left = -1, right = -1;
    EXPECT_EQ(TrimMargins(c.planeNumber, c.plane.data(), int32_t(c.plane.size()), c.dotMode, &left, &right), 0);
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(right, c.right) << c.name;
  }
}

TEST(Masks, PlaneAndLevel) {
  Bytes k = {0xFF, 0x12}, y = k, c = k, m = k;
  uint8_t* planes[4] = {k.data(), y.data(), c.data(), m.data()};
  int blanked[4];
  for (int s = 0; s < 4; ++s) blanked[s] = ApplyPlaneMasks(s, 1, 4, planes[s], 2);
  // With plane mask 1 only slot 2 survives; the other slots are zeroed and report 1.
  EXPECT_EQ((std::vector<int>{blanked[0], blanked[1], blanked[2], blanked[3]}), (std::vector<int>{1, 1, 0, 1}));
  EXPECT_EQ(k, (Bytes{0, 0}));
  EXPECT_EQ(c, (Bytes{0xFF, 0x12}));  // plane mask wins over the level mask

  // 0xE4 holds the pairs 3, 2, 1 and 0. Mask bit 4 keeps pairs of 3, bit 2 those of 2 and bit 1
  // those of 1, so mask 3 leaves 0x20 + 0x04 = 0x24.
  struct LevelCase {
    int32_t mask;
    uint8_t in, out;
  } levels[] = {{4, 0xE4, 0xC0}, {2, 0xE4, 0x20}, {1, 0xE4, 0x04}, {3, 0xE4, 0x24}, {7, 0xE4, 0xE4}};
  for (const auto& l : levels) {
    uint8_t b = l.in;
    EXPECT_EQ(ApplyPlaneMasks(0, 0, l.mask, &b, 1), 0);
    EXPECT_EQ(b, l.out) << l.mask;
  }
  uint8_t w = 0xE4;
  EXPECT_EQ(ApplyPlaneMasks(4, 1, 4, &w, 1), 0);  // white slots are never masked
  EXPECT_EQ(w, 0xE4);
}

// Reference counts by the byte rule (set bits; pairs equal to 3, 2 and 1).
void Reference(const Bytes& b, bool twoBit, uint32_t out[3]) {
  for (uint8_t v : b) {
    if (!twoBit) {
      for (int k = 0; k < 8; ++k) out[0] += (v >> k) & 1;
      continue;
    }
    for (int k = 0; k < 8; k += 2) {
      const int pair = (v >> k) & 3;
      // Pairs of 3 go to out[0], 2 to out[1] and 1 to out[2]; zero pairs are not counted.
      if (pair) out[3 - pair]++;
    }
  }
}

TEST(Dots, CountsMatchByteRule) {
  std::mt19937 rng(7);
  // Widths just around 8 and 32 catch errors in code that handles several bytes at once, and 0
  // must leave the counts alone.
  for (size_t W : {0u, 1u, 7u, 8u, 9u, 31u, 33u, 2100u, 4801u}) {
    Bytes b(W);
    // About a quarter of the bytes are forced to zero.
    for (auto& v : b) v = static_cast<uint8_t>(rng() % 4 ? rng() : 0);
    for (bool twoBit : {false, true}) {
      // The counters start above zero because the functions must add to them, not overwrite them.
      uint32_t ref[3] = {}, got[3] = {5, 6, 7};
      Reference(b, twoBit, ref);
      if (twoBit)
        CountTwoBitDots(b.data(), W, got);
      else
        CountOneBitDots(b.data(), W, got);
      EXPECT_EQ(got[0], ref[0] + 5) << W;
      EXPECT_EQ(got[1], ref[1] + 6) << W;
      EXPECT_EQ(got[2], ref[2] + 7) << W;
    }
  }
}

TEST(Zlib, LinesDecodeWithZlib) {
  std::mt19937 rng(3);
  // One coder serves all the lines, so state left over from one would spoil the next.
  ZlibLineCoder coder;
  ASSERT_TRUE(coder.ok());
  for (int iter = 0; iter < 50; ++iter) {
    Bytes line(1 + rng() % 3000, 0);
    // Mostly zero lines compress well enough to fit a buffer of their own size.
    for (size_t i = 0; i < line.size(); i += 1 + rng() % 40) line[i] = static_cast<uint8_t>(rng());
    Bytes out(line.size());
    uint32_t n = 0;
    ASSERT_TRUE(coder.Encode(line.data(), uint32_t(line.size()), out.data(), uint32_t(out.size()), &n));
    Bytes back;
    ASSERT_TRUE(qv::test::InflateZlib(out.data(), n, &back));
    EXPECT_EQ(back, line);
  }
  Bytes noise(500);
  for (auto& v : noise) v = static_cast<uint8_t>(rng());
  Bytes out(noise.size());
  uint32_t n = 0;
  // Random bytes do not shrink, so the coded form cannot fit in 500 bytes and the call must report
  // failure.
  EXPECT_FALSE(ZlibEncodeLine(noise.data(), uint32_t(noise.size()), out.data(), uint32_t(out.size()), &n));
}

}  // namespace
}  // namespace qv::img
