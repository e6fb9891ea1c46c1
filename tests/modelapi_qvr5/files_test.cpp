// The print-data file operations of QVR5SPApi.so and QVR5Api.so, called
// through their exports over crafted jobs: both libraries accept and keep the
// extra-ink bits of the ink-set byte, refuse to stack jobs of different extra
// inks (-2810), and write sound jobs ending in the 2048-byte padding.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <string>
#include <vector>

#include "model_test_support.h"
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
// Loads one library and resolves its exports as it is built. The order of the fields matters: the
// pointers' initialisers call Get, which reads lib and prefix, and members are initialised in
// order of declaration, so both must stay above the pointers.
struct Api {
  explicit Api(const Library& l) : lib(l.path), prefix(l.prefix) {}
  // The export name is prefix plus name: with the prefix QVR5SP, MergeData is looked up as
  // QVR5SPMergeData.
  template <typename F>
  F Get(const char* name) const {
    return lib.Get<F>(prefix + name);
  }
  qvtest::LoadedLibrary lib;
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

// Changes its own by-value copy, so a job passed in by name, such as many in the stack test, keeps
// its ink set.
FixtureJob WithInk(FixtureJob j, uint8_t ink) {
  j.inkSet = ink;
  return j;
}
FixtureJob White() { return qvtest::WhiteJob({WhiteLayer({10, 20, 100})}); }
FixtureJob Colour(uint8_t ink) { return WithInk(qvtest::ColourJob(ColourLayer({50, 100, 120})), ink); }
FixtureJob Both(uint8_t ink) { return WithInk(qvtest::WhiteThenColourJob(), ink); }

class Qvr5Files : public ::testing::TestWithParam<Library> {
 protected:
  // A fatal failure in SetUp keeps the test body from running. The handle is tested first so that
  // a failed load is reported with dlerror's text.
  void SetUp() override {
    ASSERT_NE(api.lib.handle(), nullptr) << dlerror();
    ASSERT_NE(api.PrintTime, nullptr);
  }
  std::u16string Input(const std::string& name, const FixtureJob& job) { return dir.Write(name, BuildFixtureJob(job)); }
  // The output must be a sound job padded to 2048 bytes; its start record's ink set.
  uint8_t OutputInk(const std::string& name, size_t layerCount, const std::string& allowed = "") {
    // The checks here are EXPECTs because an ASSERT returns without a value, which a function
    // returning uint8_t cannot do. After a fault it therefore goes on and returns the ink set that
    // was parsed.
    const std::vector<uint8_t> bytes = dir.Read(name);
    qv::test::Stream s;
    std::vector<qv::test::Layer> layers;
    const auto faults = qvtest::JobFaultsExcept(bytes, allowed, &s, &layers, 2048);
    EXPECT_TRUE(faults.empty()) << name << ": " << ::testing::PrintToString(faults);
    // The expected padding is worked out from the size before padding, which is the file size less
    // its trailing zeros. Testing for equality catches surplus padding as well as missing padding.
    EXPECT_EQ(s.trailingZeros, ma::PaddingBytes(bytes.size() - s.trailingZeros, {2048, 2048})) << name;
    EXPECT_EQ(layers.size(), layerCount) << name;
    return s.inkSet;
  }
  Api api{GetParam()};
  qvtest::RecordFolder dir;
};

// The merged ink set is the OR of both jobs: the white job's 0x04 and 0x50 give 0x54. A colour job
// with high nibble 3, or one that already has a white nibble (0x14), answers -2807.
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
    std::filesystem::remove(dir.Path("out"));  // a failed operation leaves a name as it was
    ASSERT_EQ(api.MergeData(w.c_str(), in.c_str(), out.c_str()), c.result);
    if (c.result == 0)
      EXPECT_EQ(OutputInk("out", 1), c.merged);
    else
      EXPECT_FALSE(dir.Exists("out"));
  }
}

