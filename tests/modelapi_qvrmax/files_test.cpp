// The print-data file operations of QVRmaxApi.so, called through its exports
// over crafted jobs: every output is a sound job ending in this model's
// 2048-byte padding, reversing takes the white layers' pause from the first
// colour layer, and each export answers in its own code block.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QVRmaxApi.h"
#include "model_test_support.h"
#include "modelapi/record_file.h"
#include "modelapi/record_ops.h"
#include "qvrmax/qvrmax_model.h"
#include "qvtest/record_fixture.h"
#include "record_test_support.h"

namespace {

namespace ma = qv::modelapi;
namespace mx = qv::modelapi::qvrmax;
using qvtest::BuildFixtureJob;
using qvtest::ColourLayer;
using qvtest::WhiteLayer;

struct Api {
  qvtest::LoadedLibrary lib{QV_QVRMAX_LIBRARY};
  template <typename F>
  F Get(const char* name) const {
    return lib.Get<F>(name);
  }
#define QV_API(name) decltype(&QVRmax##name) name = Get<decltype(&QVRmax##name)>("QVRmax" #name)
  QV_API(MergeData);
  QV_API(SeparateData);
  QV_API(StackData);
  QV_API(StackData_ZRT);
  QV_API(ReversalData);
  QV_API(PolyEData);
  QV_API(ModifyDivide2);
  QV_API(PrintTime);
#undef QV_API
};

qvtest::FixtureJob WhiteThenColour() { return qvtest::WhiteThenColourJob(); }

struct QVRmaxFiles : ::testing::Test {
  void SetUp() override { ASSERT_NE(api.lib.handle(), nullptr) << dlerror(); }
  std::u16string Input(const std::string& name, const qvtest::FixtureJob& job) {
    return dir.Write(name, BuildFixtureJob(job));
  }
  // The output's layers; it must be a sound job padded to this model's unit.
  std::vector<qv::test::Layer> Output(const std::string& name, const std::string& allowed = "") {
    const std::vector<uint8_t> bytes = dir.Read(name);
    qv::test::Stream s;
    std::vector<qv::test::Layer> layers;
    const auto faults = qvtest::JobFaultsExcept(bytes, allowed, &s, &layers, 2048);
    EXPECT_TRUE(faults.empty()) << name << ": " << ::testing::PrintToString(faults);
    // The padding: at least 2048 zeros, the rest to the next multiple of 2048.
    const uint64_t data = bytes.size() - s.trailingZeros;
    EXPECT_EQ(s.trailingZeros, ma::PaddingBytes(data, {2048, 2048})) << name;
    return layers;
  }
  Api api;
  qvtest::RecordFolder dir;
};

TEST(QVRmaxFileRules, PaddingUnitIs2048) {
  const ma::PaddingRule& rule = mx::kDescription.recordOps->padding;
  struct Case {
    uint64_t end, size;
  } cases[] = {{10000, 12288}, {4096, 6144}, {4097, 8192}, {2048, 4096}, {1, 4096}};
  for (const Case& c : cases) EXPECT_EQ(c.end + ma::PaddingBytes(c.end, rule), c.size) << c.end;
}

TEST_F(QVRmaxFiles, EveryOperationWritesASoundJobWithTheModelsPadding) {
  const auto wc = Input("wc", WhiteThenColour());
  const auto out = dir.Wide("out"), white = dir.Wide("white"), colour = dir.Wide("colour");
  // Merge a colour job into a white job.
  const auto w = Input("w", qvtest::WhiteJob({WhiteLayer({10, 20, 100})}));
  const auto c = Input("c", qvtest::ColourJob(ColourLayer({50, 100, 120})));
  ASSERT_EQ(api.MergeData(w.c_str(), c.c_str(), out.c_str()), 0);
  EXPECT_EQ(Output("out").size(), 1u);
  // Separate into its white and colour jobs.
  ASSERT_EQ(api.SeparateData(wc.c_str(), white.c_str(), colour.c_str()), 0);
  EXPECT_EQ(Output("white").size(), 1u);
  EXPECT_EQ(Output("colour").size(), 1u);
  // Stack two jobs, also the ZRT way.
  ASSERT_EQ(api.StackData(wc.c_str(), c.c_str(), 5, out.c_str()), 0);
  EXPECT_EQ(Output("out").size(), 3u);
  qvtest::FixtureJob zrt = qvtest::ColourJob(ColourLayer({4}));
  zrt.inkSet = 0x14;
  const auto z = Input("z", zrt);
  ASSERT_EQ(api.StackData_ZRT(w.c_str(), z.c_str(), 5, 6, out.c_str()), 0);
  EXPECT_EQ(Output("out").size(), 2u);
  // Reverse, rewrite the white level, modify-divide.
  ASSERT_EQ(api.ReversalData(wc.c_str(), out.c_str(), 2), 0);
  EXPECT_EQ(Output("out").size(), 2u);
  ASSERT_EQ(api.PolyEData(wc.c_str(), out.c_str(), 3), 0);
  EXPECT_EQ(Output("out", "graphics start differs").size(), 2u);
  ASSERT_EQ(api.ModifyDivide2(wc.c_str(), out.c_str(), 9, 11), 0);
  const auto divided = Output("out");
  ASSERT_EQ(divided.size(), 2u);
  EXPECT_EQ(divided[1].graphicsStart[14], 11);
  // The print time goes to a text file.
  ASSERT_EQ(api.PrintTime(wc.c_str(), dir.Wide("time.txt").c_str()), 0);
  EXPECT_FALSE(dir.Read("time.txt").empty());
}

TEST_F(QVRmaxFiles, ReversingTakesTheWhitePauseFromTheFirstColourLayer) {
  // Two colour layers of different pauses (7 and 9) after the white layer.
  qvtest::FixtureJob j = WhiteThenColour();
  j.layers.push_back(ColourLayer({8}));
  j.layers[2].pause = 9;
  const auto in = Input("in", j);
  const auto out = dir.Wide("out");
  ASSERT_EQ(api.ReversalData(in.c_str(), out.c_str(), 3), 0);
  const auto layers = Output("out");
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].graphicsStart[0], 1) << "colour first";
  EXPECT_EQ(layers[2].graphicsStart[1], 1) << "white last";
  EXPECT_EQ(layers[2].graphicsStart[11], 1);
  EXPECT_EQ(layers[2].graphicsStart[12], 7);
}

