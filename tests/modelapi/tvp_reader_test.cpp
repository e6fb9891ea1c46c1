// The print-data reader over crafted streams and fixture jobs: every fault
// with its code and text, cuts at every record kind, the refill buffer's
// edges, PackBits, raster faults, densities, layers and the ink values.
#include <gtest/gtest.h>
#include <stdio.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "qvtest/bounded_call.h"
#include "qvtest/record_fixture.h"
#include "tvp_cuts.h"
#include "tvp_stream.h"

namespace qv::modelapi::test {
namespace {

using qvr800::kReaderModel;
using qvtest::GraphicsStart;
using qvtest::Loaded;
using qvtest::TvpStream;

// Writes hand-built or fixture print jobs to files in a scratch folder, loads them with CTvpFile
// and compares the returned code, message text and kept values with expected ones. Run serves
// tests that need only the outcome, since its reader is gone when it returns. Open hands back the
// reader, which has to be loaded through LoadBytes before its layers and getters are looked at.
// The cut tests pass Run as a callback to the helpers of tvp_cuts.h, which decide where to
// truncate and what to expect. The density tests read cells straight out of the layer buffers,
// four 16-bit values per cell for colour and one for white.
class Reader : public ::testing::Test {
 protected:
  // The default name is the same for each call, so a test with two readers loads the first before
  // it opens the second, or passes another name. The name matters to the reader too: a .tvxp file
  // gets a different white gain.
  std::unique_ptr<CTvpFile> Open(const std::vector<uint8_t>& bytes, const std::string& name = "job.tvx3") {
    return std::make_unique<CTvpFile>(kReaderModel, dir_.Write(name, bytes));
  }
  Loaded Run(const std::vector<uint8_t>& bytes, bool headerOnly = false) {
    auto f = Open(bytes);
    return qvtest::LoadBytes(*f, 0, headerOnly);
  }
  qvtest::RecordFolder dir_;
};

// A started job with a small platen.
TvpStream Begun(uint8_t inkSet = 0x10, uint8_t layers = 4, uint8_t entries = 4) {
  // The job has no end record, so the caller adds the record under test and either stops there or
  // calls End. A bad record must be reported before the reader reaches the end of the file, where
  // the answer would be -96.
  TvpStream s;
  s.Start(inkSet, layers, entries).Platen();
  return s;
}

// Most streams stop right after the bad record, because the reader gives up at the first fault.
// Code and text are both compared since neither is unique: -96 and -97 share one text, and -44
// stands for a cut head move record as well as a bad raster direction.
TEST_F(Reader, EveryFaultHasItsCodeAndText) {
  struct Case {
    const char* name;
    // A function rather than a finished stream, so cases can build their bytes in several steps;
    // it is called once, in the loop below.
    std::function<TvpStream()> make;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"empty file", [] { return TvpStream(); }, -97, "nothing job end command"},
      {"zeros only",
       [] {
         // Zero bytes are passed over as padding, so the reader gets to the end without an end
         // record and answers -96. A file with no bytes at all has its own code, -97.
         return TvpStream().Raw({0, 0, 0, 0, 0});
       },
       -96, "nothing job end command"},
      {"stray byte", [] { return Begun().Raw({0x41}); }, -21, "illegal command 41"},
      {"cut escape",
       [] {
         // The escape command is five bytes long (0x1B, '|', '1', '0' and a letter). Three of them
         // are a cut; the next two cases have all five and fail on their values instead.
         return TvpStream().Raw({0x1B, '|', '1'});
       },
       -22, "incomplete escape command"},
      {"bad escape",
       [] {
         return TvpStream().Raw({0x1B, '|', '2', '0', '@'});
       },
       -23, "illegal escape command"},
      {"bad job letter",
       [] {
         return TvpStream().Raw({0x1B, '|', '1', '0', 'A'});
       },
       -24, "illegal job command"},
      {"cut start",
       [] {
         // The five escape bytes are complete and valid, so the cut is charged to the start
         // record's own fields and gives -25 rather than -22.
         return TvpStream().Raw({0x1B, '|', '1', '0', '@', 0x0C, 'P'});
       },
       -25, "incomplete start command"},
      {"start form", [] { return TvpStream().Start(0x10, 4, 4, 0x0B); }, -26, "illegal start command"},
      {"start letter", [] { return TvpStream().Start(0x10, 4, 4, 0x0C, 'Q'); }, -27, "undefine start command"},
      {"two starts", [] { return Begun().Start(); }, -28, "double start command"},
      {"end first", [] { return TvpStream().End(); }, -29, "end command without start command"},
      {"sharp first", [] { return TvpStream().Sharp(0x05, std::vector<uint8_t>(8, 0)); }, -30,
       "sharp command without start command"},
      {"cut sharp",
       [] {
         // A sharp header takes eight bytes: two '#', a 16-bit id and a 32-bit length, both high
         // byte first. Here only three are present.
         return Begun().Raw({'#', '#', 0});
       },
       -31, "incomplete sharp command"},
      {"bad sharp",
       [] {
         // All eight header bytes are there, so the wrong second letter is the fault and the
         // answer is -54, not the -31 of a short header.
         return Begun().Raw({'#', 'X', 0, 5, 0, 0, 0, 8});
       },
       -54, "illegal sharp command"},
      {"platen length", [] { return Begun().Sharp(0x04, std::vector<uint8_t>(30, 1)); }, -37, "illegal platen command"},
      {"platen cut",
       [] {
         // The header announces 32 bytes, the length the platen record must have, so the length
         // check passes and the two bytes that follow show up as a cut. With a length of 30 the
         // answer is -37 even though the payload is whole.
         return Begun().Raw({'#', '#', 0, 4, 0, 0, 0, 32, 1, 0});
       },
       -38, "incomplete platen command"},
      {"platen kind", [] { return Begun().Sharp(0x04, std::vector<uint8_t>(32, 2)); }, -39, "undefine platen command"},
      {"print count", [] { return Begun().Sharp(0x05, std::vector<uint8_t>(4, 0)); }, -40,
       "illegal print count command"},
      {"comment cut",
       [] {
         return Begun().Raw({'#', '#', 0, 6, 0, 0, 0, 9, 'a'});
       },
       -42, "incomplete job comment"},
      {"head move length", [] { return Begun().Sharp(0x08, std::vector<uint8_t>(7, 0)); }, -43,
       "illegal head move mode command"},
      {"head move value",
       [] {
         // Eight bytes is the accepted length, so the record gets as far as the check of its first
         // byte, where 2 is refused. The case above has seven bytes and fails earlier, on the
         // length.
         return Begun().Sharp(0x08, {2, 0, 0, 0, 0, 0, 0, 0});
       },
       -45, "undefine head move mode command"},
      {"LF length", [] { return Begun().Sharp(0x56, std::vector<uint8_t>(4, 0)); }, -46, "illegal LF command"},
      {"graphics start cut",
       [] {
         return Begun().Raw({'#', '#', 0, 0x50, 0, 0, 0, 16, 1});
       },
       -48, "incomplete graphics start command"},
      {"compress value", [] { return Begun().Compress(3); }, -51, "undefined compress command"},
      {"graphics end length", [] { return Begun().Sharp(0x51, std::vector<uint8_t>(8, 0)); }, -52,
       "illegal graphics end command"},
      {"dot count length", [] { return Begun().Sharp(0x53, std::vector<uint8_t>(100, 0)); }, -86,
       "illegal dot count command"},
      {"job name cut",
       [] {
         return Begun().Raw({'#', '#', 0, 0x22, 0, 0, 0, 9, 'a'});
       },
       -88, "incomplete job name"},
      {"graphics start length", [] { return Begun().Sharp(0x50, std::vector<uint8_t>(15, 0)); }, -89,
       "illegal graphics start command"},
      {"settings2 length", [] { return Begun().Sharp(0x2C, std::vector<uint8_t>(31, 0)); }, -92,
       "illegal driver settings2 command"},
      {"settings length", [] { return Begun().Sharp(0x2D, std::vector<uint8_t>(31, 0)); }, -92,
       "illegal driver settings command"},
      {"settings2 cut",
       [] {
         return Begun().Raw({'#', '#', 0, 0x2C, 0, 0, 0, 32, 0});
       },
       -93, "incomplete driver settings2 command"},
      {"platen name 0xFF",
       [] {
         // The record is whole and an end record follows, yet a 0xFF byte inside the name is
         // answered with the same code and text as a name cut short.
         return Begun().Sharp(0x34, {'A', 0xFF, 'B', 0}).End();
       },
       -94, "incomplete platen name"},
      {"unknown cut",
       [] {
         // An unknown id is no fault by itself, as the case for 0x75 below shows. The fault is
         // that nine payload bytes are announced and one is there to pass over.
         return Begun().Raw({'#', '#', 0, 0x65, 0, 0, 0, 9, 1});
       },
       -95, "incomplete undefine command"},
      {"fast mode", [] { return Begun().Sharp(0x90, std::vector<uint8_t>(4, 0)); }, -98, "illegal FastMode command"},
      {"record 0x33 length", [] { return Begun().Sharp(0x33, std::vector<uint8_t>(31, 0)); }, -100,
       "illegal driver settings command"},
      {"with roll", [] { return Begun().Sharp(0x2B, std::vector<uint8_t>(4, 0)); }, -102, "illegal with roll command"},
      {"dot count channel",
       [] {
         // The 64-byte form is a row of eight-byte entries that start with a 16-bit channel, high
         // byte first. Byte 8 is therefore the high byte of the second entry's channel; the first
         // entry stays at channel 0, which is accepted.
         std::vector<uint8_t> d(64, 0);
         d[8] = 0x02;  // channel 0x200
         return Begun().Sharp(0x53, d);
       },
       -35, "undefine dot count mode command"},
      {"raster direction",
       [] {
         GraphicsStart g;
         g.direction = 2;
         return Begun().Graphics(g);
       },
       -44, "illegal raster direction command"},
      {"too many list entries",
       [] {
         // The first two graphics starts use up the room, so the third is refused.
         GraphicsStart g;
         TvpStream s = Begun(0x10, 0, 0);  // room for two layers and two entries
         return s.Graphics(g).GraphicsEnd().Graphics(g).GraphicsEnd().Graphics(g);
       },
       -57, "too many layers"},
      {"too many layers",
       [] {
         // The start record now leaves room for eight list entries, so it is the limit of two
         // layers that the third graphics start runs into. Both limits give the same code and
         // text.
         GraphicsStart g;
         g.entries = 0;
         TvpStream s = Begun(0x10, 0, 8);
         return s.Graphics(g).GraphicsEnd().Graphics(g).GraphicsEnd().Graphics(g);
       },
       -57, "too many layers"},
      // Accepted without effect; an empty record's length is not passed over.
      {"record 0x33", [] { return Begun().Sharp(0x33, std::vector<uint8_t>(32, 7)).End(); }, 0, ""},
      {"record 0x52 length",
       [] {
         // The header of 0x52 announces four bytes, but the reader goes on directly behind the
         // header. It takes 0x41 for the next command and stops there.
         return Begun().SharpLength(0x52, {}, 4).Raw({0x41, 0, 0, 0});
       },
       -21, "illegal command 41"},
      {"unknown record",
       [] {
         // The payload is passed over by its length. If its bytes were read as commands, the 1 or
         // the 0x41 would end the load with -21 before the end record.
         return Begun().Sharp(0x75, {1, 2, 3, 0x41, 5}).End();
       },
       0, ""},
  };
  for (const Case& c : cases) {
    const Loaded r = Run(c.make().bytes);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
}

TEST_F(Reader, PathsThatCannotBeRead) {
  // The buffer starts with a marker that must still be there after the three refusals: a path that
  // cannot be opened returns its code and leaves the caller's message alone.
  char16_t msg[64] = {u'x', 0};
  uint32_t bg = 0;
  CTvpFile empty(kReaderModel, u"");
  EXPECT_EQ(empty.Load({msg, 64}, 0, &bg, false, false), -501);
  CTvpFile missing(kReaderModel, dir_.Wide("none.tvx3"));
  EXPECT_EQ(missing.Load({msg, 64}, 0, &bg, false, false), -20);
  // One path component of 300 characters, more than the 255 bytes Linux allows for a file name, so
  // the file cannot exist.
  std::u16string longName(300, u'a');
  CTvpFile tooLong(kReaderModel, dir_.Wide("") + longName);
  EXPECT_EQ(tooLong.Load({msg, 64}, 0, &bg, false, false), -20);
  EXPECT_EQ(msg[0], u'x');
  // The extension is matched without regard to case, and it needs its dot: a file called just
  // "tvxp" does not count.
  EXPECT_TRUE(CTvpFile(kReaderModel, u"a.TvXp").tvxp());
  EXPECT_FALSE(CTvpFile(kReaderModel, u"a.tvx3").tvxp());
  EXPECT_FALSE(CTvpFile(kReaderModel, u"tvxp").tvxp());
}

// Files that are no print file: a named pipe nobody writes, links to the
// endless devices. Each is refused at once with the open code.
TEST_F(Reader, PipesAndDevicesAreRefusedAtOnce) {
  // Opening a pipe for reading normally blocks until somebody opens it for writing, and /dev/zero
  // and /dev/full deliver zeros without end. A reader that waited for the first or read the others
  // to the end would hang, hence the time limit of five seconds around the load.
  const std::filesystem::path pipe = dir_.Path("pipe.tvx3");
  ASSERT_TRUE(qvtest::MakeFifo(pipe));
  std::filesystem::create_symlink("/dev/zero", dir_.Path("zero.tvx3"));
  std::filesystem::create_symlink("/dev/full", dir_.Path("full.tvx3"));
  for (const char* name : {"pipe.tvx3", "zero.tvx3", "full.tvx3"}) {
    SCOPED_TRACE(name);
    CTvpFile file(kReaderModel, dir_.Wide(name));
    const auto rc = qvtest::CallWithin(std::chrono::seconds(5), pipe, [&] {
      char16_t msg[64] = {};
      uint32_t bg = 0;
      return file.Load({msg, 64}, 0, &bg, false, false);
    });
    ASSERT_TRUE(rc.has_value()) << "the load waited";
    EXPECT_EQ(*rc, tvp::kOpenFailed);
  }
}

TEST_F(Reader, KeptValuesAndTheirBounds) {
  // Longer than what is checked below: the name must be kept at least up to index 127. The
  // different first byte shows that it is the start of the name that is kept, not its tail.
  std::vector<uint8_t> longName(300, 'n');
  longName[0] = 'J';
  std::vector<uint8_t> platenName(40, 'p');
  TvpStream s = Begun(0x14);
  s.Sharp(0x22, longName).Sharp(0x06, {'c', 'o'}).Sharp(0x34, platenName);
  // The copy count is the first 16-bit value, high byte first, so {0, 3} is 3. The roll record's
  // second byte counts as well: {1, 1} is kept as 2, while {1, 0} is kept as 1 in the next test.
  s.Sharp(0x05, {0, 3, 0, 0, 0, 0, 0, 0}).Sharp(0x2B, {1, 1, 0, 0, 0, 0, 0, 0});
  // 0xFE is given to several bytes because they treat it differently: 14 and 23 keep it, while 19
  // and 21 become 0. For byte 21 that is not a fall back to its default, which is 1.
  s.Settings({{14, 0xFE}, {17, 2}, {19, 0xFE}, {20, 0xFE}, {21, 0xFE}, {23, 0xFE}}, 0x2C);
  // Bytes 23 and 24 form the whiteness, high byte first: 0x0190 is 400. Bytes 17 to 19 form the
  // transparent colour the other way round, lowest byte first: 0x11, 0x22, 0x33 become 0x332211.
  s.Settings({{2, 0x00},
              {3, 0xF1},
              {4, 0x53},
              {5, 0x65},
              {16, 1},
              {17, 0x11},
              {18, 0x22},
              {19, 0x33},
              {23, 0x01},
              {24, 0x90}});
  s.Sharp(0x90, {1, 0, 0, 0, 0, 0, 0, 0}).End();
  auto f = Open(s.bytes);
  // The background starts as 0x123456, a value neither job asks for, so the checks can tell a
  // background the load has set from one it has left alone.
  const Loaded r = qvtest::LoadBytes(*f, 0, false, true, 0x123456);
  ASSERT_EQ(r.code, 0) << r.text;
  EXPECT_EQ(f->jobName()[0], 'J');
  EXPECT_EQ(f->jobName()[127], 'n');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->jobComment())), "co");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f->platenName()), 32), std::string(32, 'p'));
  EXPECT_EQ(f->copies(), 3);
  EXPECT_EQ(f->withRoll(), 2);
  EXPECT_EQ(f->inkKind(), 3);  // white ink and a roll
  EXPECT_EQ(f->Settings2(14), 0xFE);
  EXPECT_EQ(f->Settings2(19), 0);
  EXPECT_EQ(f->Settings2(21), 0);
  EXPECT_EQ(f->Settings2(23), 0xFE);
  EXPECT_EQ(f->whiteness(), 400);
  EXPECT_EQ(f->transparentColour(), 0x332211u);
  EXPECT_EQ(r.background, 0x332211u);
  ASSERT_TRUE(f->jobTime().has_value());
  EXPECT_EQ(f->fastMode(), 1);
  // Defaults without the records.
  auto g = Open(Begun().End().bytes);
  const Loaded d = qvtest::LoadBytes(*g, 0, false, true, 0x123456);
  EXPECT_EQ(d.code, 0);
  EXPECT_EQ(d.background, 0xFFFFFFu);  // colour only
  EXPECT_EQ(g->Settings2(6), 1);
  EXPECT_EQ(g->Settings2(21), 1);
  EXPECT_FALSE(g->jobTime().has_value());
}

