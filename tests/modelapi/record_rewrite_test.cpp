// Separating, reversing, the white-ink level rewrite and modify-divide over
// crafted jobs: outputs pass the stream reader's job checks.
#include <gtest/gtest.h>

#include <filesystem>

#include "modelapi/record_rewrite.h"
#include "qvtest/record_fixture.h"
#include "record_test_support.h"

namespace ma = qv::modelapi;
using qvtest::BuildFixtureJob;
using qvtest::ColourLayer;
using qvtest::WhiteLayer;

namespace {

// Runs the operations that turn one job into others (splitting by ink, reversing the layer order,
// changing the white-ink level, setting two layer values) and reads the outputs back as jobs. A
// test builds a fixture job, writes it as the input, calls the operation and compares chosen bytes
// of the start, settings, dot and index records with worked values. Refusals are mostly run after
// a good call, so the file left by that call shows whether anything was touched. The last test
// checks the four result maps without files.
constexpr ma::RecordOpsModel kModel = {{2048, 10240}, 8, 10, 255};

qvtest::FixtureJob WhiteThenColour() { return qvtest::WhiteThenColourJob(); }

// A layer with both inks on each line: the colour raster 0x57 that ColourLayer brings and the
// white raster 0x63 beside it. The dot mode 0x05 has bits for both, so a split must share them
// out.
qvtest::FixtureLayer BothLayer(std::vector<int> lines) {
  qvtest::FixtureLayer l = ColourLayer(std::move(lines));
  l.white = 1;
  l.raster2 = 0x63;
  l.dotMode = 0x05;
  return l;
}

struct Rewrite : ::testing::Test {
  qvtest::RecordFolder dir;
  std::u16string out = dir.Wide("out"), white = dir.Wide("white"), colour = dir.Wide("colour");

  // The input has one fixed name, so a second call replaces the first job, and paths kept from
  // earlier calls then name the new one. Call it after the last use of the previous job.
  std::u16string Input(const qvtest::FixtureJob& job) { return dir.Write("in", BuildFixtureJob(job)); }
  // Reads an output by name and reports the faults that do not hold the allowed text. The test
  // goes on after a fault, so check the layer count before indexing.
  std::vector<qv::test::Layer> Job(const std::string& name, qv::test::Stream* s = nullptr,
                                   const std::string& allowed = "") {
    std::vector<qv::test::Layer> layers;
    const auto faults = qvtest::JobFaultsExcept(dir.Read(name), allowed, s, &layers);
    EXPECT_TRUE(faults.empty()) << name << ": " << ::testing::PrintToString(faults);
    return layers;
  }
};

}  // namespace

TEST_F(Rewrite, SeparateSplitsWhiteAndColour) {
  const auto in = Input(WhiteThenColour());
  ASSERT_EQ(ma::SeparateDataFiles(in.c_str(), white.c_str(), colour.c_str(), kModel, ma::kSeparateResults), 0);
  qv::test::Stream w, c;
  const auto wl = Job("white", &w), cl = Job("colour", &c);
  ASSERT_EQ(wl.size(), 1u);
  ASSERT_EQ(cl.size(), 1u);
  // The ink set 0x14 is split into 0x04 for white and 0x10 for colour, and the layer count of each
  // output covers its own layers alone.
  EXPECT_EQ(w.inkSet, 0x04);
  EXPECT_EQ(w.layers, 1);
  EXPECT_EQ(c.inkSet, 0x10);
  EXPECT_EQ(c.layers, 1);
  EXPECT_EQ(wl[0].lines.at(1).count(0x63), 1u);
  EXPECT_EQ(cl[0].lines.at(5).count(0x57), 1u);
  EXPECT_EQ(cl[0].graphicsStart[3], 1);
  EXPECT_EQ(cl[0].graphicsStart[12], 0);  // the first colour layer (byte 14 is 0) loses its pause
  // Byte 14 of the settings is shared out between the jobs: 4 goes to colour and the remaining 8
  // to white.
  EXPECT_EQ(w.Find(0x2D)->payload[14], 12 - 4);
  EXPECT_EQ(c.Find(0x2D)->payload[14], 4);
  // White counts in the white job, colour counts in the colour job.
  EXPECT_EQ(qv::img::GetBE32(w.Find(0x53)->payload.data() + 4), 100u);
  EXPECT_EQ(qv::img::GetBE32(w.Find(0x53)->payload.data() + 16 * 4 + 4), 0u);
  EXPECT_EQ(qv::img::GetBE32(c.Find(0x53)->payload.data() + 4), 0u);
  EXPECT_EQ(qv::img::GetBE32(c.Find(0x53)->payload.data() + 16 * 4 + 4), 104u);
}

