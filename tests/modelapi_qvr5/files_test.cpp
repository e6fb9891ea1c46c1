// The print-data file operations of QVR5SPApi.so and QVR5Api.so, called
// through their exports over crafted jobs: both libraries accept and keep the
// extra-ink bits of the ink-set byte, refuse to stack jobs of different extra
// inks (-2810), and write sound jobs ending in the 2048-byte padding.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modelapi/record_file.h"
#include "qvtest/record_fixture.h"
#include "record_test_support.h"

namespace {

namespace ma = qv::modelapi;
using qvtest::BuildFixtureJob;
using qvtest::ColourLayer;
using qvtest::FixtureJob;
using qvtest::WhiteLayer;

struct Library {
  const char* name;
  const char* path;
  const char* prefix;
};

const Library kLibraries[] = {{"QVR5SP", QV_QVR5SP_LIBRARY, "QVR5SP"}, {"QVR5", QV_QVR5_LIBRARY, "QVR5"}};

using Str = const char16_t*;
struct Api {
  explicit Api(const Library& lib) : dl(dlopen(lib.path, RTLD_NOW | RTLD_LOCAL)), prefix(lib.prefix) {}
  ~Api() {
    if (dl) dlclose(dl);
  }
  template <typename F>
  F Get(const char* name) const {
    return dl ? reinterpret_cast<F>(dlsym(dl, (prefix + name).c_str())) : nullptr;
  }
  void* dl;
  std::string prefix;
  int32_t (*MergeData)(Str, Str, Str) = Get<decltype(MergeData)>("MergeData");
  int32_t (*StackData)(Str, Str, int32_t, Str) = Get<decltype(StackData)>("StackData");
  int32_t (*StackData_ZRT)(Str, Str, int32_t, int32_t, Str) = Get<decltype(StackData_ZRT)>("StackData_ZRT");
  int32_t (*SeparateData)(Str, Str, Str) = Get<decltype(SeparateData)>("SeparateData");
  int32_t (*ReversalData)(Str, Str, int32_t) = Get<decltype(ReversalData)>("ReversalData");
  int32_t (*PolyEData)(Str, Str, int32_t) = Get<decltype(PolyEData)>("PolyEData");
  int32_t (*ModifyDivide2)(Str, Str, int32_t, int32_t) = Get<decltype(ModifyDivide2)>("ModifyDivide2");
  int32_t (*PrintTime)(Str, Str) = Get<decltype(PrintTime)>("PrintTime");
};

FixtureJob WithInk(FixtureJob j, uint8_t ink) {
  j.inkSet = ink;
  return j;
}
FixtureJob White() { return qvtest::WhiteJob({WhiteLayer({10, 20, 100})}); }
FixtureJob Colour(uint8_t ink) { return WithInk(qvtest::ColourJob(ColourLayer({50, 100, 120})), ink); }
FixtureJob Both(uint8_t ink) { return WithInk(qvtest::WhiteThenColourJob(), ink); }

class Qvr5Files : public ::testing::TestWithParam<Library> {
 protected:
  void SetUp() override {
    ASSERT_NE(api.dl, nullptr) << dlerror();
    ASSERT_NE(api.PrintTime, nullptr);
  }
  std::u16string Input(const std::string& name, const FixtureJob& job) {
    return dir.Write(name, BuildFixtureJob(job));
  }
  // The output must be a sound job padded to 2048 bytes; its start record's ink set.
  uint8_t OutputInk(const std::string& name, size_t layerCount, const std::string& allowed = "") {
    const std::vector<uint8_t> bytes = dir.Read(name);
    qv::test::Stream s;
    std::vector<qv::test::Layer> layers;
    auto faults = qvtest::JobFaults(bytes, &s, &layers, 2048);
    std::erase_if(faults, [&](const std::string& f) { return !allowed.empty() && f.find(allowed) != std::string::npos; });
    EXPECT_TRUE(faults.empty()) << name << ": " << ::testing::PrintToString(faults);
    EXPECT_EQ(s.trailingZeros, ma::PaddingBytes(bytes.size() - s.trailingZeros, {2048, 2048})) << name;
    EXPECT_EQ(layers.size(), layerCount) << name;
    return s.inkSet;
  }
  Api api{GetParam()};
  qvtest::RecordFolder dir;
};

TEST_P(Qvr5Files, MergeOrsTheColourJobsExtraInksIntoTheWhiteJob) {
  const auto w = Input("w", White());
  const auto out = dir.Wide("out");
  struct Case {
    uint8_t colourInk;
    int32_t result;
    uint8_t merged;
  } cases[] = {{0x10, 0, 0x14}, {0x50, 0, 0x54}, {0x70, 0, 0x74}, {0x30, -2807, 0}, {0x14, -2807, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colourInk);
    const auto in = Input("c", Colour(c.colourInk));
    ASSERT_EQ(api.MergeData(w.c_str(), in.c_str(), out.c_str()), c.result);
    if (c.result == 0) EXPECT_EQ(OutputInk("out", 1), c.merged);
    else EXPECT_FALSE(dir.Exists("out"));
  }
}

TEST_P(Qvr5Files, StackRefusesJobsOfDifferentExtraInks) {
  const auto out = dir.Wide("out");
  struct Case {
    uint8_t first, second;
    int32_t result;
  } cases[] = {
      {0x54, 0x74, -2810}, {0x74, 0x54, -2810}, {0x14, 0x54, 0}, {0x54, 0x14, 0}, {0x54, 0x54, 0}, {0x14, 0x14, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.first) << " + " << int(c.second));
    const auto a = Input("a", Both(c.first)), b = Input("b", Both(c.second));
    ASSERT_EQ(api.StackData(a.c_str(), b.c_str(), 5, out.c_str()), c.result);
    if (c.result == 0) EXPECT_EQ(OutputInk("out", 4), c.first | c.second);
    else EXPECT_FALSE(dir.Exists("out"));
  }
  // The layer-count test comes first: eleven layers with different extra inks.
  FixtureJob many = Both(0x54);
  for (int i = 0; i < 8; ++i) many.layers.push_back(ColourLayer({4}));
  const auto a = Input("a", WithInk(many, 0x54)), b = Input("b", Both(0x74));
  EXPECT_EQ(api.StackData(a.c_str(), b.c_str(), 5, out.c_str()), -2808);
}

