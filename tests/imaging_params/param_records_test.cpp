/*
 * Checks how a JobSettings value becomes the print area and image process records, and how
 * SelectModelFiles then completes the second one. Tests start from InitJobSettings, edit a few
 * fields, build the records, and look either at raw offsets or at named fields. The selection
 * tests work under a temporary machine root, where they place an AutoSetting file in the spool
 * driver directory and then check the chosen paths, the ink limit and the factor. The last tests
 * move the root through an environment variable to cover long and non-ASCII directories, and set
 * it back before they end.
 */
#include "params/param_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "platform/file_version.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "qvtest/bounded_call.h"

using namespace qv::img;
using qv::platform::Machine;
using qv::platform::ScopedMachineRoot;

namespace {

// Copies the four bytes out instead of casting the pointer, so any offset works whatever the
// alignment or type of the field there. The caller must keep offset + 4 within the record, as
// nothing here checks it.
int32_t WordAt(const void* record, size_t offset) {
  int32_t v;
  std::memcpy(&v, static_cast<const char*>(record) + offset, 4);
  return v;
}

TEST(ParamRecords, DefaultBuildersAtTheirOffsets) {
  ScopedMachineRoot root;
  JobSettings s = InitJobSettings();
  std::strcpy(s.szJobName, "job");
  const PrintAreaParam a = MakePrintAreaParam(s);
  const ImgProcessParam p = MakeImgProcessParam(s, 0);
  struct Word {
    const void* record;
    size_t offset;
    int32_t want;
  };
  // Each row fixes a byte position as well as a value, so moving, resizing or inserting a field
  // breaks this test even if the builders still set the right values. Offsets written as a sum,
  // such as 24 + 56, give the start of a nested group and then the place inside it.
  const Word words[] = {
      {&a, 0, 2},       {&a, 36 + 4, 8400}, {&a, 40 + 4, 9924}, {&a, 56, 1},      {&a, 60, 99},        {&a, 64, 1},
      {&a, 328, 1},     {&a, 340, 0},       {&a, 348, 1},       {&a, 372, 0},     {&a, 368, 0},        {&p, 0, 3},
      {&p, 4, 3},       {&p, 8, 1},         {&p, 16, 2},        {&p, 20, 1},      {&p, 24, 1},         {&p, 24 + 4, 1},
      {&p, 24 + 8, 2},  {&p, 24 + 16, 2},   {&p, 24 + 20, 2},   {&p, 24 + 24, 1}, {&p, 24 + 28, 20},   {&p, 24 + 32, 3},
      {&p, 24 + 36, 4}, {&p, 24 + 56, 400}, {&p, 24 + 64, 2},   {&p, 24 + 72, 1}, {&p, 136, 0xFFFFFF}, {&p, 140, 31},
      {&p, 188, 0},     {&p, 972, 180},     {&p, 980, 0},       {&p, 992, 1},     {&p, 1000, 1},       {&p, 1816, 4},
  };
  for (const Word& w : words)
    EXPECT_EQ(WordAt(w.record, w.offset), w.want) << (w.record == &a ? "area @" : "param @") << w.offset;
  EXPECT_STREQ(reinterpret_cast<const char*>(&a) + 4, "14x16.5");
  // Offset 197 is not a multiple of four, so the job name follows the bytes before it without
  // padding.
  EXPECT_STREQ(reinterpret_cast<const char*>(&a) + 197, "job");
  float factor;
  // The factor is copied as a float because WordAt would return its bit pattern as an integer.
  std::memcpy(&factor, reinterpret_cast<const char*>(&p) + 24 + 104, 4);
  EXPECT_FLOAT_EQ(factor, 0.88f);
  // The builder leaves the calibration path empty; SelectModelFiles fills it in later.
  EXPECT_EQ(p.cCalFilePath[0], 0);
}

// One rule of the builders: edit changes the default settings, and holds judges both finished
// records, so a rule that touches the two of them fits in one row.
struct BuildCase {
  const char* name;
  std::function<void(JobSettings&)> edit;
  std::function<bool(const PrintAreaParam&, const ImgProcessParam&)> holds;
  // Passed as the second argument of MakeImgProcessParam. It comes last with a default so that
  // rows not concerned with file output can leave it out.
  int32_t toFile = 0;
};

TEST(ParamRecords, BuilderRules) {
  ScopedMachineRoot root;
  // The first two rows both ask for file output, but the second also sets byTransLayer, and that
  // wins: bFileOutput stays 0.
  const BuildCase cases[] = {
      {"to file", [](JobSettings&) {}, [](auto&, auto& p) { return p.bFileOutput == 1; }, 1},
      {"transfer layer made", [](JobSettings& s) { s.byTransLayer = 1; },
       [](auto&, auto& p) { return p.bFileOutput == 0; }, 1},
      {"DTF PQ",
       [](JobSettings& s) {
         s.byPrintMethod = 2;
         s.byResolution = 5;
         s.byQuality = 1;
       },
       [](auto& a, auto& p) {
         // The quality has to agree in both records: iPrintQuality in one and iRollQuality in the
         // other are both 2 here.
         return p.iPrintQuality == 2 && a.iRollQuality == 2 && p.white.fWhiteFactor == 0.95f && a.iPrintMethod == 2;
       }},
      {"HQ", [](JobSettings& s) { s.byResolution = 4; }, [](auto&, auto& p) { return p.iPrintQuality == 0; }},
      {"material black", [](JobSettings& s) { s.bMaterialBlack = 1; },
       [](auto&, auto& p) { return p.white.iWhiteMode == 1; }},
      {"white only", [](JobSettings& s) { s.byInk = 1; },
       [](auto&, auto& p) { return p.white.bWhite == 1 && p.white.iWhiteMode == 3; }},
      {"colour only", [](JobSettings& s) { s.byInk = 0; },
       [](auto&, auto& p) { return p.white.bWhite == 0 && p.white.iWhiteMode == 3; }},
      {"four white layers", [](JobSettings& s) { s.byHighlight = 6; },
       [](auto&, auto& p) { return p.white.iWhiteness == 450 && p.white.iWhiteLayers == 4; }},
      {"multiple keeps two",
       [](JobSettings& s) {
         // Highlight 6 alone gives four white layers. bMultiple cuts them to two, and adding
         // bPause in the next row brings back all four.
         s.byHighlight = 6;
         s.bMultiple = 1;
       },
       [](auto&, auto& p) { return p.white.iWhiteLayers == 2; }},
      {"multiple with pause",
       [](JobSettings& s) {
         s.byHighlight = 6;
         s.bMultiple = 1;
         s.bPause = 1;
       },
       [](auto&, auto& p) { return p.white.iWhiteLayers == 4; }},
      {"non-bleed",
       [](JobSettings& s) {
         s.byWhiteEnhance = 5;
         s.byWhiteEnhanceNonBleed = 1;
       },
       [](auto&, auto& p) {
         // enhanced whiteness: highlight 5 with enhance min(5,3)-1 = 2
         return p.white.iNonBleedRate == 100 && p.white.iNonBleedRate2 == 100 && p.white.iEnhancedWhiteness == 450 &&
                p.white.iWhiteness == 525;
       }},
      {"ink volume 7",
       [](JobSettings& s) {
         // Volume and reduction run in opposite senses: volume 7 is stored as a reduction of 3.
         // The tolerance is shifted by one, from 50 to 51.
         s.byInkVolume = 7;
         s.byTolerance = 50;
       },
       [](auto&, auto& p) { return p.iInkReduce == 3 && p.iTolerance == 51; }},
      {"platen 4", [](JobSettings& s) { s.byPlatenSize = 4; },
       [](auto& a, auto&) { return std::strcmp(a.platen.name, "7 x 8") == 0 && a.platen.offsetX == 2100; }},
      // Indexes the checks leave open stay inside the tables.
      {"platen 200", [](JobSettings& s) { s.byPlatenSize = 200; },
       [](auto& a, auto&) { return a.platen.height == 9924; }},
      {"mask 50",
       [](JobSettings& s) {
         // A mask of 50 yields the value 40, while the next row shows that a mask of 0 yields 20.
         s.byInk = 0;
         s.byMask = 50;
       },
       [](auto&, auto& p) { return p.white.iMaskValue == 40; }},
      {"mask 0", [](JobSettings& s) { s.byMask = 0; }, [](auto&, auto& p) { return p.white.iMaskValue == 20; }},
      {"unterminated job name", [](JobSettings& s) { std::memset(s.szJobName, 'x', sizeof s.szJobName); },
       [](auto& a, auto&) { return a.szJobName[127] == 0 && a.szJobName[126] == 'x'; }},
  };
  for (const BuildCase& c : cases) {
    // Fresh defaults for each row keep one row's edit from leaking into the next.
    JobSettings s = InitJobSettings();
    c.edit(s);
    EXPECT_TRUE(c.holds(MakePrintAreaParam(s), MakeImgProcessParam(s, c.toFile))) << c.name;
  }
}

// An AutoSetting file: valid unless edited.
std::string AutoSettingBytes(std::function<void(AutoSettingFile&)> edit = nullptr,
                             size_t size = sizeof(AutoSettingFile)) {
  // Value initialisation zeroes the fields not set below, so the bytes are the same on each call.
  AutoSettingFile f{};
  // The size includes the terminator, which is part of what is checked: a later case overwrites
  // title[23] and expects the file to be refused.
  std::memcpy(f.title, kAutoSettingTitle, sizeof kAutoSettingTitle);
  f.version = 5;
  f.baseInkLimit = 300;
  f.fixedInkLimit = 250;
  f.fixedFactor = 0.5f;
  // Each factor tells its own index, so a test can see which entry was picked: 1.3 can only be
  // factors[3].
  for (int i = 0; i < 10; ++i) f.factors[i] = 1.0f + i / 10.0f;
  // The edit runs after the valid values are in place, so a caller changes just the field under
  // test.
  if (edit) edit(f);
  // A smaller size cuts the file short. It must not exceed sizeof(AutoSettingFile), or the string
  // would read past f.
  return std::string(reinterpret_cast<const char*>(&f), size);
}

class ModelFilesTest : public ::testing::Test {
 protected:
  void Install(const char* name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the next call reads them. Installing the same name again replaces the old content.
    std::ofstream(Machine::SpoolDriverDirectory() / name, std::ios::binary) << bytes;
  }
  // Must stay declared before dir: members are initialised in order, and DriverDirectory has to be
  // asked once the temporary root is in place.
  ScopedMachineRoot root;
  // Ends in a separator, which is why the tests can append a bare file name to it.
  const std::string dir = DriverDirectory();
};

// One choice of model files. edit acts on the settings before the records are built, and editParam
// on the finished process record, for states such as a different iResolutionX. Either may be null.
// The three names are expected in the profile path, the calibration path and AutoSettingFileName.
struct SelectCase {
  const char* name;
  std::function<void(JobSettings&)> edit;
  std::function<void(ImgProcessParam&)> editParam;
  const char* lut;
  const char* cal;
  const char* autoSetting;
};

TEST_F(ModelFilesTest, FileNameSelection) {
  // The three names do not vary together. Away from HR every row falls back to QVR800.tva, yet the
  // DTF profile keeps its HR name while its calibration file changes.
  const SelectCase cases[] = {
      {"DTG colour and white", nullptr, nullptr, "QVR800N_HR_WCMYK.tvl", "QVR800N_HR_WCMYK.tvc", "QVR800_HR_WCMYK.tva"},
      {"DTG white only", [](JobSettings& s) { s.byInk = 1; }, nullptr, "QVR800N_HR_WCMY_OFF.tvl",
       "QVR800N_HR_WCMY_OFF.tvc", "QVR800_HR_W.tva"},
      {"DTG colour only", [](JobSettings& s) { s.byInk = 0; }, nullptr, "QVR800N_HR_CO.tvl", "QVR800C_HR_SP.tvc",
       "QVR800_HR.tva"},
      {"material black", [](JobSettings& s) { s.bMaterialBlack = 1; }, nullptr, "QVR800N_HR_WCMY.tvl",
       "QVR800N_HR_WCMY.tvc", "QVR800_HR_W.tva"},
      {"colour off", nullptr,
       [](ImgProcessParam& p) {
         // White mode 1 is also what material black gives, but with bColorOff set the _OFF files
         // are chosen, the same ones as for white only.
         p.white.iWhiteMode = 1;
         p.bColorOff = 1;
       },
       "QVR800N_HR_WCMY_OFF.tvl", "QVR800N_HR_WCMY_OFF.tvc", "QVR800_HR_W.tva"},
      {"DTF bleed reduce", [](JobSettings& s) { s.byPrintMethod = 2; }, nullptr, "QVR800N_HR_DTF.tvl",
       "QVR800N_HR_WCMYK_DTF.tvc", "QVR800_HR_WCMYK.tva"},
      {"DTF no bleed reduce",
       [](JobSettings& s) {
         s.byPrintMethod = 2;
         // Only the profile depends on bleed reduction in DTF; the calibration and AutoSetting
         // names match the row above.
         s.bBleedReduce = 0;
       },
       nullptr, "QVR800N_HR_DTF_W0.tvl", "QVR800N_HR_WCMYK_DTF.tvc", "QVR800_HR_WCMYK.tva"},
      {"DTF white only",
       [](JobSettings& s) {
         // Here the calibration file follows the white-only choice while the profile remains the
         // DTF one.
         s.byPrintMethod = 2;
         s.byInk = 1;
       },
       nullptr, "QVR800N_HR_DTF.tvl", "QVR800N_HR_WCMY_OFF.tvc", "QVR800_HR_W.tva"},
      {"not HR colour and white", nullptr, [](ImgProcessParam& p) { p.iResolutionX = 1; }, "QVR800N_WCMYK.tvl",
       "QVR800N_WCMYK.tvc", "QVR800.tva"},
      {"not HR DTF", [](JobSettings& s) { s.byPrintMethod = 2; }, [](ImgProcessParam& p) { p.iResolutionX = 1; },
       "QVR800N_HR_DTF.tvl", "QVR800N_WCMYK.tvc", "QVR800.tva"},
      {"not HR colour only", [](JobSettings& s) { s.byInk = 0; }, [](ImgProcessParam& p) { p.iResolutionX = 1; },
       "QVR800N_CO.tvl", "QVR800C_SP.tvc", "QVR800.tva"},
      {"not HR white only", [](JobSettings& s) { s.byInk = 1; }, [](ImgProcessParam& p) { p.iResolutionX = 1; },
       "QVR800N_WCMY_OFF.tvl", "QVR800N_WCMY_OFF.tvc", "QVR800.tva"},
      {"not HR material black", [](JobSettings& s) { s.bMaterialBlack = 1; },
       [](ImgProcessParam& p) { p.iResolutionX = 1; }, "QVR800N_WCMY.tvl", "QVR800N_WCMY.tvc", "QVR800.tva"},
  };
  for (const SelectCase& c : cases) {
    JobSettings s = InitJobSettings();
    if (c.edit) c.edit(s);
    const PrintAreaParam a = MakePrintAreaParam(s);
    ImgProcessParam p = MakeImgProcessParam(s, 0);
    if (c.editParam) c.editParam(p);
    // Installed under the name the code itself picks, so the selection can succeed even if that
    // name is wrong; the name is compared with the table separately below.
    Install(AutoSettingFileName(p), AutoSettingBytes());
    EXPECT_EQ(SelectModelFiles(p, a), 0) << c.name;
    EXPECT_EQ(p.cProfileFilePath, dir + c.lut) << c.name;
    EXPECT_EQ(p.cCalFilePath, dir + c.cal) << c.name;
    EXPECT_EQ(p.cImproveFilePath, dir + "QVR800N.tvia") << c.name;
    EXPECT_STREQ(AutoSettingFileName(p), c.autoSetting) << c.name;
    // Any non-zero print method gives 5, and method 0 gives 6.
    EXPECT_EQ(p.BinarizationType, s.byPrintMethod ? 5 : 6) << c.name;
  }
}

TEST_F(ModelFilesTest, AutoSettingFileValidShortAndWrong) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t want, inkLimit;
    float factor;
  };
  // The valid limit is 300 * (10 - 3) / 10 = 210 and the factor is factors[3] = 1.3. A refused
  // file yields neither: the limit reads 180 and the factor 0. Extra bytes after the record are
  // ignored, but a file that is too short is refused.
  const Case cases[] = {
      {"valid", AutoSettingBytes(), 0, 210, 1.3f},
      {"159 bytes", AutoSettingBytes(nullptr, 159), kAutoSettingInvalid, 180, 0.0f},
      {"version 4", AutoSettingBytes([](AutoSettingFile& f) { f.version = 4; }), kAutoSettingInvalid, 180, 0.0f},
      {"title", AutoSettingBytes([](AutoSettingFile& f) { f.title[0] = 't'; }), kAutoSettingInvalid, 180, 0.0f},
      {"title without terminator", AutoSettingBytes([](AutoSettingFile& f) { f.title[23] = '!'; }), kAutoSettingInvalid,
       180, 0.0f},
      {"longer file", AutoSettingBytes() + "tail", 0, 210, 1.3f},
  };
  for (const Case& c : cases) {
    JobSettings s = InitJobSettings();
    // Volume 7 becomes the reduction of 3 that both expected results depend on.
    s.byInkVolume = 7;
    const PrintAreaParam a = MakePrintAreaParam(s);
    ImgProcessParam p = MakeImgProcessParam(s, 0);
    Install("QVR800_HR_WCMYK.tva", c.bytes);
    EXPECT_EQ(SelectModelFiles(p, a), c.want) << c.name;
    EXPECT_EQ(p.iInkLimit, c.inkLimit) << c.name;
    EXPECT_FLOAT_EQ(p.fAutoSettingFactor, c.factor) << c.name;
    EXPECT_EQ(p.cProfileFilePath, dir + "QVR800N_HR_WCMYK.tvl") << c.name;  // the paths stay set
  }
}

