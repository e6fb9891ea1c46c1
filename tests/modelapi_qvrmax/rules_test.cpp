// The QVRmax option rules: the check's first failing code, the field
// dependencies, the estimates and the two records of the library's open,
// written byte by byte from the record tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "model_test_support.h"
#include "modelapi/options.h"
#include "platform/file_version.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/registry.h"
#include "qvrmax/qvrmax_model.h"

namespace qv::modelapi::qvrmax {
namespace {

namespace fs = std::filesystem;
constexpr const char* kTools = "SOFTWARE\\Velmora\\QVRmax Tools";

// The common starting point of the cases: a colour and white job with print method 0, which passes
// the check as it stands. A case changes only the fields its rule is about.
QVRmaxOptions Defaults() {
  QVRmaxOptions o;
  DefaultOptions(kDescription, Raw(o));
  return o;
}

class Rules : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // disk when its path is returned.
  fs::path Write(const char* name, std::vector<uint8_t> bytes) {
    const fs::path p = root_.path() / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  platform::ScopedMachineRoot root_;
};

// Each case starts from a valid record. Where several fields are wrong, the expected code also
// fixes the order of the checks, so reordering the rules can break a case though each rule still
// works.
TEST_F(Rules, CheckGivesTheFirstFailingCode) {
  // A transfer file header that the check accepts. Byte 7 is compared as the kind, where 9 is
  // refused, and byte 11 as the platen, where 0 matches the default record and 3 does not.
  const std::vector<uint8_t> head = {0x23, 0x23, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> otherPlaten = head;
  otherPlaten[11] = 3;
  std::vector<uint8_t> otherKind = head;
  otherKind[7] = 9;
  const std::string good = Write("good.tvtr", head).string();
  const std::string platen3 = Write("p3.tvtr", otherPlaten).string();
  const std::string kind = Write("kind.tvtr", otherKind).string();
  // The right first two bytes and nothing more, so the length is what fails.
  const std::string shortFile = Write("short.tvtr", {0x23, 0x23}).string();
  const std::string folder = root_.path().string();
  auto trans = [](const std::string& path) {
    // The path is captured by value. The argument is often a temporary that is gone when the case
    // runs, and a reference would dangle.
    return [path](QVRmaxOptions& o) {
      o.byTransLayer = 2;
      std::strcpy(o.szTransFile, path.c_str());
    };
  };
  struct Case {
    const char* name;
    std::function<void(QVRmaxOptions&)> edit;
    int32_t code;
  };
  const Case cases[] = {
      {"defaults", [](QVRmaxOptions&) {}, 0},
      {"output file is a folder", [&](QVRmaxOptions& o) { std::strcpy(o.szFileName, folder.c_str()); }, -1101},
      {"999 copies", [](QVRmaxOptions& o) { o.uiCopies = 999; }, 0},
      {"1000 copies", [](QVRmaxOptions& o) { o.uiCopies = 1000; }, -1102},
      {"0 copies", [](QVRmaxOptions& o) { o.uiCopies = 0; }, -1102},
      {"method 3", [](QVRmaxOptions& o) { o.byPrintMethod = 3; }, -1148},
      {"roll on platen 1 before the ink",
       [](QVRmaxOptions& o) {
         // Platen 1 and ink 0 are both wrong for a roll. The platen's -1105 wins over the ink's
         // -1106 because the platen is checked first.
         o.byPrintMethod = 1;
         o.byPlatenSize = 1;
         o.byInk = 0;
       },
       -1105},
      {"roll with colour only",
       [](QVRmaxOptions& o) {
         // The same ink with the default platen, so now the ink's own code comes through.
         o.byPrintMethod = 1;
         o.byInk = 0;
       },
       -1106},
      {"roll quality 3",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 1;
         o.byQuality = 3;
       },
       -1145},
      {"cut sheet resolution 2",
       [](QVRmaxOptions& o) {
         // Resolution 2 is refused for a cut sheet while 4 in the next case passes, so the rule is
         // a set of values and not an upper limit.
         o.byPrintMethod = 2;
         o.byResolution = 2;
       },
       -1107},
      {"cut sheet HQ",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 2;
         o.byResolution = 4;
       },
       0},
      {"DTG platen 5", [](QVRmaxOptions& o) { o.byPlatenSize = 5; }, -1105},
      {"DTG ink 4", [](QVRmaxOptions& o) { o.byInk = 4; }, -1106},
      {"colour ink volume 0",
       [](QVRmaxOptions& o) {
         o.byInk = 0;
         o.byInkVolume = 0;
       },
       -1110},
      {"white only skips the volume",
       [](QVRmaxOptions& o) {
         o.byInk = 1;
         o.byInkVolume = 0;
       },
       0},
      {"white only with the special bit checks it",
       [](QVRmaxOptions& o) {
         // Bit 0x20000 of uiReserved1 switches to the special rules, in which the ink volume is
         // checked even for white only; the case above has the same volume without the bit and
         // passes.
         o.byInk = 1;
         o.byInkVolume = 0;
         o.uiReserved1 = 0x20000;
       },
       -1110},
      {"double print 4",
       [](QVRmaxOptions& o) {
         o.byInk = 3;
         o.byDoublePrint = 4;
       },
       -1111},
      {"highlight 10", [](QVRmaxOptions& o) { o.byHighlight = 10; }, -1108},
      {"highlight 10 divided",
       [](QVRmaxOptions& o) {
         // Dividing the job lifts the highlight limit that refuses 10 in the case above.
         o.byHighlight = 10;
         o.bDivide = 1;
       },
       0},
      {"highlight 10 special",
       [](QVRmaxOptions& o) {
         o.byHighlight = 10;
         o.uiReserved1 = 0x20000;
         // Whiteness 1 stays clear of the special mode's own limit, which refuses 3 in a later
         // case and would spoil the expected 0.
         o.byMinWhite = 1;
       },
       0},
      {"highlight 14 special",
       [](QVRmaxOptions& o) {
         // Print method 1 has the wider highlight range as well. It still ends before 14, while
         // the estimate test below passes 13 for a roll.
         o.byHighlight = 14;
         o.byPrintMethod = 1;
         o.byMinWhite = 1;
       },
       -1108},
      {"highlight of a colour job is not read",
       [](QVRmaxOptions& o) {
         // A job without white does not read the highlight, so even 200 is no error. Code that
         // runs after the check must therefore not use the field as an index untested.
         o.byInk = 0;
         o.byHighlight = 200;
       },
       0},
      {"mask 6", [](QVRmaxOptions& o) { o.byMask = 6; }, -1109},
      {"pause 61",
       [](QVRmaxOptions& o) {
         o.bPause = 1;
         o.byPauseSpan = 61;
       },
       -1135},
      {"divide 61",
       [](QVRmaxOptions& o) {
         o.bDivide = 1;
         o.byDivideSpan = 61;
       },
       -1137},
      {"tolerance 51",
       [](QVRmaxOptions& o) {
         o.bTransColor = 1;
         o.byTolerance = 51;
       },
       -1116},
      {"minimum whiteness 0", [](QVRmaxOptions& o) { o.byMinWhite = 0; }, -1117},
      {"minimum whiteness 3 special",
       [](QVRmaxOptions& o) {
         o.byMinWhite = 3;
         o.uiReserved1 = 0x20000;
       },
       -1117},
      {"choke 11", [](QVRmaxOptions& o) { o.byChoke = 11; }, -1118},
      {"choke 3 wide",
       [](QVRmaxOptions& o) {
         // Bit 0x10000 moves the choke range instead of only raising its end: 3 now fails and 14
         // passes, while without the bit 11 is already too much.
         o.byChoke = 3;
         o.uiReserved1 = 0x10000;
       },
       -1118},
      {"choke 14 wide",
       [](QVRmaxOptions& o) {
         o.byChoke = 14;
         o.uiReserved1 = 0x10000;
       },
       0},
      {"saturation 41", [](QVRmaxOptions& o) { o.bySaturation = 41; }, -1120},
      {"contrast 41", [](QVRmaxOptions& o) { o.byContrast = 41; }, -1122},
      {"cyan 6", [](QVRmaxOptions& o) { o.iCyanBalance = 6; }, -1123},
      {"yellow -6", [](QVRmaxOptions& o) { o.iYellowBalance = -6; }, -1125},
      {"white only skips the balances",
       [](QVRmaxOptions& o) {
         o.byInk = 1;
         o.iBlackBalance = 9;
       },
       0},
      {"black only checks black",
       [](QVRmaxOptions& o) {
         // With ink 3 only the black balance counts. The cyan value is out of range too, but the
         // answer is black's -1133 and not cyan's -1123.
         o.byInk = 3;
         o.iBlackBalance = 9;
         o.iCyanBalance = 9;
       },
       -1133},
      {"transfer layer 3", [](QVRmaxOptions& o) { o.byTransLayer = 3; }, -1127},
      {"transfer file missing", trans((root_.path() / "none").string()), -1128},
      {"transfer file short", trans(shortFile), -1129},
      {"transfer file of another kind", trans(kind), -1130},
      {"transfer file of another platen", trans(platen3), -1132},
      {"transfer file of this platen", trans(good), 0},
  };
  for (const Case& c : cases) {
    // A new default record for each case, so that no edit carries over to the next.
    QVRmaxOptions o = Defaults();
    c.edit(o);
    EXPECT_EQ(kDescription.checkOptions(Raw(o)), c.code) << c.name;
  }
}

TEST_F(Rules, SetupModeBitTwoLowersTheMinimumWhiteness) {
  QVRmaxOptions o = Defaults();
  o.byMinWhite = 0;
  EXPECT_EQ(kDescription.checkOptions(Raw(o)), -1117);
  // The same record is checked before and after this write, so the check has to read SetupMode at
  // each call; a value cached by the first call would fail the second.
  platform::Registry().SetDword(platform::RegistryView::k32, kTools, "SetupMode", 2);
  EXPECT_EQ(kDescription.checkOptions(Raw(o)), 0);
  EXPECT_EQ(dtg::Check(kRules, Raw(o), 0), 0);
}

// Each edit sets the dependent fields to values the rules must change, or must keep, so that a
// default which happens to be right cannot pass as the result of a rule.
TEST_F(Rules, NormalisationRewritesTheDependentFields) {
  struct Case {
    const char* name;
    std::function<void(QVRmaxOptions&)> edit;
    std::function<void(const QVRmaxOptions&)> expect;
  };
  const Case cases[] = {
      {"white only DTG",
       [](QVRmaxOptions& o) {
         // Without colour, choke, eco mode, pause, multiple and double print go to 0 and the ink
         // volume to 10, while fast mode is switched on although the case never sets it.
         o.byInk = 1;
         o.byChoke = 5;
         o.bEcoMode = 1;
         o.bPause = 1;
         o.bMultiple = 1;
         o.byInkVolume = 3;
         o.byDoublePrint = 2;
       },
       [](const QVRmaxOptions& o) {
         // Widened to int64_t so that gtest prints a failing field as a number, even where its
         // type is a character type.
         EXPECT_EQ(int64_t(o.byChoke), 0);
         EXPECT_EQ(int64_t(o.bEcoMode), 0);
         EXPECT_EQ(int64_t(o.bPause), 0);
         EXPECT_EQ(int64_t(o.bFastMode), 1);
         EXPECT_EQ(int64_t(o.bMultiple), 0);
         EXPECT_EQ(int64_t(o.byInkVolume), 10);
         EXPECT_EQ(int64_t(o.byDoublePrint), 0);
       }},
      {"colour and white DTG keeps pause and fast mode",
       [](QVRmaxOptions& o) {
         o.bPause = 1;
         o.bFastMode = 1;
         o.byInkVolume = 3;
         // Resolution 4 falls back to 1 here, whereas the cut sheet case below keeps it.
         o.byResolution = 4;
       },
       [](const QVRmaxOptions& o) {
         EXPECT_EQ(int64_t(o.bPause), 1);
         EXPECT_EQ(int64_t(o.bFastMode), 1);
         EXPECT_EQ(int64_t(o.byInkVolume), 10);
         EXPECT_EQ(int64_t(o.byResolution), 1);
       }},
      {"roll",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 1;
         o.byQuality = 2;
         o.bDivide = 1;
         o.bEcoMode = 1;
         o.byDoublePrint = 2;
       },
       [](const QVRmaxOptions& o) {
         EXPECT_EQ(int64_t(o.bFastMode), 1);
         EXPECT_EQ(int64_t(o.bDivide), 0);
         EXPECT_EQ(int64_t(o.bEcoMode), 0);
         EXPECT_EQ(int64_t(o.bMultiple), 1);
         EXPECT_EQ(int64_t(o.byDoublePrint), 0);
       }},
      {"special by its bit only keeps divide",
       [](QVRmaxOptions& o) {
         // Only the bit is set and the print method stays at its default. The volume keeps its 3,
         // where the ordinary colour and white case above is put back to 10.
         o.uiReserved1 = 0x20000;
         o.bDivide = 1;
         o.byInkVolume = 3;
       },
       [](const QVRmaxOptions& o) {
         EXPECT_EQ(int64_t(o.bDivide), 1);
         EXPECT_EQ(int64_t(o.byInkVolume), 3);
       }},
      {"cut sheet keeps HQ, drops background black",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 2;
         o.byResolution = 4;
         o.bMaterialBlack = 1;
       },
       [](const QVRmaxOptions& o) {
         EXPECT_EQ(int64_t(o.byResolution), 4);
         EXPECT_EQ(int64_t(o.bMaterialBlack), 0);
       }},
      {"colour only",
       [](QVRmaxOptions& o) {
         o.byInk = 0;
         o.bTransColor = 1;
         // The transparent colour goes back to white, 0xFFFFFF, together with its switch, so no
         // old colour is left in the record.
         o.colorTrans = 5;
         o.bDivide = 1;
         o.byChoke = 4;
       },
       [](const QVRmaxOptions& o) {
         EXPECT_EQ(int64_t(o.bTransColor), 0);
         EXPECT_EQ(int64_t(o.colorTrans), 0xFFFFFFu);
         EXPECT_EQ(int64_t(o.bDivide), 0);
         EXPECT_EQ(int64_t(o.byChoke), 0);
         EXPECT_EQ(int64_t(o.bFastMode), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVRmaxOptions o = Defaults();
    c.edit(o);
    // Works on the record in place, and expect then reads that same record.
    dtg::Normalize(kRules, Raw(o));
    c.expect(o);
  }
}

// Checks the two estimates against fixed numbers: the time, which is 100 for a plain colour job,
// and the whiteness, which is 0 when no white is printed.
TEST_F(Rules, CalcOptionGivesPrintTimeAndWhiteness) {
  struct Case {
    const char* name;
    std::function<void(QVRmaxOptions&)> edit;
    int32_t time, whiteness;
  };
  const Case cases[] = {
      {"DTG colour", [](QVRmaxOptions& o) { o.byInk = 0; }, 100, 0},
      {"DTG colour and white 9", [](QVRmaxOptions& o) { o.byHighlight = 9; }, 150, 600},
      {"the same fast",
       [](QVRmaxOptions& o) {
         // Fast mode takes the 150 of the case above down to 135, a tenth less, and leaves the
         // whiteness at 600.
         o.byHighlight = 9;
         o.bFastMode = 1;
       },
       135, 600},
      {"roll high speed",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 1;
         o.byQuality = 0;
       },
       83, 150},
      {"roll standard",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 1;
         o.byQuality = 1;
       },
       100, 150},
      {"roll high quality",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 1;
         o.byQuality = 2;
       },
       133, 150},
      {"cut sheet",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 2;
         o.byResolution = 1;
       },
       150, 150},
      {"cut sheet HQ",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 2;
         o.byResolution = 4;
       },
       200, 150},
      {"cut sheet multiple",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 2;
         o.bMultiple = 1;
       },
       400, 150},
      {"cut sheet multiple uni-directional",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 2;
         o.bMultiple = 1;
         // One direction doubles the time, 400 to 800 here and 100 to 200 for the colour job
         // below; the whiteness does not change.
         o.bUniDirection = 1;
       },
       800, 150},
      {"DTG colour uni-directional",
       [](QVRmaxOptions& o) {
         o.byInk = 0;
         o.bUniDirection = 1;
       },
       200, 0},
      {"white only DTG 13 divided",
       [](QVRmaxOptions& o) {
         o.byInk = 1;
         o.byHighlight = 13;
         o.bDivide = 1;
       },
       180, 800},
      {"white only roll 13",
       [](QVRmaxOptions& o) {
         o.byInk = 1;
         o.byPrintMethod = 1;
         o.byHighlight = 13;
       },
       100, 350},
      {"pause and divide",
       [](QVRmaxOptions& o) {
         // Pause and divide together bring the 150 of a highlight 9 job to 300, with the whiteness
         // still 600.
         o.bPause = 1;
         o.bDivide = 1;
         o.byHighlight = 9;
       },
       300, 600},
  };
  for (const Case& c : cases) {
    QVRmaxOptions o = Defaults();
    c.edit(o);
    const QVRmaxOptions before = o;
    // Starting at -1, which no case expects, shows an estimate that leaves a result unwritten.
    int32_t time = -1, whiteness = -1;
    ASSERT_EQ(kDescription.checkOptions(Raw(o)), 0) << c.name;
    kDescription.estimate(Raw(o), &time, &whiteness);
    EXPECT_EQ(time, c.time) << c.name;
    EXPECT_EQ(whiteness, c.whiteness) << c.name;
    EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0) << c.name << ": the caller's record is left alone";
  }
}