TEST_F(Reader, ColourOnlyJobsGetAWhiteBackgroundEvenWhenTheyFail) {
  // The load breaks off at the stray byte, yet the background has already turned white. It must
  // therefore be set while reading, not only after a load that succeeds.
  auto f = Open(Begun(0x10).Raw({0x41}).bytes);
  const Loaded r = qvtest::LoadBytes(*f, 0, false, false, 0x123456);
  EXPECT_EQ(r.code, -21);
  EXPECT_EQ(r.background, 0xFFFFFFu);
  // A roll record on a colour-only job keeps the ink kind.
  auto g = Open(Begun(0x10).Sharp(0x2B, {1, 0, 0, 0, 0, 0, 0, 0}).End().bytes);
  EXPECT_EQ(qvtest::LoadBytes(*g).code, 0);
  EXPECT_EQ(g->inkKind(), 1);
  EXPECT_EQ(g->withRoll(), 1);
}

// ---- the fixture corpus, cut at every record ----

struct Corpus {
  // The name goes into the failure messages, so a failed cut can be traced back to its job.
  const char* name;
  qvtest::FixtureJob job;
};

// The jobs differ in what decides the expected answers: ink set, dot mode, resolution, preview and
// compress mode. The 600 dpi job sets compress to 0, which brings the raw raster faults into the
// cut test.
std::vector<Corpus> MakeCorpus() {
  using namespace qvtest;
  std::vector<Corpus> c;
  FixtureLayer oneBit = ColourLayer({0, 8, 16});
  oneBit.dotMode = 0;
  c.push_back({"colour one-bit", ColourJob(oneBit)});
  c.push_back({"colour two-bit", ColourJob(ColourLayer({0, 1, 2, 3}))});
  c.push_back({"white", WhiteJob({WhiteLayer({0, 8})})});
  FixtureJob both = WhiteJob({WhiteLayer({0, 8}), ColourLayer({0, 8})});
  both.inkSet = 0x14;
  both.preview = true;
  c.push_back({"colour and white", both});
  FixtureLayer low = ColourLayer({0, 8});
  low.resolutionX = low.resolution = 600;
  low.dotMode = 0;
  low.compress = 0;
  c.push_back({"600 dpi", ColourJob(low)});
  // The cut test loads a job again for each cut, so a small platen keeps the layers, and with them
  // the whole run, small.
  for (Corpus& j : c) {  // 1 x 2 inches
    j.job.platenWidth = 600;
    j.job.platenHeight = 1200;
  }
  return c;
}

