// The QVR2 option check, pass count and the two records of the library's
// open, byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>
#include <fstream>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "modelapi/options.h"
#include "platform/file_version.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "params/system_info.h"
#include "platform/registry.h"
#include "qvr2/qvr2_model.h"

namespace qv::modelapi::qvr2 {
namespace {

namespace fs = std::filesystem;

// Drives the QVR2 rules with tables of input and expected results. Option sets start from the
// model's defaults, have a few fields changed and then go through the option check or the
// functions that build the records, while the pass count takes plain numbers. The check answers
// with a code; the records are compared with a byte image or read word by word at fixed offsets.
// Machine state such as the SetupMode value, file versions and memory figures is shared with the
// code under test, so it has to be set before the call it should affect.
class Qvr2Rules : public ::testing::Test {
 protected:
  static QVR2Options Defaults() {
    QVR2Options o;
    DefaultOptions(kDescription, Raw(o));
    return o;
  }
  // Replaces the whole value, so a bit set by an earlier call is gone unless it is passed again:
  // SetupMode(1) then SetupMode(2) leaves 2, not 3.
  static void SetupMode(uint32_t v) {
    platform::Registry().SetDword(platform::RegistryView::k32, kToolsKey, "SetupMode", v);
  }
  // The counter gives each file its own name, trans1.bin, trans2.bin and so on, so several files
  // can exist side by side in one test. The stream is a temporary that closes at the end of its
  // statement, so the bytes are on disk when the path is returned.
  fs::path TransFile(std::vector<uint8_t> bytes) {
    const fs::path p = root_.path() / ("trans" + std::to_string(++files_) + ".bin");
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  platform::ScopedMachineRoot root_;
  int files_ = 0;
};

// A 16-byte head that the check accepts when resolution and platen match the job. Byte 10 holds
// the resolution and byte 11 the platen; the two 0x23 bytes in front are what the kind test looks
// at, as changing the second to 0x24 gives -1130.
std::vector<uint8_t> Head(uint8_t resolution, uint8_t platen) {
  std::vector<uint8_t> h = {0x23, 0x23, 0, 0, 0, 0, 0, 8, 0, 0, resolution, platen, 0, 0, 0, 0};
  return h;
}

TEST_F(Qvr2Rules, TheCheckRunsItsStepsInOrder) {
  // Head(1, 0) agrees with the default options, resolution 1 and platen 0. The eight-byte file has
  // a correct beginning but ends before bytes 10 and 11, so it has to fail on length (-1129) and
  // not on kind.
  const fs::path good = TransFile(Head(1, 0)), short8 = TransFile({0x23, 0x23, 0, 0, 0, 0, 0, 8});
  const fs::path wrongKind = TransFile({0x23, 0x24, 0, 0, 0, 0, 0, 8, 0, 0, 1, 0, 0, 0, 0, 0});
  const fs::path wrongRes = TransFile(Head(0, 0)), wrongPlaten = TransFile(Head(1, 2));
  // Returns a change function for the table. The inner lambda copies the path, because it runs
  // later in the loop, when the reference given to the outer one may refer to a temporary that is
  // gone.
  auto trans = [](const fs::path& p) {
    return [p](QVR2Options& o) {
      o.byTransLayer = 2;
      std::strcpy(o.szTransFile, p.c_str());
    };
  };
  struct Case {
    const char* what;
    std::function<void(QVR2Options&)> change;
    int32_t code;
  };
  // Kept as a named variable because the first failing case captures it by reference and reads it
  // only when the loop runs.
  const fs::path folder = root_.path();
  // Each row spoils one rule, mostly with the first value outside its range. The row with machine
  // mode 1 and platen 9 breaks two rules and expects -1103, which fixes the order of those steps.
  // Other rows show limits that move: highlight 13 passes when the job is divided or uiReserved1
  // has 0x20000, yet 14 still fails; with 0x10000 choke 14 passes and 3 fails. Balance and pause
  // span are skipped for white only, but black balance is checked for either ink.
  const std::vector<Case> cases = {
      {"defaults", [](QVR2Options&) {}, 0},
      {"output file a folder", [&](QVR2Options& o) { std::strcpy(o.szFileName, folder.c_str()); }, -1101},
      {"no copies", [](QVR2Options& o) { o.uiCopies = 0; }, -1102},
      {"1000 copies", [](QVR2Options& o) { o.uiCopies = 1000; }, -1102},
      {"machine mode 1", [](QVR2Options& o) { o.byMachineMode = 1; }, -1103},
      {"machine mode before platen", [](QVR2Options& o) { o.byMachineMode = 1, o.byPlatenSize = 9; }, -1103},
      {"platen 5", [](QVR2Options& o) { o.byPlatenSize = 5; }, -1105},
      {"ink 4", [](QVR2Options& o) { o.byInk = 4; }, -1106},
      {"colour at 600 dpi", [](QVR2Options& o) { o.byInk = 0, o.byResolution = 0; }, -1107},
      {"colour at resolution 2", [](QVR2Options& o) { o.byInk = 0, o.byResolution = 2; }, -1107},
      {"colour ink volume 0", [](QVR2Options& o) { o.byInk = 0, o.byInkVolume = 0; }, -1110},
      {"black double print 4", [](QVR2Options& o) { o.byInk = 3, o.byDoublePrint = 4; }, -1111},
      {"white at 600 dpi", [](QVR2Options& o) { o.byInk = 1, o.byResolution = 0; }, -1107},
      {"highlight 0", [](QVR2Options& o) { o.byHighlight = 0; }, -1108},
      {"highlight 10", [](QVR2Options& o) { o.byHighlight = 10; }, -1108},
      {"highlight 13 divided", [](QVR2Options& o) { o.byHighlight = 13, o.bDivide = 1; }, 0},
      {"highlight 13 special", [](QVR2Options& o) { o.byHighlight = 13, o.uiReserved1 = 0x20000; }, 0},
      {"highlight 14 special", [](QVR2Options& o) { o.byHighlight = 14, o.uiReserved1 = 0x20000; }, -1108},
      {"mask 6", [](QVR2Options& o) { o.byMask = 6; }, -1109},
      {"pause span 61", [](QVR2Options& o) { o.bPause = 1, o.byPauseSpan = 61; }, -1135},
      {"pause span unused for white only", [](QVR2Options& o) { o.byInk = 1, o.bPause = 1, o.byPauseSpan = 61; }, 0},
      {"divide span 61", [](QVR2Options& o) { o.bDivide = 1, o.byDivideSpan = 61; }, -1137},
      {"tolerance 51", [](QVR2Options& o) { o.bTransColor = 1, o.byTolerance = 51; }, -1116},
      {"min white 0", [](QVR2Options& o) { o.byMinWhite = 0; }, -1117},
      {"min white 7", [](QVR2Options& o) { o.byMinWhite = 7; }, -1117},
      {"choke 11", [](QVR2Options& o) { o.byChoke = 11; }, -1118},
      {"wide choke 3", [](QVR2Options& o) { o.byChoke = 3, o.uiReserved1 = 0x10000; }, -1118},
      {"wide choke 14", [](QVR2Options& o) { o.byChoke = 14, o.uiReserved1 = 0x10000; }, 0},
      {"saturation 41", [](QVR2Options& o) { o.bySaturation = 41; }, -1120},
      {"brightness 41", [](QVR2Options& o) { o.byBrightness = 41; }, -1121},
      {"contrast 41", [](QVR2Options& o) { o.byContrast = 41; }, -1122},
      {"cyan 6", [](QVR2Options& o) { o.iCyanBalance = 6; }, -1123},
      {"magenta -6", [](QVR2Options& o) { o.iMagentaBalance = -6; }, -1124},
      {"yellow 6", [](QVR2Options& o) { o.iYellowBalance = 6; }, -1125},
      {"cyan unused for white only", [](QVR2Options& o) { o.byInk = 1, o.iCyanBalance = 6; }, 0},
      {"black 6 colour only", [](QVR2Options& o) { o.byInk = 0, o.iBlackBalance = 6; }, -1133},
      {"black 6 white only", [](QVR2Options& o) { o.byInk = 1, o.iBlackBalance = 6; }, -1133},
      {"trans layer 3", [](QVR2Options& o) { o.byTransLayer = 3; }, -1127},
      {"trans file missing", trans(root_.path() / "none.bin"), -1128},
      {"trans file short", trans(short8), -1129},
      {"trans file kind", trans(wrongKind), -1130},
      {"trans file resolution", trans(wrongRes), -1131},
      {"trans file platen", trans(wrongPlaten), -1132},
      {"trans file good", trans(good), 0},
  };
  for (const Case& c : cases) {
    // Fresh defaults for each row, so a change made by one case can't hide or cause the code of
    // the next.
    QVR2Options o = Defaults();
    c.change(o);
    EXPECT_EQ(CheckJobSettings(o), c.code) << c.what;
  }
}

TEST_F(Qvr2Rules, SetupModeBitsLowerResolutionAndMinimumWhiteOnly) {
  QVR2Options colour = Defaults();
  colour.byInk = 0;
  colour.byResolution = 0;
  QVR2Options white = Defaults();
  white.byInk = 1;
  white.byResolution = 0;
  // Only the minimum white is out of range here; ink and resolution stay at their defaults, so its
  // result can't be mixed up with the resolution code -1107.
  QVR2Options minWhite = Defaults();
  minWhite.byMinWhite = 0;
  EXPECT_EQ(CheckJobSettings(colour), -1107);
  // Bit 0 lifts the 1200 dpi demand for colour but leaves the minimum white rule in force, which
  // is why minWhite must still give -1117.
  SetupMode(1);
  EXPECT_EQ(CheckJobSettings(colour), 0);
  EXPECT_EQ(CheckJobSettings(white), -1107) << "white needs 1200 dpi whatever SetupMode says";
  EXPECT_EQ(CheckJobSettings(minWhite), -1117);
  // Bit 1 alone does the reverse: minimum white 0 is accepted, and colour at 600 dpi is refused
  // again because bit 0 is no longer set.
  SetupMode(2);
  EXPECT_EQ(CheckJobSettings(minWhite), 0);
  EXPECT_EQ(CheckJobSettings(colour), -1107);
}

TEST_F(Qvr2Rules, PassCountTableAndItsEdges) {
  // The fields stand in the order of CalcPassCount's parameters, with the expected count last, so
  // a row can be read as a call.
  struct Case {
    uint8_t mode, res, ink, highlight;
    bool multiple, divide, pause, special;
    int32_t passes;
  };
  // The table row is twice the mode plus the resolution: mode 1 at resolution 0 is row 2. For two
  // inks, w is the white count and d the other one. Highlight 12 gives w = 8 and d = 4, so 8
  // passes when they share a pass; with multiple and pause, d doubles to 8 and the sum is 16.
  // Divided, w comes from column 0 as 4, and 2 * 4 + 4 makes 12. Mode 7 and resolution 9 are both
  // held to 1, which lands on row 3.
  const Case cases[] = {
      {1, 1, 1, 10, false, false, false, false, 8},  // row 3
      {0, 1, 1, 10, false, false, false, false, 4},  // row 1
      {1, 1, 1, 10, false, false, false, true, 4},   // special: machine mode counts 0
      {1, 0, 1, 10, false, false, false, false, 2},  // row 2
      {1, 1, 1, 10, false, true, false, false, 8},   // divided: column 0, doubled
      {1, 1, 0, 5, false, false, false, false, 4},   // colour at 1200 dpi
      {1, 0, 3, 5, true, false, false, false, 4},    // black at 600 dpi, multiple
      {1, 1, 2, 12, false, false, false, false, 8},  // the larger of 4 and 8
      {1, 1, 2, 12, true, false, true, false, 16},   // w + d
      {1, 1, 2, 6, false, true, true, false, 12},    // 2w + d, column 0
      // Outside the table: held to its edges.
      {7, 9, 1, 200, false, false, false, false, 8},
      {0, 0, 1, 255, false, false, false, false, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CalcPassCount(c.mode, c.res, c.ink, c.highlight, c.multiple, c.divide, c.pause, c.special), c.passes)
        << int(c.mode) << " " << int(c.res) << " " << int(c.ink) << " " << int(c.highlight);
}

// The expected record: zeros with the listed 32-bit values; the job name at 197.
using Words = std::map<size_t, uint32_t>;
// Compares a whole record, so a byte that isn't listed must be zero; a stray or forgotten write
// shows up as well as a wrong value. N comes from the array itself, and upTo cuts off a tail that
// depends on the machine. Offsets are bytes from the start, and each word needs four bytes inside
// N. A mismatch ends this helper at the first wrong byte, but the calling test goes on.
template <size_t N>
void ExpectRecord(const uint8_t (&got)[N], const Words& words, size_t upTo = N,
                  std::initializer_list<std::pair<size_t, std::string>> texts = {}) {
  std::vector<uint8_t> want(N, 0);
  for (const auto& [off, v] : words) std::memcpy(&want[off], &v, 4);
  // Texts are copied without a terminator; the zero fill behind them demands it, and also demands
  // that the rest of the field is clear.
  for (const auto& [off, t] : texts) std::memcpy(&want[off], t.data(), t.size());
  for (size_t i = 0; i < upTo; ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i;
}

// The area words shared by the three jobs, all on platen 0. Words are stored low byte first, so
// 0x32783631 lies in memory as 31 36 78 32, and with the 0x31 at offset 8 the text reads "16x21".
// The two offsets of -100 are held as their unsigned 32-bit form, 0xFFFFFF9C.
Words PlatenRow0() {
  Words w;
  w[4] = 0x32783631;  // "16x2"
  w[8] = 0x31;        // "1"
  w[40] = 1600;
  w[44] = 2100;
  w[48] = uint32_t(-100);
  w[52] = uint32_t(-100);
  return w;
}

// Entries of b win over those of a: the shared list has 3 at 20 + 4, and the 1200 dpi jobs replace
// it with 2. The first map is taken by value, so the shared list stays unchanged for the next job.
Words Merge(Words a, const Words& b) {
  for (const auto& [k, v] : b) a[k] = v;
  return a;
}

// The records are built from options with machine mode 1, a value that CheckJobSettings refuses
// from a caller with -1103. Options that went through this helper therefore can't be given to the
// check afterwards.
QVR2Options JobCopy(QVR2Options o) {
  o.byMachineMode = 1;
  return o;
}

TEST_F(Qvr2Rules, RecordsOfThreeJobs) {
  // Colour only at 600 dpi.
  QVR2Options a = Defaults();
  a.byInk = 0;
  a.byResolution = 0;
  a.byDoublePrint = 2;
  a.byInkVolume = 7;
  a.uiCopies = 3;
  std::strcpy(a.szJobName, "shirt");
  a = JobCopy(a);
  // Both buffers start uninitialised and are used again for each job, so the builders must write
  // every compared byte. The job name "shirt" of the first job, for example, has to be gone from
  // offset 197 in the second.
  uint8_t area[kAreaSize], param[kParamSize];
  MakePrintAreaParam(area, a);
  ExpectRecord(area, Merge(PlatenRow0(), {{0, 0}, {56, 1}, {60, 99}, {64, 3}, {328, 1}, {348, 1}, {360, 2}}), kAreaSize,
               {{197, "shirt"}});
  // The last argument doesn't appear among the expected words, as the comparison stops at
  // kSystemOffset; the block built from such a version has its own test below.
  MakeImgProcessParam(param, a, false, 0x01020304u);
  // Offsets written as 20 + n lie in the white layer block inside the process record, the layout
  // MakeWhiteLayerParams fills on its own. These words are expected even in the colour-only job;
  // only the word at 20 itself then stays zero.
  const Words colourWhite = {{20 + 4, 3},  {20 + 20, 1},   {20 + 24, 20}, {20 + 28, 3}, {20 + 32, 2},
                             {20 + 36, 5}, {20 + 52, 400}, {20 + 56, 1},  {20 + 60, 2}, {20 + 68, 1}};
  // Offset 152 shows the ink volume counted down from 10: volume 7 gives 3 here, and volume 4
  // gives 6 in the special job.
  ExpectRecord(param,
               Merge(colourWhite, {{12, 2},
                                   {16, 1},
                                   {100, 0xFFFFFF},
                                   {104, 31},
                                   {108, 5},
                                   {112, 5},
                                   {116, 5},
                                   {124, 20},
                                   {132, 20},
                                   {152, 3},
                                   {936, 180},
                                   {956, 1}}),
               kSystemOffset);

  // Colour and white at 1200 dpi, choke 3: doubled.
  QVR2Options b = Defaults();
  b.byChoke = 3;
  b.bEcoMode = 1;
  b.bTransColor = 1;
  b.colorTrans = 0x123456;
  b.iBlackBalance = -2;
  b = JobCopy(b);
  MakePrintAreaParam(area, b);
  ExpectRecord(area, Merge(PlatenRow0(), {{0, 2}, {56, 1}, {60, 99}, {64, 1}, {328, 1}, {348, 1}}));
  MakeImgProcessParam(param, b, true, 0);
  // Choke 3 is expected as 6 in both choke words, 20 + 12 and 20 + 16. The black balance of -2 at
  // offset 148 is stored as a 32-bit two's complement value.
  ExpectRecord(param,
               Merge(colourWhite, {{0, 3},
                                   {4, 3},
                                   {12, 1},
                                   {16, 1},
                                   {20, 1},
                                   {20 + 4, 2},
                                   {20 + 12, 6},
                                   {20 + 16, 6},
                                   {20 + 32, 4},
                                   {20 + 72, 1},
                                   {96, 1},
                                   {100, 0x123456},
                                   {104, 31},
                                   {108, 5},
                                   {112, 5},
                                   {116, 5},
                                   {124, 20},
                                   {132, 20},
                                   {148, uint32_t(-2)},
                                   {936, 180},
                                   {956, 1}}),
               kSystemOffset);

  // Special record with colour and white: the colour terms apply.
  QVR2Options c = Defaults();
  c.uiReserved1 = 0x20000;
  c.byInkVolume = 4;
  c.byDoublePrint = 3;
  c.byHighlight = 7;
  c.byTransLayer = 1;
  std::strcpy(c.szTransFile, "/tmp/layer.bin");
  c = JobCopy(c);
  MakePrintAreaParam(area, c);
  ExpectRecord(area, Merge(PlatenRow0(), {{0, 2}, {56, 1}, {60, 99}, {64, 1}, {328, 1}, {348, 1}, {360, 3}}));
  MakeImgProcessParam(param, c, true, 0);
  // Offset 12 is 0 although the output goes to a file, because a transfer layer takes precedence
  // over the output kind. The layer number then stands at 964 and its file name at 968.
  ExpectRecord(param, Merge(colourWhite, {{0, 3},         {4, 3},       {12, 0},         {16, 1},      {20, 1},
                                          {20 + 4, 2},    {20 + 12, 4}, {20 + 16, 4},    {20 + 32, 4}, {20 + 36, 7},
                                          {20 + 52, 200}, {20 + 60, 4}, {100, 0xFFFFFF}, {104, 31},    {108, 5},
                                          {112, 5},       {116, 5},     {124, 20},       {132, 20},    {152, 6},
                                          {936, 180},     {956, 1},     {964, 1}}),
               kSystemOffset, {{968, "/tmp/layer.bin"}});
}

TEST_F(Qvr2Rules, WhitenessAlsoWithWhiteOffAndTheOutputKinds) {
  QVR2Options o = JobCopy(Defaults());
  // Colour only, so the first word of the white block must be 0, while the whiteness at offset 52
  // still follows highlight 9 and gives 600.
  o.byInk = 0;
  o.byHighlight = 9;
  uint8_t white[kWhiteSize];
  MakeWhiteLayerParams(white, o);
  // Words are copied out with memcpy because the record is a plain byte array with no promise of
  // 32-bit alignment.
  uint32_t v;
  std::memcpy(&v, white + 52, 4);
  EXPECT_EQ(v, 600u);
  std::memcpy(&v, white, 4);
  EXPECT_EQ(v, 0u);
  uint8_t param[kParamSize];
  // Without a transfer layer the kind is 1 for file output and 2 otherwise; with layer 1 it is 0
  // either way. The first entry names the tuple type, and the others take it from there.
  for (auto [transLayer, fileOutput, kind] : {std::tuple{0, true, 1u}, {0, false, 2u}, {1, true, 0u}, {1, false, 0u}}) {
    o.byTransLayer = uint8_t(transLayer);
    MakeImgProcessParam(param, o, fileOutput, 0);
    std::memcpy(&v, param + 12, 4);
    EXPECT_EQ(v, kind) << transLayer << fileOutput;
  }
}

TEST_F(Qvr2Rules, SystemBlockCallerKindAndVersions) {
  const fs::path ui = platform::Machine::SpoolDriverDirectory() / "QVR2Ui.dll";
  std::ofstream(ui) << "ui";
  platform::WriteFileVersion(ui, {2, 5, 0, 1});
  // Returns just the first four words of the 76-byte block: caller kind, caller version, the
  // version passed in and the version of the UI file.
  auto block = [](uint32_t reserved1, uint32_t reserved2) {
    QVR2Options o = JobCopy(Defaults());
    o.uiReserved1 = reserved1;
    o.uiReserved2 = reserved2;
    uint8_t b[76];
    MakeSystemInfoBlock(b, o, 0x07080900u);
    std::vector<uint32_t> words(4);
    std::memcpy(words.data(), b, 16);
    return words;
  };
  EXPECT_EQ(block(0, 0x11223344u), (std::vector<uint32_t>{4, 0x11223344u, 0x07080900u, 0x02050001u}));
  EXPECT_EQ(block(0x00020003u, 9)[0], 0x00020003u) << "the whole word when its low byte is set";
  // The kind falls back to 4 whenever the low byte of uiReserved1 is zero, even if higher bits are
  // set, as 0x00020000 shows.
  EXPECT_EQ(block(0x00020000u, 9)[0], 4u);
  platform::RegisterModuleVersion(platform::RunningProgramPath(), {9, 8, 7, 6});
  EXPECT_EQ(block(0, 0)[1], 0x09080706u) << "no caller version: the executable's";
  EXPECT_EQ(block(0, 5)[1], 5u);
  // The version was registered for the running program, which outlives this test, so it is taken
  // back here.
  platform::UnregisterModuleVersion(platform::RunningProgramPath());
}

// The three memory figures: total and available physical memory, then the
// available page file (not the address space of the process), in MB.
TEST_F(Qvr2Rules, SystemBlockMemoryFiguresEndWithTheAvailablePageFile) {
  // The figures differ from each other so that a mixed-up field is noticed: 16 GB is 16384 MB, 5
  // GB is 5120 MB, and 0x1234 MB is shifted by 20 bits to bytes and must come back as 0x1234.
  // Total page file and available virtual memory are filled in only to be seen not to be used.
  platform::MemoryStatus m;
  m.totalPhysical = uint64_t{16} << 30;
  m.availablePhysical = uint64_t{5} << 30;
  m.availableVirtual = uint64_t{100} << 30;
  m.totalPageFile = uint64_t{24} << 30;
  m.availablePageFile = uint64_t{0x1234} << 20;
  platform::SetMachineMemoryStatus(m);
  uint8_t b[76];
  MakeSystemInfoBlock(b, JobCopy(Defaults()), 0);
  uint16_t figures[3];
  // Three 16-bit figures at offset 68 take up bytes 68 to 73 of the 76.
  std::memcpy(figures, b + 68, sizeof figures);
  EXPECT_EQ(figures[0], 16384);
  EXPECT_EQ(figures[1], 5120);
  EXPECT_EQ(figures[2], 0x1234);
  // Reached even when a figure is wrong, since EXPECT doesn't leave the test, so the made-up
  // memory status doesn't stay behind.
  platform::ResetMachineMemoryStatus();
}

}  // namespace
}  // namespace qv::modelapi::qvr2
