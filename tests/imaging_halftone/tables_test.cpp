// Make-up of the shared halftoning tables: given entries, value counts, runs.
#include "halftone/tables.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>

namespace qv::img {
namespace {

// The sum, the extremes and two single entries pin the 256 values down without listing them. The
// sum runs in int because accumulate takes the type of its start value 0, whatever the element
// type of the table.
TEST(HalftoneTables, ZeroResidualTable) {
  EXPECT_EQ(std::accumulate(ZeroResidualTable, ZeroResidualTable + 256, 0), -3201);
  EXPECT_EQ(*std::min_element(ZeroResidualTable, ZeroResidualTable + 256), -45);
  EXPECT_EQ(*std::max_element(ZeroResidualTable, ZeroResidualTable + 256), 6);
  // Sum and extremes would survive a reordering, so two entries are tied to their positions; index
  // 70 is a place where the minimum sits.
  EXPECT_EQ(ZeroResidualTable[70], -45);
  EXPECT_EQ(ZeroResidualTable[255], -23);
}

TEST(HalftoneTables, ThresholdTableMakeUp) {
  const uint8_t* t = ThresholdTable();
  const uint8_t head[64] = {2, 2, 2,   2,   2,   2, 2,   221, 2,   2,   2, 2,   111, 2,   160, 171,
                            2, 2, 2,   108, 2,   2, 201, 2,   2,   175, 2, 2,   164, 2,   2,   2,
                            2, 2, 141, 209, 145, 2, 2,   213, 104, 175, 2, 143, 2,   147, 2,   2,
                            2, 2, 2,   175, 2,   2, 181, 2,   2,   2,   2, 2,   2,   144, 120, 2};
  // The counts and runs below cannot tell every reordering, so the first 64 entries are compared
  // one by one.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(t[i], head[i]) << i;
  std::map<int, int> count;
  for (int i = 0; i < 4096; ++i) ++count[t[i]];
  EXPECT_EQ(count[2], 2869);
  // The 129 values from 94 to 222 share the remaining 4096 - 2869 = 1227 entries, about 9.5 each.
  // The bounds allow an uneven spread but no missing value.
  for (int v = 94; v <= 222; ++v) {
    EXPECT_GE(count[v], 3) << v;
    EXPECT_LE(count[v], 19) << v;
  }
  int others = 0;
  // Lookups above may have inserted keys with count 0, which add nothing here. A stray value is
  // left out of the sum, so the total would fall short of 4096.
  for (auto [v, n] : count) others += (v >= 94 && v <= 222) ? n : 0;
  EXPECT_EQ(others + count[2], 4096) << "no value outside 2 and 94..222";
  // Runs, taken cyclically since positions wrap (start at a run boundary).
  int start = 0;
  while ((t[start] == 2) == (t[(start + 4095) & 4095] == 2)) ++start;
  // The search stops at index 7 at the latest for the head above, where 221 follows a 2.
  int runs2 = 0, runsX = 0, len = 0, max2 = 0, maxX = 0;
  for (int i = 0; i < 4096; ++i) {
    const int k = (start + i) & 4095;
    ++len;
    // The mask wraps index 4096 to 0. As the walk began on a boundary, its last step compares the
    // entry before start with start itself and closes the last run, so no run is split or counted
    // twice.
    const bool endOfRun = (t[k] == 2) != (t[(k + 1) & 4095] == 2);
    if (endOfRun) {
      if (t[k] == 2) {
        ++runs2;
        max2 = std::max(max2, len);
      } else {
        ++runsX;
        maxX = std::max(maxX, len);
      }
      len = 0;
    }
  }
  EXPECT_LE(max2, 18);
  EXPECT_LE(maxX, 6);
  // Cyclic runs of the two classes alternate, so runs2 and runsX are equal. A mean near 3.3 means
  // about 870 runs of 2, and 1227 / 870 gives the 1.4 below.
  EXPECT_NEAR(2869.0 / runs2, 3.3, 0.2);
  EXPECT_NEAR(1227.0 / runsX, 1.4, 0.1);
}

// The divisor 65280 is the full level and 32640 is half of it, which rounds to nearest: entry 31
// gives 64353 / 65280 = 0, and entry 32640 takes 511.5 up to 512. Without the clamp, entry 65535
// would come out as 1027.
TEST(HalftoneTables, ToneTable) {
  const int16_t* tone = ToneTable();
  EXPECT_EQ(tone[0], 0);
  EXPECT_EQ(tone[31], 0);
  EXPECT_EQ(tone[32], 1);  // (32 * 1023 + 32640) / 65280 rounds up here
  EXPECT_EQ(tone[32640], 512);
  EXPECT_EQ(tone[65280], 1023);
  EXPECT_EQ(tone[65281], 1023);  // beyond the full level: clamped, not read past the end
  EXPECT_EQ(tone[65535], 1023);
  for (int v = 1; v < 65536; ++v) ASSERT_GE(tone[v], tone[v - 1]);
}

TEST(HalftoneTables, RankAndNoiseMakeUp) {
  const int16_t* rank = RankTable();
  const int16_t* noise = NoiseTable();
  const int16_t r0[12] = {122, 251, 26, 224, 122, 219, 145, 104, 149, 92, 10, 180};
  const int16_t r1[12] = {15, 130, 166, 124, 1, 123, 36, 227, 33, 130, 237, 92};
  const int16_t n0[12] = {-92, 85, -47, -1, -12, -230, 222, -104, 55, -121, -150, 194};
  const int16_t n1[12] = {96, -96, 47, 36, 203, 98, -243, 170, -77, 221, -42, -19};
  for (int c = 0; c < 12; ++c) {
    EXPECT_EQ(rank[c], r0[c]);
    EXPECT_EQ(rank[256 + c], r1[c]);
    EXPECT_EQ(noise[c], n0[c]);
    EXPECT_EQ(noise[256 + c], n1[c]);
  }
  std::map<int, int> rc, nc;
  for (int i = 0; i < 65536; ++i) {
    ++rc[rank[i]];
    ++nc[noise[i]];
  }
  // The expected counts fill the table exactly: 2 * 128 + 512 + 253 * 256 = 65536.
  for (int v = 0; v < 256; ++v) EXPECT_EQ(rc[v], v < 2 ? 128 : (v == 2 ? 512 : 256)) << v;
  // The loop above has touched every key from 0 to 255, so a size of 256 leaves no room for
  // another value.
  EXPECT_EQ(rc.size(), 256u);
  // The size must be read before the lookups below, because operator[] inserts a missing key and
  // would hide a gap.
  EXPECT_EQ(nc.size(), 512u);
  EXPECT_EQ(nc[-256], 65);
  EXPECT_EQ(nc[255], 65);
  for (int v = -255; v < 255; ++v) EXPECT_TRUE(nc[v] == 128 || nc[v] == 129) << v;
}

TEST(HalftoneTables, DitherTiles) {
  struct Case {
    int plane, w, h, a;
    std::vector<int> row0;
  };
  const Case cases[] = {
      {0, 24, 12, 12, {248, 247, 211, 151, 51, 9, 5, 12, 55, 154, 204, 240,
                       249, 246, 210, 150, 51, 8, 4, 11, 54, 154, 203, 239}},
      {1, 16, 16, 0, {239, 207, 159, 95, 111, 167, 215, 247, 241, 209, 161, 97, 113, 169, 217, 249}},
      {2, 68, 4, 16, {240, 210, 171, 126, 111, 141, 201, 231, 222, 207, 162, 56, 19, 34, 49,  102, 132,
                      115, 85,  24,  2,   9,   39,  62,  145, 173, 181, 150, 68, 75, 90, 188, 233, 248,
                      243, 213, 168, 123, 108, 138, 198, 229, 223, 208, 163, 57, 20, 35, 50,  103, 133,
                      112, 82,  22,  0,   7,   37,  59,  142, 174, 182, 151, 69, 76, 91, 189, 234, 249}},
      {3, 68, 4, 52, {240, 250, 235, 182, 92, 62, 70, 160, 190, 167, 142, 74,  33,  0,   7,   22,  78,
                      104, 134, 100, 58,  43, 21, 51, 164, 209, 224, 229, 198, 138, 108, 123, 168, 212,
                      242, 248, 233, 181, 90, 60, 68, 158, 188, 166, 144, 76,  35,  1,   8,   23,  80,
                      106, 132, 98,  56,  41, 19, 49, 162, 207, 222, 230, 200, 140, 110, 125, 170, 210}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plane);
    DitherTile t = BuiltinDitherTile(c.plane);
    ASSERT_EQ(t.width, c.w);
    ASSERT_EQ(t.height, c.h);
    EXPECT_EQ(t.stagger, c.a);
    // This check is fatal because the loop below indexes row0 up to the tile width.
    ASSERT_EQ(static_cast<int>(c.row0.size()), c.w);
    for (int x = 0; x < c.w; ++x) EXPECT_EQ(t.cells[x], c.row0[x]) << x;
    std::set<int> values(t.cells, t.cells + c.w * c.h);
    // The tiles have 288, 256, 272 and 272 cells for 255 values, so each value must occur but some
    // repeat.
    for (int v = 0; v <= 254; ++v) EXPECT_TRUE(values.count(v)) << "value " << v;
    EXPECT_LE(*values.rbegin(), 254);
  }
  const DitherTile y = BuiltinDitherTile(1);
  // With 256 cells for 255 values, exactly one value of this tile occurs twice: 0, at row 3 column
  // 3 and again eight rows and eight columns on.
  EXPECT_EQ(y.cells[3 * 16 + 3], 0);
  EXPECT_EQ(y.cells[15 * 16 + 0], 254);
  EXPECT_EQ(y.cells[11 * 16 + 11], 0);
  const DitherTile k = BuiltinDitherTile(0), w = BuiltinDitherTile(4);
  EXPECT_EQ(w.stagger, 12);
  // Tile 4 is tile 0 shifted by half its 12 rows: its row 0 equals row 6 of tile 0, and its row 6
  // wraps round to row 0.
  for (int r = 0; r < 12; ++r)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(w.cells[r * 24 + x], k.cells[((r + 6) % 12) * 24 + x]);
  // Clustered: in K and C the cell next to the darkest centre of row 1 is
  // darker (lower) than the cell farthest from every centre.
  EXPECT_LT(k.cells[24 + 6], k.cells[6 * 24 + 0]);
  // A plane number without a tile is reported by null cells.
  EXPECT_EQ(BuiltinDitherTile(5).cells, nullptr);
}

}  // namespace
}  // namespace qv::img
