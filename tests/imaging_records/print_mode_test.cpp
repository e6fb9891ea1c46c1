// Print-mode table, lookup, layer plans and page dot totals.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "records/print_mode.h"

namespace qv::img {
namespace {

// Rows are grouped by columns 0, 1, 2, 3 and 5, and column 4, the capacity, is collected in table
// order. Each group must rise strictly, so a repeated capacity fails just like a misplaced one.
TEST(PrintModeTable, RowsPerModeAndOrder) {
  int rows = 0;
  std::map<std::tuple<int, int, int, int, int>, std::vector<int>> modes;
  for (const auto& r : PrintModeTable) {
    // A -1 in the first column ends the table. Stopping here keeps the end row out of the count
    // and away from the column checks below.
    if (r[0] == -1) break;
    ++rows;
    modes[{r[0], r[1], r[2], r[3], r[5]}].push_back(r[4]);
    EXPECT_TRUE(r[7] == 1 || r[7] == 2);
    EXPECT_EQ(r[10], 1);
    EXPECT_EQ(r[14], r[7] == 2 ? 1 : 0);
    for (int k = 16; k < 20; ++k) EXPECT_EQ(r[k], 0);
  }
  EXPECT_EQ(rows, kPrintModeRows);
  EXPECT_EQ(PrintModeTable[kPrintModeRows][0], -1);
  for (const auto& [key, caps] : modes)
    for (size_t i = 1; i < caps.size(); ++i) EXPECT_LT(caps[i - 1], caps[i]);
  // Rows per mode group: white res 0 no divide, divide, res 3, res 3 divide, no white.
  auto count = [&](int w, int res, int dv) {
    // Adds up the rows of the groups that share these three leading columns, whatever their other
    // two key columns hold.
    int n = 0;
    for (const auto& [key, caps] : modes)
      if (std::get<0>(key) == w && std::get<1>(key) == res && std::get<2>(key) == dv) n += int(caps.size());
    return n;
  };
  EXPECT_EQ(count(1, 0, 0), 42);
  EXPECT_EQ(count(1, 0, 1), 20);
  EXPECT_EQ(count(1, 3, 0), 32);
  EXPECT_EQ(count(1, 3, 1), 10);
  EXPECT_EQ(count(0, 0, 0) + count(0, 3, 0), 20);
}

// Base query for the white cases. The level goes into iWhiteLayers, and callers change single
// fields afterwards, so a differing result comes from that one change.
PrintModeQuery WhiteQuery(int whiteness, int level) {
  PrintModeQuery q;
  q.iInk = 2;
  q.iWhiteFlag = 1;
  q.iWhiteness = whiteness;
  q.iWhiteLayers = level;
  q.iMinWhite = 2;
  q.iEnhancedWhiteness = 100;
  return q;
}

TEST(PrintMode, Lookups) {
  // One lookup and what it must give. When rc is not 0 the remaining figures are not compared,
  // which is why those rows hold zeros.
  struct Case {
    const char* name;
    PrintModeQuery q;
    int32_t rc, capacity, whitePasses, layers, totalPasses;
    LayerDesc first;
  } cases[] = {
      {"360 fits 360", WhiteQuery(360, 0), 0, 360, 1, 1, 1, {1, 4, -1, 0, 1, 0}},
      {"361 needs 720", WhiteQuery(361, 0), 0, 720, 2, 1, 1, {1, 4, 5, 2, 1, 0}},
      {"1081 has no row", WhiteQuery(1081, 0), kErrNoPrintMode, 0, 0, 0, 0, {}},
      {"level 3 410 picks 450 f2", WhiteQuery(410, 3), 0, 450, 1, 1, 1, {1, 4, -1, 0, 1, 2}},
      {"level 2 plane twice", WhiteQuery(700, 2), 0, 720, 2, 1, 1, {1, 4, -1, 2, 1, 0}},
      {"no white 9999",
       [] {
         // With ink 0 the capacity found is 9999 and no white passes are planned, although the
         // query still asks for level 4. The next case asks for 10000, one more, and finds no row.
         auto q = WhiteQuery(9999, 4);
         q.iInk = 0;
         return q;
       }(),
       0,
       9999,
       0,
       1,
       1,
       {1, -1, -1, 0, 1, 0}},
      {"no white 10000",
       [] {
         auto q = WhiteQuery(10000, 4);
         q.iInk = 0;
         return q;
       }(),
       kErrNoPrintMode,
       0,
       0,
       0,
       0,
       {}},
      {"min white out of table",
       [] {
         auto q = WhiteQuery(300, 0);
         q.iMinWhite = 200;
         return q;
       }(),
       kErrNoPrintMode,
       0,
       0,
       0,
       0,
       {}},
      {"res 3 divide",
       [] {
         // 500 at level 1 lands on a capacity of 800 here. The two white passes become two layers,
         // so the first one has colour 0 and white plane 4 only.
         auto q = WhiteQuery(500, 1);
         q.iResolutionX = 3;
         q.bDivide = 1;
         return q;
       }(),
       0,
       800,
       2,
       2,
       2,
       {0, 4, -1, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    PrintModeResult r;
    // A value no successful case expects, so a failed lookup that writes to the result is noticed.
    r.iWhiteCapacity = -7;
    ASSERT_EQ(LookupPrintMode(c.q, &r), c.rc) << c.name;
    if (c.rc) {
      EXPECT_EQ(r.iWhiteCapacity, -7) << c.name;  // untouched
      continue;
    }
    EXPECT_EQ(r.iWhiteCapacity, c.capacity) << c.name;
    EXPECT_EQ(r.iWhitePasses, c.whitePasses) << c.name;
    EXPECT_EQ(r.plan.layerCount, c.layers) << c.name;
    EXPECT_EQ(r.plan.totalPasses, c.totalPasses) << c.name;
    const LayerDesc& d = r.plan.layers[0];
    EXPECT_EQ(std::make_tuple(d.colour, d.firstWhite, d.secondWhite, d.whitePairCode, d.passCount, d.whiteFactorIndex),
              std::make_tuple(c.first.colour, c.first.firstWhite, c.first.secondWhite, c.first.whitePairCode,
                              c.first.passCount, c.first.whiteFactorIndex))
        << c.name;
  }
}

// Levels are scaled to the capacity found, with 65280 as full scale and integer division. For 410
// on the 450 row that is 26764800 / 450 = 59477. The minimum setting 2 counts as 200 and gives
// 29013; with roll quality 1 it counts as 150 and gives 21760.
TEST(PrintMode, WhiteLevelsAndLimits) {
  PrintModeResult r;
  auto q = WhiteQuery(410, 3);
  ASSERT_EQ(LookupPrintMode(q, &r), 0);
  EXPECT_EQ(r.iWhiteLevel, 410 * 65280 / 450);
  EXPECT_EQ(r.iMinWhiteLevel, 200 * 65280 / 450);
  EXPECT_EQ(r.iEnhancedWhiteness, 100 * 65280 / 450);
  q.iRollQuality = 1;
  ASSERT_EQ(LookupPrintMode(q, &r), 0);
  EXPECT_EQ(r.iMinWhiteLevel, 150 * 65280 / 450);
}

TEST(PrintMode, LayerPlans) {
  PrintModeResult r;
  auto q = WhiteQuery(1000, 0);
  q.bPause = 1;
  ASSERT_EQ(LookupPrintMode(q, &r), 0);  // 1080: 4+5 / 6, then the colour layer
  ASSERT_EQ(r.plan.layerCount, 3);
  EXPECT_EQ(r.plan.totalPasses, 3);
  // A sum of 0 stands for both white layers having colour 0, since the flag is 0 or 1 in these
  // plans.
  EXPECT_EQ(r.plan.layers[0].colour + r.plan.layers[1].colour, 0);
  EXPECT_EQ(r.plan.layers[1].firstWhite, 6);
  EXPECT_EQ(r.plan.layers[2].colour, 1);
  EXPECT_EQ(r.plan.layers[2].firstWhite, -1);
  // The slot after the last used layer must read as empty.
  EXPECT_EQ(r.plan.layers[3].passCount, 0);

  q.bPause = 0;
  ASSERT_EQ(LookupPrintMode(q, &r), 0);
  ASSERT_EQ(r.plan.layerCount, 2);
  EXPECT_EQ(r.plan.layers[0].colour, 0);
  EXPECT_EQ(r.plan.layers[1].colour, 1);
  // Without the pause, plane 6 moves from a layer of its own into the colour layer, so three
  // layers become two.
  EXPECT_EQ(r.plan.layers[1].secondWhite, 6);

  q.iInk = 1;  // white only: pause always, no colour layer
  ASSERT_EQ(LookupPrintMode(q, &r), 0);
  ASSERT_EQ(r.plan.layerCount, 2);
  EXPECT_EQ(r.plan.layers[0].colour + r.plan.layers[1].colour, 0);
  EXPECT_EQ(r.plan.layers[0].secondWhite, 5);
}

// Counters are multiplied by the passes of their layer, and white ones by the layer's factor too:
// 1001 * 2 * 1.25 = 2502.5, cut to 2502. The colour counter of the white layer is doubled but gets
// no factor, so slot 0 holds 20 + 50000.
TEST(PageDots, SummaryAndTotals) {
  LayerPlan plan;
  plan.layerCount = 2;
  plan.layers[0] = {0, 4, -1, 0, 2, 2};  // white, two passes, factor 1.25
  plan.layers[1] = {1, -1, -1, 0, 1, 0};
  LayerDotCounters counters[2] = {};
  counters[0][12] = 1001;  // white 1 large
  counters[0][0] = 10;     // colour counters of a white layer still count
  counters[1][0] = 50000;
  counters[1][1] = 300;
  counters[1][2] = 7;
  DotSummary s;
  WeightedDotTotals t;
  SumPageDots(plan, counters, 0, 2, &s, &t);
  EXPECT_EQ(s.counts[12], int32_t(2002 * 1.25f));
  EXPECT_EQ(s.counts[0], 20 + 50000);
  // With these arguments only slot 0 enters the first total: the 300 and 7 in slots 1 and 2 add
  // nothing. The call with 1 as its third argument adds them with weights of their own, and the
  // last call changes only the weight of slot 0.
  EXPECT_FLOAT_EQ(t.totals[0], 50020.0f * 1.6e-5f);
  EXPECT_FLOAT_EQ(t.totals[4], float(s.counts[12]) * 2.2e-5f);
  SumPageDots(plan, counters, 1, 2, &s, &t);
  EXPECT_FLOAT_EQ(t.totals[0], 50020.0f * 1.8e-5f + 300.0f * 1.2e-5f + 7.0f * 4e-6f);
  SumPageDots(plan, counters, 0, 0, &s, &t);
  EXPECT_FLOAT_EQ(t.totals[0], 50020.0f * 1.8e-5f);
}

}  // namespace
}  // namespace qv::img
