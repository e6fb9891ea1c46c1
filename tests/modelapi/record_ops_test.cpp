// Merging, stacking and the print-time estimate over crafted jobs: every
// output passes the stream reader's job checks; failures leave no output.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <tuple>

#include "modelapi/record_ops.h"
#include "qvtest/record_fixture.h"
#include "record_test_support.h"

namespace ma = qv::modelapi;
using qvtest::BuildFixtureJob;
using qvtest::ColourJob;
using qvtest::ColourLayer;
using qvtest::WhiteJob;
using qvtest::WhiteLayer;

namespace {

// Drives merging, stacking and the print-time estimate through real files and checks what they
// leave on disk. Small jobs are described as fixture structs, built to bytes, written into the
// test's folder and passed by path; the output is then read back and parsed into records and
// layers. The fixture keeps one output path for a whole test, so a later call meets the file an
// earlier one left, and several checks depend on that order. The dot-count table, the result maps
// and the pass formula are called directly, without files. The 10 and 255 in this model are the
// layer totals the stack tests step over.
constexpr ma::RecordOpsModel kModel = {{2048, 10240}, 8, 10, 255};

struct Ops : ::testing::Test {
  qvtest::RecordFolder dir;
  // Built from dir, so dir has to stay declared above it: members are initialised in the order of
  // their declaration.
  std::u16string out = dir.Wide("out");

  // Builds both jobs under fixed names and merges them into out, returning the mapped result. A
  // second call in the same test overwrites the inputs of the first, and out as well if it
  // succeeds.
  int32_t Merge(const qvtest::FixtureJob& white, const qvtest::FixtureJob& colour) {
    const auto w = dir.Write("white", BuildFixtureJob(white));
    const auto c = dir.Write("colour", BuildFixtureJob(colour));
    return ma::MergeDataFiles(w.c_str(), c.c_str(), out.c_str(), kModel, ma::kMergeResults);
  }
  // Builds both jobs and stacks b onto a. The default zrtLevel of -1 picks the plain operation; 0
  // or more picks the ZRT one, which takes the level as an extra argument after the pause.
  int32_t Stack(const qvtest::FixtureJob& a, const qvtest::FixtureJob& b, int32_t pause, int32_t zrtLevel = -1) {
    const auto p = dir.Write("a", BuildFixtureJob(a));
    const auto q = dir.Write("b", BuildFixtureJob(b));
    if (zrtLevel >= 0)
      return ma::StackDataZrtFiles(p.c_str(), q.c_str(), pause, zrtLevel, out.c_str(), kModel, ma::kStackResults);
    return ma::StackDataFiles(p.c_str(), q.c_str(), pause, out.c_str(), kModel, ma::kStackResults);
  }
  // The output, checked as a job (but for the faults that hold `allowed`).
  std::vector<qv::test::Layer> Output(qv::test::Stream* s = nullptr, const std::string& allowed = "") {
    std::vector<qv::test::Layer> layers;
    const auto faults = qvtest::JobFaultsExcept(dir.Read("out"), allowed, s, &layers);
    // A fault is reported without ending the test, and the layers come back as far as they were
    // read. Callers therefore assert the layer count before they index into the result.
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    return layers;
  }
};

// The line numbers of a layer, taken from the keys of its line table. A line fed twice still has
// one key here, so a test that cares about repeated feeds has to look at lineFeeds or at the raw
// records.
std::vector<int> LfLines(const qv::test::Layer& l) {
  std::vector<int> v;
  for (const auto& [line, planes] : l.lines) v.push_back(line);
  return v;
}

qv::test::Stream Parse(const std::vector<uint8_t>& bytes) {
  qv::test::Stream s;
  std::string e;
  // A parse failure is recorded but the stream is still returned, so the caller goes on with what
  // was parsed up to then.
  EXPECT_TRUE(qv::test::ParseStream(bytes.data(), bytes.size(), &s, &e)) << e;
  return s;
}

}  // namespace