// A pipe or a folder in the AutoSetting file's place is a missing file,
// reported at once.
TEST_F(ModelFilesTest, AutoSettingPipeOrFolderIsMissing) {
  JobSettings s = InitJobSettings();
  const PrintAreaParam a = MakePrintAreaParam(s);
  const auto file = Machine::SpoolDriverDirectory() / "QVR800_HR_WCMYK.tva";
  // Opening a pipe for reading normally waits for a writer, and none comes here, so the call below
  // is given a time limit rather than being able to hang the whole run.
  ASSERT_TRUE(qvtest::MakeFifo(file));
  ImgProcessParam p = MakeImgProcessParam(s, 0);
  EXPECT_EQ(qvtest::CallWithin(std::chrono::seconds(5), file, [&] { return SelectModelFiles(p, a); }),
            std::optional<int32_t>(kAutoSettingMissing));
  // The pipe has to go first, since a directory cannot be created under a name already taken.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  // Built anew because the first call may already have written to the record.
  p = MakeImgProcessParam(s, 0);
  EXPECT_EQ(SelectModelFiles(p, a), kAutoSettingMissing);
}

TEST_F(ModelFilesTest, MissingFileFixedLimitAndOff) {
  JobSettings s = InitJobSettings();
  const PrintAreaParam a = MakePrintAreaParam(s);
  ImgProcessParam p = MakeImgProcessParam(s, 0);
  EXPECT_EQ(SelectModelFiles(p, a), kAutoSettingMissing);
  // With no file the limit reads 180, as it does for a refused one.
  EXPECT_EQ(p.iInkLimit, 180);

  Install("QVR800_HR_WCMYK.tva", AutoSettingBytes());
  // Limit mode 1 takes fixedInkLimit and fixedFactor straight from the file, so the ink reduction
  // plays no part.
  p.iLimitMode = 1;
  EXPECT_EQ(SelectModelFiles(p, a), 0);
  EXPECT_EQ(p.iInkLimit, 250);
  EXPECT_FLOAT_EQ(p.fAutoSettingFactor, 0.5f);

  p = MakeImgProcessParam(s, 0);
  p.iInkReduce = -5;  // outside the factor table: the factor is left alone
  EXPECT_EQ(SelectModelFiles(p, a), 0);
  // The limit still follows the reduction although the factor does not: 300 * (10 + 5) / 10 = 450.
  EXPECT_EQ(p.iInkLimit, 450);
  EXPECT_FLOAT_EQ(p.fAutoSettingFactor, 0.0f);

  ImgProcessParam untouched = MakeImgProcessParam(s, 0);
  // The file is still installed, so the unchanged record shows that the switch itself stops the
  // work, and that this counts as success.
  untouched.bUseModelFiles = 0;
  const ImgProcessParam before = untouched;
  EXPECT_EQ(SelectModelFiles(untouched, a), 0);
  EXPECT_EQ(std::memcmp(&before, &untouched, sizeof before), 0);
}

