// The print-data file operations of QVR2Api.so, called through its exports
// over crafted jobs: the 2048-byte padding, the operations' QVR2 rules
// (stacking marks, ZRT, the separation without a survey, reversal of ink set
// 20 only) and the edge cases of the shared cores, read back record by record.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "model_test_support.h"
#include "modelapi/record_file.h"
#include "modelapi/record_ops.h"
#include "modelapi/record_rewrite.h"
#include "qvr2/qvr2_records.h"
#include "qvtest/record_fixture.h"
#include "record_test_support.h"

namespace {

namespace ma = qv::modelapi;
using qvtest::BuildFixtureJob;
using qvtest::ColourLayer;
using qvtest::FixtureJob;
using qvtest::WhiteLayer;
using Str = const char16_t*;

struct Api {
  qvtest::LoadedLibrary lib{QV_QVR2_LIBRARY};
  template <typename F>
  F Get(const char* name) const {
    return lib.Get<F>(name);
  }
  int32_t (*MergeData)(Str, Str, Str) = Get<decltype(MergeData)>("QVR2MergeData");
  int32_t (*StackData)(Str, Str, int32_t, Str) = Get<decltype(StackData)>("QVR2StackData");
  int32_t (*StackData_ZRT)(Str, Str, int32_t, int32_t, Str) = Get<decltype(StackData_ZRT)>("QVR2StackData_ZRT");
  int32_t (*SeparateData)(Str, Str, Str) = Get<decltype(SeparateData)>("QVR2SeparateData");
  int32_t (*ReversalData)(Str, Str, int32_t) = Get<decltype(ReversalData)>("QVR2ReversalData");
  int32_t (*PolyEData)(Str, Str, int32_t) = Get<decltype(PolyEData)>("QVR2PolyEData");
  int32_t (*ModifyDivide2)(Str, Str, int32_t, int32_t) = Get<decltype(ModifyDivide2)>("QVR2ModifyDivide2");
};

FixtureJob WithInk(FixtureJob j, uint8_t ink) {
  j.inkSet = ink;
  return j;
}
FixtureJob Both(uint8_t ink = 0x14) { return WithInk(qvtest::WhiteThenColourJob(), ink); }

// The body of the start record (the escape record with '@').
std::vector<uint8_t> StartBody(const qv::test::Stream& s) {
  for (const auto& r : s.records)
    if (r.id == 0 && r.payload.size() > 5 && r.payload[0] == 0x1B && r.payload[4] == '@')
      return std::vector<uint8_t>(r.payload.begin() + 5, r.payload.end());
  return {};
}
uint32_t BE32(const std::vector<uint8_t>& p, size_t at) {
  return at + 4 <= p.size() ? uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3]
                            : 0;
}

class Qvr2Files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(api.lib.handle(), nullptr) << dlerror(); }
  std::u16string Input(const std::string& name, const FixtureJob& job) { return dir.Write(name, BuildFixtureJob(job)); }
  // A sound job padded to 2048 bytes, parsed.
  // allowed: a fault text the operation's rules make on purpose.
  qv::test::Stream Output(const std::string& name, size_t layerCount, const std::string& allowed = "") {
    const std::vector<uint8_t> bytes = dir.Read(name);
    qv::test::Stream s;
    std::vector<qv::test::Layer> layers;
    const auto faults = qvtest::JobFaultsExcept(bytes, allowed, &s, &layers, 2048);
    EXPECT_TRUE(faults.empty()) << name << ": " << ::testing::PrintToString(faults);
    EXPECT_EQ(bytes.size() % 2048, 0u) << name;
    EXPECT_GE(s.trailingZeros, 2048u) << name;
    EXPECT_EQ(layers.size(), layerCount) << name;
    return s;
  }
  Api api;
  qvtest::RecordFolder dir;
};