TEST(DotCounts, TableRules) {
  ma::DotCountTable t;
  ma::CRecordFile a;
  // The wide layout: eight entries of 16 bytes with the channel in byte 0 and a big-endian count
  // at byte 4, then the white estimate at 8 * 16 = 128. With its 8 closing bytes that makes 136.
  a.MakeSharp(0x53, 136);
  for (uint32_t i = 0; i < 8; ++i) {
    a.body().SetByte(int32_t(16 * i), i);
    a.body().SetBE32(int32_t(16 * i + 4), 100);
  }
  a.body().SetBE32(128, 100);
  t.Load(a);
  ma::CRecordFile b;
  b.MakeSharp(0x53, 136);
  for (uint32_t i = 0; i < 8; ++i) {
    b.body().SetByte(int32_t(16 * i), i);
    b.body().SetBE32(int32_t(16 * i + 4), 200);
  }
  b.body().SetBE32(128, 200);
  // Weight 6 counts the second table four times and the first once, over 5: (800 + 100) / 5 = 180.
  // This goes for white, in channel 0 and in the estimate; colour is a plain sum, 100 + 200 = 300.
  t.AddWeighted(b, 6);
  EXPECT_EQ(t.counters[0][0], (200u * 4 + 100) / 5);  // 180: white is weighted
  EXPECT_EQ(t.whiteEstimate, 180u);
  EXPECT_EQ(t.counters[4][0], 300u);  // colour is added
  ma::DotCountTable w8;
  w8.Load(a);
  w8.AddWeighted(b, 8);
  // Weight 8 counts the first table twice and divides by 6: 1000 / 6 is 166 in whole numbers. A
  // fresh table is loaded because AddWeighted changes the one it is called on.
  EXPECT_EQ(w8.counters[0][0], (200u * 4 + 100 * 2) / 6);

  // 64 + 64 stays 64; 64 + 136 becomes 136; a channel above 7 is skipped.
  ma::CRecordFile n1, n2, out;
  // The narrow layout: eight entries of 8 bytes, 64 in all, with the count at byte 4 of each entry
  // and no room for the white estimate.
  n1.MakeSharp(0x53, 64);
  n2.MakeSharp(0x53, 64);
  for (uint32_t i = 0; i < 8; ++i) {
    n1.body().SetByte(int32_t(8 * i), i);
    n1.body().SetBE32(int32_t(8 * i + 4), 5);
    // Entry 3 of the second record names channel 9, so its 7 must not reach channel 3, which keeps
    // the 5 it was loaded with. The other channels become 5 + 7 = 12.
    n2.body().SetByte(int32_t(8 * i), i == 3 ? 9 : i);
    n2.body().SetBE32(int32_t(8 * i + 4), 7);
  }
  ma::DotCountTable narrow;
  narrow.Load(n1);
  narrow.Add(n2);
  narrow.WriteAll(out);
  EXPECT_EQ(out.head().GetBE32(4), 64u);
  EXPECT_EQ(out.body().GetBE32(4), 12u);
  EXPECT_EQ(out.body().GetBE32(3 * 8 + 4), 5u);  // channel 9 went nowhere
  // Adding one wide record is enough to make the table write the wide layout from then on.
  narrow.Add(a);
  narrow.WriteAll(out);
  EXPECT_EQ(out.head().GetBE32(4), 136u);
  // Both partial writes go into the record that WriteAll has just filled, so the zeros checked
  // below show that the other ink's counts are overwritten and not merely left out. The channel
  // numbers are still written: the entry at byte 16 names channel 1.
  t.WriteColourPart(out);
  EXPECT_EQ(out.body().GetBE32(4), 0u);
  EXPECT_EQ(out.body().GetByte(16), 1);
  EXPECT_EQ(out.body().GetBE32(4 * 16 + 4), 300u);
  EXPECT_EQ(out.body().GetBE32(128), 0u);
  t.WriteWhitePart(out);
  EXPECT_EQ(out.body().GetBE32(4), 180u);
  EXPECT_EQ(out.body().GetBE32(4 * 16 + 4), 0u);
}