// Feeds values that the check would refuse, or does not look at, straight into the table lookups.
// The answer to each index out of range is 0.
TEST_F(Rules, PassCountNeverReadsOutsideItsTables) {
  QVRmaxOptions o = Defaults();
  o.byInk = 0;
  o.byHighlight = 250;  // unchecked in a colour-only record
  EXPECT_EQ(dtg::Whiteness(kRules, Raw(o)), 0);
  o.byInk = 2;
  EXPECT_EQ(dtg::Whiteness(kRules, Raw(o)), 0);
  EXPECT_EQ(dtg::PassCount(kRules, Raw(o)), 0);
  // The highlight is valid again, so the 0 below comes from resolution 9 alone.
  o.byHighlight = 5;
  o.byResolution = 9;
  EXPECT_EQ(dtg::PassCount(kRules, Raw(o)), 0);
  // A roll chooses its table entry by quality, so now 7 is the index out of range.
  o.byPrintMethod = 1;
  o.byQuality = 7;
  EXPECT_EQ(dtg::PassCount(kRules, Raw(o)), 0);
  // A divided DTG job clears the highlight of the record it is given.
  o = Defaults();
  o.bDivide = 1;
  o.byHighlight = 9;
  EXPECT_EQ(dtg::PassCount(kRules, Raw(o)), 8);  // white 4 (column 0) plus colour 4
  // PassCount changes the record it is given. A caller that still needs the highlight must pass a
  // copy, as the estimate has to do to leave its caller's record untouched.
  EXPECT_EQ(int64_t(o.byHighlight), 0);
}