TEST_F(Rewrite, SeparateALayerWithBothInksAndManyLayers) {
  qvtest::FixtureJob j;
  j.inkSet = 0x14;
  j.layers = {BothLayer({3, 4})};
  // Set so that the 0 expected in byte 10 of the white job's layer shows that the flag was cleared
  // and not just absent.
  j.layers[0].layerFlag = 1;
  const auto in = Input(j);
  ASSERT_EQ(ma::SeparateDataFiles(in.c_str(), white.c_str(), colour.c_str(), kModel, ma::kSeparateResults), 0);
  qv::test::Stream w, c;
  const auto wl = Job("white", &w), cl = Job("colour", &c);
  ASSERT_EQ(wl.size(), 1u);
  ASSERT_EQ(cl.size(), 1u);
  EXPECT_EQ(w.layers, 1);
  EXPECT_EQ(c.layers, 1);
  EXPECT_EQ(wl[0].graphicsStart[10], 0);
  // The low three bits are cleared for white, which makes 0x05 into 0, while the colour job keeps
  // 0x01 of them.
  EXPECT_EQ(wl[0].graphicsStart[13], 0x05 & 0xF8);
  EXPECT_EQ(cl[0].graphicsStart[13], 0x01);
  EXPECT_EQ(wl[0].lines.at(3).count(0x57), 0u);

  // Outputs beyond 32 layers.
  j.layers.assign(40, BothLayer({1}));
  const auto many = Input(j);
  ASSERT_EQ(ma::SeparateDataFiles(many.c_str(), white.c_str(), colour.c_str(), kModel, ma::kSeparateResults), 0);
  EXPECT_EQ(Job("white").size(), 40u);
  EXPECT_EQ(Job("colour").size(), 40u);

  // A device as output is refused; a write the disk cannot take fails; a
  // white-only job is refused. Each leaves both outputs as they were.
  const std::vector<uint8_t> whiteBefore = dir.Read("white"), colourBefore = dir.Read("colour");
  const std::u16string full = u"/dev/full";
  // The white path is good here and the colour path is not, so the comparison at the end also
  // shows that the white output is not replaced on its own.
  EXPECT_EQ(ma::SeparateDataFiles(many.c_str(), white.c_str(), full.c_str(), kModel, ma::kSeparateResults), -2903);
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  {
    qvtest::ScopedFileSizeLimit disk(4096);
    EXPECT_EQ(ma::SeparateDataFiles(many.c_str(), white.c_str(), colour.c_str(), kModel, ma::kSeparateResults), -2906);
  }
  // This overwrites the file behind many, so it has to come after the two calls that still need
  // the 40-layer job.
  const auto whiteOnly = Input(qvtest::WhiteJob({WhiteLayer({1})}));
  EXPECT_EQ(ma::SeparateDataFiles(whiteOnly.c_str(), white.c_str(), colour.c_str(), kModel, ma::kSeparateResults),
            -2905);
  EXPECT_EQ(dir.Read("white"), whiteBefore);
  EXPECT_EQ(dir.Read("colour"), colourBefore);
}

// An output named as the input (or as the other output) is refused: the
// input keeps its bytes, and an output already made goes.
TEST_F(Rewrite, AnOutputThatIsTheInputIsRefused) {
  const auto in = Input(WhiteThenColour());
  const std::vector<uint8_t> bytes = dir.Read("in");
  EXPECT_LT(ma::SeparateDataFiles(in.c_str(), in.c_str(), colour.c_str(), kModel, ma::kSeparateResults), 0);
  EXPECT_LT(ma::SeparateDataFiles(in.c_str(), white.c_str(), in.c_str(), kModel, ma::kSeparateResults), 0);
  // Here the input is not involved: both outputs have the same name, and one would replace the
  // other.
  EXPECT_LT(ma::SeparateDataFiles(in.c_str(), white.c_str(), white.c_str(), kModel, ma::kSeparateResults), 0);
  EXPECT_LT(ma::ReversalDataFiles(in.c_str(), in.c_str(), 2, kModel, ma::kReverseResults), 0);
  EXPECT_EQ(dir.Read("in"), bytes);
  EXPECT_FALSE(dir.Exists("white") || dir.Exists("colour"));
}