// The cut positions come from the test's own stream parser, not from the reader under test, so a
// mistake in the reader's record lengths cannot move the expected cuts along with it.
TEST_F(Reader, FixtureJobsCutAtEveryRecord) {
  for (const Corpus& c : MakeCorpus())
    qvtest::ExpectCutsAtEveryRecord(qvtest::BuildFixtureJob(c.job), c.name,
                                    [&](const std::vector<uint8_t>& b, bool headerOnly) { return Run(b, headerOnly); });
}

TEST_F(Reader, CutsAtTheRefillBoundaryMatchShorterCuts) {
  // Thirty lines of 1500 raster bytes and a preview of 20000 bytes spread the job over several
  // 16384-byte blocks. Boundaries in a record's header or the first five bytes of its payload are
  // not compared, so the count is checked below; otherwise the test could pass without comparing
  // anything.
  qvtest::FixtureLayer l = qvtest::WhiteLayer({});
  for (int i = 0; i < 30; ++i) l.lines.push_back(i);
  l.rasterBytes = 1500;  // raw, so lines cross the 16 KiB boundaries
  qvtest::FixtureJob job = qvtest::WhiteJob({l});
  job.preview = true;
  job.previewBytes = 20000;
  const int compared = qvtest::ExpectRefillCutsMatchShorterCuts(
      qvtest::BuildFixtureJob(job), "fixture",
      [&](const std::vector<uint8_t>& b, bool headerOnly) { return Run(b, headerOnly); });
  EXPECT_GE(compared, 3);
  // A whole file of exactly 16384 bytes of zeros: no end record.
  EXPECT_EQ(Run(std::vector<uint8_t>(16384, 0)).code, -96);
}