// --- The two records, from the record tables -------------------------------

using Expected = qvtest::RecordBytes;

struct Platen {
  const char* name;
  int32_t w, h, x, y;
};
// Indexed by byPlatenSize. x centres a platen on the 14x16 width: (1400 - 1600) / 2 = -100 and
// (1400 - 700) / 2 = 350. y does not follow that rule throughout, since the 7 x 8 row has 300 and
// not 400, so change y by hand and not by formula.
constexpr Platen kTable[5] = {{"16x21", 1600, 2100, -100, -100},
                              {"16x18", 1600, 1800, -100, -100},
                              {"14x16", 1400, 1600, 0, 0},
                              {"10x12", 1000, 1200, 200, 200},
                              {"7 x 8", 700, 800, 350, 300}};

// The area record of a normalised record as its table reads.
Expected Area(const QVRmaxOptions& o) {
  // The test compares all 376 bytes, so offsets not written here are checked as well, against the
  // value RecordBytes starts with.
  Expected e(376);
  e.I32(0, o.byInk);
  // Needs a platen size from 0 to 4; the test runs the option check on the record before it comes
  // here.
  const Platen& p = kTable[o.byPlatenSize];
  e.Text(4, p.name);
  e.I32(40, p.w);
  e.I32(44, p.h);
  e.I32(48, p.x);
  e.I32(52, p.y);
  e.I32(56, 1);
  e.I32(60, 99);
  e.I32(64, o.uiCopies);
  e.Text(197, o.szJobName);
  e.I32(328, 1);
  e.I32(336, o.bUniDirection);
  e.I32(348, 1);
  e.I32(352, o.bMaterialBlack);
  e.I32(356, o.bMultiple);
  e.I32(360, o.byDoublePrint);
  e.I32(368, o.byPrintMethod);
  // Roll and cut sheet store the quality plus one, so that quality 0 becomes 1 and stays distinct
  // from the 0 of print method 0.
  e.I32(372, o.byPrintMethod != 0 ? o.byQuality + 1 : 0);
  return e;
}