// Ink reductions and base limits at the ends of their 32 bits: the reduction
// is held to -245 at the low end and the limit to 32 bits, with no overflow on
// the way. A reduction above 10 gives a negative limit (at least -1), which
// the ink limit refuses, instead of a limit of 0 that prints no colour.
TEST_F(ModelFilesTest, ExtremeInkReductionAndBaseLimitAreHeldToTheirRange) {
  struct Case {
    int32_t reduce, base, want;
  };
  // The limit is base * (10 - reduce) / 10. For -245 and 300 that is 300 * 255 / 10 = 7650, and
  // INT32_MIN gives the same since it is held to -245. For 11 and 5 the division alone would give
  // 0, so -1 is returned instead.
  const Case cases[] = {
      {INT32_MIN, 300, 7650},
      {INT32_MAX, 300, INT32_MIN},
      {-245, 300, 7650},
      {11, 300, -30},
      {20, 300, -300},
      {11, 5, -1},
      {11, 0, -1},
      {0, INT32_MAX, INT32_MAX},
      {-245, INT32_MAX, INT32_MAX},
      {-245, INT32_MIN, INT32_MIN},
      {INT32_MIN, INT32_MIN, INT32_MIN},
      {3, -100, -70},
  };
  JobSettings s = InitJobSettings();
  const PrintAreaParam a = MakePrintAreaParam(s);
  for (const Case& c : cases) {
    // The base limit lives in the file and the reduction in the record, so both are renewed for
    // each row.
    Install("QVR800_HR_WCMYK.tva", AutoSettingBytes([&](AutoSettingFile& f) { f.baseInkLimit = c.base; }));
    ImgProcessParam p = MakeImgProcessParam(s, 0);
    p.iInkReduce = c.reduce;
    EXPECT_EQ(SelectModelFiles(p, a), 0) << c.reduce << " " << c.base;
    EXPECT_EQ(p.iInkLimit, c.want) << c.reduce << " " << c.base;
  }
}

