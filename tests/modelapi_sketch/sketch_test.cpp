// The recipe's worked example: the frame's option reader, option export body
// and job facts run on a model described only in the tests, and its shell
// SketchApi.so loaded as hosts load a model interface.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SketchApi.h"
#include "model_test_support.h"
#include "modelapi/codes.h"
#include "modelapi/model_exports.h"
#include "modelapi/options.h"
#include "sketch/sketch_model.h"

namespace {

namespace ma = qv::modelapi;
using qvtest::sketch::kDescription;
using qvtest::sketch::SketchOptions;

SketchOptions FromJson(const std::string& json) {
  SketchOptions o;
  std::memset(&o, 0xAB, sizeof o);
  EXPECT_EQ(ma::ParseOptionsJson(kDescription, json, reinterpret_cast<uint8_t*>(&o)), ma::JsonRead::kObject);
  return o;
}

const uint8_t* Raw(const SketchOptions& o) { return reinterpret_cast<const uint8_t*>(&o); }

TEST(SketchModel, TheFrameReadsItsRecordThroughItsFieldTable) {
  const SketchOptions o = FromJson(R"({"uiCopies":3,"szJobName":"tee","byInk":1,"unknown":1})");
  EXPECT_EQ(+o.uiCopies, 3u);
  EXPECT_STREQ(o.szJobName, "tee");
  EXPECT_EQ(+o.byInk, 1);
  EXPECT_EQ(+o.byInkVolume, 5);  // the table's default
  EXPECT_EQ(ma::CountUnknownOptionKeys(kDescription, R"({"uiCopies":3,"unknown":1})"), 1);
  const std::string json = ma::OptionsToJson(kDescription, Raw(o));
  EXPECT_NE(json.find("\"szJobName\":\"tee\""), std::string::npos) << json;
}

TEST(SketchModel, TheCalculationBodyAnswersItsCheckOrItsEstimates) {
  struct Case {
    const char* json;
    int32_t rc;
    int32_t time;
    int32_t whiteness;
  };
  const Case cases[] = {
      {R"({})", 0, 150, 50},
      {R"({"byInk":1})", 0, 100, 0},
      {R"({"uiCopies":0})", ma::code::option::kJobCopies, -1, -1},
      {R"({"byPlatenSize":3})", ma::code::option::kJobPlaten, -1, -1},
      {R"({"byInkVolume":11})", ma::code::option::kJobInkVolume, -1, -1},
  };
  for (const Case& c : cases) {
    const SketchOptions o = FromJson(c.json);
    int32_t time = -1;
    int32_t whiteness = -1;
    EXPECT_EQ(ma::CheckAndEstimate(kDescription, Raw(o), &time, &whiteness), c.rc) << c.json;
    EXPECT_EQ(time, c.time) << c.json;
    EXPECT_EQ(whiteness, c.whiteness) << c.json;
  }
  const SketchOptions o = FromJson("{}");
  int32_t whiteness = -1;
  EXPECT_EQ(ma::CheckAndEstimate(kDescription, Raw(o), nullptr, &whiteness), 0);
  EXPECT_EQ(whiteness, 50);
}

TEST(SketchModel, JobFactsRecordsAndCanvasComeFromTheDescription) {
  const SketchOptions o = FromJson(R"({"szFileName":"out.tvx3","byPlatenSize":1})");
  const ma::JobFacts facts = kDescription.jobFacts(Raw(o));
  EXPECT_EQ(facts.fileName, "out.tvx3");
  EXPECT_TRUE(facts.white);
  ma::OpenRecords records;
  kDescription.buildRecords(Raw(o), false, true, 0, &records);
  const ma::Canvas canvas = kDescription.canvas(Raw(o), records);
  EXPECT_EQ(canvas.width, 1400 * 6);
  EXPECT_EQ(canvas.height, 1600 * 6);
}

// szFileName is a path field: a name the code page lacks keeps its UTF-8
// bytes (a text field would turn it into question marks, another file).
TEST(SketchModel, TheOutputFileNameIsAPath) {
  const SketchOptions o = FromJson(R"({"szFileName":"/tmp/\u51fa\u529b.tvx3"})");
  EXPECT_EQ(kDescription.jobFacts(Raw(o)).fileName, "/tmp/\xE5\x87\xBA\xE5\x8A\x9B.tvx3");
  const std::string json = ma::OptionsToJson(kDescription, Raw(o));
  EXPECT_NE(json.find("\"szFileName\":\"/tmp/\xE5\x87\xBA\xE5\x8A\x9B.tvx3\""), std::string::npos) << json;
}

}  // namespace

// The shell as hosts load it: SketchApi.so by path, each export looked up by name and
// called through the type its C header declares.
class SketchShell : public ::testing::Test {
 protected:
  qvtest::LoadedLibrary lib_{SKETCH_API_PATH};
  decltype(&SketchCheckOption) check_ = lib_.Get<decltype(&SketchCheckOption)>("SketchCheckOption");
  decltype(&SketchCalcOption) calc_ = lib_.Get<decltype(&SketchCalcOption)>("SketchCalcOption");
  decltype(&SketchGetModelBit) modelBit_ = lib_.Get<decltype(&SketchGetModelBit)>("SketchGetModelBit");
};

TEST_F(SketchShell, TheExportsAnswerTheDescriptionsRules) {
  ASSERT_NE(lib_.handle(), nullptr) << dlerror();
  ASSERT_TRUE(check_ && calc_ && modelBit_);
  EXPECT_EQ(check_(FromJson("{}")), ma::code::kOk);
  EXPECT_EQ(check_(FromJson(R"({"uiCopies":0})")), ma::code::option::kJobCopies);
  int32_t time = -1;
  int32_t whiteness = -1;
  EXPECT_EQ(calc_(FromJson(R"({"byInk":1})"), &time, &whiteness), ma::code::kOk);
  EXPECT_EQ(time, 100);
  EXPECT_EQ(whiteness, 0);
  EXPECT_EQ(calc_(FromJson(R"({"byInkVolume":11})"), &time, nullptr), ma::code::option::kJobInkVolume);
}

// An exception inside a rule never leaves the export: it becomes the export's failure
// answer (the frame's -1 of the option check), and the next call works.
TEST_F(SketchShell, AnExceptionBecomesTheFailureAnswer) {
  ASSERT_TRUE(check_ && calc_);
  SketchOptions o = FromJson("{}");
  o.uiCopies = qvtest::sketch::kThrowingCopies;
  EXPECT_EQ(check_(o), -1);
  int32_t time = 7;
  EXPECT_EQ(calc_(o, &time, nullptr), -1);
  EXPECT_EQ(time, 7);
  EXPECT_EQ(check_(FromJson("{}")), ma::code::kOk);
}

// The family row: the sketch's driver is its model; another model's, or none, is not.
TEST_F(SketchShell, TheFamilyRowNamesTheModelsDriver) {
  ASSERT_TRUE(modelBit_);
  EXPECT_EQ(modelBit_("Velmora Sketch"), static_cast<int32_t>(qvtest::sketch::kSketchModelBit));
  EXPECT_EQ(uint32_t(modelBit_("Velmora Sketch")), kDescription.modelBit);
  EXPECT_EQ(modelBit_("Velmora QVR max"), 0);
  EXPECT_EQ(modelBit_("velmora sketch"), 0);  // compared exactly
  EXPECT_EQ(modelBit_(nullptr), 0);
}
