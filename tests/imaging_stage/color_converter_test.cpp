// The colour converter on a generated set of model files in a private
// machine root, and its per-line steps with known calibration curves.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "halftone/halftoner.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "stage/color_converter.h"

namespace qv::img {
namespace {

// Runs the colour converter against model files that are generated anew for each test. SetUp
// writes the files under the private machine root and fills param_ with a valid job without white
// ink. Each test then changes param_, hands it to CreateColorConverter and checks the status, the
// stored values or the converted planes. Tests that state exact ink values call LinearCurves after
// creation, since creation loads the curves from the file. gtest builds a fresh fixture per test,
// so changes to param_ or to the files do not carry over.
class ColorConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = modelfiles::WriteModelFilesToDriverDirectory();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against an empty
    // directory.
    ASSERT_FALSE(dir_.empty());
    param_.iInkLimit = 400;
    param_.fAutoSettingFactor = 1.0f;
    SetCal("QVR800C_SP.tvc");
  }
  void SetCal(const char* name) {
    const std::string p = (dir_ / name).string();
    // Clearing comes first because tests replace one name by another. Without it "missing.tvc"
    // over "QVR800C_SP.tvc" would read "missing.tvctvc". The path has to be shorter than the
    // field, so that a zero remains behind it as terminator.
    std::memset(param_.cCalFilePath, 0, sizeof param_.cCalFilePath);
    std::memcpy(param_.cCalFilePath, p.data(), p.size());
  }
  // White ink on, colour and white, levels 20000..50000, whiteness = capacity.
  void WhiteOn(int32_t mode) {
    // Replaces the calibration file SetUp chose, so a test that wants another file has to call
    // SetCal after this.
    SetCal("QVR800N_WCMYK.tvc");
    param_.white.bWhite = 1;
    param_.white.iWhiteMode = mode;
    param_.white.iMinWhiteLevel = 20000;
    param_.white.iWhiteLevel = 50000;
    param_.white.iWhiteness = 300;
    param_.white.iWhiteCapacity = 300;
  }
  // Replaces the loaded curves by value x 16, so results are easy to state.
  static void LinearCurves(ColorConverter* c) {
    // The curves are overwritten in the converter's own table. Input 4080 then gives 65280, and
    // the cast would wrap from v = 4096 on.
    for (auto& slot : c->calibration->slot)
      for (int v = 0; v < kExpandedCurveSize; ++v) slot[v] = static_cast<uint16_t>(v * 16);
  }

  // Declared before dir_ and in place before SetUp runs, because the model files are written below
  // this root. It is destroyed last of the members.
  platform::ScopedMachineRoot root_;
  std::filesystem::path dir_;
  ImgProcessParam param_;
  PrintAreaParam area_;
};

TEST_F(ColorConverterTest, InkLimitAndFactorRange) {
  struct Case {
    int32_t limit;
    float factor;
    int32_t status;
    int32_t stored;
  };
  // The stored limit is percent x 65280 / 100, so 400 gives 261120 and 180 gives 117504. The
  // accepted rows include both ends of each range, and each refused row breaks one parameter while
  // the other stays valid, which ties the error to that parameter.
  for (const Case& c :
       {Case{400, 1.0f, 0, 261120}, Case{180, 1.0f, 0, 180 * 65280 / 100}, Case{0, 1000.0f, 0, 0},
        Case{401, 1.0f, -124, 0}, Case{-1, 1.0f, -124, 0}, Case{400, 0.99f, -124, 0}, Case{400, 1000.5f, -124, 0}}) {
    param_.iInkLimit = c.limit;
    param_.fAutoSettingFactor = c.factor;
    // Starts at 1, which no row expects, so a creation that left the status unset would fail the
    // check.
    int32_t status = 1;
    ColorConverter* conv = CreateColorConverter(param_, area_, 64, 0, &status);
    EXPECT_EQ(status, c.status) << c.limit << " " << c.factor;
    if (c.status == 0) {
      ASSERT_TRUE(IsValidHandle(conv));
      EXPECT_EQ(conv->inkLimit->limit, c.stored);
      EXPECT_EQ(DeleteColorConverter(conv), 0);
    } else {
      EXPECT_EQ(conv, InvalidHandle<ColorConverter>());
    }
  }
}

