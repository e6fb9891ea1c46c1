// Error diffusion and the type-4 quantizer: the generator, the per-pixel
// rules at their boundaries, scan order, packing, reset, and a line-by-line
// comparison with a plain model of the rules over many random lines.
#include "halftone/diffusion.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "halftone/tables.h"

namespace qv::img {
namespace {

// One step is the unit of thresholds and residuals. A level is scaled by 256, so level 256 is one
// step and the full level comes to 0xFF0000, which is 255 steps.
constexpr int32_t kStep = 65536;

// Engines go back through DestroyDiffusionEngine and not plain delete. unique_ptr skips the
// deleter for a null pointer, so a refused creation needs no special case.
struct EngineDeleter {
  void operator()(DiffusionEngine* e) const { DestroyDiffusionEngine(e); }
};
using EnginePtr = std::unique_ptr<DiffusionEngine, EngineDeleter>;

// The width counts input pixels; with doubling the engine works on twice as many output pixels.
EnginePtr Make(DiffusionVariant v, uint32_t width, int32_t planes = 5, bool doubling = false) {
  return EnginePtr(CreateDiffusionEngine(v, width, planes, doubling));
}

// Residual of pixel x in the row the last line wrote.
int32_t Written(const DiffusionPlane& p, int32_t x) { return p.residuals[2 * x + p.previousRow]; }

// Plain model of one plane: two rows of pixels -2..W+5, 64-bit sums, floor
// division, written straight from the rules.
struct ModelPlane {
  // Pixel x sits at index x + 2, which leaves room for the two border pixels before the line and
  // the six after it.
  std::vector<int64_t> rows[2];  // [0]: offset-4 row, [1]: offset-5 row
  // cur is the row the next line writes and z the next entry of the zero table. phase is kept here
  // but turned over by the caller, since Line gets its direction as an argument.
  int cur = 0, phase = 1, z = 0;
  explicit ModelPlane(int w) {
    for (int r = 0; r < 2; ++r) {
      rows[r].resize(static_cast<size_t>(w + 8));
      // The engine interleaves both rows in one array, so pixel x of row r is cell 2 * x + 4 + r,
      // and that cell number, wrapped at 256, picks the start value.
      for (int x = -2; x <= w + 5; ++x)
        rows[r][static_cast<size_t>(x + 2)] = ZeroResidualTable[(2 * x + 4 + r) & 255] * int64_t{kStep};
    }
  }
  // C++ division cuts towards zero, while the rules round down: Floor(-7, 8) is -((7 + 7) / 8) =
  // -1, where plain division would give 0.
  static int64_t Floor(int64_t a, int64_t d) { return a >= 0 ? a / d : -((-a + d - 1) / d); }
  // Runs one line through the rules. p is the drawn start position, taken by value: it moves along
  // within the line, but the next line begins at a new draw. The rows and z carry over.
  void Line(DiffusionVariant var, const uint16_t* in, uint8_t* out, int width, bool doubling, uint32_t p, bool ltr) {
    const int w = doubling ? 2 * width : width;
    std::vector<int64_t>& c = rows[cur];
    const std::vector<int64_t>& a = rows[1 - cur];
    std::vector<int> dots(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i) {
      const int x = ltr ? i : w - 1 - i;
      // The neighbour is the pixel scanned just before. For the first pixel it is a border cell:
      // -1 going right, w going left.
      const int prevX = ltr ? x - 1 : x + 1;
      // With doubling, output pixels 2n and 2n + 1 both take input pixel n, but each runs through
      // the rules on its own.
      const int64_t L = in[doubling ? x / 2 : x];
      // ep was written earlier in this same line, while ea is what the line above left at this
      // pixel. The result therefore depends on scan direction.
      const int64_t ep = c[static_cast<size_t>(prevX + 2)], ea = a[static_cast<size_t>(x + 2)];
      // Only the ink is capped at the full level. The tests on L below use the raw value, so 65535
      // carries full ink but still goes through a threshold.
      const int64_t ink = std::min<int64_t>(L, kFullLevel) * 256;
      int64_t v;
      if (var == DiffusionVariant::Uniform)
        v = ink + Floor(ep + ea, 2);
      else if (L <= 32)
        v = ink + Floor(ea + 7 * ep, 8);
      else if (L <= 512)
        v = ink + Floor(ea + 3 * ep, 4);
      else
        v = ink + Floor(ep + ea, 2);
      int dot = 0;
      int64_t res;
      // A pixel of exactly the full level dots without looking at a threshold, and p stays where
      // it is.
      if (L == kFullLevel) {
        dot = 1;
        res = v - 0xFF0000;
      } else if (L == 0 && var == DiffusionVariant::LevelWeighted) {
        // This rule also leaves p alone. The residual is pushed well below zero, or lifted by 4
        // steps once it is under -3 steps, so that blank areas hold no dots: 0 becomes -149 steps,
        // -10 becomes -6.
        res = v < -3 * kStep ? v + 4 * kStep : v - 149 * kStep;
      } else {
        int64_t t = ThresholdTable()[p];
        // The position moves for zero pixels of the uniform rule too, although their threshold is
        // not used.
        p = (p + 1) % 4096;
        if (L == 0) {
          // The uniform rule drops the diffused value at level 0 and puts the next table entry in
          // its place, so z must run on from line to line.
          res = ZeroResidualTable[z] * int64_t{kStep};
          z = (z + 1) % 256;
        } else {
          // The raise grows by one step for every 320 levels and is taken from the raw level: 319
          // adds 0, 320 adds 1, and 65535 adds 1023 / 5 = 204.
          if (var == DiffusionVariant::LevelWeighted) t += (L / 64) / 5;
          // Reaching the threshold exactly is enough for a dot.
          dot = v >= t * kStep;
          res = dot ? v - 0xFF0000 : v;
        }
      }
      // The full residual is stored for the next pixel and the next line, which is how ink not yet
      // printed is carried on.
      c[static_cast<size_t>(x + 2)] = res;
      dots[static_cast<size_t>(x)] = dot;
    }
    // The dots were stored by pixel and not by scan order, so packing is the same in both
    // directions. The first pixel takes the top bit and places past w become 0 bits.
    for (int b = 0; b < (w + 7) / 8; ++b) {
      int byte = 0;
      for (int k = 0; k < 8; ++k) byte = byte * 2 + (8 * b + k < w ? dots[static_cast<size_t>(8 * b + k)] : 0);
      out[b] = static_cast<uint8_t>(byte);
    }
    // The row just written becomes the row above for the next line.
    cur = 1 - cur;
  }
};

// Pins the sequence from state 1. The model tests draw through the same function, so they would
// not notice a changed generator; this test does.
TEST(Diffusion, GeneratorDraws) {
  uint32_t s = 1;
  const uint32_t expected[] = {5, 2308, 791, 3312, 2396, 1965};
  for (uint32_t e : expected) EXPECT_EQ(DrawStartPosition(s), e);
  auto eng = Make(DiffusionVariant::LevelWeighted, 8);
  EXPECT_EQ(eng->GeneratorState01, 1u);
  EXPECT_EQ(eng->GeneratorState23, 1u);
  EXPECT_EQ(eng->GeneratorStateWhite, 1u);
}

// Five pixels doubled are 10, and two rows of 10 + 8 cells make the 36 expected below. A plane
// count of 3 is refused with null.
TEST(Diffusion, CreationFillsRowsFromZeroResiduals) {
  auto e = Make(DiffusionVariant::Uniform, 5, 4, true);  // W = 10
  ASSERT_TRUE(e);
  EXPECT_EQ(e->planeCount, 4);
  const DiffusionPlane& p = e->planes[3];
  EXPECT_EQ(p.cellCount, 36);
  for (int j = 0; j < 36; ++j) EXPECT_EQ(p.residuals[j], ZeroResidualTable[j] * kStep);
  EXPECT_EQ(p.currentRow, 4);
  EXPECT_EQ(p.previousRow, 5);
  EXPECT_EQ(p.phase, 1);
  EXPECT_EQ(p.zeroIndex, 0);
  EXPECT_EQ(CreateDiffusionEngine(DiffusionVariant::Uniform, 5, 3, false), nullptr);
}

// v = L*256 + e with every cell holding e: a dot exactly when v >= t steps.
TEST(Diffusion, ThresholdAdditionsByLevel) {
  struct Case {
    DiffusionVariant v;
    int level;
    // Steps added to the table entry by the level.
    int added;
  } cases[] = {
      {DiffusionVariant::LevelWeighted, 1, 0},       {DiffusionVariant::LevelWeighted, 63, 0},
      {DiffusionVariant::LevelWeighted, 320, 1},     {DiffusionVariant::LevelWeighted, 319, 0},
      {DiffusionVariant::LevelWeighted, 65279, 203}, {DiffusionVariant::LevelWeighted, 65281, 204},
      {DiffusionVariant::Uniform, 320, 0},           {DiffusionVariant::Uniform, 65279, 0},
  };
  for (const Case& c : cases) {
    // With delta 0 the value meets the threshold exactly and must dot; 8 units lower, a small
    // fraction of a step, it must not.
    for (int delta : {0, -8}) {
      SCOPED_TRACE(testing::Message() << "level " << c.level << " delta " << delta);
      auto e = Make(c.v, 1);
      DiffusionPlane& p = e->planes[0];
      const int32_t t = ThresholdTable()[7] + c.added;  // 221 + added
      // Level 65281 has its ink capped at the full level, yet its raise is the 204 of the raw
      // level, not 203. The case fails if both use the same value.
      const int32_t ink = std::min(c.level, kFullLevel) * 256;
      // Any weighting of equal cells gives the cell value back, so v comes out as t steps plus
      // delta whatever weights the level selects.
      const int32_t cellValue = t * kStep - ink + delta;
      for (int j = 0; j < p.cellCount; ++j) p.residuals[j] = cellValue;
      const uint16_t in = static_cast<uint16_t>(c.level);
      // The stale bits must be gone afterwards, since the expected byte is exact.
      uint8_t out = 0xAA;
      DiffuseLine(p, c.v, &in, &out, 1, 7, true, false);
      EXPECT_EQ(out, delta == 0 ? 0x80 : 0x00);
      // A dot takes 255 steps off the value; without a dot the whole value stays behind.
      EXPECT_EQ(Written(p, 0), delta == 0 ? t * kStep + delta - 0xFF0000 : t * kStep + delta);
    }
  }
}

// The neighbour before (border cell) holds A, the cell above B; pixel 0 keeps v.
TEST(Diffusion, NeighbourWeightsByLevel) {
  struct Case {
    DiffusionVariant v;
    int level;
    int prevWeight8;  // weight of the neighbour along the line, in eighths
  } cases[] = {
      {DiffusionVariant::LevelWeighted, 1, 7},   {DiffusionVariant::LevelWeighted, 32, 7},
      {DiffusionVariant::LevelWeighted, 33, 6},  {DiffusionVariant::LevelWeighted, 512, 6},
      {DiffusionVariant::LevelWeighted, 513, 4}, {DiffusionVariant::Uniform, 1, 4},
      {DiffusionVariant::Uniform, 32, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    auto e = Make(c.v, 1);
    DiffusionPlane& p = e->planes[0];
    // With b at 0 only the weight of the neighbour shows. -16 steps divide evenly by 8 and keep v
    // negative, so no dot disturbs the residual: level 513 gives about 2 - 8 = -6 steps.
    const int32_t a = -16 * kStep, b = 0;
    // The row offsets start at 4, so pixel -1 is a real cell of the array, index 2 for row 4.
    p.residuals[2 * -1 + p.currentRow] = a;  // pixel -1, current row
    p.residuals[2 * 0 + p.previousRow] = b;
    const uint16_t in = static_cast<uint16_t>(c.level);
    uint8_t out = 0xFF;
    DiffuseLine(p, c.v, &in, &out, 1, 0, true, false);
    EXPECT_EQ(out, 0);
    // For level 33 the weight is 6 eighths: 33 * 256 plus -2 steps times 6, which is -12 steps.
    EXPECT_EQ(Written(p, 0), c.level * 256 + a / 8 * c.prevWeight8);
  }
}

TEST(Diffusion, FullLevelLineDotsEverywhereAndKeepsPosition) {
  for (DiffusionVariant v : {DiffusionVariant::Uniform, DiffusionVariant::LevelWeighted}) {
    SCOPED_TRACE(int(v));
    auto e = Make(v, 17, 4);
    DiffusionPlane& p = e->planes[0];
    // The offsets are taken before the call because DiffuseLine swaps the rows.
    const int cur = p.currentRow, prev = p.previousRow;
    std::vector<int32_t> before(p.residuals, p.residuals + p.cellCount);
    std::vector<uint16_t> in(17, kFullLevel);
    uint8_t out[3] = {0, 0, 0};
    // The line is one pixel shorter than the engine, which is allowed; the seventeenth pixel is
    // used further down.
    DiffuseLine(p, v, in.data(), out, 16, 7, true, false);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    int64_t ePrev = before[static_cast<size_t>(cur - 2)];
    for (int x = 0; x < 16; ++x) {
      // The full level is above 512, so both rules weight the two neighbours equally. The shift
      // rounds negative sums down, as the rule asks.
      const int64_t expected = (ePrev + before[static_cast<size_t>(2 * x + prev)]) >> 1;
      EXPECT_EQ(Written(p, x), expected) << x;  // the level cancels the dot
      ePrev = expected;
    }
    // With every cell 0, a pixel of level 3000 (11.7 steps, threshold raised
    // by at most 9) after 16 full pixels meets the start entry (7: 221
    // steps, no dot), not entry 23 (2 steps).
    in[16] = 3000;
    for (int start : {7, 23}) {
      // Zero cells stay zero through the full pixels, so the last pixel is judged on its own level
      // alone.
      for (int j = 0; j < p.cellCount; ++j) p.residuals[j] = 0;
      DiffuseLine(p, v, in.data(), out, 17, static_cast<uint32_t>(start), true, false);
      // Had the full pixels used up entries, start 7 would reach entry 23 and dot. Start 23 shows
      // that the entry does give a dot: 2 steps raised by at most 9 are 11, below 11.7.
      EXPECT_EQ(out[2], start == 7 ? 0x00 : 0x80) << start;
    }
  }
}

TEST(Diffusion, ZeroLevelLines) {
  const int w = 300;
  std::vector<uint16_t> zeros(w, 0);
  {
    // An engine of four planes has no white plane, so the fifth input and output stay null.
    auto e = Make(DiffusionVariant::Uniform, w, 4);
    const uint16_t* in[5] = {zeros.data(), zeros.data(), zeros.data(), zeros.data(), nullptr};
    std::vector<uint8_t> o[4];
    uint8_t* outs[5] = {};
    for (int k = 0; k < 4; ++k) {
      o[k].assign((w + 7) / 8, 0xFF);
      outs[k] = o[k].data();
    }
    DiffuseColourPlanes(e.get(), in, outs, w);  // left to right
    // Lines of level 0 may be put off, so the cells are only worth reading once the engine has
    // been settled.
    SettleDiffusionEngine(e.get());
    for (int k = 0; k < 4; ++k) {
      for (uint8_t b : o[k]) ASSERT_EQ(b, 0);
      // The line is longer than the table, so pixel 256 takes entry 0 again and the index ends at
      // 300 - 256 = 44.
      for (int x = 0; x < w; ++x) ASSERT_EQ(Written(e->planes[k], x), ZeroResidualTable[x & 255] * kStep);
      EXPECT_EQ(e->planes[k].zeroIndex, w & 255);
    }
    DiffuseColourPlanes(e.get(), in, outs, w);  // right to left, the entries run on
    SettleDiffusionEngine(e.get());
    // The second line starts at its right end, so the pixel scanned as number x is w - 1 - x. It
    // takes entry 300 + x, wrapped.
    for (int x = 0; x < w; ++x) ASSERT_EQ(Written(e->planes[0], w - 1 - x), ZeroResidualTable[(w + x) & 255] * kStep);
    EXPECT_EQ(e->planes[0].zeroIndex, (2 * w) & 255);
    // The threshold position moved by W: the pixel of level 1000 (3.9 steps) after 300 zeros meets entry start + 300,
    // not the start entry.
    std::vector<uint16_t> in1(w + 1, 0);
    in1[w] = 1000;
    auto f = Make(DiffusionVariant::Uniform, w + 1, 4);
    DiffusionPlane& p = f->planes[0];
    for (bool dotAfter : {false, true}) {
      uint32_t start = 0;
      // Looks for a start whose own entry and the entry 300 further on disagree about being 2
      // steps. Only then does the dot tell which of them was used.
      while (!((ThresholdTable()[start] == 2) != dotAfter && (ThresholdTable()[(start + w) & 4095] == 2) == dotAfter))
        ++start;
      for (int j = 0; j < p.cellCount; ++j) p.residuals[j] = 0;
      // The last pixel then has 3.9 steps of ink plus half of those 4, about 5.9 steps, against
      // the threshold.
      p.zeroIndex = 0;  // pixel 299 leaves entry 43 (+4 steps) behind
      std::vector<uint8_t> o1((w + 8) / 8);
      DiffuseLine(p, DiffusionVariant::Uniform, in1.data(), o1.data(), w + 1, start, true, false);
      // Pixel 300 is bit 4 from the top of byte 37.
      EXPECT_EQ((o1[w / 8] & (0x80 >> (w % 8))) != 0, dotAfter) << start;
    }
  }
  {
    // Level-weighted: no dots, and the residuals stay in a narrow band.
    auto e = Make(DiffusionVariant::LevelWeighted, 4000, 4);
    std::vector<uint16_t> z(4000, 0);
    std::vector<uint8_t> o(500, 0xFF);
    for (int line = 0; line < 6; ++line) {
      // DiffuseLine is called directly and takes its direction from the caller, so nothing is put
      // off and no settling is needed.
      DiffuseLine(e->planes[0], DiffusionVariant::LevelWeighted, z.data(), o.data(), 4000, 7, line % 2 == 0, false);
      for (uint8_t b : o) ASSERT_EQ(b, 0);
    }
    for (int x = 0; x < 4000; ++x) {
      // A value of -3 steps or more lands at -152 or above, and a lower one is lifted to below +1.
      // Averages of such values stay inside the same band.
      ASSERT_GE(Written(e->planes[0], x), -153 * kStep);
      ASSERT_LE(Written(e->planes[0], x), 1 * kStep);
    }
  }
}

TEST(Diffusion, LevelWeightedZeroRule) {
  struct Case {
    // Put into every cell, so at level 0 the diffused value equals it exactly and the border at -3
    // steps can be hit to the unit.
    int32_t incoming;
    int32_t expected;
  } cases[] = {
      {-3 * kStep, -152 * kStep},
      {-3 * kStep - 8, -3 * kStep - 8 + 4 * kStep},
      {0, -149 * kStep},
  };
  for (const Case& c : cases) {
    auto e = Make(DiffusionVariant::LevelWeighted, 1);
    DiffusionPlane& p = e->planes[0];
    for (int j = 0; j < p.cellCount; ++j) p.residuals[j] = c.incoming;
    const uint16_t in = 0;
    uint8_t out = 0xFF;
    DiffuseLine(p, DiffusionVariant::LevelWeighted, &in, &out, 1, 0, true, false);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(Written(p, 0), c.expected);
  }
}

// Scan order seen through a uniform zero line: entries are consumed in scan order.
TEST(Diffusion, SerpentineOrderPerPlane) {
  const int w = 10;
  std::vector<uint16_t> z(w, 0);
  const uint16_t* in[5] = {z.data(), z.data(), z.data(), z.data(), z.data()};
  std::vector<uint8_t> o[5];
  uint8_t* outs[5];
  for (int k = 0; k < 5; ++k) {
    o[k].assign(2, 0xFF);
    outs[k] = o[k].data();
  }
  auto e = Make(DiffusionVariant::Uniform, w);
  // Pixel 0 holds entry 0 only if it was scanned first.
  auto leftToRight = [&](int k) { return Written(e->planes[k], 0) == ZeroResidualTable[0] * kStep; };
  DiffusePlanes01(e.get(), in, outs, w);
  DiffusePlanes23(e.get(), in, outs, w);
  DiffuseWhitePlane(e.get(), in, outs, w);
  SettleDiffusionEngine(e.get());
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(leftToRight(k)) << k;
  // White runs against the colour planes: at phase 1 they go left to right and it goes right to
  // left.
  EXPECT_FALSE(leftToRight(4));
  EXPECT_EQ(Written(e->planes[4], w - 1), ZeroResidualTable[0] * kStep);
  for (int k = 0; k < 5; ++k) {
    e->planes[k].zeroIndex = 0;  // so the next line starts at entry 0 again
    EXPECT_EQ(e->planes[k].phase, 0);
  }
  DiffuseColourPlanes(e.get(), in, outs, w);
  DiffuseWhitePlane(e.get(), in, outs, w);
  SettleDiffusionEngine(e.get());
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(leftToRight(k)) << k;
  EXPECT_TRUE(leftToRight(4));
  // Draws: the first line of each group took its state's first draws.
  auto after = [](int draws) {
    uint32_t s = 1;
    for (int i = 0; i < draws; ++i) DrawStartPosition(s);
    return s;
  };
  // Planes 0 and 1 drew once each in their group call. The colour call draws for all four planes
  // from the state of planes 2 and 3, which makes 2 + 4 = 6 there.
  EXPECT_EQ(e->GeneratorState01, after(2));
  EXPECT_EQ(e->GeneratorState23, after(6));
  EXPECT_EQ(e->GeneratorStateWhite, after(2));
}

TEST(Diffusion, PackingOddWidthsAndWidthZero) {
  struct Case {
    int width;
    bool doubling;
    // Thirteen dots fill one byte and the top 5 bits of the next, 0xF8; five doubled pixels make
    // 10 dots, ending in 0xC0.
    std::vector<uint8_t> bytes;
  } cases[] = {
      {13, false, {0xFF, 0xF8}}, {5, true, {0xFF, 0xC0}}, {8, false, {0xFF}}, {1, false, {0x80}}, {0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto e = Make(DiffusionVariant::LevelWeighted, static_cast<uint32_t>(c.width), 5, c.doubling);
    // The extra element keeps data() pointing at real storage when the width is 0.
    std::vector<uint16_t> full(static_cast<size_t>(c.width) + 1, kFullLevel);
    const uint16_t* in[5] = {full.data(), full.data(), full.data(), full.data(), full.data()};
    for (int line = 0; line < 2; ++line) {  // both scan directions
      std::vector<uint8_t> o[5];
      uint8_t* outs[5];
      for (int k = 0; k < 5; ++k) {
        o[k].assign(c.bytes.size() + 1, 0x5A);
        outs[k] = o[k].data();
      }
      const int row = e->planes[0].currentRow, phase = e->planes[0].phase;
      const uint32_t state = e->GeneratorState23;
      DiffuseColourPlanes(e.get(), in, outs, c.width);
      DiffuseWhitePlane(e.get(), in, outs, c.width);
      SettleDiffusionEngine(e.get());
      for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(std::vector<uint8_t>(o[k].begin(), o[k].end() - 1), c.bytes);
        EXPECT_EQ(o[k].back(), 0x5A) << "nothing past ceil(W / 8)";
      }
      // A line of width 0 writes no bytes but still counts as a line: row, phase and generator all
      // move on.
      EXPECT_NE(e->planes[0].currentRow, row);
      EXPECT_NE(e->planes[0].phase, phase);
      EXPECT_NE(e->GeneratorState23, state);
    }
  }
}

TEST(Diffusion, ResetRestoresRowsAndPhasesNotGenerators) {
  auto e = Make(DiffusionVariant::Uniform, 40);
  auto fresh = Make(DiffusionVariant::Uniform, 40);
  std::vector<uint16_t> line(40);
  for (int x = 0; x < 40; ++x) line[static_cast<size_t>(x)] = static_cast<uint16_t>(x * 1500);
  const uint16_t* in[5] = {line.data(), line.data(), line.data(), line.data(), line.data()};
  std::vector<uint8_t> o[5];
  uint8_t* outs[5];
  for (int k = 0; k < 5; ++k) {
    o[k].assign(5, 0);
    outs[k] = o[k].data();
  }
  // An odd number of lines leaves both row and phase away from their start values, so the checks
  // below can see the reset.
  for (int i = 0; i < 3; ++i) {
    DiffuseColourPlanes(e.get(), in, outs, 40);
    DiffuseWhitePlane(e.get(), in, outs, 40);
  }
  const uint32_t s23 = e->GeneratorState23, sw = e->GeneratorStateWhite;
  ResetDiffusionEngine(e.get());
  for (int k = 0; k < 5; ++k) {
    const DiffusionPlane &a = e->planes[k], &b = fresh->planes[k];
    EXPECT_EQ(std::vector<int32_t>(a.residuals, a.residuals + a.cellCount),
              std::vector<int32_t>(b.residuals, b.residuals + b.cellCount));
    EXPECT_EQ(a.currentRow, 4);
    EXPECT_EQ(a.phase, 1);
    EXPECT_EQ(a.zeroIndex, 0);
  }
  // The generators run on over a reset, so the lines after it do not repeat the start positions of
  // the first lines.
  EXPECT_EQ(e->GeneratorState23, s23);
  EXPECT_EQ(e->GeneratorStateWhite, sw);
}

// Many random lines through the engine and through the model: identical
// dots, for both rules, plain and doubled, with full, zero and over-full levels.
TEST(Diffusion, MatchesModelOverRandomLines) {
  std::mt19937 rng(12345);
  for (DiffusionVariant v : {DiffusionVariant::Uniform, DiffusionVariant::LevelWeighted})
    for (bool doubling : {false, true})
      for (int width : {1, 13, 77}) {
        SCOPED_TRACE(testing::Message() << int(v) << " doubling " << doubling << " width " << width);
        auto e = Make(v, static_cast<uint32_t>(width), 5, doubling);
        const int w = doubling ? 2 * width : width;
        std::vector<ModelPlane> model(5, ModelPlane(w));
        uint32_t s01 = 1, s23 = 1, sw = 1;
        for (int line = 0; line < 60; ++line) {
          std::vector<uint16_t> planes[5];
          const uint16_t* in[5];
          std::vector<uint8_t> o[5];
          uint8_t* outs[5];
          for (int k = 0; k < 5; ++k) {
            planes[k].resize(static_cast<size_t>(width));
            for (auto& L : planes[k]) {
              const uint32_t r = rng() % 10;
              // Zero, full and over-full levels each get a tenth of the pixels. Another tenth
              // stays below 600, around the weight limits at 32 and 512, which evenly spread
              // levels would seldom reach.
              L = r == 0 ? 0 : r == 1 ? kFullLevel : r == 2 ? 65535 : r == 3 ? rng() % 600 : rng() % 65281;
            }
            in[k] = planes[k].data();
            o[k].assign(static_cast<size_t>((w + 7) / 8), 0xA5);
            outs[k] = o[k].data();
          }
          // Alternate the single call and the groups, as the two paths do.
          const bool single = line % 3 == 0;
          if (single)
            DiffuseColourPlanes(e.get(), in, outs, width);
          else {
            DiffusePlanes01(e.get(), in, outs, width);
            DiffusePlanes23(e.get(), in, outs, width);
          }
          DiffuseWhitePlane(e.get(), in, outs, width);
          for (int k = 0; k < 5; ++k) {
            // The draws must follow plane order, as planes of a group share one state. The single
            // call takes planes 0 to 3 from s23; white keeps its own state either way.
            uint32_t& s = single ? s23 : (k < 2 ? s01 : (k < 4 ? s23 : sw));
            const uint32_t start = DrawStartPosition(k == 4 ? sw : s);
            ModelPlane& m = model[static_cast<size_t>(k)];
            const bool ltr = k == 4 ? m.phase == 0 : m.phase == 1;
            m.phase = 1 - m.phase;
            std::vector<uint8_t> expect(static_cast<size_t>((w + 7) / 8));
            m.Line(v, in[k], expect.data(), width, doubling, start, ltr);
            ASSERT_EQ(o[k], expect) << "line " << line << " plane " << k;
          }
        }
        // Cells outside pixels 0..W-1 are read at most, never written.
        for (int k = 0; k < 5; ++k)
          for (int r = 4; r <= 5; ++r)
            for (int x : {-2, -1, w, w + 1, w + 5})
              ASSERT_EQ(e->planes[k].residuals[2 * x + r], ZeroResidualTable[(2 * x + r) & 255] * kStep) << x;
      }
}

TEST(Diffusion, EnginesMadeAlikeGiveTheSameDots) {
  auto a = Make(DiffusionVariant::LevelWeighted, 64), b = Make(DiffusionVariant::LevelWeighted, 64);
  auto other = Make(DiffusionVariant::LevelWeighted, 64);
  std::vector<uint16_t> line(64);
  for (int x = 0; x < 64; ++x) line[static_cast<size_t>(x)] = static_cast<uint16_t>(20000 + 300 * x);
  const uint16_t* in[5] = {line.data(), line.data(), line.data(), line.data(), line.data()};
  for (int i = 0; i < 20; ++i) {
    std::vector<uint8_t> oa[5], ob[5], ox[5];
    uint8_t *pa[5], *pb[5], *px[5];
    for (int k = 0; k < 5; ++k) {
      oa[k].assign(8, 0);
      ob[k].assign(8, 0);
      ox[k].assign(8, 0);
      pa[k] = oa[k].data();
      pb[k] = ob[k].data();
      px[k] = ox[k].data();
    }
    DiffuseColourPlanes(a.get(), in, pa, 64);
    // Two calls for each one of the others put this engine out of step, so any state shared
    // between engines would show in b.
    DiffuseColourPlanes(other.get(), in, px, 64);  // another job in between
    DiffuseColourPlanes(other.get(), in, px, 64);
    DiffuseColourPlanes(b.get(), in, pb, 64);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(oa[k], ob[k]);
  }
}

TEST(Quantizer, CodesAndPartialGroups) {
  const uint16_t levels[] = {0, 16383, 16384, 32767, 32768, 49151, 49152, 65280, 65535};
  // The code is the top two bits of the level, so it changes at multiples of 16384.
  const int codes[] = {0, 0, 1, 1, 2, 2, 3, 3, 3};
  for (int i = 0; i < 9; ++i) {
    uint16_t in[4] = {levels[i], 0, 0, 0};
    uint8_t out = 0;
    QuantizeLine(false, in, &out, 4);
    EXPECT_EQ(out, codes[i] << 6) << levels[i];
    QuantizeLine(true, in, &out, 2);
    // Doubling writes the code twice side by side, which is the code times 5: code 2 gives 1010 in
    // the high half, 0xA0. The second pixel is 0 and leaves the low half clear.
    EXPECT_EQ(out, (codes[i] * 5) << 4) << levels[i];
  }
  struct Case {
    bool doubling;
    int width;
    std::vector<uint16_t> in;
    std::vector<uint8_t> out;
  } cases[] = {
      // Pixels 4 and 5 go to the high bits of byte 1; its low bits are cleared.
      {false, 6, {65280, 32768, 16384, 0, 49152, 65280}, {0xE4, 0xF0}},
      {true, 3, {65280, 16384, 32768}, {0xF5, 0xA0}},
      {false, 4, {0, 0, 0, 65280}, {0x03}},
      {true, 0, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.out.size() + 1, 0xFF);  // stale bytes of a reused line
    QuantizeLine(c.doubling, c.in.data(), out.data(), c.width);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.out) << c.width;
    EXPECT_EQ(out.back(), 0xFF);
  }
}

}  // namespace
}  // namespace qv::img