// The white values that depend on several options at once. Each case states them by hand instead
// of calling the code under test, which would only compare that code with itself.
struct WhiteFacts {
  int32_t layers, passes, whiteness, passMode;
};

// The image-process record up to the system block (bytes 0..1783).
Expected Param(const QVRmaxOptions& o, int32_t transferPass, const WhiteFacts& w) {
  // Indexed by byMask, whose value 6 the check refuses. Entries 0 and 3 both give 20, so the
  // strength alone does not tell the choice; the record also carries the index itself, at 24 + 28.
  static constexpr int32_t kMask[6] = {20, 0, 10, 20, 30, 40};
  Expected e(1784);
  e.I32(0, 3);
  e.I32(4, 3);
  e.I32(8, o.byResolution == 4);
  e.I32(16, transferPass);
  e.I32(20, 1);
  const bool white = o.byInk == 1 || o.byInk == 2;
  // The white block starts at byte 24, and the offsets up to 24 + 76 are written relative to it.
  // The next field is at 104, counted from the start of the record again.
  e.I32(24 + 0, white);
  e.I32(24 + 4, w.layers);
  e.I32(24 + 12, o.byChoke);
  e.I32(24 + 16, o.byChoke);
  e.I32(24 + 20, 1);
  e.I32(24 + 24, kMask[o.byMask]);
  e.I32(24 + 28, o.byMask);
  e.I32(24 + 32, w.passes);
  e.I32(24 + 36, o.byHighlight);
  e.I32(24 + 52, w.whiteness);
  e.I32(24 + 56, o.byMinWhite);
  e.I32(24 + 60, w.passMode);
  e.I32(24 + 68, 1);
  e.I32(24 + 72, o.bEcoMode);
  e.I32(24 + 76, o.bFastMode);
  e.I32(104, o.bTransColor);
  e.I32(108, o.colorTrans);
  // Stored one higher than the option: tolerance 0 becomes 1.
  e.I32(112, o.byTolerance + 1);
  e.I32(116, o.bySaturation);
  e.I32(120, o.byBrightness);
  e.I32(124, o.byContrast);
  e.I32(128, o.bPause);
  e.I32(132, o.byPauseSpan);
  e.I32(136, o.bDivide);
  e.I32(140, o.byDivideSpan);
  e.I32(144, o.iCyanBalance);
  e.I32(148, o.iMagentaBalance);
  e.I32(152, o.iYellowBalance);
  e.I32(156, o.iBlackBalance);
  // The scale is reversed: the full volume 10 is stored as 0, and volume 3 as 7.
  e.I32(160, 10 - o.byInkVolume);
  e.I32(944, 180);
  e.I32(964, 1);
  e.I32(972, o.byTransLayer);
  e.Text(976, o.szTransFile);
  return e;
}