TEST(Qvr2Padding, OutputsEndOnAMultipleOf2048WithAtLeast2048Zeros) {
  struct Case {
    uint64_t size, padded;
  } cases[] = {{8192, 10240}, {5000, 8192}, {1, 4096}, {2047, 4096}, {2049, 6144}};
  for (const Case& c : cases)
    EXPECT_EQ(c.size + ma::PaddingBytes(c.size, ma::qvr2::kRecordOps.padding), c.padded) << c.size;
}

// Stacking: layers of both jobs under one start record; the pause marks the
// second job's first graphics start and index entry, and without a pause
// (-1) only the index entry is marked, with 0xFF. Eleven layers are refused.
TEST_F(Qvr2Files, StackMarksTheSecondJobAndRefusesElevenLayers) {
  FixtureJob job = Both();
  job.dotLength = 128;
  const auto a = Input("a", job), b = Input("b", job);
  const auto out = dir.Wide("out");
  for (int32_t pause : {9, -1}) {
    SCOPED_TRACE(pause);
    ASSERT_EQ(api.StackData(a.c_str(), b.c_str(), pause, out.c_str()), 0);
    // Without a pause the index entry is marked and its graphics start is not.
    const auto s = Output("out", 4, pause == -1 ? "index entry 2: graphics start differs" : "");
    EXPECT_EQ(StartBody(s)[8], 4);
    const auto* g = s.Find(0x50, 2);  // the second job's first layer
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->payload[11], pause == -1 ? 0 : 1);
    EXPECT_EQ(g->payload[12], pause == -1 ? 0 : 9);
    const auto* index = s.Find(0x54);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->payload.size(), 4u * 32);
    EXPECT_EQ(index->payload[2 * 32 + 11], 1);
    EXPECT_EQ(index->payload[2 * 32 + 12], pause == -1 ? 0xFF : 9);
    EXPECT_EQ(index->payload[11], 0) << "the first job's entries stay";
    // The 128-byte dot counts of both jobs come out as one 136-byte record.
    EXPECT_EQ(s.Find(0x53)->payload.size(), 136u);
  }
  FixtureJob six = Both();
  for (int i = 0; i < 4; ++i) six.layers.push_back(ColourLayer({4}));
  FixtureJob five = Both();
  for (int i = 0; i < 3; ++i) five.layers.push_back(ColourLayer({4}));
  const auto s6 = Input("s6", six), s5 = Input("s5", five);
  std::filesystem::remove(dir.Path("out"));  // a failed operation leaves a name as it was
  EXPECT_EQ(api.StackData(s6.c_str(), s5.c_str(), 5, out.c_str()), -2808);
  EXPECT_FALSE(dir.Exists("out"));
}