// A machine root whose name is not plain ASCII: the AutoSetting file is read
// from the directory the path fields name.
TEST(ModelFilesOtherRoot, NonAsciiDirectoryFindsItsAutoSettingFile) {
  ScopedMachineRoot root;
  const std::filesystem::path accented = root.path() / "caf\xC3\xA9";
  setenv(qv::platform::kMachineRootEnv, accented.c_str(), 1);
  // The new root starts without the driver directories, and the file written below needs them to
  // exist.
  qv::platform::CreateMachineLayout();
  JobSettings s = InitJobSettings();
  s.byInkVolume = 7;
  const PrintAreaParam a = MakePrintAreaParam(s);
  ImgProcessParam p = MakeImgProcessParam(s, 0);
  std::ofstream(Machine::SpoolDriverDirectory() / "QVR800_HR_WCMYK.tva", std::ios::binary) << AutoSettingBytes();
  EXPECT_EQ(SelectModelFiles(p, a), 0);
  EXPECT_EQ(p.iInkLimit, 210);
  EXPECT_TRUE(qv::platform::PathFromAnsi(p.cCalFilePath).parent_path() ==
              Machine::SpoolDriverDirectory().parent_path());
  // The variable belongs to the whole process, so it is pointed back at the scoped root before
  // that goes away.
  setenv(qv::platform::kMachineRootEnv, root.path().c_str(), 1);
}