TEST_P(Qvr5Files, ZrtStackAcceptsTheExtraInkWhiteJobs) {
  const auto w = Input("w", White());
  const auto out = dir.Wide("out");
  for (uint8_t ink : {0x12, 0x14, 0x52, 0x54}) {
    SCOPED_TRACE(int(ink));
    const auto z = Input("z", WithInk(qvtest::ColourJob(ColourLayer({4})), ink));
    ASSERT_EQ(api.StackData_ZRT(w.c_str(), z.c_str(), 5, 6, out.c_str()), 0);
    EXPECT_EQ(OutputInk("out", 2), 0x04 | ink);
  }
  const auto z = Input("z", WithInk(qvtest::ColourJob(ColourLayer({4})), 0x74));
  EXPECT_EQ(api.StackData_ZRT(w.c_str(), z.c_str(), 5, 6, out.c_str()), -2800);
  EXPECT_FALSE(dir.Exists("out"));
}

TEST_P(Qvr5Files, SeparateGivesTheExtraInksToTheColourJob) {
  const auto white = dir.Wide("white"), colour = dir.Wide("colour");
  struct Case {
    uint8_t ink, white, colour;
  } cases[] = {{0x14, 0x04, 0x10}, {0x12, 0x02, 0x10}, {0x54, 0x04, 0x50}, {0x74, 0x04, 0x70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.ink));
    const auto in = Input("in", Both(c.ink));
    ASSERT_EQ(api.SeparateData(in.c_str(), white.c_str(), colour.c_str()), 0);
    EXPECT_EQ(OutputInk("white", 1), c.white);
    EXPECT_EQ(OutputInk("colour", 1), c.colour);
  }
  const auto in = Input("in", Both(0x34));
  EXPECT_LT(api.SeparateData(in.c_str(), white.c_str(), colour.c_str()), -2900);
}

TEST_P(Qvr5Files, PolyETakesAnyJobWithWhite) {
  const auto out = dir.Wide("out");
  // White and colour (two layers) with the extra inks; white only (one layer).
  for (const FixtureJob& j : {Both(0x14), Both(0x54), Both(0x74), White(), WithInk(White(), 0x02)}) {
    SCOPED_TRACE(int(j.inkSet));
    const auto in = Input("in", j);
    ASSERT_EQ(api.PolyEData(in.c_str(), out.c_str(), 3), 0);
    EXPECT_EQ(OutputInk("out", j.layers.size(), "graphics start differs"), j.inkSet);
  }
  // No white nibble, and a layer count that does not fit the ink set (the
  // core's -401 and -402 both answer in the block's -3100).
  const auto colourOnly = Input("c", Colour(0x50));
  EXPECT_EQ(api.PolyEData(colourOnly.c_str(), out.c_str(), 3), -3100);
  const auto oneLayer = Input("one", WithInk(White(), 0x54));
  EXPECT_EQ(api.PolyEData(oneLayer.c_str(), out.c_str(), 3), -3100);
  EXPECT_FALSE(dir.Exists("out"));
}

TEST_P(Qvr5Files, TheOtherOperationsWriteSoundExtraInkJobs) {
  const auto in = Input("in", Both(0x74));
  const auto out = dir.Wide("out");
  ASSERT_EQ(api.ReversalData(in.c_str(), out.c_str(), 2), 0);
  EXPECT_EQ(OutputInk("out", 2), 0x74);
  ASSERT_EQ(api.ModifyDivide2(in.c_str(), out.c_str(), 9, 11), 0);
  EXPECT_EQ(OutputInk("out", 2), 0x74);
  ASSERT_EQ(api.PrintTime(in.c_str(), dir.Wide("time.txt").c_str()), 0);
  EXPECT_FALSE(dir.Read("time.txt").empty());
  const auto missing = dir.Wide("missing");
  EXPECT_EQ(api.MergeData(missing.c_str(), in.c_str(), out.c_str()), -2801);
  EXPECT_EQ(api.StackData(in.c_str(), missing.c_str(), 1, out.c_str()), -2802);
  EXPECT_EQ(api.PrintTime(missing.c_str(), dir.Wide("t").c_str()), -101);
}

INSTANTIATE_TEST_SUITE_P(Models, Qvr5Files, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<Library>& i) { return std::string(i.param.name); });

}  // namespace