// ---- PackBits and raster faults ----

struct PackCase {
  std::vector<uint8_t> in;
  // count is the number of compressed bytes the record claims, which may be more than the input
  // holds; bound is the highest output position that may be reached.
  int64_t count, bound;
  int32_t code;
  int64_t end;
  std::vector<uint8_t> head;  // expected first bytes of the output
};

TEST(PackBits, RunsLiteralsBoundsAndCuts) {
  // A control byte c below 0x80 copies c + 1 bytes; from 0x80 on it repeats one byte 257 - c
  // times. So 0xFF gives 2, 0xFD gives 4 and breaks a bound of 3, and 0x80 gives 129, where common
  // PackBits treats it as a no-op. A run without its data byte is dropped if count is used up, as
  // with {1, 5, 6, 0xFE} and count 4, but is a cut (-82) if count promises another byte.
  const PackCase cases[] = {
      {{0x80, 0xAA}, 2, 200, 0, 129, {0xAA, 0xAA}},
      {{0xFF, 0x11}, 2, 200, 0, 2, {0x11, 0x11}},
      {{0x01, 5, 6, 0xFE}, 4, 200, 0, 2, {5, 6}},  // a run without its data byte is dropped
      {{0x02, 1, 2, 3}, 4, 3, 0, 3, {1, 2, 3}},    // a literal ending exactly at the bound
      {{0x03, 1, 2, 3, 4}, 5, 3, -84, 0, {}},      // one byte more
      {{0xFD, 9}, 2, 3, -83, 0, {}},
      {{}, 1, 10, -81, 0, {}},
      {{0xFE}, 2, 10, -82, 0, {}},
      {{0x03, 1, 2}, 5, 10, -85, 0, {}},
  };
  for (const PackCase& c : cases) {
    std::vector<uint8_t> in = c.in;
    in.push_back(0);  // fmemopen needs a buffer
    FILE* f = fmemopen(in.data(), c.in.size() ? c.in.size() : 1, "rb");
    // The stream for the empty case is opened on the one padding byte. Reading that byte first
    // puts the decoder at the end of the input.
    if (c.in.empty()) std::fgetc(f);
    TvpReadState state;
    state.Reset(f);
    // Larger than the highest bound of 200 and filled with zeros, so a byte written too far lands
    // inside the buffer and can be seen.
    std::vector<uint8_t> out(300, 0);
    int64_t pos = 0;
    const int32_t rc = CTvpFile::DecodePackBits(state, out.data(), &pos, c.count, c.bound);
    std::fclose(f);
    EXPECT_EQ(rc, c.code);
    if (rc == 0) {
      EXPECT_EQ(pos, c.end);
      EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), out.begin()));
      // The byte at the reported end must still be zero: no output was written beyond the position
      // the decoder claims.
      EXPECT_EQ(out[size_t(pos)], 0);
    }
  }
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  // n goes in as the capacity, the worst case for this input size, and comes back as the real
  // length, to which the buffer is then trimmed.
  uLongf n = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(n);
  compress(out.data(), &n, data.data(), uLong(data.size()));
  out.resize(n);
  return out;
}

