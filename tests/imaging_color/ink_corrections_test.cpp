// Ink-plane corrections: calibration, transparent colour, white weights and ink limit.
#include <array>
#include <memory>

#include "color/ink_corrections.h"
#include "color_fixture.h"

namespace qv::img {
namespace {

using testing::Line;
using testing::ModelFilesTest;
using testing::Pixels;

// Slot s holds i + s, so the amount added to a value tells which slot corrected it: 200 on plane 3
// becomes 203, and 4080 on plane 1 becomes 4081. The last two arguments are the pixel count and
// the start x.
TEST(Calibration, IdentitySlotsAndInvalidTables) {
  auto table = std::make_unique<CalibrationTable>();
  for (int s = 0; s < 5; ++s)
    for (int i = 0; i < kExpandedCurveSize; ++i) table->slot[s][i] = static_cast<uint16_t>(i + s);
  Line line(5, 6);
  for (int p = 0; p < 5; ++p)
    for (int i = 0; i < 6; ++i) line.set(p, i, static_cast<uint16_t>(i == 5 ? 4080 : 100 * i));
  ASSERT_EQ(ApplyCalibration4(table.get(), line.get(), 5, 1), 0);
  EXPECT_EQ(line.at(0, 0), 0);  // before x
  EXPECT_EQ(line.at(3, 2), 203);
  EXPECT_EQ(line.at(1, 5), 4081);  // index 4080 reads the last entry
  EXPECT_EQ(line.at(4, 2), 200);   // white left by the four-plane form
  // The five-plane form also maps white, through slot 4: the 200 left by the call above becomes
  // 204.
  ASSERT_EQ(ApplyCalibration5(table.get(), line.get(), 6, 0), 0);
  EXPECT_EQ(line.at(4, 2), 204);
  EXPECT_EQ(ApplyCalibration5(nullptr, line.get(), 6, 0), kErrCalibration5);
  EXPECT_EQ(ApplyCalibration4(InvalidHandle<CalibrationTable>(), line.get(), 6, 0), kErrCalibration4);
  // Six pixels from x = 1 would end at 7 in a line of 6, so the call is refused.
  EXPECT_EQ(ApplyCalibration4(table.get(), line.get(), 6, 1), kErrCalibration4);  // past the line
}

// Builds a key for R 100, G 200, B 0 and a four-pixel line with 1000 on all five planes. The white
// curve multiplies by 16, so a result shows whether the curve was applied: 1000 gives 16000 and
// 4080 gives 65280.
struct TransFixture {
  explicit TransFixture(int enable, int whiteMode, int t = 31)
      : key(CreateTransColor(enable, 0x0000C864u /* R 100, G 200, B 0 */, t, 0, 4, 1, whiteMode, &status)), line(5, 4) {
    for (int i = 0; i < kExpandedCurveSize; ++i) curve[i] = static_cast<uint16_t>(i * 16);
    // The key refers to the fixture's own array, so the curve must live as long as the key is in
    // use. The destructor body deletes the key before the members go away.
    key->whiteCurve = curve;
    for (int i = 0; i < 4; ++i)
      for (int p = 0; p < 5; ++p) line.set(p, i, 1000);
  }
  ~TransFixture() { DeleteTransColor(key); }
  // Must stay declared before key: members are initialised in declaration order, and a later
  // status would reset to 1 the value that CreateTransColor has just written. Starting at 1 also
  // shows when no status was written.
  int32_t status = 1;
  TransColorKey* key;
  Line line;
  uint16_t curve[kExpandedCurveSize];
};

TEST(TransColor, KeyFromSettings) {
  TransFixture f(1, 2, 31);
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.key->keyR, 100);
  EXPECT_EQ(f.key->keyG, 200);
  EXPECT_EQ(f.key->keyB, 0);
  EXPECT_EQ(f.key->tolerance2, 961);
  EXPECT_EQ(f.key->radius2, 93 * 93);  // trunc(31 * 3 + 0.5)
  EXPECT_EQ(ApplyTransColor(nullptr, f.line.get()), kErrTransKey);
  EXPECT_EQ(ApplyTransColor(f.key, f.line.get()), 0);  // no line attached: nothing happens
  EXPECT_EQ(f.line.at(4, 0), 1000);
}

// Colour planes fade only when the key is enabled: 0 at the key colour, a table share inside the
// tolerance, unchanged beyond it. White instead follows the mode, 2 keeping its value and 3
// setting 4080, with the curve applied on top when enabled. Paper white gets W 0 in all four
// cases.
TEST(TransColor, FourCases) {
  // Pixels: the key colour, 10 away from it, far away, paper white.
  const auto rgb = Pixels({{100, 200, 0}, {106, 208, 0}, {0, 0, 255}, {255, 255, 255}});
  // The pixel (106, 208, 0) differs by 6 and 8, so its squared distance is 36 + 64 = 100. Scaled
  // to the tolerance of 961 that gives table index 26, by integer division.
  const int near = TransFadeTable[100 * 255 / 961];
  struct Case {
    int enable, mode;
    std::array<uint16_t, 4> k, w;
  } cases[] = {
      {0, 2, {1000, 1000, 1000, 1000}, {1000, 1000, 1000, 0}},
      {0, 3, {1000, 1000, 1000, 1000}, {4080, 4080, 4080, 0}},
      {1, 2, {0, uint16_t(1000 * near / 255), 1000, 1000}, {16000, 16000, 16000, 0}},
      {1, 3, {0, uint16_t(1000 * near / 255), 1000, 1000}, {65280, 65280, 65280, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "enable " << c.enable << " mode " << c.mode);
    TransFixture f(c.enable, c.mode);
    ASSERT_EQ(AttachTransColorLine(f.key, rgb.data()), 0);
    ASSERT_EQ(ApplyTransColor(f.key, f.line.get()), 0);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(f.line.at(kPlaneK, i), c.k[i]) << i;
      EXPECT_EQ(f.line.at(kPlaneM, i), c.k[i]) << i;
      EXPECT_EQ(f.line.at(kPlaneW, i), c.w[i]) << i;
    }
  }
}

TEST(TransColor, WhiteFadesWithinTheRadius) {
  TransFixture f(1, 2, 10);  // radius 30
  const auto rgb = Pixels({{100, 200, 0}, {115, 200, 0}, {130, 200, 0}, {100, 200, 40}});
  ASSERT_EQ(AttachTransColorLine(f.key, rgb.data()), 0);
  // 51000 is 255 * 200, so the expected white is simply the table share times 200.
  for (int i = 0; i < 4; ++i) f.line.set(kPlaneW, i, 51000);
  ASSERT_EQ(FadeWhiteNearTransColor(f.key, f.line.get()), 0);
  EXPECT_EQ(f.line.at(kPlaneW, 0), 0);  // share 0 at the key
  EXPECT_EQ(f.line.at(kPlaneW, 1), static_cast<uint16_t>(TransFadeTable[225 * 255 / 900] * 200.0 + 0.5));
  EXPECT_EQ(f.line.at(kPlaneW, 2), 51000);  // d2 = 900: not below the radius
  EXPECT_EQ(f.line.at(kPlaneW, 3), 51000);
  // The first value divides evenly by 255 and cannot tell rounding from truncation; 1001 can,
  // since truncating would give 584.
  f.line.set(kPlaneW, 1, 1001);  // share 149: 584.9 rounds to 585
  ASSERT_EQ(FadeWhiteNearTransColor(f.key, f.line.get()), 0);
  EXPECT_EQ(f.line.at(kPlaneW, 1), 585);
}

TEST(InkLimitTest, CreateRange) {
  int32_t st = 1;
  InkLimit* l = CreateInkLimit(400, 1.0f, &st);
  ASSERT_EQ(st, 0);
  // Full ink on one plane is 65280, so 400 percent is 4 * 65280.
  EXPECT_EQ(l->limit, 261120);
  DeleteInkLimit(l);
  for (auto [pct, div] : {std::pair{401, 1.0f}, {-1, 1.0f}, {200, 0.99f}, {200, 1000.5f}}) {
    EXPECT_FALSE(IsValidHandle(CreateInkLimit(pct, div, &st)));
    EXPECT_EQ(st, kErrInkLimitRange);
  }
}

// K is served first and the colours share the rest. At 180 percent the limit is 117504; full K
// leaves 52224 for three full colours, 17408 each. A total within the limit stays as it is, and K
// above the limit is cut to it with no colour left.
TEST(InkLimitTest, Scaling) {
  struct Case {
    int pct;
    float div;
    std::array<uint16_t, 4> in, out;  // K, Y, C, M
  } cases[] = {
      {180, 1.0f, {65280, 65280, 65280, 65280}, {65280, 17408, 17408, 17408}},
      {400, 1.0f, {65280, 65280, 65280, 65280}, {65280, 65280, 65280, 65280}},
      {180, 1.0f, {10000, 20000, 30000, 40000}, {10000, 20000, 30000, 40000}},
      {50, 1.0f, {40000, 100, 100, 100}, {32640, 0, 0, 0}},
      {100, 2.0f, {20000, 30000, 30000, 0}, {0, 0, 0, 0}},  // filled below
  };
  // Divisor 2: k = 10000, s = (65280 - 10000) / (80000 - 10000); K takes what is left.
  const float s = (65280.0f - 10000.0f) / (80000.0f - 10000.0f);
  // The colours sum to 60000 and s is about 0.7897, so each becomes 23691 and K gets 65280 - 47382
  // = 17898.
  const auto y = static_cast<uint16_t>(30000.0f * s);
  // Replaces the placeholder row; the order is K, Y, C, M, so Y is the empty plane here.
  cases[4].out = {static_cast<uint16_t>(65280 - 2 * y), 0, y, y};
  cases[4].in = {20000, 0, 30000, 30000};
  for (const Case& c : cases) {
    int32_t st;
    InkLimit* l = CreateInkLimit(c.pct, c.div, &st);
    Line line(4, 2);
    for (int p = 0; p < 4; ++p) line.set(p, 1, c.in[p]);
    ASSERT_EQ(ApplyInkLimit(l, line.get(), 2), 0);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(line.at(p, 1), c.out[p]) << c.pct << " plane " << p;
    DeleteInkLimit(l);
  }
  Line line(4, 2);
  EXPECT_EQ(ApplyInkLimit(nullptr, line.get(), 2), kErrInkLimitInvalid);
}

// A two-row table: breakpoints 0 and 255, neutral 50 -> 150, hue 45 100 -> 200,
// hue 75 60, hue 375 (column 13) 7.
class WhiteWeights : public ModelFilesTest {
 protected:
  void SetUp() override {
    // GoogleTest calls only the override, so the base set-up has to be called explicitly.
    ModelFilesTest::SetUp();
    Write("QVR800_HR.tvw7", std::string("heading\r\n"
                                        "0,50,100,60,0,0,0,0,0,0,0,0,0,7\r\n"
                                        "255,150,200,60,0,0,0,0,0,0,0,0,0,7\r\n"));
    int32_t st;
    table = LoadWhiteWeights(4, 0, 7, 3, 0, 0, &st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override { DeleteWhiteWeightTable(table); }
  WhiteWeightTable* table = nullptr;
};

// Column 0 holds the lightness breakpoint, column 1 the neutral weight, and hues follow from
// column 2 in steps of 30 degrees. Red has l = 127, so its weight is (200 * 127 + 100 * 128) / 255
// = 149. Column 14 repeats column 2 to close the hue circle; reading column 13 instead would give
// 7.
TEST_F(WhiteWeights, ComputedWeights) {
  struct Case {
    int r, g, b, weight;
  } cases[] = {
      {128, 128, 128, (150 * 128 + 50 * 127) / 255},  // neutral only
      {255, 0, 0, 149},                               // hue 45, rows interpolated at l = 127
      {255, 0, 1, 149},                               // hue 405: column 14 (= column 2), not column 13
      {255, 128, 0, 60},                              // hue 75
      {255, 64, 0, 104},                              // hue 60: half way between 45 and 75
  };
  for (const Case& c : cases)
    EXPECT_EQ(ComputeWhiteWeight(table, c.r, c.g, c.b), c.weight) << c.r << "," << c.g << "," << c.b;
}

TEST_F(WhiteWeights, ApplyCapsSkipsEscapeAndCaches) {
  // Weights 100 and 255 by hand-set rows.
  table->grid[0][1] = table->grid[1][1] = 100;
  const auto rgb = Pixels({{90, 90, 90}, {254, 254, 254}, {90, 90, 90}, {10, 10, 10}});
  uint16_t w[4] = {40000, 40000, 40000, 40000};
  ASSERT_EQ(ApplyWhiteWeights(table, rgb.data(), w), 0);
  EXPECT_EQ(w[0], 40000);  // weight 100 leaves W
  EXPECT_EQ(w[1], 40000);  // (254, 254, 254) is never weighted
  EXPECT_EQ(w[2], 40000);
  // Bit 0x100 marks an entry as filled, so a cached weight of 0 differs from an empty entry.
  EXPECT_EQ(table->cache[90 * 65536 + 90 * 256 + 90], 0x100 | 100);
  table->grid[0][1] = table->grid[1][1] = 255;
  // Emptying this entry forces a new lookup, which sees 255. The entry for (90, 90, 90) stays
  // filled, so the changed grid has no effect on it.
  table->cache[10 * 65536 + 10 * 256 + 10] = 0;
  ASSERT_EQ(ApplyWhiteWeights(table, rgb.data(), w), 0);
  EXPECT_EQ(w[0], 40000);  // cached weight 100 is kept for the job
  EXPECT_EQ(w[3], 65280);  // 255 % of full white is capped
  EXPECT_EQ(ApplyWhiteWeights(nullptr, rgb.data(), w), kErrWhiteWeightsInvalid);
}

// Scaling changes the grid in place, so each call works on the result of the one before and the
// order of the calls matters. Products are truncated: 50 * 0.75 = 37.5 gives 37.
TEST_F(WhiteWeights, Scaling) {
  ASSERT_EQ(ScaleWhiteWeights(table, 0, 400), 0);
  EXPECT_EQ(table->grid[0][2], 100);
  ASSERT_EQ(ScaleWhiteWeights(table, 4, 0), 0);  // no divisor: unchanged
  EXPECT_EQ(table->grid[0][2], 100);
  ASSERT_EQ(ScaleWhiteWeights(table, 4, 400), 0);  // factor 1 - 25 * 4 / 400 = 0.75
  EXPECT_EQ(table->grid[0][1], 37);
  EXPECT_EQ(table->grid[0][2], 75);
  EXPECT_EQ(table->grid[0][0], 0);                   // breakpoints untouched
  EXPECT_EQ(table->grid[1][2], 200);                 // row at lightness 255 untouched
  ASSERT_EQ(ScaleWhiteWeights(table, 100, 400), 0);  // factor below 0 counts as 0
  EXPECT_EQ(table->grid[0][2], 0);
  // Print method 1 uses 12.5 in place of 25 in the factor. Row 0 is already zero by now, so a
  // fresh row with breakpoint 100 is set by hand.
  table->printMethod = 1;
  table->grid[2][0] = 100;
  table->grid[2][5] = 200;
  ASSERT_EQ(ScaleWhiteWeights(table, 8, 400), 0);  // 1 - 12.5 * 8 / 400 = 0.75
  EXPECT_EQ(table->grid[2][5], 150);
  table->grid[3][0] = 254;  // rows from lightness 254 up keep their weights
  table->grid[3][5] = 80;
  ASSERT_EQ(ScaleWhiteWeights(table, 8, 400), 0);
  EXPECT_EQ(table->grid[3][5], 80);
  // Scaled a second time: 150 * 0.75 = 112.5, truncated to 112.
  EXPECT_EQ(table->grid[2][5], 112);
  EXPECT_EQ(ScaleWhiteWeights(nullptr, 1, 1), kErrWhiteWeightsScale);
}

}  // namespace
}  // namespace qv::img
