// The colour lookup: interpolation, line conversion and the bending of the LUT.
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "color/color_files.h"
#include "color/color_lut.h"
#include "color_fixture.h"

namespace qv::img {
namespace {

using testing::Line;
using testing::ModelFilesTest;
using testing::Pixels;

// Checks the way from an RGB line to ink planes. A LUT is a grid of 17 x 17 x 17 nodes, with node
// t at input 16t and the last at 255; pixels between nodes are interpolated. ConvertRgbLine then
// adds calibration, mask and ink limit itself for four inks, or hands a five-ink line to a
// ColorLineFinisher, played here by TestConverter. Several tests reach the expected value by a
// second route, such as the weight table or the separate steps, and the last ones check how
// contrast, chroma and brightness bend the nodes.
int NodeIn(int t) { return t < 16 ? 16 * t : 255; }

// The job's converter as the colour stage provides it, with its own tables.
class TestConverter : public ColorLineFinisher {
 public:
  // Loads through the driver directory, since the calibration loader also reads the balance file
  // there, so this class needs a fixture that has written the model files. EXPECT is used because
  // ASSERT returns from the function, which a constructor does not allow.
  TestConverter(const std::filesystem::path& cal, int inkPercent) : calibration(new CalibrationTable) {
    EXPECT_EQ(LoadCalibration(calibration.get(), cal, 0, 0, 0, 0), 0);
    int32_t st;
    limit = CreateInkLimit(inkPercent, 1.0f, &st);
    EXPECT_EQ(st, 0);
  }
  ~TestConverter() { DeleteInkLimit(limit); }
  // Hands out a borrowed pointer: the converter keeps ownership of both tables and has to outlive
  // the conversion that uses them.
  const CalibrationTable* LineCalibration() const override { return calibration.get(); }
  const InkLimit* LineInkLimit() const override { return limit; }
  int32_t FinishWcmykLine(const uint8_t* rgb, const uint8_t* mask, int32_t count, PlaneLine* planes, int32_t x,
                          int32_t simple, int32_t slot) override {
    // Records the arguments and copies the planes as they stand at the handover, which is before
    // calibration. The copies are appended, so an index into seen equals a pixel position after
    // the first call only. The return value 7 is a marker that lets a test see it passed on
    // unchanged.
    ++finishCalls;
    lastRgb = rgb;
    lastMask = mask;
    lastCount = count;
    lastX = x;
    lastSimple = simple;
    lastSlot = slot;
    for (int p = 0; p < 5; ++p)
      for (int i = 0; i < planes->width; ++i) seen[p].push_back(planes->wordPlanes[p][i]);
    return 7;
  }
  std::unique_ptr<CalibrationTable> calibration;
  InkLimit* limit = nullptr;
  int finishCalls = 0;
  const uint8_t* lastRgb = nullptr;
  const uint8_t* lastMask = nullptr;
  int32_t lastCount = 0, lastX = 0, lastSimple = 0, lastSlot = 0;
  std::vector<uint16_t> seen[5];
};

TEST(Tetrahedral, WeightsOfTheGivenCell) {
  const TetraWeights& w = TetraWeightTable(3, 5, 7);
  EXPECT_EQ(w.divisor, 43690);
  // The fractions 3, 5 and 7 are sixteenths of a cell. Sorted, they give shares of 9, 2, 2 and 3
  // sixteenths: 24576 + 5461 + 5461 + 8192 = 43690. The path starts at corner 0 and adds the
  // largest fraction first: B (corner 2), then G (corner 3), then R (corner 7).
  const uint16_t want[8] = {24576, 0, 5461, 5461, 0, 0, 0, 8192};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(w.corner[c], want[c]) << c;
  for (int f = 0; f <= 16; ++f) {
    // The weights are whole numbers, so their sum can differ slightly between fractions. With the
    // divisor equal to that sum, a cell whose corners hold one value gives back exactly that
    // value.
    const TetraWeights& t = TetraWeightTable(f, f / 2, 16 - f);
    uint32_t sum = 0;
    for (uint16_t c : t.corner) sum += c;
    EXPECT_EQ(sum, t.divisor);
    EXPECT_GE(t.divisor, 43688);
  }
}

TEST(Tetrahedral, MatchesTheWeightTableAndHitsNodesExactly) {
  std::mt19937 rng(7);
  for (int ch : {4, 5}) {
    std::vector<uint16_t> nodes(kLutNodeCount * ch);
    for (auto& v : nodes) v = static_cast<uint16_t>(rng() % 4081);
    auto node = [&](int i, int j, int k, int c) { return nodes[(i * 289 + j * 17 + k) * ch + c]; };
    for (int n = 0; n < 20000; ++n) {
      const uint8_t rgb[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
      // Every fourth colour lies exactly on a node, where the result must equal the stored value
      // without rounding loss.
      if (n % 4 == 0) {
        const int t[3] = {int(rng() % 17), int(rng() % 17), int(rng() % 17)};
        const uint8_t on[3] = {uint8_t(NodeIn(t[0])), uint8_t(NodeIn(t[1])), uint8_t(NodeIn(t[2]))};
        uint16_t out[5];
        ch == 4 ? InterpolateCmyk(on, nodes.data(), out) : InterpolateWcmyk(on, nodes.data(), out);
        for (int c = 0; c < ch; ++c) ASSERT_EQ(out[c], node(t[0], t[1], t[2], c));
        continue;
      }
      int nn[3], ff[3];
      for (int a = 0; a < 3; ++a) {
        // There is no cell 16, so 255 is treated as cell 15 with fraction 16, which puts the full
        // weight on node 16. An input of 254 falls into the same cell with fraction 14.
        nn[a] = rgb[a] == 255 ? 15 : rgb[a] >> 4;
        ff[a] = rgb[a] == 255 ? 16 : rgb[a] & 15;
      }
      const TetraWeights& w = TetraWeightTable(ff[0], ff[1], ff[2]);
      uint16_t out[5];
      ch == 4 ? InterpolateCmyk(rgb, nodes.data(), out) : InterpolateWcmyk(rgb, nodes.data(), out);
      for (int c = 0; c < ch; ++c) {
        uint32_t sum = 0;
        for (int corner = 0; corner < 8; ++corner) {
          // The corner number has R in bit 2, B in bit 1 and G in bit 0, so B and G are swapped
          // against the node order. Mixing them up would still pass for greys.
          const int a = corner >> 2, cb = (corner >> 1) & 1, g = corner & 1;
          // With weights summing to about 43690 and nodes up to 4080, the sum stays near 178
          // million and fits in 32 bits.
          sum += w.corner[corner] * uint32_t{node(nn[0] + a, nn[1] + g, nn[2] + cb, c)};
        }
        ASSERT_EQ(out[c], sum / w.divisor) << int(rgb[0]) << "," << int(rgb[1]) << "," << int(rgb[2]);
      }
    }
  }
}

TEST_F(ModelFilesTest, LineLookupEqualsPixelLookup) {
  // Random colours in runs: the line path (vector arithmetic where the
  // processor has it, run shortcut) against the plain per-pixel lookup.
  std::mt19937 rng(3);
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 300; ++i) {
    const uint8_t px[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    // Repeats each colour one to five times, so runs begin and end at changing positions in the
    // line.
    for (unsigned n = rng() % 5 + 1; n > 0; --n) rgb.insert(rgb.end(), px, px + 3);
  }
  const int width = static_cast<int>(rgb.size() / 3);
  for (int white : {0, 1}) {
    int32_t st;
    ColorLut* lut = LoadColorLut(File(white ? "QVR800N_HR_WCMYK.tvl" : "QVR800N_HR_CO.tvl"), white, 0, &st);
    ASSERT_EQ(st, 0);
    // Random nodes make neighbouring cells unlike each other, so a wrong index shows, which smooth
    // generated data could hide.
    for (auto& v : lut->nodes) v = static_cast<uint16_t>(rng() % 4081);  // any node data
    Line line(5, width);
    ASSERT_EQ(white ? LutToWcmykLine(lut, rgb.data(), line.get(), width, 0)
                    : LutToCmykLine(lut, rgb.data(), line.get(), width, 0),
              0);
    for (int i = 0; i < width; ++i) {
      uint16_t out[5];
      white ? InterpolateWcmyk(&rgb[3 * i], lut->nodes.data(), out)
            : InterpolateCmyk(&rgb[3 * i], lut->nodes.data(), out);
      // The line has five planes in both rounds, but a four-ink lookup is compared on the first
      // four.
      for (int p = 0; p < 4 + white; ++p) ASSERT_EQ(line.at(p, i), out[p]) << white << " " << i;
    }
    DeleteColorLut(lut);
  }
}

class ConvertTest : public ModelFilesTest {
 protected:
  // The caller owns the result and has to release it with DeleteColorTables. The contrast,
  // saturation and brightness levels are left alone, so the nodes stay as loaded.
  ColorTables* Tables(bool white, int blackOnly = 0) {
    ColorTablesSetup s;
    s.white = white;
    s.blackOnly = blackOnly;
    s.profilePath = File(white ? "QVR800N_HR_WCMYK.tvl" : "QVR800N_HR_CO.tvl");
    int32_t st = 1;
    ColorTables* t = CreateColorTables(s, &st);
    EXPECT_EQ(st, 0);
    return t;
  }
};

TEST_F(ConvertTest, IdentityLutWithStraightCalibration) {
  ColorTables* tables = Tables(false);
  TestConverter conv(File("QVR800C_HR_SP.tvc"), 400);
  const auto rgb =
      Pixels({{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {16, 128, 240}, {100, 100, 100}, {37, 37, 37}, {200, 150, 9}});
  const int n = 7;
  // Four columns more than pixels, with the pixels placed from column 2, leave two margin columns
  // on each side.
  Line line(4, n + 4);
  for (int p = 0; p < 4; ++p) line.set(p, 0, 999);  // cleared whatever it held
  ASSERT_EQ(ConvertRgbLine(tables, rgb.data(), nullptr, n, line.get(), 2, 0, 0, &conv, 0), 0);
  EXPECT_EQ(line.at(kPlaneC, 0), 0);
  EXPECT_EQ(line.at(kPlaneK, 1), 0);
  for (int i = 0; i < n; ++i) {
    const int r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    SCOPED_TRACE(::testing::Message() << r << "," << g << "," << b);
    EXPECT_EQ(line.at(kPlaneK, 2 + i), 0);
    // 12-bit complement (exact on nodes, within one unit between), times 16 by the curve.
    EXPECT_NEAR(line.at(kPlaneC, 2 + i), (255 - r) * 256, 16);
    EXPECT_NEAR(line.at(kPlaneM, 2 + i), (255 - g) * 256, 16);
    EXPECT_NEAR(line.at(kPlaneY, 2 + i), (255 - b) * 256, 16);
    if (r == g && g == b) {
      EXPECT_EQ(line.at(kPlaneC, 2 + i), line.at(kPlaneM, 2 + i));
      EXPECT_EQ(line.at(kPlaneC, 2 + i), line.at(kPlaneY, 2 + i));
    }
  }
  EXPECT_EQ(line.at(kPlaneC, 2), 65280);  // black: full C, M and Y
  EXPECT_EQ(line.at(kPlaneY, 3), 0);      // white: no ink
  EXPECT_EQ(line.at(kPlaneM, 4), 65280);  // red: M + Y
  EXPECT_EQ(line.at(kPlaneC, 4), 0);
  EXPECT_EQ(line.at(kPlaneM, 5), (255 - 128) * 256);  // on nodes: exact
  // A four-ink line is finished inside ConvertRgbLine, so the stage's finishing method must not be
  // called.
  EXPECT_EQ(conv.finishCalls, 0);
  DeleteColorTables(tables);
}

TEST_F(ConvertTest, MaskAndInkLimitWithoutWhite) {
  ColorTables* tables = Tables(false);
  TestConverter conv(File("QVR800C_HR_SP.tvc"), 180);
  const auto rgb = Pixels({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 255, 255}});
  // The mask has to act before the limit. At mask 128 black becomes 3 x 32768 = 98304, which is
  // under 117504 and stays. With the limit first, the result would be 39168 x 128 / 255 = 19660.
  const uint8_t mask[4] = {255, 0, 128, 128};
  Line line(4, 4);
  ASSERT_EQ(ConvertRgbLine(tables, rgb.data(), mask, 4, line.get(), 0, 0, 0, &conv, 0), 0);
  // Black: C = M = Y = 65280 (total 195840) is limited to 117504 (39168 each).
  EXPECT_EQ(line.at(kPlaneC, 0), 39168);
  EXPECT_EQ(line.at(kPlaneC, 1), 0);      // mask 0
  EXPECT_EQ(line.at(kPlaneC, 2), 32768);  // mask 128: 65280 * 128 / 255, then under the limit
  EXPECT_EQ(line.at(kPlaneC, 3), 32768);
  EXPECT_EQ(line.at(kPlaneM, 3), 0);
  DeleteColorTables(tables);
}

TEST_F(ConvertTest, WhitePathHandsTheLineToTheStage) {
  ColorTables* tables = Tables(true);
  TestConverter conv(File("QVR800C_HR_SP.tvc"), 400);
  const auto rgb = Pixels({{254, 254, 254}, {254, 254, 254}, {0, 0, 0}, {255, 255, 255}, {64, 32, 16}});
  const uint8_t mask[5] = {255, 255, 255, 255, 255};
  Line line(5, 5);
  // A result of 7 shows that the finisher's return value comes back to the caller unchanged.
  EXPECT_EQ(ConvertRgbLine(tables, rgb.data(), mask, 5, line.get(), 0, 0, 0, &conv, 2), 7);
  ASSERT_EQ(conv.finishCalls, 1);
  // Pointer equality: the stage gets the caller's own pixel and mask buffers, not copies.
  EXPECT_EQ(conv.lastRgb, rgb.data());
  EXPECT_EQ(conv.lastMask, mask);
  EXPECT_EQ(conv.lastCount, 5);
  EXPECT_EQ(conv.lastSlot, 2);
  // Grey 254 lies between two nodes, yet it must arrive as pure white, with no colour ink and full
  // white ink.
  for (int i : {0, 1}) {
    for (int p = 0; p < 4; ++p) EXPECT_EQ(conv.seen[p][i], 0);
    EXPECT_EQ(conv.seen[kPlaneW][i], 4080);
  }
  // Before calibration: 12-bit values; white under the brightest channel.
  EXPECT_EQ(conv.seen[kPlaneC][2], 4080);
  EXPECT_EQ(conv.seen[kPlaneW][2], 0);
  EXPECT_EQ(conv.seen[kPlaneW][3], 4080);
  // The brightest channel of (64, 32, 16) is 64, which gives 64 x 16 = 1024 of white.
  EXPECT_EQ(conv.seen[kPlaneW][4], 64 * 16);
  EXPECT_EQ(conv.seen[kPlaneM][4], (255 - 32) * 16);
  EXPECT_EQ(ConvertRgbLine(tables, rgb.data(), mask, 5, line.get(), 0, 0, 0, nullptr, 0), kErrConverterInvalid);
  DeleteColorTables(tables);
}

TEST_F(ModelFilesTest, OnePassConversionEqualsTheSeparateSteps) {
  modelfiles::ModelFileOptions o;
  o.lutStyle = modelfiles::LutStyle::BlackGeneration;
  Write("bg.tvl", modelfiles::MakeLutFile(false, "bg.tvl", o));
  ColorTablesSetup s;
  s.profilePath = File("bg.tvl");
  int32_t st;
  ColorTables* tables = CreateColorTables(s, &st);
  ASSERT_EQ(st, 0);
  for (float divisor : {1.0f, 1.3f}) {
    TestConverter conv(File("QVR800C_HR_SP.tvc"), 150);
    // Set on the finished limit object, so the same load and percentage are tested with two
    // divisors.
    conv.limit->blackDivisor = divisor;
    std::mt19937 rng(5);
    const int width = 500, x = 3;
    std::vector<uint8_t> rgb(3 * width), mask(width);
    for (int i = 0; i < width; ++i) {
      // Every seventh pixel after the first repeats the one before it, so short runs occur among
      // random colours. The mask below is 255 except at every fifth pixel, which mixes full and
      // partial coverage.
      for (int c = 0; c < 3; ++c) rgb[3 * i + c] = i % 7 == 0 && i > 0 ? rgb[3 * (i - 1) + c] : uint8_t(rng());
      mask[i] = i % 5 == 0 ? uint8_t(rng()) : 255;
    }
    // Six extra columns with x = 3 leave three margin columns on each side, and the comparison at
    // the end covers them too.
    Line fused(4, width + 6), steps(4, width + 6);
    ASSERT_EQ(ConvertRgbLine(tables, rgb.data(), mask.data(), width, fused.get(), x, 0, 0, &conv, 0), 0);
    // The separate route fixes the order the single pass must match: lookup, calibration, mask,
    // then ink limit. Each step works on the result of the one before it, and the integer
    // divisions drop fractions, so another order would give different values.
    ASSERT_EQ(LutToCmykLine(tables->lut, rgb.data(), steps.get(), width, x), 0);
    ASSERT_EQ(ApplyCalibration4(conv.calibration.get(), steps.get(), width, x), 0);
    for (int i = 0; i < width; ++i)
      for (int p = 0; p < 4; ++p) steps.set(p, x + i, static_cast<uint16_t>(steps.at(p, x + i) * mask[i] / 255u));
    // Unlike the steps before it, the limit takes the whole line width instead of a pixel count
    // and a start column.
    ASSERT_EQ(ApplyInkLimit(conv.limit, steps.get(), width + 6), 0);
    for (int p = 0; p < 4; ++p)
      for (int i = 0; i < width + 6; ++i) ASSERT_EQ(fused.at(p, i), steps.at(p, i)) << divisor << " " << p << " " << i;
  }
  DeleteColorTables(tables);
}

TEST(ColorTablesSetupTest, FromTheJobRecords) {
  ImgProcessParam param{};
  PrintAreaParam area{};
  std::strcpy(param.cProfileFilePath, "/d/QVR800N_HR_WCMY_OFF.tvl");
  std::strcpy(param.cImproveFilePath, "/d/QVR800N.tvia");
  param.white.bWhite = 1;
  // White mode 3 switches the colour off by itself. With mode 2 the separate bColorOff flag still
  // can, as the checks further down show.
  param.white.iWhiteMode = 3;
  param.iContrast = 5;
  param.iSaturation = 6;
  param.iBrightness = 7;
  area.iInk = 3;
  const ColorTablesSetup s = MakeColorTablesSetup(param, area);
  EXPECT_EQ(s.profilePath, "/d/QVR800N_HR_WCMY_OFF.tvl");
  EXPECT_EQ(s.improvePath, "/d/QVR800N.tvia");
  EXPECT_EQ(s.white, 1);
  EXPECT_EQ(s.colorOff, 1);
  EXPECT_EQ(s.blackOnly, 1);
  EXPECT_EQ(s.contrast + s.saturation + s.brightness, 18);
  param.white.iWhiteMode = 2;
  EXPECT_EQ(MakeColorTablesSetup(param, area).colorOff, 0);
  param.bColorOff = 1;
  EXPECT_EQ(MakeColorTablesSetup(param, area).colorOff, 1);
  // Fills the field to its last byte. Reading it as a terminated string would run on into the
  // fields behind it, so the path must end after 260 characters.
  std::memset(param.cProfileFilePath, 'a', 260);  // no terminator: bounded by the field
  EXPECT_EQ(MakeColorTablesSetup(param, area).profilePath.string().size(), 260u);
}

TEST(SimpleConversion, Table) {
  struct Case {
    std::array<int, 3> rgb;
    // The values follow the plane order K, Y, C, M, W. Each channel counts as either on or off:
    // (0, 200, 60) is taken as pure green and gives full Y and C. Dark grey 100 becomes K alone,
    // and light grey 200 becomes white alone.
    std::array<uint16_t, 5> kycmw;
  } cases[] = {
      {{0, 0, 0}, {4080, 0, 0, 0, 0}},         {{255, 255, 255}, {0, 0, 0, 0, 4080}},
      {{255, 0, 0}, {0, 4080, 0, 4080, 4080}}, {{100, 100, 100}, {4080, 0, 0, 0, 0}},
      {{200, 200, 200}, {0, 0, 0, 0, 4080}},   {{0, 200, 60}, {0, 4080, 4080, 0, 4080}},
  };
  for (const Case& c : cases) {
    const auto rgb = Pixels({c.rgb});
    Line line(5, 1);
    ASSERT_EQ(SimpleConvertLine(rgb.data(), line.get(), 1, 0, 1), 0);
    for (int p = 0; p < 5; ++p)
      EXPECT_EQ(line.at(p, 0), c.kycmw[p]) << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2] << " plane " << p;
  }
}

TEST_F(ConvertTest, SimplePathIsCalibratedButNotLimited) {
  ColorTables* tables = Tables(false);
  TestConverter conv(File("QVR800C_HR_SP.tvc"), 100);
  const auto rgb = Pixels({{255, 0, 0}});
  Line line(4, 1);
  // The 1 before the converter selects the simple conversion, which does not use the LUT's nodes.
  ASSERT_EQ(ConvertRgbLine(tables, rgb.data(), nullptr, 1, line.get(), 0, 0, 1, &conv, 0), 0);
  EXPECT_EQ(line.at(kPlaneM, 0), 65280);
  EXPECT_EQ(line.at(kPlaneY, 0), 65280);  // total 200 % kept although the limit is 100 %
  DeleteColorTables(tables);
}

TEST_F(ConvertTest, BlackOnly) {
  ColorTables* tables = Tables(false, 1);
  TestConverter conv(File("QVR800C_HR_SP.tvc"), 400);
  const auto rgb = Pixels({{30, 60, 90}, {255, 255, 255}});
  Line line(4, 2);
  ASSERT_EQ(ConvertRgbLine(tables, rgb.data(), nullptr, 2, line.get(), 0, 0, 0, &conv, 0), 0);
  // The grey weights are 3, 6 and 1 tenths: (30 x 3 + 60 x 6 + 90 x 1) / 10 = 54. K is then (255 -
  // 54) x 16 from the grey step, times 16 by the straight calibration curve, 51456.
  EXPECT_EQ(line.at(kPlaneK, 0), (255 - (90 + 360 + 90) / 10) * 16 * 16);
  EXPECT_EQ(line.at(kPlaneC, 0), 0);
  EXPECT_EQ(line.at(kPlaneK, 1), 0);
  DeleteColorTables(tables);
}

TEST_F(ConvertTest, InvalidHandlesAndGeometry) {
  ColorTables* tables = Tables(false);
  TestConverter conv(File("QVR800C_HR_SP.tvc"), 400);
  const auto rgb = Pixels({{1, 2, 3}, {4, 5, 6}});
  Line line(4, 2);
  EXPECT_EQ(ConvertRgbLine(nullptr, rgb.data(), nullptr, 2, line.get(), 0, 0, 0, &conv, 0), kErrTablesInvalid);
  // Two pixels from column 1 need three columns, but the line has two.
  EXPECT_EQ(ConvertRgbLine(tables, rgb.data(), nullptr, 2, line.get(), 1, 0, 0, &conv, 0), kErrLineGeometry);
  EXPECT_EQ(ConvertRgbLine(tables, rgb.data(), nullptr, 2, nullptr, 0, 0, 0, &conv, 0), kErrLineGeometry);
  // The converter is needed on the four-ink path as well, since it supplies the calibration and
  // the ink limit.
  EXPECT_EQ(ConvertRgbLine(tables, rgb.data(), nullptr, 2, line.get(), 0, 0, 0, nullptr, 0), kErrConverterInvalid);
  EXPECT_EQ(LutToCmykLine(nullptr, rgb.data(), line.get(), 2, 0), kErrCmykLut);
  EXPECT_EQ(LutToWcmykLine(tables->lut, rgb.data(), line.get(), 2, 0), kErrWcmykLut);  // four-ink LUT
  // The grey conversion has no code of its own and reports a bad LUT with the five-ink one.
  EXPECT_EQ(GreyToBlackLine(InvalidHandle<ColorLut>(), rgb.data(), line.get(), 2, 0), kErrWcmykLut);
  EXPECT_EQ(DeleteColorLut(nullptr), kErrLutDelete);
  EXPECT_EQ(DeleteColorTables(InvalidHandle<ColorTables>()), kErrTablesDelete);
  // The refused calls above must leave the tables intact, so this regular delete still succeeds.
  EXPECT_EQ(DeleteColorTables(tables), 0);
}

TEST_F(ModelFilesTest, TablesLevelsAndFiles) {
  std::filesystem::remove(File("QVR800N.tvia"));
  std::filesystem::remove(File(kChromaFileName));
  ColorTablesSetup s;
  s.profilePath = File("QVR800N_HR_CO.tvl");
  s.improvePath = File("QVR800N.tvia");
  int32_t st = 1;
  ColorTables* plain = CreateColorTables(s, &st);  // levels 0: neither file is read
  ASSERT_EQ(st, 0);
  // With contrast at level 0 the stored curve stays at zero and is not filled with a straight
  // line.
  EXPECT_EQ(plain->lut->contrastCurve.v[255], 0);
  s.contrast = 10;
  EXPECT_FALSE(IsValidHandle(CreateColorTables(s, &st)));
  EXPECT_EQ(st, kErrImproveOpen);
  s.contrast = 0;
  s.saturation = 10;
  EXPECT_FALSE(IsValidHandle(CreateColorTables(s, &st)));
  EXPECT_EQ(st, kErrChromaOpen);
  // Level 41 is just above the highest one, 40. The chroma file is still missing here, so getting
  // the saturation code shows that the level is checked before the file is opened.
  s.saturation = 41;
  EXPECT_FALSE(IsValidHandle(CreateColorTables(s, &st)));
  EXPECT_EQ(st, kErrSaturation);
  s.saturation = 0;
  s.brightness = -3;
  EXPECT_FALSE(IsValidHandle(CreateColorTables(s, &st)));
  EXPECT_EQ(st, kErrBrightness);
  s.brightness = 0;
  s.profilePath = File("missing.tvl");
  EXPECT_FALSE(IsValidHandle(CreateColorTables(s, &st)));
  EXPECT_EQ(st, kErrLutOpen);
  DeleteColorTables(plain);
}

TEST_F(ModelFilesTest, ContrastAndBrightnessBendTheNodes) {
  ColorTablesSetup s;
  s.profilePath = File("QVR800N_HR_CO.tvl");
  s.improvePath = File("QVR800N.tvia");
  s.contrast = 30;
  int32_t st;
  ColorTables* t = CreateColorTables(s, &st);
  ASSERT_EQ(st, 0);
  ToneCurve curve;
  ASSERT_EQ(LoadImproveCurve(s.improvePath, 30, &curve), 0);
  EXPECT_EQ(t->lut->contrastCurve.v[200], curve.v[200]);  // four-ink LUTs keep the curve
  // Node (4, 4, 4) (grey 64) now holds the LUT's value at the curve's input.
  const int in = curve.v[64] >> 2;
  const uint16_t* node = &t->lut->nodes[(4 * 289 + 4 * 17 + 4) * 4];
  EXPECT_NEAR(node[kPlaneC], (255 - in) * 16, 1);
  EXPECT_GT(node[kPlaneC], (255 - 64) * 16);  // darker shadows
  DeleteColorTables(t);

  s.contrast = 0;
  s.brightness = 10;
  t = CreateColorTables(s, &st);
  ASSERT_EQ(st, 0);
  // Level 10: row 1 alone.
  const double row1_16 = BrightnessTable[1][1];
  EXPECT_EQ(t->lut->brightnessCurve.v[16],
            static_cast<uint16_t>(std::floor((((10 * row1_16 * 16 + 8) * 0.0625 + 5) / 10) * 4)));
  const uint16_t* n1 = &t->lut->nodes[(1 * 289 + 1 * 17 + 1) * 4];
  EXPECT_NEAR(n1[kPlaneC], (255 - 17) * 16, 1);  // g(1) = 17
  DeleteColorTables(t);
}

TEST_F(ModelFilesTest, ColourOffSaturationRunsTwoPasses) {
  // Same node data under both kinds; the colour-off kind first applies the level-15 curve.
  int32_t st;
  ColorLut* off = LoadColorLut(File("QVR800N_HR_WCMYK.tvl"), 1, 1, &st);
  ColorLut* five = LoadColorLut(File("QVR800N_HR_WCMYK.tvl"), 1, 0, &st);
  ASSERT_EQ(off->kind, LutKind::FiveInkColorOff);
  ToneCurve c15, c30;
  ASSERT_EQ(LoadChromaCurve(&c15, 15), 0);
  ASSERT_EQ(LoadChromaCurve(&c30, 30), 0);
  // One call on the colour-off LUT has to equal two calls on the plain one, first with level 15
  // and then with level 30. The order counts, because the second pass resamples nodes the first
  // has already moved.
  ASSERT_EQ(ApplyChromaToLut(off, c30), 0);
  ASSERT_EQ(ApplyChromaToLut(five, c15), 0);
  ASSERT_EQ(ApplyChromaToLut(five, c30), 0);
  EXPECT_EQ(off->nodes, five->nodes);
  ColorLut* once = LoadColorLut(File("QVR800N_HR_WCMYK.tvl"), 1, 0, &st);
  ASSERT_EQ(ApplyChromaToLut(once, c30), 0);
  EXPECT_NE(once->nodes, five->nodes);
  // Greys and the corners of the cube keep their values.
  for (int t : {0, 8, 16}) {
    // Channel 0 is K and stays 0, channel 4 is white and follows the input, and the other three
    // follow its complement. For t = 8 the input is 128, so white is 2048 and C, M and Y are 127 x
    // 16 = 2032.
    const size_t at = static_cast<size_t>(t * 289 + t * 17 + t) * 5;
    for (int p = 0; p < 5; ++p)
      EXPECT_NEAR(once->nodes[at + p], (p == 4 ? NodeIn(t) : 255 - NodeIn(t)) * 16 * (p == 0 ? 0 : 1), 1);
  }
  DeleteColorLut(off);
  DeleteColorLut(five);
  DeleteColorLut(once);
}

// A LUT whose first three channels are 16 x the node's R, G and B input, so a
// bent node shows the input triple it was resampled at.
ColorLut* InputLut() {
  ColorLut* lut = CreateColorLut(LutKind::FourInk);
  for (int i = 0; i < 17; ++i)
    for (int j = 0; j < 17; ++j)
      for (int k = 0; k < 17; ++k) {
        uint16_t* n = &lut->nodes[(i * 289 + j * 17 + k) * 4];
        n[0] = static_cast<uint16_t>(16 * NodeIn(i));
        n[1] = static_cast<uint16_t>(16 * NodeIn(j));
        n[2] = static_cast<uint16_t>(16 * NodeIn(k));
      }
  // The caller owns the LUT and has to delete it.
  return lut;
}

// Worked by hand from the brightness rows: the grid inputs g(t) (rows d and
// d + 1 blended by e and f, rounded) looked up on the diagonal nodes (t, t, t),
// and the stored curve at entries 0, 7, 100, 200 and 255.
TEST(LutBending, BrightnessLevels) {
  struct Case {
    int level;
    std::array<uint16_t, 17> diagonal;
    std::array<uint16_t, 5> curve;
  } cases[] = {
      {1,
       {0, 256, 512, 768, 1024, 1295, 1551, 1807, 2063, 2319, 2575, 2831, 3087, 3343, 3599, 3854, 4080},
       {2, 30, 404, 806, 1018}},
      {15,
       {0, 271, 560, 847, 1135, 1408, 1680, 1968, 2240, 2528, 2816, 3087, 3328, 3552, 3776, 3944, 4080},
       {2, 32, 441, 862, 1020}},
      {27,
       {0, 304, 608, 912, 1216, 1520, 1823, 2127, 2415, 2704, 2992, 3248, 3472, 3663, 3840, 3975, 4080},
       {2, 35, 476, 894, 1020}},
      {40,
       {0, 335, 656, 975, 1311, 1647, 1984, 2304, 2608, 2895, 3151, 3376, 3584, 3760, 3899, 4005, 4080},
       {2, 38, 518, 919, 1021}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ColorLut* lut = InputLut();
    ASSERT_EQ(ApplyBrightnessToLut(lut, 0, c.level), 0);
    // Nodes on the diagonal have equal R, G and B inputs, so one channel is enough to read the
    // input each was resampled at. Divided by 16, the level 15 value 560 at t = 2 means input 35,
    // where the unbent node stands for 32.
    for (int t = 0; t < 17; ++t) EXPECT_EQ(lut->nodes[(t * 289 + t * 17 + t) * 4], c.diagonal[t]) << t;
    const int entries[5] = {0, 7, 100, 200, 255};
    for (int e = 0; e < 5; ++e) EXPECT_EQ(lut->brightnessCurve.v[entries[e]], c.curve[e]) << entries[e];
    DeleteColorLut(lut);
  }
}

// A chroma curve of 2i halves the move towards grey; channels whose node input
// is 255 stay at full input (nodes (16, 12, 10) and (8, 2, 16)).
TEST(LutBending, ChromaPassNodes) {
  ToneCurve lower;
  for (int i = 0; i < 256; ++i) lower.v[i] = static_cast<uint16_t>(2 * i);
  ColorLut* lut = InputLut();
  ASSERT_EQ(ApplyChromaToLut(lut, lower), 0);
  // Dividing an expected value by 16 gives the input it was read at. Node (8, 2, 16) stands for
  // (128, 32, 255), and 1904, 1216 and 4080 mean it now reads (119, 76, 255).
  struct Case {
    int i, j, k;
    std::array<uint16_t, 3> rgb16;
  } cases[] = {{16, 12, 10, {4080, 3183, 2927}},
               {16, 4, 0, {4080, 1024, 0}},
               {3, 16, 9, {768, 4080, 2304}},
               {8, 2, 16, {1904, 1216, 4080}},
               {5, 9, 13, {1855, 2255, 2752}}};
  for (const Case& c : cases) {
    const uint16_t* n = &lut->nodes[(c.i * 289 + c.j * 17 + c.k) * 4];
    EXPECT_EQ((std::array{n[0], n[1], n[2]}), c.rgb16) << c.i << "," << c.j << "," << c.k;
  }
  DeleteColorLut(lut);
}

// Black only: the stored contrast curve (here 2i on the 10-bit scale) bends
// every channel but 255 before the grey weighting; (255, 100, 40) reads
// (255, 50, 20), grey 108, K (255 - 108) x 16 and then x 16 by the straight curve.
TEST_F(ConvertTest, BlackOnlyThroughTheStoredContrastCurve) {
  modelfiles::Bytes improve = modelfiles::MakeHeader("Tivoli Improve File", 7, 10);
  // All five level curves are the same, so the blend for level 10 cannot change the values and the
  // expected numbers stay easy to follow.
  testing::PutCurves(improve, 5, [](int i) { return 2 * i; });
  Write("half.tvia", improve);
  ColorTablesSetup s;
  s.profilePath = File("QVR800N_HR_CO.tvl");
  s.improvePath = File("half.tvia");
  s.contrast = 10;
  s.blackOnly = 1;
  int32_t st = 1;
  ColorTables* tables = CreateColorTables(s, &st);
  ASSERT_EQ(st, 0);
  TestConverter conv(File("QVR800C_HR_SP.tvc"), 400);
  const auto rgb = Pixels({{255, 100, 40}, {30, 62, 90}});
  Line line(4, 2);
  ASSERT_EQ(ConvertRgbLine(tables, rgb.data(), nullptr, 2, line.get(), 0, 0, 0, &conv, 0), 0);
  EXPECT_EQ(line.at(kPlaneK, 0), (255 - 108) * 16 * 16);
  // Each input goes through the curve and back to 8 bits: 62 gives 124, and 124 >> 2 = 31. The
  // weighted sum is 15 x 3 + 31 x 6 + 45 x 1 = 276.
  EXPECT_EQ(line.at(kPlaneK, 1), (255 - 27) * 16 * 16);  // (15, 31, 45): 276 / 10 rounds down
  EXPECT_EQ(line.at(kPlaneY, 0), 0);
  DeleteColorTables(tables);
}

}  // namespace
}  // namespace qv::img