// A raster fault is the general code plus the plane's offset, with the plane's suffix added to the
// text. Overflow in a PackBits literal is -84 and cyan's offset is -1000, giving -1084 and "C";
// the same sum gives -32 - 1300 = -1332 for black and -80 - 2300 = -2380 for the plane of 0x64.
TEST_F(Reader, RasterFaultsCarryThePlane) {
  struct Case {
    const char* name;
    std::function<void(TvpStream&)> body;
    int32_t code;
    const char* text;
  };
  // The overflow cases are set against a line of 75 bytes: 80 raw bytes, 76 inflated ones, and a
  // control byte of 0x7F that announces 128. The last is refused before the missing literal bytes
  // are noticed, so it is an overflow and not a cut.
  const Case cases[] = {
      {"PackBits overflow on cyan", [](TvpStream& s) { s.Raster(0x59, 0, {0x7F}); }, -1084,
       "overflow compress raw raster. C"},
      {"cut header on black",
       [](TvpStream& s) {
         s.Raw({'#', '#', 0, 0x57, 0, 0, 0, 9, 0, 0});
       },
       -1332, "incomplete start commandK"},
      {"payload shorter than the header",
       [](TvpStream& s) {
         // The record is complete, but its two bytes cannot hold the four-byte raster header. The
         // answer is the same as for a header cut by the end of the file.
         s.Sharp(0x57, {0, 0}).End();
       },
       -1332, "incomplete start commandK"},
      {"raw overflow on W1", [](TvpStream& s) { s.Compress(0).Raster(0x5B, 0, std::vector<uint8_t>(80, 1)); }, -1479,
       "overflow raw raster. W1"},
      {"raw cut on W4ch Reverse",
       [](TvpStream& s) {
         // Ten bytes are announced and five are there: the four-byte raster header is whole, so
         // the cut falls in the raw data and gives -80 instead of -32.
         s.Compress(0).Raw({'#', '#', 0, 0x64, 0, 0, 0, 10, 0, 0, 0, 0, 1});
       },
       -2380, "incomplete raw raster. W4ch Reverse"},
      {"bad zlib on magenta",
       [](TvpStream& s) {
         s.Compress(2).Raster(0x5A, 0, {1, 2, 3, 4});
       },
       -1177, "illegal compress zlib raster. M"},
      {"zlib beyond the line",
       [](TvpStream& s) { s.Compress(2).Raster(0x59, 0, Deflate(std::vector<uint8_t>(76, 1))); }, -1077,
       "illegal compress zlib raster. C"},
      {"good zlib",
       [](TvpStream& s) {
         s.Compress(2).Raster(0x59, 0, Deflate({0xFF, 0xFF})).GraphicsEnd().End();
       },
       0, ""},
  };
  for (const Case& c : cases) {
    GraphicsStart g;
    // White mode 1 together with ink set 0x14 lets a single layer take both the colour and the
    // white planes used in the cases.
    g.white = 1;
    TvpStream s = Begun(0x14);
    s.Graphics(g);
    c.body(s);
    const Loaded r = Run(s.bytes);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
}

// ---- densities ----

// A one-bit colour job whose layer gets `lines` full cyan lines on row 0.
TEST_F(Reader, FullLinesMakeFullCellsAndSumsSaturate) {
  // One full byte is eight dots of 256 each, so a line adds 2048 to its cell. Eight lines make
  // 0x4000, a full cell; forty make 81920, which does not fit in 16 bits and must stop at 0xFFFF.
  for (int lines : {8, 40}) {
    GraphicsStart g;
    TvpStream s = Begun();
    s.Graphics(g).Compress(0);
    // The line number wraps at eight so that all lines fall into the same row of cells. The empty
    // first byte shows that the ink goes into cell 1 and does not spill into cell 0.
    for (int i = 0; i < lines; ++i) s.Lf(uint16_t(i % 8)).Raster(0x59, 0, {0x00, 0xFF});
    s.GraphicsEnd().End();
    auto f = Open(s.bytes);
    ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
    ASSERT_EQ(f->width(), 40);
    ASSERT_EQ(f->height(), 150);
    const TvpLayer* layer = f->Layer(0);
    const size_t row = 149;  // raster direction 0: line 0 is the last row
    const uint16_t* px = layer->colour.get() + row * size_t(layer->width) * 4;
    EXPECT_EQ(px[4 * 0], 0) << lines;
    EXPECT_EQ(px[4 * 1], lines == 8 ? 0x4000 : 0xFFFF) << lines;  // saturates, never wraps
    EXPECT_EQ(px[4 * 1 + 1], 0);
    // The layer after the single print layer is the total. It is limited to 0x4000 even where the
    // layer itself holds 0xFFFF.
    const TvpLayer* total = f->Layer(1);
    EXPECT_EQ(total->colour.get()[(row * 40 + 1) * 4], 0x4000);
  }
}

TEST_F(Reader, TotalLayerEqualsTheSumsOfTheDecodedRasters) {
  for (const Corpus& c : MakeCorpus()) {
    const std::vector<uint8_t> job = qvtest::BuildFixtureJob(c.job);
    auto f = Open(job);
    ASSERT_EQ(qvtest::LoadBytes(*f).code, 0) << c.name;
    qv::test::Stream s;
    std::vector<qv::test::Layer> layers;
    // The raster data is decoded a second time by the test's own parser, which also has to find
    // the job free of faults. The sums made from it are what the reader's total is compared with.
    ASSERT_TRUE(qvtest::JobFaults(job, &s, &layers).empty()) << c.name;
    std::vector<uint32_t> colour, white;
    qvtest::DecodedSums(*f, layers, &colour, &white);
    const TvpLayer* total = f->Layer(f->entries().back().layer);
    ASSERT_NE(total, nullptr);
    size_t differences = 0, inked = 0;
    // At 600 dpi the reader copies each source cell into four, which the plain sums do not model.
    // That job is only checked for loading here; LowResolutionLayersAreReplicated looks at its
    // cells.
    const bool with600 = c.job.layers[0].resolutionX == 600;
    for (size_t i = 0; i < colour.size() && !with600; ++i) {
      differences += total->colour.get()[i] != std::min<uint32_t>(colour[i], 0x4000);
      inked += colour[i] != 0;
    }
    // The white sums are compared for print mode 0 only, because other print modes can scale the
    // white: mode 9 multiplies it by 1.5.
    if (total->white && !with600 && c.job.layers[0].printMode == 0)
      for (size_t i = 0; i < white.size(); ++i)
        differences += total->white.get()[i] != std::min<uint32_t>(white[i], 0x4000);
    EXPECT_EQ(differences, 0u) << c.name;
    // Guards against an empty comparison: two layers full of zeros would also show no differences.
    if (!with600 && c.job.inkSet == 0x10) {
      EXPECT_GT(inked, 0u) << c.name;
    }
  }
}

TEST_F(Reader, OverlappingLayersClampAndListEntries) {
  GraphicsStart g;
  TvpStream s = Begun();
  for (int layer = 0; layer < 2; ++layer) {
    s.Graphics(g).Compress(0);
    // Eight full lines bring the black value, the last of the four in a cell, to 8 x 2048 = 0x4000
    // in each of the two layers.
    for (int i = 0; i < 8; ++i) s.Lf(uint16_t(i)).Raster(0x57, 0, {0xFF});
    s.GraphicsEnd();
  }
  s.End();
  auto f = Open(s.bytes);
  ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
  EXPECT_EQ(f->CountPrintLayers(), 2);
  // Two print layers and the total, which comes last in the list and has type 3. CountPrintLayers
  // leaves the total out.
  ASSERT_EQ(f->entries().size(), 3u);
  EXPECT_EQ(f->entries()[2].layer, 2);
  EXPECT_EQ(f->GetLayerType(2), 3);
  EXPECT_EQ(f->GetLayerType(0), 1);
  EXPECT_EQ(f->Layer(0)->colour.get()[(149 * 40) * 4 + 3], 0x4000);
  EXPECT_EQ(f->Layer(2)->colour.get()[(149 * 40) * 4 + 3], 0x4000);  // 0x8000 clamped
}

TEST_F(Reader, SkippedLayersLeaveNoTrace) {
  GraphicsStart g;
  GraphicsStart skipped;
  // The only field in which this start differs from the one that is kept.
  skipped.dotModes = 5;
  TvpStream s = Begun();
  // The kept layer sets one dot in cell 0, worth 256, and the skipped one fills cell 1. Cell 1 of
  // the total must stay 0, and that total is layer 1 because the skipped layer takes no index.
  s.Graphics(g).Compress(0).Lf(0).Raster(0x59, 0, {0x01}).GraphicsEnd();
  s.Graphics(skipped).Compress(0).Lf(0).Raster(0x59, 8, {0xFF}).GraphicsEnd();
  s.End();
  auto f = Open(s.bytes);
  ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
  EXPECT_EQ(f->CountPrintLayers(), 1);
  EXPECT_EQ(f->colourDotMode(), 0);  // nothing of the skipped record is kept
  EXPECT_EQ(f->Layer(1)->colour.get()[(149 * 40 + 1) * 4], 0);
  EXPECT_EQ(f->Layer(1)->colour.get()[(149 * 40) * 4], 256);
}

TEST_F(Reader, LowResolutionLayersAreReplicated) {
  GraphicsStart g;
  g.white = 1;
  g.resolutionX = g.resolutionY = 600;
  TvpStream s = Begun(0x14);
  // 0x0F is four dots, 4 x 256 = 1024, and the white 0xFF is eight, 2048. Each of the four target
  // cells gets the full value rather than a share of it. The raster position counts in dots, so 8
  // is source cell 1 and lands in columns 2 and 3.
  s.Graphics(g).Compress(0).Lf(0).Raster(0x59, 0, {0x0F}).Raster(0x63, 8, {0xFF}).GraphicsEnd().End();
  auto f = Open(s.bytes);
  ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
  const TvpLayer* l = f->Layer(0);
  // Source row 149 (H/2 + 74) fills rows 148 and 149, columns 2x and 2x + 1.
  for (int y : {148, 149})
    for (int x : {0, 1}) EXPECT_EQ(l->colour.get()[(size_t(y) * 40 + x) * 4], 1024) << x << "," << y;
  for (int y : {148, 149})
    for (int x : {2, 3}) EXPECT_EQ(l->white.get()[size_t(y) * 40 + x], 2048) << x << "," << y;
  EXPECT_EQ(l->colour.get()[(147 * 40) * 4], 0);
  EXPECT_EQ(l->white.get()[149 * 40 + 1], 0);
}

TEST_F(Reader, WhiteModesGainsAndTheExtraWhiteLayer) {
  struct Case {
    uint8_t mode, printMode, byte30, byte14;
    int lines;
    const char* name;
    std::string file;
    uint16_t expect;
  };
  // One line gives 2048. In mode 2 six lines double to 24576 and are limited to 0x4000, while mode
  // 1 lets twelve lines stand at 24576. The raised values are cut to whole numbers: 4096 / 0.88 =
  // 4654.5 becomes 4654, and 4096 / 0.95 = 4311.6 becomes 4311.
  const Case cases[] = {
      {2, 0, 0, 0, 3, "mode 2 doubles", "a.tvx3", 3 * 2048 * 2},
      {2, 0, 0, 0, 6, "mode 2 limits", "a.tvx3", 0x4000},
      {3, 0, 0, 0, 12, "mode 3 limits", "a.tvx3", 0x4000},
      {1, 0, 0, 0, 12, "mode 1 keeps", "a.tvx3", 12 * 2048},
      {1, 9, 0, 0, 2, "print mode 9 x1.5", "a.tvx3", 6144},
      {1, 40, 0, 0, 2, "print mode 40 x1.0", "a.tvx3", 4096},
      {1, 0, 1, 0, 2, "raise /0.88", "a.tvx3", 4654},
      {1, 0, 1, 0, 2, "raise /0.95 for .tvxp", "a.tvxp", 4311},
  };
  for (const Case& c : cases) {
    GraphicsStart g;
    g.colour = 0;
    g.white = c.mode;
    g.printMode = c.printMode;
    TvpStream s = Begun(0x04);
    s.Settings({{30, c.byte30}, {23, 0x01}, {24, 0x90}});
    s.Graphics(g).Compress(0);
    for (int i = 0; i < c.lines; ++i) s.Lf(uint16_t(i % 8)).Raster(0x63, 0, {0xFF});
    s.GraphicsEnd().End();
    auto f = std::make_unique<CTvpFile>(kReaderModel, dir_.Write(c.file, s.bytes));
    ASSERT_EQ(qvtest::LoadBytes(*f).code, 0) << c.name;
    EXPECT_EQ(f->Layer(0)->white.get()[149 * 40], c.expect) << c.name;
  }
  // E = 1 with whiteness 600: an extra layer of half the white before the layer.
  GraphicsStart g;
  g.colour = 0;
  g.white = 1;
  // The lowest bit belongs to the pause level and the bits above it are the number of extra white
  // passes, so 2 means one pass.
  g.byte14 = 2;
  TvpStream s = Begun(0x04);
  // Whiteness 0x0258 is 600, where the loop above used 0x0190, which is 400.
  s.Settings({{23, 0x02}, {24, 0x58}});
  s.Graphics(g).Compress(0).Lf(0).Raster(0x63, 0, {0xFF}).GraphicsEnd().End();
  auto f = Open(s.bytes);
  ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
  ASSERT_EQ(f->entries().size(), 3u);
  EXPECT_EQ(f->entries()[1].layer, 1);
  EXPECT_EQ(f->entries()[1].type, 2);
  // The extra layer comes first with half of 2048, then the layer itself unchanged. The total
  // counts both: 1024 + 2048 = 3072.
  EXPECT_EQ(f->Layer(0)->white.get()[149 * 40], 1024);
  EXPECT_EQ(f->Layer(1)->white.get()[149 * 40], 2048);
  EXPECT_EQ(f->Layer(2)->white.get()[149 * 40], 3072);
  EXPECT_EQ(f->CountPrintLayers(), 2);
}

TEST_F(Reader, WritesStayWithinEachLayersWidth) {
  GraphicsStart narrow;  // one-bit: W 40
  GraphicsStart wide;    // two-bit: W 76
  wide.dotModes = 0x01;
  TvpStream s = Begun();
  // Positions 64..71 of the 75-byte line lie beyond the narrow layer.
  s.Graphics(narrow)
      .Compress(0)
      .Lf(0)
      .Raster(0x59, 64 * 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})
      .GraphicsEnd();
  s.Graphics(wide).Compress(0).Lf(0).Raster(0x59, 36 * 8, {0x01}).GraphicsEnd().End();
  auto f = Open(s.bytes);
  ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
  EXPECT_EQ(f->Layer(0)->width, 40);
  EXPECT_EQ(f->Layer(1)->width, 76);
  EXPECT_EQ(f->width(), 76);
  // Dot mode 1 doubles the start: 36 -> 72.
  EXPECT_EQ(f->Layer(1)->colour.get()[(149 * 76 + 72) * 4], 170);
  EXPECT_EQ(f->Layer(2)->colour.get()[(149 * 76 + 72) * 4], 170);
  EXPECT_EQ(f->Layer(2)->colour.get()[(149 * 76 + 64) * 4], 0);
}