TEST_F(ColorConverterTest, FailuresOfTheModelFiles) {
  int32_t status = 0;
  SetCal("missing.tvc");
  EXPECT_EQ(CreateColorConverter(param_, area_, 64, 0, &status), InvalidHandle<ColorConverter>());
  EXPECT_LT(status, 0);
  // A white job needs its white-weight file when it prints white passes.
  WhiteOn(2);
  // WhiteOn has just put an existing calibration file back in place of the missing one, so the
  // white weights are what is left to fail.
  param_.white.iWhitePasses = 1;
  // Files cut to their heading (a failed copy) fail it as missing ones do.
  for (bool removed : {false, true}) {
    // Truncation has to come before removal, because the loop works on the files it finds and
    // would have none to cut afterwards.
    SCOPED_TRACE(removed ? "removed" : "heading only");
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      // rfind with position 0 can match at the start only, so this takes every extension that
      // begins with ".tvw" and leaves the other model files alone.
      if (e.path().extension().string().rfind(".tvw", 0) != 0) continue;
      if (removed)
        std::filesystem::remove(e.path());
      else
        std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << "heading\r\n";
    }
    // Without the reset the second round would still hold the error of the first and pass
    // unchecked.
    status = 0;
    EXPECT_EQ(CreateColorConverter(param_, area_, 64, 0, &status), InvalidHandle<ColorConverter>());
    EXPECT_EQ(status, kErrWhiteWeightsFile);
  }
}

TEST_F(ColorConverterTest, WhiteLevelsByWhiteMode) {
  struct Case {
    int32_t mode;
    int32_t whiteness;
    std::vector<uint16_t> want;  // for calibrated whites 0, 112, 30000, 60000
  };
  // In mode 2 zero stays zero, 112 is raised to the minimum 20000 and 60000 is cut to 50000. Mode
  // 1 leaves 112 as it is, without the minimum. With whiteness 600 the scale is 600 / 300 = 2, so
  // 30000 becomes 60000 and 60000 becomes 120000, and both end at 50000.
  const Case cases[] = {
      {2, 300, {0, 20000, 30000, 50000}},
      // White only: every pixel but paper white gets full white first.
      {3, 300, {50000, 50000, 50000, 50000}},
      {1, 300, {0, 112, 30000, 50000}},
      // Whiteness above capacity: scaled values pass 16 bits and hold at the top level.
      {2, 600, {0, 20000, 50000, 50000}},
  };
  for (const Case& c : cases) {
    WhiteOn(c.mode);
    param_.white.iWhiteness = c.whiteness;
    int32_t status = 0;
    ColorConverter* conv = CreateColorConverter(param_, area_, 4, 0, &status);
    ASSERT_EQ(status, 0);
    LinearCurves(conv);
    PlaneBandHolder line(1, 4, 5, 1);
    // Inputs to the curve: times 16 they give the calibrated whites 0, 112, 30000 and 60000 that
    // the table is stated for.
    const uint16_t w12[4] = {0, 7, 1875, 3750};
    for (int x = 0; x < 4; ++x) {
      line[0].wordPlanes[kPlaneW][x] = w12[x];
      line[0].wordPlanes[kPlaneC][x] = 100;
    }
    const uint8_t rgb[12] = {10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30};
    // The input line is set before the finish step and on the same slot, here 1, which is the last
    // argument of both calls.
    ASSERT_EQ(SetInputLine(conv, rgb, 1), 0);
    ASSERT_EQ(FinishWcmykLine(conv, rgb, nullptr, 4, &line[0], 0, 0, 1), 0);
    std::vector<uint16_t> got(line[0].wordPlanes[kPlaneW], line[0].wordPlanes[kPlaneW] + 4);
    EXPECT_EQ(got, c.want) << "mode " << c.mode << " whiteness " << c.whiteness;
    // The colour plane gets its curve, 100 x 16, but no white scaling: the result is 1600 at
    // whiteness 600 too.
    EXPECT_EQ(line[0].wordPlanes[kPlaneC][0], 1600);
    EXPECT_EQ(DeleteColorConverter(conv), 0);
  }
}