TEST_F(QVRmaxFiles, EachExportAnswersInItsBlockAndRemovesAFailedOutput) {
  const auto missing = dir.Wide("missing");
  const auto wc = Input("wc", WhiteThenColour());
  const auto out = dir.Wide("out"), white = dir.Wide("white"), colour = dir.Wide("colour");
  EXPECT_EQ(api.MergeData(missing.c_str(), wc.c_str(), out.c_str()), -2801);
  EXPECT_EQ(api.StackData(wc.c_str(), missing.c_str(), 1, out.c_str()), -2802);
  EXPECT_EQ(api.StackData_ZRT(wc.c_str(), missing.c_str(), 1, 1, out.c_str()), -2802);
  EXPECT_EQ(api.SeparateData(missing.c_str(), white.c_str(), colour.c_str()), -2901);
  EXPECT_EQ(api.ReversalData(missing.c_str(), out.c_str(), 1), -3401);
  EXPECT_EQ(api.ReversalData(wc.c_str(), out.c_str(), 5), -3400);
  EXPECT_EQ(api.PolyEData(missing.c_str(), out.c_str(), 1), -3101);
  EXPECT_EQ(api.ModifyDivide2(missing.c_str(), out.c_str(), 1, 1), -3001);
  EXPECT_EQ(api.PrintTime(missing.c_str(), dir.Wide("t").c_str()), -101);
  EXPECT_FALSE(dir.Exists("out") || dir.Exists("white") || dir.Exists("colour"));
  // A cut input: the merge's output is removed, modify-divide's kept.
  std::vector<uint8_t> bytes = BuildFixtureJob(WhiteThenColour());
  bytes.resize(bytes.size() / 4);
  const auto cut = dir.Write("cut", bytes);
  EXPECT_LT(api.MergeData(cut.c_str(), wc.c_str(), out.c_str()), -2800);
  EXPECT_FALSE(dir.Exists("out"));
  EXPECT_EQ(api.ModifyDivide2(cut.c_str(), out.c_str(), 9, 11), -3004);
  EXPECT_TRUE(dir.Exists("out"));
}

}  // namespace