TEST_F(Reader, DotCountForms) {
  auto put32 = [](std::vector<uint8_t>& p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  struct Case {
    const char* name;
    uint32_t length;
    uint16_t resolutionY;
    uint8_t dotModes;
    uint32_t white, colour;
  };
  // The first two cases hold the same counts and differ only in resolution, so the resolution
  // enters the ink values. The same goes for the dot mode in the two 128-byte cases.
  const Case cases[] = {
      {"64 at 1200", 64, 1200, 0, 54, 11},
      {"64 at 600", 64, 600, 0, 84, 18},
      {"128 two-bit", 128, 1200, 5, 25, 18},
      {"128 one-bit", 128, 1200, 0, 22, 12},
      {"136 as stored", 136, 1200, 0, 123456, 654321},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d(c.length, 0);
    // The 64-byte form has one count per eight-byte entry, at offset 4. The longer forms use
    // 16-byte entries with the channel first and three counts at offsets 4, 8 and 12.
    if (c.length == 64) {
      // channel 0
      d[0] = 0;
      put32(d, 4, 16777217);
      // channel 5
      d[8] = 0;
      d[9] = 5;
      put32(d, 12, 3000001);
      // 0x102
      d[16] = 1;
      d[17] = 2;
      put32(d, 20, 7);
      // 0x104
      d[24] = 1;
      d[25] = 4;
      put32(d, 28, 3);
    } else {
      d[0] = 0;
      put32(d, 4, 1000003);
      put32(d, 8, 2000003);
      put32(d, 12, 3000007);
      d[16] = 4;
      put32(d, 20, 4000001);
      put32(d, 24, 5000001);
      put32(d, 28, 6000001);
      // The 136-byte form carries the finished values behind the entries, white at 128 and colour
      // at 132. They are taken as they stand, although the entries are filled as in the 128-byte
      // form.
      if (c.length == 136) {
        put32(d, 128, 123456);
        put32(d, 132, 654321);
      }
    }
    GraphicsStart g;
    g.resolutionY = c.resolutionY;
    g.dotModes = c.dotModes;
    TvpStream s = Begun();
    s.Graphics(g).GraphicsEnd().Sharp(0x53, d).End();
    auto f = Open(s.bytes);
    ASSERT_EQ(qvtest::LoadBytes(*f).code, 0) << c.name;
    EXPECT_EQ(f->whiteInk(), c.white) << c.name;
    EXPECT_EQ(f->colourInk(), c.colour) << c.name;
    EXPECT_TRUE(f->hasDots()) << c.name;
  }
}

TEST_F(Reader, PrintTimeFactor) {
  struct Case {
    uint8_t b, s14, s16, p, g10, uni, fast;
    int32_t factor;
  };
  // The first row sets the scale: 20 gives 500, or 25 for each unit. With 25 the base is 625; the
  // fast flag takes it to 562.5, kept as 562. If s16 is set as well the result is 416, two thirds
  // of 625 and not of 562, so the fast flag then has no effect.
  const Case cases[] = {
      {20, 0, 0, 0, 0, 0, 0, 500},  {20, 0, 1, 0, 0, 0, 0, 333},  {20, 2, 0, 35, 0, 0, 0, 600},
      {20, 0, 0, 60, 0, 0, 0, 700}, {20, 0, 0, 59, 0, 0, 0, 750}, {30, 0, 0, 0, 4, 0, 0, 750},
      {20, 0, 0, 0, 0, 1, 0, 1000}, {25, 0, 0, 0, 0, 0, 1, 562},  {25, 0, 1, 0, 0, 0, 1, 416},
      {20, 0, 1, 35, 0, 0, 0, 333},
  };
  for (const Case& c : cases) {
    GraphicsStart g;
    g.printMode = c.p;
    g.multiplePass = c.g10;
    TvpStream s = Begun();
    // Both settings records have a byte 14, and they mean different things: s14 goes into record
    // 0x2C, and b into the other one.
    s.Settings({{6, 1}, {14, c.s14}, {16, c.s16}}, 0x2C).Settings({{14, c.b}, {10, c.uni}});
    s.Sharp(0x90, {c.fast, 0, 0, 0, 0, 0, 0, 0}).Graphics(g).GraphicsEnd().End();
    auto f = Open(s.bytes);
    ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
    EXPECT_EQ(f->CalcPrintTimeFactor(), c.factor) << int(c.b) << " " << int(c.p) << " " << int(c.g10);
  }
}

TEST_F(Reader, GraphicsStartValues) {
  struct Case {
    uint16_t resolutionX;
    uint8_t byte6, g10, byte14, pause;
    uint8_t mode, keptG10, level, extra;
  };
  // The pause picks the level when the lowest bit of byte14 is set: 25, 45, 70 and 71 give 1, 2, 3
  // and 4, so 70 is still level 3. The other bits are the extra passes, 0x0F >> 1 = 7. The pass
  // count survives only in the rows where byte6 is 1; with 0 or 2 it is kept as 0.
  const Case cases[] = {
      {600, 1, 3, 0, 0, 0, 3, 0, 0},     {1200, 0, 2, 1, 25, 4, 0, 1, 0},    {1200, 2, 10, 1, 45, 5, 0, 2, 0},
      {1200, 1, 10, 1, 70, 1, 10, 3, 0}, {1200, 1, 2, 0x0F, 71, 1, 2, 4, 7},
  };
  for (const Case& c : cases) {
    GraphicsStart g;
    g.resolutionX = c.resolutionX;
    g.multiplePass = c.g10;
    g.byte14 = c.byte14;
    g.pause = c.pause;
    TvpStream s = Begun();
    s.Settings({{6, c.byte6}}, 0x2C).Graphics(g);
    auto f = Open(s.bytes);
    // A header-only load ends with success at the first graphics start, so the stream needs
    // neither a graphics end nor an end record.
    EXPECT_EQ(qvtest::LoadBytes(*f, 0, true).code, 0);
    EXPECT_EQ(f->resolutionMode(), c.mode);
    EXPECT_EQ(f->multiplePass(), c.keptG10);
    EXPECT_EQ(f->doublePrintLevel(), c.level);
    EXPECT_EQ(f->extraWhitePasses(), c.extra);
  }
  // Pauses: a white layer after a white layer is the two-layer pause.
  GraphicsStart w;
  w.colour = 0;
  w.white = 1;
  GraphicsStart paused = w;
  paused.pauseFlag = 1;
  paused.pause = 30;
  TvpStream s = Begun(0x04);
  // The kind of pause follows from the two layers around it. With white on both sides, the flag
  // and the 30 go to the two-layer pause and the white-to-colour flag stays 0.
  s.Graphics(w).GraphicsEnd().Graphics(paused).GraphicsEnd().End();
  auto f = Open(s.bytes);
  ASSERT_EQ(qvtest::LoadBytes(*f).code, 0);
  EXPECT_EQ(f->twoLayerPauseFlag(), 1);
  EXPECT_EQ(f->twoLayerPauseInterval(), 30);
  EXPECT_EQ(f->whiteColourPauseFlag(), 0);
}

TEST(ReadState, TwoReadersLoadSideBySide) {
  qvtest::RecordFolder dir;
  const auto a = qvtest::BuildFixtureJob(qvtest::ColourJob(qvtest::ColourLayer({0, 8})));
  const auto b = qvtest::BuildFixtureJob(qvtest::WhiteJob({qvtest::WhiteLayer({0})}));
  CTvpFile fa(kReaderModel, dir.Write("a.tvx3", a)), fb(kReaderModel, dir.Write("b.tvx3", b));
  EXPECT_EQ(qvtest::LoadBytes(fa).code, 0);
  EXPECT_EQ(qvtest::LoadBytes(fb).code, 0);
  // Looked at only after both loads, so state shared between the readers would show up as the
  // second job's ink kind in the first reader.
  EXPECT_EQ(fa.inkKind(), 1);
  EXPECT_EQ(fb.inkKind(), 2);
}

}  // namespace
}  // namespace qv::modelapi::test