TEST_F(Rewrite, ReversePutsColourFirstWithThePause) {
  const auto in = Input(WhiteThenColour());
  ASSERT_EQ(ma::ReversalDataFiles(in.c_str(), out.c_str(), 2, kModel, ma::kReverseResults), 0);
  auto layers = Job("out");
  ASSERT_EQ(layers.size(), 2u);
  // Byte 0 marks the colour layer and byte 1 the white one, so these two checks show the new
  // order. Mode 2 gives the colour layer a pause of 45.
  EXPECT_EQ(layers[0].graphicsStart[0], 1);
  EXPECT_EQ(layers[0].graphicsStart[11], 1);
  EXPECT_EQ(layers[0].graphicsStart[12], 45);
  EXPECT_EQ(layers[0].graphicsStart[14], 1);
  EXPECT_EQ(layers[1].graphicsStart[1], 1);
  EXPECT_EQ(layers[1].graphicsStart[11], 1);
  EXPECT_EQ(layers[1].graphicsStart[12], 7);  // the colour layer's pause as read

  // Mode 0 asks for no pause: the flag, the time and byte 14 of the leading layer are all 0,
  // though the same job had them set under mode 2.
  ASSERT_EQ(ma::ReversalDataFiles(in.c_str(), out.c_str(), 0, kModel, ma::kReverseResults), 0);
  layers = Job("out");
  EXPECT_EQ(layers[0].graphicsStart[11], 0);
  EXPECT_EQ(layers[0].graphicsStart[12], 0);
  EXPECT_EQ(layers[0].graphicsStart[14], 0);

  // A layer with both inks is written in both passes, and the index and start record follow.
  qvtest::FixtureJob both;
  both.inkSet = 0x14;
  // One layer in, two out: the colour pass takes its colour and the white pass its white. The
  // counts in the start record have to be those of the output, not of the input.
  both.layers = {BothLayer({1, 2})};
  const auto b = Input(both);
  ASSERT_EQ(ma::ReversalDataFiles(b.c_str(), out.c_str(), 1, kModel, ma::kReverseResults), 0);
  qv::test::Stream s;
  EXPECT_EQ(Job("out", &s).size(), 2u);
  EXPECT_EQ(s.layers, 2);
  EXPECT_EQ(s.passes, 2);

  // The white layers' pause: from the last colour layer here, from the first for the sister models.
  qvtest::FixtureJob two = WhiteThenColour();
  // Two colour layers with different pauses, 7 and 9, so that the white layer's pause tells which
  // of them it came from.
  two.layers.push_back(ColourLayer({8}));
  two.layers[2].pause = 9;
  const auto t = Input(two);
  for (const bool first : {false, true}) {
    ma::RecordOpsModel sister = kModel;
    sister.reversePauseFromFirst = first;
    ASSERT_EQ(ma::ReversalDataFiles(t.c_str(), out.c_str(), 3, sister, ma::kReverseResults), 0);
    layers = Job("out");
    ASSERT_EQ(layers.size(), 3u);
    // The output order is colour, colour, white. Mode 3 writes 70 into the second colour layer,
    // and the white layer takes 9, or 7 when reversePauseFromFirst is set.
    EXPECT_EQ(layers[1].graphicsStart[12], 70);
    EXPECT_EQ(layers[2].graphicsStart[12], first ? 7 : 9);
  }

  // A mode above 4 is refused before any file is touched.
  std::remove(dir.Path("out").c_str());
  EXPECT_EQ(ma::ReversalDataFiles(in.c_str(), out.c_str(), 5, kModel, ma::kReverseResults), -3400);
  EXPECT_FALSE(dir.Exists("out"));
}

