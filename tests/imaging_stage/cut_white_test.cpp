// The choke against a page-level brute force: every pixel's ellipse scanned
// cell by cell, with everything outside the page counting as no white.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "stage/cut_white.h"

namespace qv::img {
namespace {

// The white level of the tests with uniform white. It lies above the low levels that must show as
// a lowering and below the 60000 that must leave it unchanged.
constexpr uint16_t kWhite = 50000;

// One page of classes 0/1/2, row-major.
struct Page {
  int w = 0, h = 0;
  std::vector<uint8_t> cls;
  // Outside the page the class is 0, so a page edge chokes white under colour just as a hole does.
  uint8_t at(int y, int x) const {
    if (y < 0 || y >= h || x < 0 || x >= w) return 0;
    return cls[static_cast<size_t>(y) * w + x];
  }
};

std::vector<uint16_t> BruteForce(const Page& p, const CutWhiteConfig& c, const std::vector<uint16_t>& white) {
  // Only the levels change. The classes are read from the page throughout, so white that has been
  // removed does not make its neighbours lose theirs in turn.
  std::vector<uint16_t> out = white;
  auto any = [&](int y, int x, int a, int b, auto pred) {
    for (int i = -b; i <= b; ++i)
      for (int j = -a; j <= a; ++j) {
        if (i == 0 && j == 0) continue;
        const int64_t aa = int64_t{a} * a, bb = int64_t{b} * b;
        // The ellipse test (j/a)² + (i/b)² <= 1, multiplied out to stay in integers. With a = b =
        // 2 the cell (0,2) gives 16 against 16 and belongs to it, while (1,2) gives 20 and does
        // not. If one radius is 0 the ellipse shrinks to a straight segment, and if both are 0 no
        // cell is left besides the skipped centre.
        if (aa * bb < aa * i * i + bb * j * j) continue;
        if (pred(p.at(y + i, x + j))) return true;
      }
    return false;
  };
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      // Full ink is the neutral start: when neither rule applies, the minimum below returns the
      // white unchanged.
      uint16_t level = kFullInk;
      const uint8_t k = p.at(y, x);
      if (k == 2 && any(y, x, c.chokeA, c.chokeB, [](uint8_t v) { return v == 0; })) level = 0;
      if (k == 1 && any(y, x, c.bleedA, c.bleedB, [](uint8_t v) { return v == 2; }))
        level = static_cast<uint16_t>(c.lowLevel);
      uint16_t& o = out[static_cast<size_t>(y) * p.w + x];
      // Taking the minimum means that the low level can reduce white but not raise it.
      o = std::min(o, level);
    }
  return out;
}

// Runs the page through the choke the way the band pipeline does: lines
// enter in order, each is choked `half` lines later, the end is flushed with
// blank lines. Lines listed in `blankRows` enter as none.
std::vector<uint16_t> RunChoke(const Page& p, const CutWhiteConfig& c, std::vector<uint16_t> white,
                               const std::vector<int>& blankRows = {}) {
  CutWhiteImpl choke(c, p.w);
  PlaneBandHolder band(p.h, p.w, 5, 1);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const uint8_t k = p.at(y, x);
      // The choke gets no class map and has to find the classes from the ink: no white is 0, white
      // alone is 1, white with colour is 2.
      band[y].wordPlanes[kPlaneW][x] = k ? white[static_cast<size_t>(y) * p.w + x] : 0;
      // The colour ink moves through the four colour planes with x + y, so a choke that looked at
      // fewer planes would take some class 2 pixels for class 1.
      band[y].wordPlanes[(x + y) % 4][x] = k == 2 ? 1000 : 0;
    }
  // The planes of such a line keep their ink, so the flag alone has to make it count as no white.
  for (int y : blankRows) band[y].blank = 1;
  const int half = choke.half();
  for (int y = 0; y < p.h + half; ++y) {
    choke.AddLine(y < p.h ? &band[y] : nullptr);
    if (y - half >= 0) choke.ChokeLine(&band[y - half]);
  }
  std::vector<uint16_t> out(white.size());
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) out[static_cast<size_t>(y) * p.w + x] = band[y].wordPlanes[kPlaneW][x];
  return out;
}