// High nibbles 5 and 7 clash in either order, while 1 goes with 5. The result is again the OR, so
// 0x14 with 0x54 gives 0x54.
TEST_P(Qvr5Files, StackRefusesJobsOfDifferentExtraInks) {
  const auto out = dir.Wide("out");
  // The refused rows must stay first: this loop does not remove out between cases, so once a stack
  // has succeeded the file exists and the check that a refusal leaves none would fail.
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
    if (c.result == 0)
      EXPECT_EQ(OutputInk("out", 4), c.first | c.second);
    else
      EXPECT_FALSE(dir.Exists("out"));
  }
  // The layer-count test comes first: eleven layers with different extra inks.
  FixtureJob many = Both(0x54);
  // Two layers and these eight make ten, and the second job brings two more. The inks 0x54 and
  // 0x74 would give -2810 by themselves, as in the table, so -2808 shows which test runs first.
  for (int i = 0; i < 8; ++i) many.layers.push_back(ColourLayer({4}));
  const auto a = Input("a", WithInk(many, 0x54)), b = Input("b", Both(0x74));
  EXPECT_EQ(api.StackData(a.c_str(), b.c_str(), 5, out.c_str()), -2808);
}

// The second job has one colour layer but an ink set with a white nibble as well. The white job's
// 0x04 is ORed in, so 0x12 gives 0x16 and 0x52 gives 0x56.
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
  std::filesystem::remove(dir.Path("out"));  // a failed operation leaves a name as it was
  EXPECT_EQ(api.StackData_ZRT(w.c_str(), z.c_str(), 5, 6, out.c_str()), -2800);
  EXPECT_FALSE(dir.Exists("out"));
}

// The ink set is split by nibble: from 0x54 the white job gets 0x04 and the colour job 0x50, with
// one layer each.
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
  // High nibble 3 is turned down here as in the merge. Any code below -2900 passes, so the exact
  // number is not pinned.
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
  std::filesystem::remove(dir.Path("out"));  // a failed operation leaves a name as it was
  EXPECT_EQ(api.PolyEData(colourOnly.c_str(), out.c_str(), 3), -3100);
  // White() passed above with this same single layer; it is the ink set 0x54, with both nibbles
  // filled, that makes the count wrong.
  const auto oneLayer = Input("one", WithInk(White(), 0x54));
  EXPECT_EQ(api.PolyEData(oneLayer.c_str(), out.c_str(), 3), -3100);
  EXPECT_FALSE(dir.Exists("out"));
}

// Every operation writes to the same out, so each result has to be read before the next call
// replaces it.
TEST_P(Qvr5Files, TheOtherOperationsWriteSoundExtraInkJobs) {
  const auto in = Input("in", Both(0x74));
  const auto out = dir.Wide("out");
  ASSERT_EQ(api.ReversalData(in.c_str(), out.c_str(), 2), 0);
  EXPECT_EQ(OutputInk("out", 2), 0x74);
  ASSERT_EQ(api.ModifyDivide2(in.c_str(), out.c_str(), 9, 11), 0);
  EXPECT_EQ(OutputInk("out", 2), 0x74);
  ASSERT_EQ(api.PrintTime(in.c_str(), dir.Wide("time.txt").c_str()), 0);
  EXPECT_FALSE(dir.Read("time.txt").empty());
  // Nothing is written under this name. The code tells which input is absent: -2801 for the first,
  // -2802 for the second.
  const auto missing = dir.Wide("missing");
  EXPECT_EQ(api.MergeData(missing.c_str(), in.c_str(), out.c_str()), -2801);
  EXPECT_EQ(api.StackData(in.c_str(), missing.c_str(), 1, out.c_str()), -2802);
  EXPECT_EQ(api.PrintTime(missing.c_str(), dir.Wide("t").c_str()), -101);
}

// The lambda's text ends the test's name, after Models/Qvr5Files and the test. googletest needs it
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Models, Qvr5Files, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<Library>& i) { return std::string(i.param.name); });

// An extra-ink record payload: entries of (plane, count) and the two totals.
std::vector<uint8_t> ExtraDots(std::vector<std::pair<uint8_t, uint32_t>> entries, uint32_t total1, uint32_t total2) {
  // The 40 bytes are two entries of 16, each with its plane at 0 and counts at 4, 8 and 12, then
  // the totals at 32 and 36. Bytes not written stay zero.
  std::vector<uint8_t> p(40, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + i] = uint8_t(v >> (24 - 8 * i));
  };
  for (size_t e = 0; e < entries.size() && e < 2; ++e) {
    p[e * 16] = entries[e].first;
    // The three counts rise by one, so {10, 7} stores 7, 8 and 9, and a mix-up of the fields shows
    // in the value read back.
    for (size_t k = 0; k < 3; ++k) put(e * 16 + 4 + 4 * k, entries[e].second + uint32_t(k));
  }
  put(32, total1);
  put(36, total2);
  return p;
}
// The casts come before the shifts because a uint8_t is promoted to int, where a byte of 0x80 or
// more shifted by 24 would reach the sign bit. The index is not checked: p must reach at + 3.
uint32_t BE32(const std::vector<uint8_t>& p, size_t at) {
  return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
}
FixtureJob ExtraColour(uint8_t mode, std::vector<uint8_t> extraDots) {
  FixtureJob j = Colour(0x50);
  j.layers[0].extraMode = mode;
  j.layers[0].raster2 = 0xAB;
  j.extraDots = std::move(extraDots);
  return j;
}