TEST_F(Ops, MergeInterleavesTheColourLayerIntoTheLastWhiteLayer) {
  // White lines 10..100, colour from 50; both use line 100.
  for (int whiteLayers : {1, 2}) {
    // With two white layers the first has to pass through as it is; the colour lines go into the
    // last one. The layer count stays that of the white job, because merging adds no layer.
    std::vector<qvtest::FixtureLayer> layers;
    if (whiteLayers == 2) layers.push_back(WhiteLayer({1, 2, 3}));
    layers.push_back(WhiteLayer({10, 20, 100}));
    qvtest::FixtureJob colour = ColourJob(ColourLayer({50, 100, 120}));
    ASSERT_EQ(Merge(WhiteJob(layers), colour), 0) << whiteLayers;
    qv::test::Stream s;
    const auto out = Output(&s);
    ASSERT_EQ(out.size(), size_t(whiteLayers));
    const qv::test::Layer& merged = out.back();
    // The two line lists are woven in ascending order: 10 and 20 from white, 50 from colour, 100
    // from both, 120 from colour. Six input lines give five feeds.
    EXPECT_EQ(LfLines(merged), (std::vector<int>{10, 20, 50, 100, 120}));
    EXPECT_EQ(merged.lineFeeds, 5u);  // line 100 once
    EXPECT_EQ(merged.endFirstLine, 10);
    EXPECT_EQ(merged.lines.at(100).size(), 2u);  // rasters of both jobs under it
    EXPECT_EQ(merged.graphicsStart[0], 1);
    EXPECT_EQ(merged.graphicsStart[13], 0x04 | 0x01);
    // The ink set joins both jobs: 0x04 for white and 0x10 for colour.
    EXPECT_EQ(s.inkSet, 0x14);
    EXPECT_EQ(s.layers, whiteLayers);
    // A compress record wherever the mode changes: white raw, colour PackBits.
    EXPECT_EQ(merged.compressModes, (std::vector<int>{0, 1, 0, 1}));
  }
}