Page RandomPage(std::mt19937& rng, int w, int h) {
  // The page starts as white alone, class 1, so both holes and colour areas drawn on it have white
  // around them.
  Page p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, 1)};
  std::uniform_int_distribution<int> cls(0, 2), px(0, w - 1), py(0, h - 1), size(1, 30);
  // Blocks of one class over white, plus scattered single pixels.
  for (int n = 0; n < 25; ++n) {
    const int x0 = px(rng), y0 = py(rng), bw = size(rng), bh = size(rng);
    const uint8_t k = static_cast<uint8_t>(cls(rng));
    // Blocks that reach past the right or bottom edge are cut there, which puts features directly
    // on the page edges.
    for (int y = y0; y < std::min(h, y0 + bh); ++y)
      for (int x = x0; x < std::min(w, x0 + bw); ++x) p.cls[static_cast<size_t>(y) * w + x] = k;
  }
  for (int n = 0; n < w * h / 40; ++n)
    p.cls[static_cast<size_t>(py(rng)) * w + px(rng)] = static_cast<uint8_t>(cls(rng));
  return p;
}

TEST(ChokeElementTest, CellCounts) {
  struct Case {
    int a, b;
    size_t full, edge;
  };
  // The full list has every cell of the ellipse but the centre: 13 - 1 = 12 for 2x2. The edge list
  // has one cell per row, so 2b + 1 of them, 201 for b = 100. With a = 0 the middle row holds
  // nothing but the centre and drops out, which leaves 6 for b = 3.
  for (const Case& c : {Case{2, 2, 12, 5}, Case{100, 100, 31416, 201}, Case{0, 3, 6, 6}, Case{3, 0, 6, 1},
                        Case{0, 0, 0, 0}, Case{1, 1, 4, 3}}) {
    const ChokeElement e = MakeChokeElement(c.a, c.b);
    EXPECT_EQ(e.full.size(), c.full) << c.a << "x" << c.b;
    EXPECT_EQ(e.edge.size(), c.edge) << c.a << "x" << c.b;
  }
  const ChokeElement e = MakeChokeElement(2, 2);
  // The cells run from the top row down, and row -2 of the 2x2 ellipse is the single cell at j =
  // 0.
  EXPECT_EQ(e.full.front().i, -2);
  EXPECT_EQ(e.full.front().j, 0);
  EXPECT_EQ(e.edge.back().i, 2);
}

TEST(CutWhiteTest, MatchesBruteForceOnRandomPages) {
  struct Case {
    CutWhiteConfig c;
    int w, h;
  };
  // The numbers are choke a and b, bleed a and b, and the low level, then the page size. The rows
  // include radii of 0 in one direction, choke and bleed ellipses of different shape, and a bleed
  // of 100 on a page wide enough for its span of 201.
  const Case cases[] = {
      {{2, 2, 0, 0, 20000}, 97, 60},  {{1, 1, 0, 0, 20000}, 64, 40}, {{3, 1, 2, 4, 12345}, 80, 50},
      {{0, 3, 0, 0, 20000}, 50, 40},  {{4, 0, 0, 0, 20000}, 50, 40}, {{0, 0, 5, 2, 30000}, 90, 50},
      {{2, 2, 7, 7, 30000}, 120, 70}, {{6, 2, 1, 9, 100}, 70, 60},   {{2, 2, 100, 100, 40000}, 230, 240},
      {{1, 0, 0, 1, 40000}, 33, 20},
  };
  // The fixed seed repeats the same pages on every run. All cases draw from this one generator, so
  // a case inserted in the middle changes the pages of those after it.
  std::mt19937 rng(7);
  for (const Case& k : cases) {
    for (int round = 0; round < 3; ++round) {
      const Page page = RandomPage(rng, k.w, k.h);
      std::vector<uint16_t> white(page.cls.size());
      // Starts at 1 because a white of 0 would turn a pixel of class 1 or 2 into class 0 for the
      // choke, but not for the brute force.
      std::uniform_int_distribution<int> wv(1, 65535);
      for (size_t n = 0; n < white.size(); ++n) white[n] = page.cls[n] ? static_cast<uint16_t>(wv(rng)) : 0;
      const auto want = BruteForce(page, k.c, white);
      const auto got = RunChoke(page, k.c, white);
      ASSERT_TRUE(got == want) << "choke " << k.c.chokeA << "x" << k.c.chokeB << " bleed " << k.c.bleedA << "x"
                               << k.c.bleedB << " round " << round;
    }
  }
}