// Deriving reuses the loading and the folder of Qvr5Files without running its tests again, as
// TEST_P ties a test to the suite it names. This suite therefore needs its own INSTANTIATE line.
class Qvr5ExtraInkRecords : public Qvr5Files {
 protected:
  qv::test::Stream Parse(const std::string& name, std::vector<qv::test::Layer>* layers) {
    const std::vector<uint8_t> bytes = dir.Read(name);
    qv::test::Stream s;
    const auto faults = qvtest::JobFaults(bytes, &s, layers, 2048);
    EXPECT_TRUE(faults.empty()) << name << ": " << ::testing::PrintToString(faults);
    return s;
  }
  // The payloads of the records of one id, in order.
  static std::vector<std::vector<uint8_t>> Payloads(const qv::test::Stream& s, uint16_t id) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : s.records)
      if (r.kind == qv::test::Kind::Sharp && r.id == id) out.push_back(r.payload);
    return out;
  }
  // Adds up how often the raster id occurs over the lines of all layers, so a raster on three
  // lines of one layer gives 3.
  static int RasterCount(const std::vector<qv::test::Layer>& layers, uint16_t id) {
    int n = 0;
    for (const auto& l : layers)
      for (const auto& [line, planes] : l.lines) n += int(planes.count(id));
    return n;
  }
};

TEST_P(Qvr5ExtraInkRecords, MergeCarriesTheExtraInksAndWritesTheirRecordAfterTheDotCounts) {
  const auto out = dir.Wide("out");
  struct Case {
    std::vector<uint8_t> colourExtra;  // the colour job's extra-ink record (empty: none)
    uint8_t plane1, plane2;
    uint32_t total2;
  } cases[] = {
      // Planes 10, 12 and 13 in the record → entries 10 and 12 (the record has
      // room for two); plane 13 comes from neither entry.
      {ExtraDots({{10, 7}, {12, 9}}, 30, 40), 10, 12, 40},
      {ExtraDots({{13, 5}, {20, 9}}, 1, 2), 13, 0, 2},  // plane 20 ignored
      {{}, 0, 0, 0},                                    // zero counts: the record is still there
  };
  const auto w = Input("w", White());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plane1);
    const auto in = Input("c", ExtraColour(3, c.colourExtra));
    ASSERT_EQ(api.MergeData(w.c_str(), in.c_str(), out.c_str()), 0);
    std::vector<qv::test::Layer> layers;
    const qv::test::Stream s = Parse("out", &layers);
    const std::vector<uint16_t> ids = s.Ids();
    const auto dot = std::find(ids.begin(), ids.end(), 0x53);
    // Both positions are checked before the next id is read, since 0x53 could be absent or the
    // last record.
    ASSERT_NE(dot, ids.end());
    ASSERT_NE(dot + 1, ids.end());
    EXPECT_EQ(*(dot + 1), 0xA6) << "the extra-ink record right after the dot counts";
    const auto extra = Payloads(s, 0xA6);
    ASSERT_EQ(extra.size(), 1u);
    ASSERT_EQ(extra[0].size(), 40u);
    EXPECT_EQ(extra[0][0], c.plane1);
    EXPECT_EQ(extra[0][16], c.plane2);
    EXPECT_EQ(BE32(extra[0], 36), c.total2);
    if (c.plane1) {
      EXPECT_EQ(BE32(extra[0], 4), c.plane1 == 10 ? 7u : 5u);
    }
    // The merged layer: the colour job's extra-ink rasters and mode.
    ASSERT_EQ(layers.size(), 1u);
    // Byte 15 of the graphics start carries the layer's extra mode, here the 3 given to
    // ExtraColour. Raster 0xAB is then expected three times, as Colour's layer has three values.
    EXPECT_EQ(layers[0].graphicsStart[15], 3);
    EXPECT_EQ(RasterCount(layers, 0xAB), 3);
  }
}