TEST_F(ColorConverterTest, FullWhiteAboveCapacityDoesNotWrap) {
  WhiteOn(2);
  // With the top level at the 16-bit maximum, the level of 50000 can no longer hide a wrapped
  // value.
  param_.white.iWhiteLevel = 65535;
  param_.white.iWhiteness = 450;  // scale 1.5
  int32_t status = 0;
  ColorConverter* conv = CreateColorConverter(param_, area_, 2, 0, &status);
  ASSERT_EQ(status, 0);
  LinearCurves(conv);
  PlaneBandHolder line(1, 2, 5, 1);
  // The curve makes 65280 of this and the scale 97920. Cut to 16 bits that would be 32384, so the
  // checks below tell holding from wrapping.
  line[0].wordPlanes[kPlaneW][0] = 4080;
  line[0].wordPlanes[kPlaneW][1] = 4080;
  const uint8_t rgb[6] = {0, 0, 0, 0, 0, 0};
  const uint8_t mask[2] = {255, 128};
  ASSERT_EQ(SetInputLine(conv, rgb, 0), 0);
  ASSERT_EQ(FinishWcmykLine(conv, rgb, mask, 2, &line[0], 0, 1, 0), 0);
  EXPECT_EQ(line[0].wordPlanes[kPlaneW][0], 65535);
  // The mask is applied after the value is held at 65535, which gives 10942. Weighting 97920 first
  // would give 16349. The result also lies below the minimum level of 20000, so that minimum is
  // not enforced again after the mask.
  EXPECT_EQ(line[0].wordPlanes[kPlaneW][1], 65535u * 10942 / 65535);
  DeleteColorConverter(conv);
}

TEST_F(ColorConverterTest, CmykInput) {
  struct Case {
    int32_t calibrate;
    uint8_t px[4];
    // The expected values stand in the order K, Y, C, M, while px holds C, M, Y, K.
    uint16_t k, y, c, m;
  };
  // Input bytes are inverted, 0 being full ink. Uncalibrated output is (255 - v) x 256, so 128
  // gives 127 x 256 = 32512 and 55 gives 51200. With calibration (255 - v) x 16 goes through the
  // curve, so 0 gives 4080 and then 65280.
  for (const Case& c : {Case{0, {0, 255, 255, 255}, 0, 0, 65280, 0}, Case{0, {255, 0, 128, 55}, 51200, 32512, 0, 65280},
                        Case{1, {0, 255, 255, 255}, 0, 0, 4080 * 16, 0}, Case{1, {255, 255, 255, 0}, 65280, 0, 0, 0}}) {
    param_.bCalibrateCmyk = c.calibrate;
    int32_t status = 0;
    ColorConverter* conv = CreateColorConverter(param_, area_, 8, 0, &status);
    ASSERT_EQ(status, 0);
    LinearCurves(conv);
    PlaneBandHolder line(1, 8, 4, 1);
    ASSERT_EQ(ConvertCmykLine(conv, c.px, line[0].wordPlanes, 1, 8, (8 - 1) / 2), 0);
    EXPECT_EQ(line[0].wordPlanes[kPlaneK][3], c.k);
    EXPECT_EQ(line[0].wordPlanes[kPlaneY][3], c.y);
    EXPECT_EQ(line[0].wordPlanes[kPlaneC][3], c.c);
    EXPECT_EQ(line[0].wordPlanes[kPlaneM][3], c.m);
    EXPECT_EQ(line[0].wordPlanes[kPlaneC][2], 0);
    // Two pixels from offset 7 would end at 9, past the width of 8.
    EXPECT_EQ(ConvertCmykLine(conv, c.px, line[0].wordPlanes, 2, 8, 7), kErrLineOutside);
    DeleteColorConverter(conv);
  }
  // CMYK calibration without a calibration table.
  param_.bCalibrateCmyk = 1;
  int32_t status = 0;
  ColorConverter* conv = CreateColorConverter(param_, area_, 8, 0, &status);
  ASSERT_EQ(status, 0);
  // The table is freed by hand and its pointer replaced at once, because DeleteColorConverter
  // still looks at it and reports the state with a code of its own.
  delete conv->calibration;
  conv->calibration = InvalidHandle<CalibrationTable>();
  PlaneBandHolder line(1, 8, 4, 1);
  const uint8_t px[4] = {0, 0, 0, 0};
  EXPECT_EQ(ConvertCmykLine(conv, px, line[0].wordPlanes, 1, 8, 0), kErrCmykCalibration);
  EXPECT_EQ(line[0].wordPlanes[kPlaneC][0], 4080);  // the uncalibrated value stays written
  EXPECT_EQ(DeleteColorConverter(conv), kErrCalibrationFreed);
}