// A row of white under colour with single features placed at given columns.
struct RowCase {
  const char* name;
  CutWhiteConfig c;
  int featureRow, featureCol;  // the class-0 hole (choke) or the class-2 pixel (lowering)
  uint8_t background;          // class of every other pixel
  int probeRow, probeCol;
  uint16_t want;
};

TEST(CutWhiteTest, DistancesOfTheEllipses) {
  const RowCase cases[] = {
      {"distance 2 removes", {2, 2, 0, 0, 0}, 10, 20, 2, 10, 22, 0},
      {"distance 3 keeps", {2, 2, 0, 0, 0}, 10, 20, 2, 10, 23, kWhite},
      {"diagonal (1,2) keeps", {2, 2, 0, 0, 0}, 10, 20, 2, 11, 22, kWhite},
      {"vertical 2 removes", {2, 2, 0, 0, 0}, 10, 20, 2, 12, 20, 0},
      {"non-bleed 100 lowers", {0, 0, 100, 100, 20000}, 120, 5, 1, 120, 105, 20000},
      {"non-bleed 101 keeps", {0, 0, 100, 100, 20000}, 120, 5, 1, 120, 106, kWhite},
      {"lowered is a minimum", {0, 0, 100, 100, 60000}, 120, 5, 1, 120, 50, kWhite},
      {"choke 0 keeps colour white", {0, 0, 3, 3, 20000}, 10, 20, 2, 10, 21, kWhite},
  };
  for (const RowCase& k : cases) {
    // At 240 x 240 the bleed ellipse around row 120 stays within the page vertically, and the
    // choke probes lie farther than 2 from each edge, so the single feature decides the result.
    Page p{240, 240, std::vector<uint8_t>(240 * 240, k.background)};
    // The feature is what the background reacts to: a hole in white under colour, or a coloured
    // pixel in white alone.
    p.cls[static_cast<size_t>(k.featureRow) * p.w + k.featureCol] = k.background == 2 ? 0 : 2;
    std::vector<uint16_t> white(p.cls.size(), kWhite);
    const auto got = RunChoke(p, k.c, white);
    EXPECT_EQ(got[static_cast<size_t>(k.probeRow) * p.w + k.probeCol], k.want) << k.name;
  }
}

TEST(CutWhiteTest, PageEdgesAndBlankLines) {
  Page p{40, 30, std::vector<uint8_t>(40 * 30, 2)};
  std::vector<uint16_t> white(p.cls.size(), kWhite);
  const CutWhiteConfig c{2, 2, 0, 0, 0};
  const auto got = RunChoke(p, c, white, {15});
  auto at = [&](int y, int x) { return got[static_cast<size_t>(y) * p.w + x]; };
  // Row 1 reaches row -1 at distance 2, while row 2 reaches only row 0. At the bottom, row 28
  // reaches row 30, the first one past the page, and row 27 does not.
  EXPECT_EQ(at(1, 20), 0);  // within 2 lines of the top
  EXPECT_EQ(at(2, 20), kWhite);
  EXPECT_EQ(at(28, 20), 0);  // the flush at the bottom
  EXPECT_EQ(at(27, 20), kWhite);
  EXPECT_EQ(at(10, 1), 0);  // beside the line ends
  EXPECT_EQ(at(10, 38), 0);
  EXPECT_EQ(at(10, 2), kWhite);
  EXPECT_EQ(at(13, 20), 0);  // two lines above the blank line
  EXPECT_EQ(at(12, 20), kWhite);
  EXPECT_EQ(at(17, 20), 0);
}