namespace qv::img {
namespace {

// Error diffusion keeps the ink: over a flat patch the share of dots matches
// the level, for both rules, in both scan directions, plain and doubled.
TEST(Diffusion, DotShareFollowsLevel) {
  for (DiffusionVariant v : {DiffusionVariant::Uniform, DiffusionVariant::LevelWeighted})
    for (bool doubling : {false, true})
      for (int level : {700, 6528, 32640, 58752, 65000}) {
        SCOPED_TRACE(testing::Message() << int(v) << " doubling " << doubling << " level " << level);
        const int width = 256, lines = 64;
        auto e = Make(v, width, 5, doubling);
        std::vector<uint16_t> line(width, static_cast<uint16_t>(level));
        const uint16_t* in[5] = {line.data(), line.data(), line.data(), line.data(), line.data()};
        std::vector<uint8_t> o[5];
        uint8_t* outs[5];
        for (int k = 0; k < 5; ++k) {
          // Sized for the doubled case, 512 dots in 64 bytes; plain lines use and count the first
          // 32.
          o[k].assign(64, 0);
          outs[k] = o[k].data();
        }
        long dots = 0;
        for (int l = 0; l < lines; ++l) {
          DiffuseColourPlanes(e.get(), in, outs, width);
          DiffuseWhitePlane(e.get(), in, outs, width);
          for (int k = 0; k < 5; ++k)
            for (int b = 0; b < (doubling ? 64 : 32); ++b) dots += __builtin_popcount(o[k][b]);
        }
        const double share = double(dots) / (5.0 * lines * width * (doubling ? 2 : 1));
        // Level 6528 is a tenth of the full level, so about one dot in ten is expected. What a dot
        // over- or underpays stays in the residuals, so the share holds over the whole patch.
        EXPECT_NEAR(share, level / double(kFullLevel), 0.01);
      }
}

// Plane by plane, level-0 lines put off until needed, against the group
// calls with every line diffused as it comes (the eager reference steps the
// planes itself through DiffuseLine): the same bytes and, once settled, the
// same residuals, rows, phases, positions and generator states, for both
// rules, plain and doubled, over runs of zero lines between inked ones and a
// reset inside a zero run.
TEST(Diffusion, PlaneByPlaneWithZeroRunsMatchesEagerGroups) {
  for (DiffusionVariant v : {DiffusionVariant::Uniform, DiffusionVariant::LevelWeighted})
    for (bool doubling : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(v) << " doubling " << doubling);
      const int width = 37, lines = 60;
      const int W = doubling ? 2 * width : width;
      auto lazy = Make(v, width, 5, doubling);
      auto eager = Make(v, width, 5, doubling);
      // Kept outside the eager engine because DiffuseLine takes a ready start position and draws
      // nothing. They are not touched at the reset, as a reset keeps the generators.
      uint32_t states[3] = {1, 1, 1};  // the eager engine's group sequences: 01, 23, white
      for (int l = 0; l < lines; ++l) {
        if (l == 41) {  // a reset in the middle of a zero run drops what it would have written
          ResetDiffusionEngine(lazy.get());
          ResetDiffusionEngine(eager.get());
        }
        std::vector<uint16_t> in[5];
        for (int k = 0; k < 5; ++k) {
          // Each plane starts its second inked run one line later than the plane before, so zero
          // runs of different lengths are pending at once. Plane 0 stays without ink to the end,
          // which leaves work for the final settling.
          const bool inked = (l < 3 || (l >= 20 + k && l < 26) || l >= 50) && !(k == 0 && l >= 50);
          in[k].assign(width, 0);
          if (inked)
            for (int x = 0; x < width; ++x) in[k][x] = static_cast<uint16_t>((x * 1777 + l * 313 + k * 91) % 65281);
        }
        for (int k = 0; k < 5; ++k) {
          // Different stale bytes on the two sides: a byte that neither side wrote would fail the
          // comparison.
          std::vector<uint8_t> a((W + 7) / 8, 0xA5), b((W + 7) / 8, 0x5A);
          DiffusePlane(lazy.get(), k, in[k].data(), a.data(), width);
          uint32_t& s = states[k < 2 ? 0 : (k < 4 ? 1 : 2)];
          const uint32_t start = DrawStartPosition(s);
          DiffusionPlane& plane = eager->planes[k];
          const bool phaseOne = plane.phase == 1;
          // Phase and direction are the caller's job with DiffuseLine, so the step that the group
          // calls make is repeated here, with white reversed.
          plane.phase = phaseOne ? 0 : 1;
          DiffuseLine(plane, v, in[k].data(), b.data(), width, start, k == 4 ? !phaseOne : phaseOne, doubling);
          ASSERT_EQ(a, b) << "line " << l << " plane " << k;
        }
      }
      SettleDiffusionEngine(lazy.get());
      for (int k = 0; k < 5; ++k) {
        const DiffusionPlane &p = lazy->planes[k], &q = eager->planes[k];
        EXPECT_EQ(std::vector<int32_t>(p.residuals, p.residuals + p.cellCount),
                  std::vector<int32_t>(q.residuals, q.residuals + q.cellCount))
            << k;
        EXPECT_EQ(p.currentRow, q.currentRow);
        EXPECT_EQ(p.phase, q.phase);
        EXPECT_EQ(p.zeroIndex, q.zeroIndex);
      }
      EXPECT_EQ(lazy->GeneratorState01, states[0]);
      // The first plane of a group must end with the same state in its own generator field as the
      // group state of the engine.
      EXPECT_EQ(lazy->planes[0].generator, states[0]);
      EXPECT_EQ(lazy->GeneratorState23, states[1]);
      EXPECT_EQ(lazy->planes[2].generator, states[1]);
      EXPECT_EQ(lazy->GeneratorStateWhite, states[2]);
    }
}

}  // namespace
}  // namespace qv::img