// ZRT: input 1's layers get byte 14 = 18 (mode < 8) or 22, of its index only
// the first entry's byte 14; input 2's first layer 20 (mode < 6) or 0; no
// driver-settings sums; white counts blended by the mode, colour counts and
// the colour total added.
TEST_F(Qvr2Files, ZrtMarksLayersBlendsWhiteAndLeavesTheSettings) {
  FixtureJob first = qvtest::WhiteJob({WhiteLayer({1, 2}), WhiteLayer({3})});
  first.settingsByte14 = 30;
  first.whiteness = 500;
  first.dotBase = 100;  // channel i: 100 + i
  first.whiteEstimate = 1000;
  first.colourEstimate = 300;
  FixtureJob second = WithInk(qvtest::ColourJob(ColourLayer({4})), 0x14);
  second.settingsByte14 = 7;
  second.whiteness = 400;
  second.dotBase = 200;
  second.whiteEstimate = 2000;
  second.colourEstimate = 500;
  const auto a = Input("a", first), b = Input("b", second);
  const auto out = dir.Wide("out");
  struct Case {
    int32_t mode;
    uint8_t first14, second14;
    uint32_t c, d, e;  // white: (new * c + old * d) / e
  } cases[] = {{5, 18, 20, 3, 1, 4}, {6, 18, 0, 4, 1, 5}, {7, 18, 0, 4, 1, 5}, {8, 22, 0, 4, 2, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(api.StackData_ZRT(a.c_str(), b.c_str(), 6, c.mode, out.c_str()), 0);
    // The first job's second entry keeps its byte 14 while its layer is marked.
    const auto s = Output("out", 3, "index entry 1: graphics start differs");
    EXPECT_EQ(StartBody(s)[8], 3);
    EXPECT_EQ(s.Find(0x50, 0)->payload[14], c.first14);
    EXPECT_EQ(s.Find(0x50, 1)->payload[14], c.first14);
    EXPECT_EQ(s.Find(0x50, 2)->payload[14], c.second14);
    const auto& index = s.Find(0x54)->payload;
    ASSERT_EQ(index.size(), 3u * 32);
    EXPECT_EQ(index[14], c.first14);
    EXPECT_EQ(index[32 + 14], 0) << "only payload byte 14 of the first job's index";
    EXPECT_EQ(index[64 + 14], c.second14);
    const auto& settings = s.Find(0x2D)->payload;
    EXPECT_EQ(settings[14], 7);
    EXPECT_EQ((settings[23] << 8) | settings[24], 400);
    const auto& dots = s.Find(0x53)->payload;
    for (uint32_t ch = 0; ch < 8; ++ch) {
      const uint32_t oldv = 100 + ch, newv = 200 + ch;
      const uint32_t want = ch < 4 ? (newv * c.c + oldv * c.d) / c.e : oldv + newv;
      EXPECT_EQ(BE32(dots, ch * 16 + 4), want) << "channel " << ch;
    }
    EXPECT_EQ(BE32(dots, 128), (2000 * c.c + 1000 * c.d) / c.e);
    EXPECT_EQ(BE32(dots, 132), 800u);
  }
  // The ZRT checks of input 2, not shifted: layer count, ink set, platen.
  FixtureJob two = second;
  two.layers.push_back(ColourLayer({5}));
  FixtureJob ink = WithInk(second, 0x10);
  FixtureJob platen = second;
  platen.platenWidth = 9000;
  for (const auto& [job, result] : {std::pair{two, -2800}, std::pair{ink, -2800}, std::pair{platen, -2800}}) {
    const auto z = Input("z", job);
    std::filesystem::remove(dir.Path("out"));  // a failed operation leaves a name as it was
    EXPECT_EQ(api.StackData_ZRT(a.c_str(), z.c_str(), 6, 5, out.c_str()), result);
    EXPECT_FALSE(dir.Exists("out"));
  }
}

// Merge: the white job's second layer interleaved with the colour layer; one
// line-feed record for lines both carry.
TEST_F(Qvr2Files, MergeInterleavesWithOneLineFeedOnEqualLines) {
  FixtureJob white = qvtest::WhiteJob({WhiteLayer({1}), WhiteLayer({2, 3, 6})});
  white.dotLength = 136;
  FixtureJob colour = qvtest::ColourJob(ColourLayer({3, 4, 6}));
  colour.dotLength = 136;
  const auto w = Input("w", white), c = Input("c", colour);
  const auto out = dir.Wide("out");
  ASSERT_EQ(api.MergeData(w.c_str(), c.c_str(), out.c_str()), 0);
  const auto s = Output("out", 2);
  EXPECT_EQ(StartBody(s)[7], 0x14);
  std::vector<int> feeds;
  for (const auto& r : s.records)
    if (r.id == 0x56) feeds.push_back((r.payload[0] << 8) | r.payload[1]);
  EXPECT_EQ(feeds, (std::vector<int>{1, 2, 3, 4, 6}));
  EXPECT_EQ(s.Find(0x53)->payload.size(), 136u);
}

// Separate without a survey: counts fixed by n, the colour job's 0x2D gets
// byte 14 = 4 and whiteness 0, the white job's stays; white layers keep
// their byte 10; the index is dealt from the input's entries. Nine layers
// (more than the 7 entries a one-byte length would allow).
TEST_F(Qvr2Files, SeparateDealsLayersAndEntriesWithoutASurvey) {
  FixtureJob job = Both(0x14);
  job.settingsByte14 = 40;
  job.whiteness = 600;
  job.layers[0].layerFlag = 3;
  job.layers[0].pauseFlag = 1;
  job.layers[0].pause = 5;
  for (int i = 0; i < 7; ++i) job.layers.push_back(i % 2 ? ColourLayer({10 + i}) : WhiteLayer({10 + i}));
  const auto in = Input("in", job);
  const auto w = dir.Wide("w"), c = dir.Wide("c");
  ASSERT_EQ(api.SeparateData(in.c_str(), w.c_str(), c.c_str()), 0);
  // 9 layers: 5 white (0, 2, 4, 6, 8), 4 colour (1, 3, 5, 7).
  const auto ws = Output("w", 5), cs = Output("c", 4);
  EXPECT_EQ(StartBody(ws)[7], 0x04);
  EXPECT_EQ(StartBody(ws)[8], 8) << "n - 1, not counted";
  EXPECT_EQ(StartBody(cs)[7], 0x10);
  EXPECT_EQ(StartBody(cs)[8], 1) << "1, not counted";
  EXPECT_EQ(ws.Find(0x2D)->payload[14], 40);
  EXPECT_EQ((ws.Find(0x2D)->payload[23] << 8) | ws.Find(0x2D)->payload[24], 600);
  EXPECT_EQ(cs.Find(0x2D)->payload[14], 4);
  EXPECT_EQ((cs.Find(0x2D)->payload[23] << 8) | cs.Find(0x2D)->payload[24], 0);
  const auto& g0 = ws.Find(0x50)->payload;
  EXPECT_EQ(g0[10], 3) << "no counted byte 10";
  EXPECT_EQ(g0[11], 0);
  EXPECT_EQ(g0[12], 0);
  const auto& wi = ws.Find(0x54)->payload;
  const auto& ci = cs.Find(0x54)->payload;
  ASSERT_EQ(wi.size(), 5u * 32);
  ASSERT_EQ(ci.size(), 4u * 32);
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(wi[32 * k + 1], 1) << k;
    EXPECT_EQ(wi[32 * k + 0], 0) << k;
  }
  EXPECT_EQ(wi[11], 0);
  EXPECT_EQ(wi[10], 3);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(ci[32 * k + 0], 1) << k;
    EXPECT_EQ(ci[32 * k + 3], 1) << k;
  }
  // The entry values are those of the layers written: the last white layer's first line.
  EXPECT_EQ(BE32(wi, 4 * 32 + 20), 16u);
  EXPECT_EQ(BE32(ci, 3 * 32 + 20), 15u);
  // A job of ink set 16 is refused and both outputs keep what they held.
  const auto colourOnly = Input("co", WithInk(Both(), 0x10));
  const std::vector<uint8_t> whiteBefore = dir.Read("w");
  std::filesystem::remove(dir.Path("c"));
  EXPECT_EQ(api.SeparateData(colourOnly.c_str(), w.c_str(), c.c_str()), -2905);
  EXPECT_EQ(dir.Read("w"), whiteBefore);
  EXPECT_FALSE(dir.Exists("c"));
}