TEST(ModelFilesLongRoot, PathThatDoesNotFitIsLeftEmpty) {
  ScopedMachineRoot root;
  // One name of 200 characters stays under the usual 255-byte limit for a path component, yet
  // together with the temporary root and the driver folders it takes the full path past 260 bytes.
  const std::string deep = std::string(200, 'd');
  const std::filesystem::path longRoot = root.path() / deep;
  std::filesystem::create_directories(longRoot);
  setenv(qv::platform::kMachineRootEnv, longRoot.c_str(), 1);
  ImgProcessParam p = MakeImgProcessParam(InitJobSettings(), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MakeImproveFilePath(p), kModelPathTooLong);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "model file: the path \"" +
                                                        (Machine::SpoolDriverDirectory() / "QVR800N.tvia").string() +
                                                        "\" does not fit a 260-byte ANSI field\n");
  // The field is emptied rather than cut, so a shortened path cannot be mistaken for a real one.
  EXPECT_EQ(p.cImproveFilePath[0], 0);
  char path[260];
  // The directory query follows the same rule: it returns false and leaves an empty string.
  EXPECT_FALSE(QVR_GetDriverPathA(path, sizeof path));
  EXPECT_EQ(path[0], 0);
  setenv(qv::platform::kMachineRootEnv, root.path().c_str(), 1);
}