TEST_F(ColorConverterTest, InvalidHandlesAndSlots) {
  uint8_t rgb[3] = {};
  PlaneBandHolder line(1, 1, 5, 1);
  // Null and the invalid handle are refused alike, and each function answers with its own code.
  for (ColorConverter* bad : {static_cast<ColorConverter*>(nullptr), InvalidHandle<ColorConverter>()}) {
    EXPECT_EQ(DeleteColorConverter(bad), kErrConverterDelete);
    EXPECT_EQ(SetInputLine(bad, rgb, 0), kErrConverterInput);
    EXPECT_EQ(FinishWcmykLine(bad, rgb, nullptr, 1, &line[0], 0, 0, 0), kErrConverterFinish);
  }
  int32_t status = 0;
  ColorConverter* conv = CreateColorConverter(param_, area_, 1, 0, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(SetInputLine(conv, rgb, 0), 0);  // no keys without white ink
  // The slot number is checked even in a job without keys: slot 0 succeeds, while 3 is one past
  // the last slot.
  EXPECT_EQ(SetInputLine(conv, rgb, 3), kErrInputKey);
  EXPECT_EQ(FinishWcmykLine(conv, rgb, nullptr, 2, &line[0], 0, 0, 0), kErrLineOutside);
  DeleteColorConverter(conv);
}

// A white job end to end through the LUT conversion, on the three slots at
// once, with transparent colour, white weights and a mask.
TEST_F(ColorConverterTest, WhiteJobLinesOnThreeSlots) {
  WhiteOn(2);
  param_.white.iWhitePasses = 1;
  param_.white.iHighlight = 7;
  param_.bTransColor = 1;
  // Red sits in the lowest byte, 0xC8 = 200.
  param_.colorTrans = 0x000A0AC8;  // R 200, G 10, B 10
  param_.iTolerance = 21;
  int32_t status = 0;
  ColorConverter* conv = CreateColorConverter(param_, area_, 64, 1, &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(IsValidHandle(conv->whiteWeights));
  for (TransColorKey* key : conv->transKeys) {
    ASSERT_TRUE(IsValidHandle(key));
    // The keys point at the calibration's white curve instead of holding a copy, so the table has
    // to outlive them. The line buffer, in contrast, belongs to each key, which lets the slots run
    // side by side.
    EXPECT_EQ(key->whiteCurve, conv->calibration->slot[kPlaneW]);
    EXPECT_EQ(key->ownsLine, 1);
  }
  ColorTablesSetup setup;
  setup.profilePath = dir_ / "QVR800N_WCMYK.tvl";
  setup.improvePath = dir_ / "QVR800N.tvia";
  setup.white = 1;
  ColorTables* tables = CreateColorTables(setup, &status);
  ASSERT_EQ(status, 0);

  std::vector<uint8_t> rgb(64 * 3), mask(64, 255);
  for (int x = 0; x < 64; ++x) {
    // Red reaches at most 63 x 4 = 252, so no pixel of the pattern is paper white by itself. Blue
    // passes 255 from x = 37 on and wraps in the cast.
    rgb[x * 3] = static_cast<uint8_t>(x * 4);
    rgb[x * 3 + 1] = static_cast<uint8_t>(255 - x * 3);
    rgb[x * 3 + 2] = static_cast<uint8_t>(x * 7);
  }
  for (int x : {0, 1}) rgb[x * 3] = rgb[x * 3 + 1] = rgb[x * 3 + 2] = 255;  // paper white
  // the key colour
  rgb[6] = 200;
  rgb[7] = 10;
  rgb[8] = 10;
  mask[63] = 0;
  PlaneBandHolder lines(kColorSlots, 64, 5, 1);
  auto convert = [&](int slot) {
    std::vector<uint8_t> own = rgb;  // each thread its own input, as bands are
    // Each call uses its own slot, output line and input copy. The copy lives until the lambda
    // returns, so it is still there when the conversion uses the line set here.
    if (SetInputLine(conv, own.data(), slot) == 0)
      ConvertRgbLine(tables, own.data(), mask.data(), 64, &lines[slot], 0, 0, 0, conv, slot);
  };
  // Slot 0 runs on the test's own thread beside the other two. Both joins must come before the
  // lines are read.
  std::thread t1(convert, 1), t2(convert, 2);
  convert(0);
  t1.join();
  t2.join();
  for (int p = 0; p < 5; ++p)
    for (int slot = 1; slot < kColorSlots; ++slot)
      ASSERT_TRUE(std::equal(lines[0].wordPlanes[p], lines[0].wordPlanes[p] + 64, lines[slot].wordPlanes[p]))
          << "plane " << p << " slot " << slot;
  const PlaneLine& l = lines[0];
  EXPECT_EQ(l.wordPlanes[kPlaneW][0], 0);                              // no white on paper white
  for (int p = 0; p < 4; ++p) EXPECT_EQ(l.wordPlanes[p][2], 0) << p;   // the key colour loses its colour ink
  for (int p = 0; p < 5; ++p) EXPECT_EQ(l.wordPlanes[p][63], 0) << p;  // fully transparent
  // Columns 0 to 2 and 63 are the special pixels, so the general limits are checked between them.
  for (int x = 3; x < 63; ++x) {
    EXPECT_LE(l.wordPlanes[kPlaneW][x], 50000);
    EXPECT_TRUE(l.wordPlanes[kPlaneW][x] == 0 || l.wordPlanes[kPlaneW][x] >= 20000) << x;
    uint32_t total = 0;
    for (int p = 0; p < 4; ++p) total += l.wordPlanes[p][x];
    // 261120 is the 400 percent limit, 4 x 65280. The sum leaves out the white plane.
    EXPECT_LE(total, 261120u);
  }
  DeleteColorTables(tables);
  EXPECT_EQ(DeleteColorConverter(conv), 0);
}

TEST(HalftoneDispatchTest, InvalidHalftonerIsAnError) {
  PlaneBandHolder in(1, 16, 5, 1), out(1, 2, 5, 0);
  for (Halftoner* bad : {static_cast<Halftoner*>(nullptr), InvalidHalftoner()}) {
    EXPECT_LT(HalftoneBand(bad, &in[0], &out[0], 0), 0);
    EXPECT_EQ(ResetHalftoner(bad), kErrHalftonerReset);
  }
}

}  // namespace
}  // namespace qv::img