// Reversal takes ink set 20 only; the white layers' pause is the last colour layer's.
TEST_F(Qvr2Files, ReversalNeedsInkSet20AndTakesTheLastColourPause) {
  FixtureJob job = Both(0x14);
  job.layers.push_back(ColourLayer({8}));
  job.layers[1].pause = 7;
  job.layers[2].pause = 11;
  const auto in = Input("in", job);
  const auto out = dir.Wide("out");
  ASSERT_EQ(api.ReversalData(in.c_str(), out.c_str(), 1), 0);
  const auto s = Output("out", 3);
  EXPECT_EQ(s.Find(0x50, 0)->payload[12], 25);
  EXPECT_EQ(s.Find(0x50, 1)->payload[12], 25);
  EXPECT_EQ(s.Find(0x50, 2)->payload[1], 1);
  EXPECT_EQ(s.Find(0x50, 2)->payload[12], 11);
  const auto i18 = Input("i18", WithInk(Both(), 0x12));
  std::filesystem::remove(dir.Path("out"));  // a failed operation leaves a name as it was
  EXPECT_EQ(api.ReversalData(i18.c_str(), out.c_str(), 1), -3400);
  EXPECT_FALSE(dir.Exists("out"));
  EXPECT_EQ(api.ReversalData(in.c_str(), out.c_str(), 5), -3400) << "mode outside 0..4, before any file";
}