TEST_F(Rewrite, WhiteInkLevels) {
  qvtest::FixtureJob j = WhiteThenColour();
  const auto in = Input(j);
  ASSERT_EQ(ma::PolyEDataFiles(in.c_str(), out.c_str(), 3, kModel, ma::kPolyEResults), 0);
  qv::test::Stream s;
  // The index carries the level's factor in byte 14 where the layer carries its value.
  const auto layers = Job("out", &s, "graphics start differs");
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(qv::img::GetBE16(&s.Find(0x2D)->payload[23]), 700);
  EXPECT_EQ(s.Find(0x2D)->payload[15], 11);
  EXPECT_EQ(s.Find(0x2D)->payload[14], 15);
  EXPECT_EQ(layers[0].graphicsStart[14], 26);
  EXPECT_EQ(layers[1].graphicsStart[14], 1);
  // The first white layer carries 26 at level 3 while its index entry carries 7, which is the
  // difference allowed in the job check above. The 7 counts in quarters.
  EXPECT_EQ(s.Find(0x54)->payload[14], 7);
  // The part above 20 is scaled and the 20 put back: 100 * 7 / 4 = 175, plus 20 makes 195.
  EXPECT_EQ(qv::img::GetBE32(s.Find(0x53)->payload.data() + 128), 195u);  // (120 - 20) * 7 / 4 + 20

  // An estimate of 20 or less stays.
  j.whiteEstimate = 15;
  const auto low = Input(j);
  ASSERT_EQ(ma::PolyEDataFiles(low.c_str(), out.c_str(), 4, kModel, ma::kPolyEResults), 0);
  // Emptied before it is used again, so that no record of the level 3 job can answer the search
  // below.
  s = {};
  Job("out", &s, "graphics start differs");
  EXPECT_EQ(qv::img::GetBE32(s.Find(0x53)->payload.data() + 128), 15u);

  // Refusals: the output keeps the last good job.
  const std::vector<uint8_t> good = dir.Read("out");
  // Four ways to be refused, one at a time: a job that does not begin with its white layer, a
  // settings byte 15 of 6, and levels 5 and -1 on either side of the accepted range. They share
  // the general code -3100.
  qvtest::FixtureJob colourFirst = j;
  std::swap(colourFirst.layers[0], colourFirst.layers[1]);
  qvtest::FixtureJob settings = j;
  settings.settingsByte15 = 6;
  for (const auto& [job, level] :
       {std::pair{colourFirst, 1}, std::pair{settings, 1}, std::pair{j, 5}, std::pair{j, -1}}) {
    const auto bad = Input(job);
    EXPECT_EQ(ma::PolyEDataFiles(bad.c_str(), out.c_str(), level, kModel, ma::kPolyEResults), -3100);
    EXPECT_EQ(dir.Read("out"), good);
  }
}

TEST_F(Rewrite, ModifyDivideSetsTwoLayersAndKeepsAPartialOutput) {
  const auto in = Input(WhiteThenColour());
  ASSERT_EQ(ma::ModifyDivide2Files(in.c_str(), out.c_str(), 9, 11, kModel, ma::kModifyDivideResults), 0);
  const auto layers = Job("out");
  // The first value goes to the first layer and the second to the next, both in byte 14.
  EXPECT_EQ(layers[0].graphicsStart[14], 9);
  EXPECT_EQ(layers[1].graphicsStart[14], 11);
  EXPECT_EQ(layers[0].graphicsStart[2], 0);

  std::vector<uint8_t> bytes = BuildFixtureJob(WhiteThenColour());
  // A quarter of the job ends well before its last record, so reading fails with -3004. Unlike the
  // other operations here, this one leaves an output in place after a bad input.
  bytes.resize(bytes.size() / 4);
  const auto cut = dir.Write("cut", bytes);
  EXPECT_EQ(ma::ModifyDivide2Files(cut.c_str(), out.c_str(), 9, 11, kModel, ma::kModifyDivideResults), -3004);
  EXPECT_TRUE(dir.Exists("out"));
  EXPECT_GT(dir.Read("out").size(), 0u);
}

TEST(RewriteMaps, EveryRowIsReached) {
  // Goes with blocks entry by entry: a map added here needs its base code at the same position
  // there, and the loop bound raised from 4.
  const ma::ResultMap* maps[] = {&ma::kSeparateResults, &ma::kModifyDivideResults, &ma::kPolyEResults,
                                 &ma::kReverseResults};
  const int32_t blocks[] = {-2900, -3000, -3100, -3400};
  struct Case {
    // No failure has a positive offset, so 1 is free to mean success. An offset of 0 is the
    // block's general code: -401 gives -2900 in the first map, and -207 with -4 gives -3004 in the
    // second.
    int32_t core, offset;  // result = block + offset, or 0
  } cases[] = {{0, 1},     {-101, -1}, {-102, -2}, {-103, -3}, {-501, -6}, {-201, -4}, {-207, -4},
               {-300, -4}, {-301, -5}, {-400, -5}, {-401, 0},  {-408, 0},  {-50, 0}};
  for (size_t m = 0; m < 4; ++m)
    for (const Case& c : cases)
      EXPECT_EQ(ma::MapResult(*maps[m], c.core), c.offset == 1 ? 0 : blocks[m] + c.offset) << m << " " << c.core;
}
