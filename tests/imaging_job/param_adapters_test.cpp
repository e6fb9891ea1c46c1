// The print-mode lookup and the record settings on the job's parameter records.
#include <gtest/gtest.h>

#include <cstring>

#include "job/param_adapters.h"
#include "records/record_builders.h"

namespace qv::img {
namespace {

TEST(ParamAdapters, LookupWritesWhiteLevelsBack) {
  PrintAreaParam area;
  ImgProcessParam param;
  area.iInk = 2;
  area.iWhiteFlag = 1;
  param.white.iWhiteness = 410;
  param.white.iWhiteLayers = 3;
  param.white.iMinWhite = 2;
  param.white.iEnhancedWhiteness = 45;
  int32_t layers = 0;
  LayerDesc desc[kMaxLayers];
  uint8_t passes = 0;
  ASSERT_EQ(LookupPrintMode(param, area, &layers, desc, &passes), 0);
  EXPECT_EQ(param.white.iWhiteCapacity, 450);
  // Levels are fractions of the capacity scaled to 65280 in integer arithmetic, so the remainder
  // is dropped: 410 * 65280 / 450 gives 59477.
  EXPECT_EQ(param.white.iWhiteLevel, 410 * 65280 / 450);
  // The minimum counts in hundreds, so 2 stands for 200 and gives 29013.
  EXPECT_EQ(param.white.iMinWhiteLevel, 200 * 65280 / 450);
  // Input and result share this field: the 45 set above is replaced by 6528.
  EXPECT_EQ(param.white.iEnhancedWhiteness, 45 * 65280 / 450);
  EXPECT_EQ(param.white.iWhitePasses, 1);
  EXPECT_EQ(layers, 1);
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(desc[0].whiteFactorIndex, 2);
  EXPECT_EQ(desc[0].colour, 1);

  // The copy is taken after the successful lookup and gets the same 1081, so the byte comparison
  // shows that a refused lookup leaves the levels already written as they were.
  ImgProcessParam before = param;
  param.white.iWhiteness = 1081;
  before.white.iWhiteness = 1081;
  EXPECT_EQ(LookupPrintMode(param, area, &layers, desc, &passes), kErrNoPrintMode);
  EXPECT_EQ(std::memcmp(&param, &before, sizeof param), 0);
}

TEST(ParamAdapters, SettingsFromRecords) {
  PrintAreaParam area;
  ImgProcessParam param;
  std::strcpy(area.platen.name, "16x21");
  area.platen.offsetX = -600;
  std::strcpy(area.szJobName, "Shirt");
  area.iDebugOutput = 1;
  area.iOptionFlag = 5;
  // Despite its name this field is used: it comes out as whiteOption.
  param.white.reserved4 = 1;
  param.white.iChoke = 3;
  param.BinarizationType = 6;
  param.system.kind = 4;
  // Two different bytes, so the checks below can tell the order: 0x12 is stored before 0x34.
  param.system.pc.totalMemoryMB = 0x1234;
  std::strcpy(param.system.pc.cpuName, "cpu");
  const RecordSettings s = MakeRecordSettings(area, param);
  EXPECT_EQ(s.platenName, "16x21");
  EXPECT_EQ(s.jobName, "Shirt");
  EXPECT_EQ(s.platenOffsetX, -600);
  EXPECT_EQ(s.debugFlag, 1);
  EXPECT_EQ(s.optionFlag, 5);
  EXPECT_EQ(s.whiteOption, 1);
  EXPECT_EQ(s.iChoke, 3);
  EXPECT_EQ(s.binarizationType, 6);
  uint8_t rec[72];
  BuildPcInfo(rec, s);
  EXPECT_EQ(rec[8 + 4], 'c');
  EXPECT_EQ(rec[8 + 52], 0x12);
  EXPECT_EQ(rec[8 + 53], 0x34);
  // Reuses the buffer, so the checks on the first record must come before this call.
  BuildCallerInfo(rec, s);
  EXPECT_EQ(rec[8], 4);
}

}  // namespace
}  // namespace qv::img