// PolyE: the white total (v - 20) * factor / 4 + 20 for v > 0; its checks.
TEST_F(Qvr2Files, PolyEWhiteTotalsAndChecks) {
  const auto out = dir.Wide("out");
  struct Case {
    uint32_t total;
    int32_t index;
    uint32_t want;
  } cases[] = {{120, 0, 120}, {120, 4, 220}, {0, 4, 0}, {20, 3, 20}, {10, 4, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.total << " at " << c.index);
    FixtureJob job = Both(0x14);
    job.whiteEstimate = c.total;
    const auto in = Input("in", job);
    ASSERT_EQ(api.PolyEData(in.c_str(), out.c_str(), c.index), 0);
    // The index's byte 14 is the level's layer value, its graphics start's not.
    EXPECT_EQ(BE32(Output("out", 2, "graphics start differs").Find(0x53)->payload, 128), c.want);
  }
  FixtureJob flagged = Both(0x14);
  flagged.layers[0].layerFlag = 1;
  const auto f = Input("f", flagged);
  std::filesystem::remove(dir.Path("out"));  // a failed operation leaves a name as it was
  EXPECT_EQ(api.PolyEData(f.c_str(), out.c_str(), 0), -3100);
  EXPECT_FALSE(dir.Exists("out"));
  const auto in = Input("in", Both(0x14));
  EXPECT_EQ(api.PolyEData(in.c_str(), out.c_str(), 5), -3100);
}

// ModifyDivide2 keeps what it wrote when it fails.
TEST_F(Qvr2Files, ModifyDivide2KeepsItsPartialOutput) {
  std::vector<uint8_t> bytes = BuildFixtureJob(Both(0x14));
  bytes.resize(2432 + 300);  // inside the job records, past the start record
  const auto in = dir.Write("cut", bytes);
  const auto out = dir.Wide("out");
  EXPECT_EQ(api.ModifyDivide2(in.c_str(), out.c_str(), 3, 4), -3004);
  EXPECT_TRUE(dir.Exists("out"));
  EXPECT_FALSE(dir.Read("out").empty());
}

// The result map of the stacking, merging and one-input exports, as data.
TEST(Qvr2ResultMaps, CoreCodesMapToTheExportBlocks) {
  struct Row {
    int32_t core, stack, merge, one;
  } rows[] = {{-101, -2801, -2801, -1},
              {-102, -2802, -2802, -2},
              {-103, -2803, -2803, -3},
              {-201, -2804, -2804, -4},
              {-250, -2804, -2804, -4},
              {-251, -2805, -2805, -4},
              {-301, -2806, -2806, -5},
              {-351, -2807, -2807, -5},
              {-401, -2808, -2800, 0},
              {-402, -2809, -2809, 0},
              {-403, -2800, -2810, 0},
              {-999, -2800, -2800, 0},
              {0, 0, 0, 1},
              {5, 0, 0, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.core);
    EXPECT_EQ(ma::MapResult(ma::kStackResults, r.core), r.stack);
    EXPECT_EQ(ma::MapResult(ma::kMergeResults, r.core), r.merge);
    for (const auto& [map, base] :
         {std::pair{&ma::kSeparateResults, -2900}, std::pair{&ma::kModifyDivideResults, -3000},
          std::pair{&ma::kPolyEResults, -3100}, std::pair{&ma::kReverseResults, -3400}}) {
      const int32_t want = r.one == 1 ? 0 : base + r.one;
      EXPECT_EQ(ma::MapResult(*map, r.core), want) << base;
    }
  }
}

}  // namespace