TEST_F(Ops, MergeWithAColourJobStartingFirstAndItsDotCounts) {
  qvtest::FixtureJob white = WhiteJob({WhiteLayer({60, 61})});
  // A narrow dot record in one job and a wide one in the other, so the merge has to widen the sum.
  // The counts are the job's base plus the channel number, which makes each channel recognisable.
  white.dotLength = 64;
  qvtest::FixtureJob colour = ColourJob(ColourLayer({5, 61}));
  colour.dotBase = 1000;
  ASSERT_EQ(Merge(white, colour), 0);
  const std::vector<uint8_t> bytes = dir.Read("out");
  const qv::test::Stream s = Parse(bytes);
  std::vector<qv::test::Layer> layers;
  std::string e;
  ASSERT_TRUE(qv::test::ReadLayers(s, &layers, &e));
  EXPECT_EQ(LfLines(layers[0]), (std::vector<int>{5, 60, 61}));
  // The end of the layer must name the lowest line of the merged layer. Here that comes from the
  // colour job, 5 against 60.
  EXPECT_EQ(layers[0].endFirstLine, 5);
  const qv::test::Record* dots = s.Find(0x53);
  ASSERT_NE(dots, nullptr);
  ASSERT_EQ(dots->payload.size(), 136u);  // 64 + 136
  // Channel 2 of the colour job, 1000 + 2, plus channel 2 of the white job, 100 + 2, gives 1104.
  EXPECT_EQ(qv::img::GetBE32(dots->payload.data() + 16 * 2 + 4), 1002u + 102u);
  auto faults = qv::test::ValidateJob(s, layers);
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST_F(Ops, MergeOfLinesGoingBackStillEnds) {
  // The colour job feeds line 30 after line 40: its rasters join the current line.
  ASSERT_EQ(Merge(WhiteJob({WhiteLayer({10, 50})}), ColourJob(ColourLayer({40, 30, 60}))), 0);
  // The feed records (0x56) are read in file order, because a table keyed by line would hide a
  // feed that goes back. Once 40 is fed, 30 gets no feed of its own; 50 from white and 60 from
  // colour follow, so the feeds keep rising.
  std::vector<int> lines;
  for (const auto& r : Parse(dir.Read("out")).records)
    if (r.kind == qv::test::Kind::Sharp && r.id == 0x56) lines.push_back(qv::img::GetBE16(r.payload.data()));
  EXPECT_EQ(lines, (std::vector<int>{10, 40, 50, 60}));
}

TEST_F(Ops, MergeRefusalsLeaveNoOutput) {
  // Each job below differs from an accepted one in a single respect, so the code returned can be
  // traced to that one check.
  qvtest::FixtureJob otherPlaten = ColourJob(ColourLayer({1}));
  otherPlaten.platenHeight = 8400;
  qvtest::FixtureJob twoColour = ColourJob(ColourLayer({1}));
  twoColour.layers.push_back(ColourLayer({2}));
  qvtest::FixtureJob otherResolution = ColourJob(ColourLayer({1}));
  otherResolution.layers[0].resolution = 600;
  qvtest::FixtureJob colourAsWhite = ColourJob(ColourLayer({1}));
  struct Case {
    qvtest::FixtureJob white, colour;
    int32_t result;
  } cases[] = {
      {WhiteJob({WhiteLayer({1})}), otherPlaten, -2809},
      {WhiteJob({WhiteLayer({1})}), twoColour, -2807},        // -352
      {colourAsWhite, ColourJob(ColourLayer({1})), -2806},    // -303
      {WhiteJob({WhiteLayer({1})}), otherResolution, -2810},  // -403
  };
  for (const Case& c : cases) {
    // The platen mismatch gives -2809, which the merge map returns for core -402. No earlier merge
    // in this test succeeds, so a file found at out could only come from a refused one.
    EXPECT_EQ(Merge(c.white, c.colour), c.result);
    EXPECT_FALSE(dir.Exists("out"));
  }
}

// An output named as one of the inputs is refused at its open: opening it for
// writing would have emptied the input, and the failure then removed it.
TEST_F(Ops, AnOutputThatIsAnInputIsRefusedAndTheInputKept) {
  const std::vector<uint8_t> white = BuildFixtureJob(WhiteJob({WhiteLayer({1, 2, 3})}));
  const std::vector<uint8_t> colour = BuildFixtureJob(ColourJob(ColourLayer({2, 4})));
  const auto w = dir.Write("w", white);
  const auto c = dir.Write("c", colour);
  // Merge is tried with its first input as the output and Stack with its second, so both positions
  // are covered. The answer is the output's open code, -2803, the same as for an output that
  // cannot be opened.
  EXPECT_EQ(ma::MergeDataFiles(w.c_str(), c.c_str(), w.c_str(), kModel, ma::kMergeResults), -2803);
  EXPECT_EQ(ma::StackDataFiles(w.c_str(), c.c_str(), -1, c.c_str(), kModel, ma::kStackResults), -2803);
  EXPECT_EQ(dir.Read("w"), white);
  EXPECT_EQ(dir.Read("c"), colour);
}

TEST_F(Ops, CutInputsFailWithoutOutput) {
  const std::vector<uint8_t> white = BuildFixtureJob(WhiteJob({WhiteLayer({1, 2, 3})}));
  const std::vector<uint8_t> colour = BuildFixtureJob(ColourJob(ColourLayer({2, 4})));
  const auto w = dir.Write("w", white);
  const auto c = dir.Write("c", colour);
  // Cut inside the header, and just before the end record.
  const size_t endAt = [&] {
    qv::test::Stream s = Parse(white);
    // The last record closes the job, so cutting at its offset keeps the layer data whole and
    // loses just the ending.
    return s.records.back().offset;
  }();
  for (size_t cut : {size_t(2432 + 40), endAt}) {
    const auto cw = dir.Write("cw", std::vector<uint8_t>(white.begin(), white.begin() + long(cut)));
    // The code tells which input failed: the cut job is the first input of the merge, -2804, and
    // the second input of the stack, -2805.
    EXPECT_EQ(ma::MergeDataFiles(cw.c_str(), c.c_str(), out.c_str(), kModel, ma::kMergeResults), -2804) << cut;
    EXPECT_FALSE(dir.Exists("out"));
    EXPECT_EQ(ma::StackDataFiles(w.c_str(), cw.c_str(), -1, out.c_str(), kModel, ma::kStackResults), -2805);
    EXPECT_FALSE(dir.Exists("out"));
  }
  // The colour job ending inside the merged layer.
  const size_t lastLf = [&] {
    qv::test::Stream s = Parse(colour);
    return s.Find(0x56, 1)->offset;
  }();
  const auto cc = dir.Write("cc", std::vector<uint8_t>(colour.begin(), colour.begin() + long(lastLf)));
  // Running out inside the merged layer answers with the map's general code, -2800, and not with
  // the read code of the second input.
  EXPECT_EQ(ma::MergeDataFiles(w.c_str(), cc.c_str(), out.c_str(), kModel, ma::kMergeResults), -2800);
  EXPECT_FALSE(dir.Exists("out"));
  // A device as output: the output's open code, and the device stays; a
  // full disk: the write failure code, and no output.
  const std::u16string full = u"/dev/full";
  EXPECT_EQ(ma::MergeDataFiles(w.c_str(), c.c_str(), full.c_str(), kModel, ma::kMergeResults), -2803);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  {
    // Both inputs are already on disk when the limit starts, so it is the operation's own writing
    // that meets it.
    qvtest::ScopedFileSizeLimit disk(4096);
    EXPECT_EQ(ma::MergeDataFiles(w.c_str(), c.c_str(), out.c_str(), kModel, ma::kMergeResults), -2811);
  }
  EXPECT_FALSE(dir.Exists("out"));
  // An output that could not be opened is not touched.
  const auto missing = dir.Wide("missing");
  // Three bytes stand in for a user's older file. The first input is missing, so the call fails
  // before the output matters and the size has to stay 3.
  dir.Write("out", {1, 2, 3});
  EXPECT_EQ(ma::MergeDataFiles(missing.c_str(), c.c_str(), out.c_str(), kModel, ma::kMergeResults), -2801);
  EXPECT_EQ(dir.Read("out").size(), 3u);
}

TEST_F(Ops, StackAppendsTheSecondJobsLayers) {
  qvtest::FixtureJob a = WhiteJob({WhiteLayer({1, 2}), WhiteLayer({3})});
  a.settingsByte14 = 3;
  a.whiteness = 400;
  // Set so that the missing 0x65 record below means something: a stacked job carries no preview
  // over from its first job.
  a.preview = true;
  qvtest::FixtureJob b = ColourJob(ColourLayer({7, 8, 9}));
  b.settingsByte14 = 4;
  b.whiteness = 450;
  // A pause of -1 means no pause: bytes 11 and 12 of the second job's layer are both 0. With 30
  // the flag in byte 11 is 1 and byte 12 holds the 30.
  for (int32_t pause : {-1, 30}) {
    ASSERT_EQ(Stack(a, b, pause), 0);
    qv::test::Stream s;
    const auto layers = Output(&s);
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(s.layers, 3);
    EXPECT_EQ(s.inkSet, 0x14);
    EXPECT_EQ(s.fileOutput, 0);  // start byte 10 cleared
    EXPECT_EQ(s.Count(0x65), 0u);
    EXPECT_EQ(layers[2].graphicsStart[11], pause == -1 ? 0 : 1);
    EXPECT_EQ(layers[2].graphicsStart[12], pause == -1 ? 0 : 30);
    const auto* settings = s.Find(0x2D);
    // Settings of the two jobs are added: byte 14 is 3 + 4 = 7, the whiteness at byte 23 is 400 +
    // 450 = 850, and the dots of channel 0 are 100 + 100.
    EXPECT_EQ(settings->payload[14], 7);
    EXPECT_EQ(qv::img::GetBE16(&settings->payload[23]), 850);
    const auto* dots = s.Find(0x53);
    EXPECT_EQ(qv::img::GetBE32(dots->payload.data() + 4), 200u);
  }
}

TEST_F(Ops, StackLimitsAndZrt) {
  auto layers = [](int n) {
    std::vector<qvtest::FixtureLayer> v;
    for (int i = 0; i < n; ++i) v.push_back(WhiteLayer({i}));
    return v;
  };
  // 6 + 5 = 11 layers, one more than the plain stack takes. Neither input is too long by itself;
  // the total decides.
  EXPECT_EQ(Stack(WhiteJob(layers(6)), WhiteJob(layers(5)), -1), -2808);
  EXPECT_FALSE(dir.Exists("out"));
  qvtest::FixtureJob otherPlaten = WhiteJob(layers(1));
  otherPlaten.platenWidth = 9000;
  EXPECT_EQ(Stack(WhiteJob(layers(1)), otherPlaten, -1), -2809);
  EXPECT_FALSE(dir.Exists("out"));

  // ZRT: a one-layer colour-and-white second job; byte 14 and weighted white
  // dots. Every graphics start of the first job is marked, of its index only
  // the first entry (its other entries then differ from their layers).
  qvtest::FixtureJob second = ColourJob(ColourLayer({4}));
  second.inkSet = 0x14;
  // Gives the second job counts of 200 plus the channel, against 100 plus the channel in the
  // first, so the weighted mean shows which job weighs more.
  second.dotBase = 200;
  qvtest::FixtureJob first = WhiteJob(layers(3));
  // Byte 14 by level: the first job's layers get 18 at levels 5 and 6 and 22 at level 9. The
  // second job's layer gets a mark of its own, 20, at level 5 and 0 at the other two.
  for (auto [level, mark, secondMark] : {std::tuple{6, 18, 0}, {5, 18, 20}, {9, 22, 0}}) {
    SCOPED_TRACE(level);
    ASSERT_EQ(Stack(first, second, 5, level), 0);
    qv::test::Stream s;
    const auto out4 = Output(&s, "graphics start differs");
    ASSERT_EQ(out4.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(out4[i].graphicsStart[14], mark) << i;
    EXPECT_EQ(out4[3].graphicsStart[14], secondMark);
    EXPECT_EQ(out4[3].graphicsStart[12], 5);
    const auto& index = s.Find(0x54)->payload;
    // One index entry of 32 bytes for each of the 3 + 1 layers, so byte 14 of the entries lies at
    // 14, 46, 78 and 110.
    ASSERT_EQ(index.size(), 4u * 32);
    EXPECT_EQ(index[14], mark);
    EXPECT_EQ(index[32 + 14], 0) << "the first job's second entry";
    EXPECT_EQ(index[64 + 14], 0) << "the first job's third entry";
    EXPECT_EQ(index[96 + 14], secondMark);
    // The white weight depends on the level, so this sum is for level 6: (200 * 4 + 100) / 5 =
    // 180. Colour is added without a weight, 204 + 104 = 308 for channel 4.
    if (level == 6) {
      EXPECT_EQ(qv::img::GetBE32(s.Find(0x53)->payload.data() + 4), (200u * 4 + 100) / 5);
      EXPECT_EQ(qv::img::GetBE32(s.Find(0x53)->payload.data() + 16 * 4 + 4), 204u + 104u);
    }
  }
  // ZRT refusals: second job with two layers, white only, more than 255 layers.
  // The output keeps the last good job.
  const std::vector<uint8_t> good = dir.Read("out");
  qvtest::FixtureJob twoLayers = second;
  twoLayers.layers.push_back(ColourLayer({5}));
  EXPECT_EQ(Stack(first, twoLayers, 5, 6), -2800);
  EXPECT_EQ(Stack(first, WhiteJob(layers(1)), 5, 6), -2800);
  // 255 + 1 = 256 layers, one past the ZRT limit, which is separate from the limit of the plain
  // stack.
  EXPECT_EQ(Stack(WhiteJob(layers(255)), second, 5, 6), -2808);
  EXPECT_EQ(dir.Read("out"), good);
}

TEST(ResultMaps, EveryRowIsReached) {
  // Pairs such as -250 and -251 or -300 and -301 sit on both sides of a range's edge. The two maps
  // part at -401 and -403 among these rows, and codes without a row of their own, such as -50 and
  // -414, fall to -2800. A positive core code counts as success.
  struct Case {
    int32_t core, merge, stack;
  } cases[] = {
      {0, 0, 0},
      {7, 0, 0},
      {-101, -2801, -2801},
      {-102, -2802, -2802},
      {-103, -2803, -2803},
      {-201, -2804, -2804},
      {-207, -2804, -2804},
      {-250, -2804, -2804},
      {-251, -2805, -2805},
      {-257, -2805, -2805},
      {-300, -2805, -2805},
      {-301, -2806, -2806},
      {-350, -2806, -2806},
      {-351, -2807, -2807},
      {-400, -2807, -2807},
      {-401, -2800, -2808},
      {-402, -2809, -2809},
      {-403, -2810, -2800},
      {-50, -2800, -2800},
      {-501, -2811, -2811},
      {-414, -2800, -2800},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ma::MapResult(ma::kMergeResults, c.core), c.merge) << c.core;
    EXPECT_EQ(ma::MapResult(ma::kStackResults, c.core), c.stack) << c.core;
  }
}

TEST(PrintTime, PassCounts) {
  // One row per branch of the formula. The divisions round up: 13704 / 288 is 47.6 and gives 48.
  // The rows for 5172 and 5173 lines sit on a switch of formula, where one line more lowers the
  // count from 48 to 42.
  struct Case {
    uint32_t lines;
    bool colour, white;
    uint32_t resolution, repeat;
    bool extra, layerFlag;
    uint32_t mode, passes;
  } cases[] = {
      {1000, true, false, 1200, 1, false, false, 0, 9},   // H 2680 / 420 -> 7, +1 +1
      {1000, true, false, 1200, 1, true, false, 0, 10},   // extra pass
      {1000, true, false, 1200, 2, false, false, 0, 18},  // repeated twice
      {5172, true, true, 1200, 1, false, false, 8, 48},   // 2L + 3360 = 13704 / 288, short form
      {5173, true, true, 1200, 1, false, false, 8, 42},   // 2L + 1680 = 12026 / 288
      {6853, true, true, 1200, 1, false, false, 9, 60},   // L + 6852 = 13705 / 240 -> 58, +1 +1
      {3879, true, true, 900, 1, false, false, 11, 36},   // 2L + 2520 = 10278 / 288
      {100, true, true, 600, 1, false, true, 0, 12},      // 2L + 1680 = 1880 / 336 -> 6, doubled
      {100, false, true, 600, 1, false, false, 12, 5},    // L + 840 = 940 / 240 -> 4, +1
  };
  for (const Case& c : cases)
    EXPECT_EQ(ma::CalcPassTime(c.lines, c.colour, c.white, c.resolution, c.repeat, c.extra, c.layerFlag, c.mode),
              c.passes)
        << c.lines << " " << c.resolution;
}

TEST_F(Ops, PrintTimeEstimates) {
  // One colour layer of 1000 lines at 1200 on a 16-inch platen: 9 x (16/16.65 + 0.6) = 14.05.
  qvtest::FixtureJob job = ColourJob(ColourLayer({0, 999}));
  job.platenWidth = 9600;
  const auto in = dir.Write("job", BuildFixtureJob(job));
  ASSERT_EQ(ma::PrintTimeFile(in.c_str(), out.c_str()), 0);
  // The file holds the whole seconds as digits and nothing else, no line end or terminator; 14.05
  // becomes 14.
  EXPECT_EQ(dir.Read("out"), (std::vector<uint8_t>{'1', '4'}));

  // A second layer whose pause (100 s) is longer than the first layer's time.
  job.layers.push_back(ColourLayer({0, 999}));
  job.layers[1].pauseFlag = 1;
  // The longer of the pause and the previous layer's time counts, not their sum: 100 replaces the
  // first 14.05, and the second layer's 14.05 comes on top.
  job.layers[1].pause = 100;
  // A layer without lines adds no time.
  job.layers.push_back(ColourLayer({}));
  const auto in2 = dir.Write("job2", BuildFixtureJob(job));
  ASSERT_EQ(ma::PrintTimeFile(in2.c_str(), out.c_str()), 0);
  EXPECT_EQ(dir.Read("out"), (std::vector<uint8_t>{'1', '1', '4'}));  // 100 + 14.05

  // To the standard output for an empty path.
  std::fflush(stdout);
  const int saved = dup(1);
  FILE* capture = std::tmpfile();
  dup2(fileno(capture), 1);
  const int32_t rc = ma::PrintTimeFile(in.c_str(), u"");
  // Pushes the estimate into the capture before descriptor 1 is put back. The expectations wait
  // until after that, so that a failure message reaches the real output.
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(rc, 0);
  std::rewind(capture);
  // Zero-filled and longer than the answer, so the two bytes read are already a terminated string.
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, capture), 2u);
  std::fclose(capture);
  EXPECT_STREQ(text, "14");

  // Failures: no output written.
  const auto missing = dir.Wide("missing");
  // PrintTimeFile takes no result map: a bad input gives the core code itself, while a bad output
  // gives -1 when it cannot be opened and -2 when it cannot be written.
  EXPECT_EQ(ma::PrintTimeFile(missing.c_str(), out.c_str()), -101);
  const auto noFolder = dir.Wide("no/such/file");
  EXPECT_EQ(ma::PrintTimeFile(in.c_str(), noFolder.c_str()), -1);
  std::vector<uint8_t> bytes = BuildFixtureJob(job);
  // Cuts at the third 0x51 record, so two layers have been read and timed when the input runs out.
  bytes.resize(Parse(bytes).Find(0x51, 2)->offset);  // inside the last layer
  const auto cut = dir.Write("cut", bytes);
  // The successful runs above left a file here; it has to go first for the check on a missing
  // output to mean anything.
  std::remove(dir.Path("out").c_str());
  EXPECT_EQ(ma::PrintTimeFile(cut.c_str(), out.c_str()), -207);
  EXPECT_FALSE(dir.Exists("out"));
  // A device is no output file; a write the disk cannot take fails and
  // leaves no file.
  const std::u16string full = u"/dev/full";
  EXPECT_EQ(ma::PrintTimeFile(in.c_str(), full.c_str()), -1);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  {
    // One byte of room for an answer of two, so the write fails part way.
    qvtest::ScopedFileSizeLimit disk(1);
    EXPECT_EQ(ma::PrintTimeFile(in.c_str(), out.c_str()), -2);
  }
  EXPECT_FALSE(dir.Exists("out"));
}