TEST_F(Rules, BuildersWriteTheRecordTables) {
  platform::SetMachineMemoryStatus({});
  struct Case {
    const char* name;
    std::function<void(QVRmaxOptions&)> edit;
    bool fileOutput;
    // In the cases below this is 2 without file output and 1 with it, but 0 when byTransLayer is
    // 1, even with file output.
    int32_t transferPass;
    WhiteFacts white;
  };
  const Case cases[] = {
      {"white only",
       [](QVRmaxOptions& o) {
         o.byInk = 1;
         o.byHighlight = 5;
         o.byPlatenSize = 2;
       },
       false,
       2,
       {3, 4, 400, 2}},
      {"colour only",
       [](QVRmaxOptions& o) {
         // Without white the layer and pass numbers are still filled in, as 3 and 4; just the
         // white switch and the whiteness are 0.
         o.byInk = 0;
         o.byPlatenSize = 4;
         std::strcpy(o.szJobName, "shirt");
       },
       true,
       1,
       {3, 4, 0, 2}},
      {"DTG colour and white, highlight 6", [](QVRmaxOptions& o) { o.byHighlight = 6; }, false, 2, {2, 5, 450, 4}},
      {"DTG colour and white, highlight 6, multiple",
       [](QVRmaxOptions& o) {
         // Compared with the case above, multiple turns 2 layers and 5 passes into 1 and 8 and the
         // pass mode from 4 into 2, while the whiteness stays 450.
         o.byHighlight = 6;
         o.bMultiple = 1;
         o.bMaterialBlack = 1;
       },
       false,
       2,
       {1, 8, 450, 2}},
      {"cut sheet HQ making a transfer layer",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 2;
         o.byResolution = 4;
         o.byTransLayer = 1;
         o.uiReserved1 = 3;
         o.byMinWhite = 2;
       },
       true,
       0,
       {2, 8, 150, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVRmaxOptions o = Defaults();
    c.edit(o);
    ASSERT_EQ(kDescription.checkOptions(Raw(o)), 0);
    OpenRecords records;
    // The builder gets the record as edited, while the expected bytes come from a normalised copy,
    // so the test also proves that the builder normalises for itself.
    kDescription.buildRecords(Raw(o), c.fileOutput, true, 0x01020304u, &records);
    QVRmaxOptions n = o;
    dtg::Normalize(kRules, Raw(n));
    EXPECT_EQ(records.area, Area(n).bytes);
    // Asserted first because the next line takes the first 1784 bytes by iterator. The remaining
    // 76 bytes begin with the system block, which has its own test below.
    ASSERT_EQ(records.param.size(), 1860u);
    EXPECT_EQ(std::vector<uint8_t>(records.param.begin(), records.param.begin() + 1784),
              Param(n, c.transferPass, c.white).bytes);
  }
}

TEST_F(Rules, SystemBlockTakesTheCallerKindAndVersions) {
  fs::create_directories(platform::Machine::SpoolDriverDirectory());
  const fs::path ui = platform::Machine::SpoolDriverDirectory() / "QVRmaxUi.dll";
  // The content is arbitrary. The version is attached separately by the next line, which needs the
  // file to exist.
  std::ofstream(ui) << "module";
  platform::WriteFileVersion(ui, {2, 5, 0, 1});
  // Builds the records for one pair of caller values and returns the four words from byte 1784 on:
  // kind, caller's version, own version and UI library version.
  auto block = [](uint32_t r1, uint32_t r2) {
    QVRmaxOptions o = Defaults();
    o.uiReserved1 = r1;
    o.uiReserved2 = r2;
    OpenRecords records;
    kDescription.buildRecords(Raw(o), false, true, 0x07080900u, &records);
    std::vector<uint32_t> words(4);
    std::memcpy(words.data(), records.param.data() + 1784, 16);
    return words;
  };
  // The four version parts 2, 5, 0 and 1 packed one to a byte, the first part highest.
  const uint32_t uiVersion = 0x02050001u;
  // Kind 0 becomes 4: the caller's version, the own version, the UI library's.
  EXPECT_EQ(block(0, 0x11223344u), (std::vector<uint32_t>{4, 0x11223344u, 0x07080900u, uiVersion}));
  // Kind 3: the UI version from the caller, or from the file when it asks for it; no own version.
  EXPECT_EQ(block(3, 0x00000042u)[3], 0x42u);
  EXPECT_EQ(block(3, 0xFFFFFFFFu)[2], 0u);
  // 0xFFFFFFFF is no version but the request to read it from the file; the 0x42 above is taken
  // over as it is.
  EXPECT_EQ(block(3, 0xFFFFFFFFu)[3], uiVersion);
  // The kind is taken without the higher flag bits: 0x20007 carries the special bit 0x20000 and
  // leaves 7.
  EXPECT_EQ(block(0x20007, 5)[0], 7u);
}

TEST(QVRmaxClassification, GenerationModelsPortsAndToolsKeys) {
  // Classification works on the printer's facts alone, so the record is filled by hand and no
  // printer has to be installed.
  auto type = [](const char* name, const char* driver, const char* port) {
    platform::PrinterInfo info;
    info.name = name;
    info.driver = driver;
    info.port = port;
    return prn::ClassifyPrinter(info, Models(), kFilePorts);
  };
  // Not a model of this generation, and QVR800's port is no file port here.
  EXPECT_EQ(type("P", "Velmora QVR800", "QVR800FPort:"), 0x40000000u);
  EXPECT_EQ(type("P", "Velmora QVR max", "QVRmaxFPort:"), 0x80000004u);
  EXPECT_EQ(type("P", "Velmora QVR max", "FILE:"), 0x80000004u);
  EXPECT_EQ(type("My FileOutput", "Velmora QVR max", "USB001"), 0x80000004u);
  // The name test is case sensitive, so fileoutput does not count, and another model's file port
  // does not count either. What remains is a local printer of this model.
  EXPECT_EQ(type("My fileoutput", "Velmora QVR max", "QVR800FPort:"), 0x40000004u);
  // The model bit is 0x80, the same 128 that finds this model's tools key below.
  EXPECT_EQ(type("P", "Velmora QVR650", "QVR650FPort:"), 0x80000080u);
  EXPECT_EQ(type("P", "Velmora QVR-5e", "FILE:"), 0x80000000u);  // not of this generation

  EXPECT_STREQ(GetToolsKeyName(4), "SOFTWARE\\Velmora\\QVRmax Tools");
  EXPECT_STREQ(GetToolsKeyName(128), "SOFTWARE\\Velmora\\QVR650 Tools");
  // Only a bare model bit finds a key. The last value is a complete printer type, 4 with its
  // connection bit, so a caller has to mask the type before asking.
  for (uint32_t bit : {0u, 3u, 256u, 1024u, 0x80000004u}) EXPECT_EQ(GetToolsKeyName(bit), nullptr) << bit;
  platform::ScopedMachineRoot root;
  // A value under a key this generation does not use. Asking for 1024 must give 0 and not this 5.
  platform::Registry().SetDword(platform::RegistryView::k32, "SOFTWARE\\Velmora\\QVR800 Tools", "SetupMode", 5);
  platform::Registry().SetDword(platform::RegistryView::k32, kTools, "SetupMode", 6);
  EXPECT_EQ(QVR_GetCustomMode(1024), 0u);
  // The whole stored value comes back, 6 and not a single bit of it, so the caller tests the bits.
  EXPECT_EQ(QVR_GetCustomMode(4), 6u);
}

}  // namespace
}  // namespace qv::modelapi::qvrmax