TEST(CutWhiteTest, IsolatedPixelAndMarks) {
  Page p{20, 20, std::vector<uint8_t>(400, 0)};
  p.cls[10 * 20 + 10] = 2;  // isolated white under colour
  p.cls[10 * 20 + 14] = 1;  // white alone beside it
  std::vector<uint16_t> white(400, kWhite);
  const auto got = RunChoke(p, {1, 1, 4, 4, 7000}, white);
  EXPECT_EQ(got[10 * 20 + 10], 0);
  // The pixel lies 4 columns from the coloured one, just within the bleed radius. It is lowered
  // although the choke removes the white of that coloured pixel, because its class still counts.
  EXPECT_EQ(got[10 * 20 + 14], 7000);

  // The marks keep the class bits and are left in the ring.
  CutWhiteImpl choke(CutWhiteConfig{1, 1, 4, 4, 7000}, 20);
  PlaneBandHolder band(1, 20, 5, 1);
  band[0].wordPlanes[kPlaneW][10] = kWhite;
  band[0].wordPlanes[kPlaneC][10] = 100;
  band[0].wordPlanes[kPlaneW][14] = kWhite;
  choke.AddLine(&band[0]);
  // Blank lines move the line to the middle of the ring, the position at which ChokeLine expects
  // the line it is given.
  for (int n = 0; n < choke.half(); ++n) choke.AddLine(nullptr);
  choke.ChokeLine(&band[0]);
  // Row `half` is the one just choked. Adding pad() steps over the left margin, so the index is
  // the page column.
  const uint8_t* row = choke.RingRow(choke.half()) + choke.pad();
  EXPECT_EQ(row[10], kClassWhiteRemoved);
  EXPECT_EQ(row[14], kClassWhiteLowered);
}

TEST(CutWhiteTest, CreateChoosesTheNullChoke) {
  struct Case {
    bool white;
    CutWhiteConfig c;
    bool impl;
  };
  // A job without white or without a positive radius gets the null choke, and a negative radius
  // counts as none. One positive radius, here the vertical bleed, is enough for the real one.
  for (const Case& k :
       {Case{false, {2, 2, 0, 0, 0}, false}, Case{true, {0, 0, 0, 0, 0}, false}, Case{true, {-3, -3, 0, 0, 0}, false},
        Case{true, {0, 0, 0, 100, 0}, true}, Case{true, {2, 2, 0, 0, 0}, true}}) {
    auto cw = CreateCutWhite(k.white, k.c, 64);
    // Checked first because dynamic_cast of a null pointer gives null as well, which would pass
    // the rows that expect no real choke.
    ASSERT_NE(cw, nullptr);
    EXPECT_EQ(dynamic_cast<CutWhiteImpl*>(cw.get()) != nullptr, k.impl);
  }
  // A radius over the maximum gives a null pointer, which is an error and differs from the null
  // choke object.
  EXPECT_EQ(CreateCutWhite(true, {kMaxChokeRadius + 1, 2, 0, 0, 0}, 64), nullptr);
  // A lowered level beyond 16 bits saturates instead of wrapping.
  CutWhiteImpl big(CutWhiteConfig{0, 0, 1, 1, 70000}, 8);
  // Wrapping 70000 to 16 bits would give 4464.
  EXPECT_EQ(big.lowLevel(), 65535);
}

TEST(CutWhiteTest, ConfigFromTheWhiteLayerBlock) {
  WhiteLayerParams w;
  w.bWhite = 1;
  w.iChoke = 3;
  w.iChoke2 = 2;
  w.iNonBleedRate = 100;
  w.iNonBleedRate2 = 100;
  w.iEnhancedWhiteness = 40000;
  w.fWhiteFactor = 0.88f;
  // The factor 0.88 is already set but has no effect until bApplyWhiteFactor is on.
  EXPECT_EQ(MakeCutWhiteConfig(w).lowLevel, 40000);
  w.bApplyWhiteFactor = 1;
  const CutWhiteConfig c = MakeCutWhiteConfig(w);
  // The expected value uses the same float product and truncation, so it does not depend on how
  // 0.88f rounds.
  EXPECT_EQ(c.lowLevel, static_cast<int32_t>(40000.0f * 0.88f));
  EXPECT_EQ(c.chokeA, 3);
  EXPECT_EQ(c.chokeB, 2);
  EXPECT_EQ(c.bleedA, 100);
  auto cw = CreateCutWhite(w, 100);
  auto* impl = dynamic_cast<CutWhiteImpl*>(cw.get());
  ASSERT_NE(impl, nullptr);
  // The margin and the number of lines on each side follow the larger radius, here the bleed of
  // 100 over the chokes of 3 and 2.
  EXPECT_EQ(impl->pad(), 100);
  EXPECT_EQ(impl->half(), 100);
  w.bWhite = 0;
  cw = CreateCutWhite(w, 100);
  EXPECT_NE(dynamic_cast<CutWhiteNull*>(cw.get()), nullptr);
}

}  // namespace
}  // namespace qv::img