// A root in another script is named in its path's ANSI form (its UTF-8 bytes)
// and read back as the same folder.
TEST(ModelFilesOtherRoot, RootInAnyScriptIsCarried) {
  ScopedMachineRoot root;
  // The hex escape ends before the m, which is not a hex digit. These folders are never created,
  // since the test only compares names and opens no file.
  const std::filesystem::path other = root.path() / "\xCE\xA9mega" / "\xE6\x97\xA5\xE6\x9C\xAC";
  setenv(qv::platform::kMachineRootEnv, other.c_str(), 1);
  ImgProcessParam p = MakeImgProcessParam(InitJobSettings(), 0);
  ASSERT_EQ(MakeImproveFilePath(p), 0);
  EXPECT_EQ(qv::platform::PathFromAnsiField(p.cImproveFilePath, sizeof p.cImproveFilePath),
            Machine::SpoolDriverDirectory() / "QVR800N.tvia");
  char path[260];
  ASSERT_TRUE(QVR_GetDriverPathA(path, sizeof path));
  // Joining with an empty name adds the trailing separator. Path comparison treats that as an
  // extra empty element, so the two would differ without it.
  EXPECT_EQ(qv::platform::PathFromAnsi(path), Machine::SpoolDriverDirectory() / "");
  setenv(qv::platform::kMachineRootEnv, root.path().c_str(), 1);
}

}  // namespace