namespace {

// FNV-1a of a file's bytes.
uint64_t Fnv(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Golden outputs: every operation on fixed fixture jobs gives these bytes
// (their size and FNV-1a digest); a change of any output byte shows here.
TEST_F(Qvr2Files, GoldenOutputsPerOperation) {
  FixtureJob whiteJob = qvtest::WhiteJob({WhiteLayer({1}), WhiteLayer({2, 3, 6})});
  FixtureJob colourJob = qvtest::ColourJob(ColourLayer({3, 4, 6}));
  FixtureJob both = Both(0x14);
  both.whiteEstimate = 120;
  FixtureJob zrt = WithInk(qvtest::ColourJob(ColourLayer({4})), 0x14);
  const auto w = Input("w", whiteJob), c = Input("c", colourJob), b = Input("b", both), z = Input("z", zrt);
  const auto out = dir.Wide("out"), out2 = dir.Wide("out2");
  struct Case {
    const char* name;
    std::function<int32_t()> run;
    uint64_t size, digest;
    const char* second = nullptr;  // a second output
    uint64_t size2 = 0, digest2 = 0;
  };
  const Case cases[] = {
      {"merge", [&] { return api.MergeData(w.c_str(), c.c_str(), out.c_str()); }, 6144, 0x0c91bec1a4534295ull},
      {"stack 9", [&] { return api.StackData(b.c_str(), b.c_str(), 9, out.c_str()); }, 6144, 0x0bd628b28b0101f8ull},
      {"stack -1", [&] { return api.StackData(b.c_str(), b.c_str(), -1, out.c_str()); }, 6144, 0x78933a9506807a20ull},
      {"zrt 5", [&] { return api.StackData_ZRT(w.c_str(), z.c_str(), 6, 5, out.c_str()); }, 6144,
       0xcc6a7e73b29f9454ull},
      {"zrt 8", [&] { return api.StackData_ZRT(w.c_str(), z.c_str(), 6, 8, out.c_str()); }, 6144,
       0xed82fb4b82e86a00ull},
      {"separate", [&] { return api.SeparateData(b.c_str(), out.c_str(), out2.c_str()); }, 6144, 0x8b6646e9a063bc45ull,
       "out2", 6144, 0xba2ace349949fcf1ull},
      {"reverse 2", [&] { return api.ReversalData(b.c_str(), out.c_str(), 2); }, 6144, 0xe31c086d90f92e85ull},
      {"polye 4", [&] { return api.PolyEData(b.c_str(), out.c_str(), 4); }, 6144, 0x79d063d1a0d9d407ull},
      {"modify-divide 3 4", [&] { return api.ModifyDivide2(b.c_str(), out.c_str(), 3, 4); }, 6144,
       0xc147b5f2dc1905fcull},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(k.run(), 0);
    const auto bytes = dir.Read("out");
    EXPECT_EQ(bytes.size(), k.size);
    EXPECT_EQ(Fnv(bytes), k.digest) << std::hex << "0x" << Fnv(bytes) << "ull";
    if (k.second) {
      const auto bytes2 = dir.Read(k.second);
      EXPECT_EQ(bytes2.size(), k.size2);
      EXPECT_EQ(Fnv(bytes2), k.digest2) << std::hex << "0x" << Fnv(bytes2) << "ull";
    }
  }
}

}  // namespace