TEST_P(Qvr5ExtraInkRecords, SeparateGivesTheExtraInkRecordsToTheColourJobOnly) {
  FixtureJob j = Both(0x54);
  j.layers[0].extraMode = 2;  // a white layer marked anyway: cleared
  j.layers[1].extraMode = 2;
  j.layers[1].raster2 = 0xAC;
  j.extraDots = ExtraDots({{9, 4}}, 5, 6);
  const auto in = Input("in", j);
  const auto white = dir.Wide("white"), colour = dir.Wide("colour");
  ASSERT_EQ(api.SeparateData(in.c_str(), white.c_str(), colour.c_str()), 0);
  std::vector<qv::test::Layer> wl, cl;
  const qv::test::Stream ws = Parse("white", &wl), cs = Parse("colour", &cl);
  EXPECT_TRUE(Payloads(ws, 0xA6).empty());
  ASSERT_EQ(Payloads(cs, 0xA6).size(), 1u);
  EXPECT_EQ(Payloads(cs, 0xA6)[0][0], 9);
  ASSERT_EQ(wl.size(), 1u);
  ASSERT_EQ(cl.size(), 1u);
  EXPECT_EQ(wl[0].graphicsStart[15], 0);
  EXPECT_EQ(cl[0].graphicsStart[15], 2);
  EXPECT_EQ(RasterCount(wl, 0xAC), 0);
  EXPECT_EQ(RasterCount(cl, 0xAC), 2);
}

// Counts are added by plane: 10 and 5 on plane 11 give 15, and the first totals 3 and 1 give 4. If
// neither job has a record the output has none, whereas MergeData writes one with zero counts.
TEST_P(Qvr5ExtraInkRecords, StackAddsBothJobsExtraInkCountsIntoOneRecord) {
  const auto out = dir.Wide("out");
  struct Case {
    bool zrt;
    std::vector<uint8_t> first, second;
    size_t records;
    uint32_t count, total1;
    uint8_t plane1 = 11, plane2 = 0;
  } cases[] = {
      {false, ExtraDots({{11, 10}}, 3, 4), ExtraDots({{11, 5}}, 1, 1), 1, 15, 4},
      // Planes 10, 12 and 13 counted: entries 10 and 12, plane 13 not written.
      {false, ExtraDots({{10, 7}, {13, 5}}, 3, 4), ExtraDots({{12, 9}}, 1, 1), 1, 7, 4, 10, 12},
      {false, ExtraDots({{11, 10}}, 3, 4), {}, 1, 10, 3},
      {false, {}, {}, 0, 0, 0},
      {true, ExtraDots({{11, 10}}, 3, 4), ExtraDots({{11, 5}}, 1, 1), 1, 15, 4},
      {true, ExtraDots({{11, 10}}, 3, 4), {}, 1, 10, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.zrt << " " << c.first.size() << " " << c.second.size());
    // The ZRT export gets a white job and then a single colour layer, while StackData gets two
    // jobs of two layers.
    FixtureJob a = c.zrt ? White() : Both(0x54);
    a.extraDots = c.first;
    FixtureJob b = c.zrt ? WithInk(qvtest::ColourJob(ColourLayer({4})), 0x54) : Both(0x54);
    b.extraDots = c.second;
    const auto ia = Input("a", a), ib = Input("b", b);
    ASSERT_EQ(c.zrt ? api.StackData_ZRT(ia.c_str(), ib.c_str(), 5, 6, out.c_str())
                    : api.StackData(ia.c_str(), ib.c_str(), 5, out.c_str()),
              0);
    std::vector<qv::test::Layer> layers;
    const qv::test::Stream s = Parse("out", &layers);
    const auto extra = Payloads(s, 0xA6);
    ASSERT_EQ(extra.size(), c.records);
    if (c.records == 0) continue;
    EXPECT_EQ(extra[0][0], c.plane1);
    EXPECT_EQ(extra[0][16], c.plane2);
    // Offset 20 is the first count of the second entry (16 + 4), and the 9 comes from the second
    // job's plane 12.
    if (c.plane2) {
      EXPECT_EQ(BE32(extra[0], 20), 9u);
    }
    EXPECT_EQ(BE32(extra[0], 4), c.count);
    EXPECT_EQ(BE32(extra[0], 32), c.total1);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, Qvr5ExtraInkRecords, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<Library>& i) { return std::string(i.param.name); });

}  // namespace
