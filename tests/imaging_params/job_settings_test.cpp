/*
 * Checks the rules on a job settings record: the code for each refused value, the derived
 * whiteness, pass count and print time, and the adjustment of fields that depend on each other.
 * The tables start each case from a fresh default record, apply one edit and compare the result.
 * Checking depends on more than the record, since it also reads the transfer file and a registry
 * value, so those tests run inside a scoped machine root. Estimates and adjustment are tested on
 * the record alone, including values that checking would refuse.
 */
#include "params/job_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>

#include "params/system_info.h"
#include "platform/machine.h"
#include "platform/registry.h"

using namespace qv::img;
using qv::platform::Machine;
using qv::platform::ScopedMachineRoot;

namespace {

// Clears the field first and copies at most size - 1 bytes, so the text is always terminated and
// no old characters remain. The size must be at least 1, or size - 1 would wrap.
void SetText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// The temporary stream closes at the end of the statement, so the file is complete when the
// function returns.
void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// A transfer-layer head: "##", command 0, length 8, width, host byte, platen byte.
std::string TransferHead(uint8_t platen) {
  // The length 11 is needed because the literal contains zero bytes, at the first of which a plain
  // conversion would stop. With the platen byte and four zeros the head is 16 bytes long; its
  // width is 0x1000 = 4096.
  return std::string("\x23\x23\x00\x00\x00\x00\x00\x08\x10\x00\x02", 11) + static_cast<char>(platen) +
         std::string(4, '\0');
}

// Changes the method and nothing else: choke 2 and minimum whiteness 1 stay as in the defaults,
// unlike JSON parsing, which pre-sets 3 and 0 for this method.
JobSettings Dtf() {
  JobSettings s = InitJobSettings();
  s.byPrintMethod = 2;
  return s;
}

// One row of the table: an edit on the defaults and the code it must give. relaxed is handed on as
// the second argument of the check and stays 0 unless a row names it.
struct CheckCase {
  const char* name;
  std::function<void(JobSettings&)> edit;
  int32_t want;
  int32_t relaxed = 0;
};

class CheckJobSettingsTest : public ::testing::Test {
 protected:
  ScopedMachineRoot root;
};

TEST_F(CheckJobSettingsTest, EveryCodeFromACraftedRecord) {
  const std::filesystem::path dir = Machine::TempDirectory();
  WriteFile(dir / "ok.tvtr", TransferHead(7));
  // One byte short of a whole head.
  WriteFile(dir / "short.tvtr", TransferHead(7).substr(0, 15));
  // Swaps the second mark byte and keeps the length at 16, so the kind of file is refused and not
  // its size.
  WriteFile(dir / "other.tvtr", "#!" + TransferHead(7).substr(2));
  // The defaults use platen 7, so this head is well formed but belongs to another platen.
  WriteFile(dir / "platen2.tvtr", TransferHead(2));
  auto trans = [&](const char* file) {
    // Captures by copy, because the edit runs later, when the parameter of the outer lambda is
    // gone.
    return [=](JobSettings& s) {
      s.byTransLayer = 2;
      SetText(s.szTransFile, sizeof s.szTransFile, (dir / file).string());
    };
  };
  const CheckCase cases[] = {
      {"defaults", [](JobSettings&) {}, 0},
      {"file name is a folder", [&](JobSettings& s) { SetText(s.szFileName, 260, dir.string()); },
       kJobFileNameIsFolder},
      {"file name is a file", [&](JobSettings& s) { SetText(s.szFileName, 260, (dir / "ok.tvtr").string()); }, 0},
      {"copies 0", [](JobSettings& s) { s.uiCopies = 0; }, kJobCopies},
      {"copies 1000", [](JobSettings& s) { s.uiCopies = 1000; }, kJobCopies},
      {"copies 999", [](JobSettings& s) { s.uiCopies = 999; }, 0},
      {"DTF roll", [](JobSettings& s) { s.byPrintMethod = 1; }, kJobPrintMethod},
      {"DTG platen 5", [](JobSettings& s) { s.byPlatenSize = 5; }, kJobPlaten},
      {"DTF platen 2",
       [](JobSettings& s) {
         // Replaces the whole record, so edits made before this line would be lost; the field
         // under test must be set after it.
         s = Dtf();
         s.byPlatenSize = 2;
       },
       kJobPlaten},
      {"DTG ink 4", [](JobSettings& s) { s.byInk = 4; }, kJobInk},
      {"DTF colour only",
       [](JobSettings& s) {
         s = Dtf();
         s.byInk = 0;
       },
       kJobInk},
      {"DTF resolution 2",
       [](JobSettings& s) {
         s = Dtf();
         s.byResolution = 2;
       },
       kJobResolution},
      {"colour ink volume 0",
       [](JobSettings& s) {
         s.byInk = 0;
         s.byInkVolume = 0;
       },
       kJobInkVolume},
      {"black double print 4",
       [](JobSettings& s) {
         s.byInk = 3;
         s.byDoublePrint = 4;
       },
       kJobDoublePrint},
      {"bit 17 ink volume 11",
       [](JobSettings& s) {
         // With this flag 11 is refused on a DTG job.
         s.uiReserved1 = kDtgFilmWhiteRules;
         s.byInkVolume = 11;
       },
       kJobInkVolume},
      {"DTF colour+white ink volume 0",
       [](JobSettings& s) {
         s = Dtf();
         s.byInkVolume = 0;
       },
       kJobInkVolume},
      {"highlight 10", [](JobSettings& s) { s.byHighlight = 10; }, kJobHighlight},
      {"highlight 13 two layers",
       [](JobSettings& s) {
         s.byHighlight = 13;
         // The second layer is what lets a highlight of 13 pass; 10 is refused without it.
         s.bDivide = 1;
       },
       0},
      {"highlight 0", [](JobSettings& s) { s.byHighlight = 0; }, kJobHighlight},
      {"mask 6", [](JobSettings& s) { s.byMask = 6; }, kJobMask},
      {"pause 61",
       [](JobSettings& s) {
         s.bPause = 1;
         s.byPauseSpan = 61;
       },
       kJobPauseSpan},
      {"divide 61",
       [](JobSettings& s) {
         s.bDivide = 1;
         s.byDivideSpan = 61;
       },
       kJobDivideSpan},
      {"tolerance 51",
       [](JobSettings& s) {
         s.bTransColor = 1;
         s.byTolerance = 51;
       },
       kJobTolerance},
      {"min white 0", [](JobSettings& s) { s.byMinWhite = 0; }, kJobMinWhite},
      {"min white 0 relaxed", [](JobSettings& s) { s.byMinWhite = 0; }, 0, 1},
      {"min white 7", [](JobSettings& s) { s.byMinWhite = 7; }, kJobMinWhite},
      {"DTF min white 3",
       [](JobSettings& s) {
         s = Dtf();
         s.byMinWhite = 3;
       },
       kJobMinWhite},
      {"choke 11", [](JobSettings& s) { s.byChoke = 11; }, kJobChoke},
      {"choke 3 wide range",
       [](JobSettings& s) {
         // The flag moves the accepted range rather than just widening it: 3 is now refused and 14
         // accepted, while without it 11 is refused.
         s.uiReserved1 = kWideChokeRange;
         s.byChoke = 3;
       },
       kJobChoke},
      {"choke 14 wide range",
       [](JobSettings& s) {
         s.uiReserved1 = kWideChokeRange;
         s.byChoke = 14;
       },
       0},
      {"saturation 41", [](JobSettings& s) { s.bySaturation = 41; }, kJobSaturation},
      {"brightness 41", [](JobSettings& s) { s.byBrightness = 41; }, kJobBrightness},
      {"contrast 41", [](JobSettings& s) { s.byContrast = 41; }, kJobContrast},
      {"cyan 6", [](JobSettings& s) { s.iCyanBalance = 6; }, kJobCyanBalance},
      {"magenta -6", [](JobSettings& s) { s.iMagentaBalance = -6; }, kJobMagentaBalance},
      {"yellow 6", [](JobSettings& s) { s.iYellowBalance = 6; }, kJobYellowBalance},
      {"black 6", [](JobSettings& s) { s.iBlackBalance = 6; }, kJobBlackBalance},
      {"black ink black 6",
       [](JobSettings& s) {
         // With black ink the black balance is still checked, whereas the next case shows that an
         // equally large cyan balance is ignored.
         s.byInk = 3;
         s.iBlackBalance = 6;
       },
       kJobBlackBalance},
      {"black ink cyan 6",
       [](JobSettings& s) {
         s.byInk = 3;
         s.iCyanBalance = 6;
       },
       0},
      {"white enhance 8", [](JobSettings& s) { s.byWhiteEnhance = 8; }, 0},
      {"white enhance 9", [](JobSettings& s) { s.byWhiteEnhance = 9; }, kJobWhiteEnhance},
      {"non-bleed 3 over enhance 2",
       [](JobSettings& s) {
         // Neither value is at fault alone; the non-bleed enhancement may not exceed the general
         // one.
         s.byWhiteEnhance = 2;
         s.byWhiteEnhanceNonBleed = 3;
       },
       kJobNonBleed},
      {"transfer mode 3", [](JobSettings& s) { s.byTransLayer = 3; }, kJobTransLayerMode},
      {"transfer file ok", trans("ok.tvtr"), 0},
      {"transfer file missing", trans("none.tvtr"), kJobTransFileOpen},
      {"transfer file short", trans("short.tvtr"), kJobTransFileShort},
      {"transfer file foreign", trans("other.tvtr"), kJobTransFileKind},
      {"transfer file other platen", trans("platen2.tvtr"), kJobTransFilePlaten},
  };
  for (const CheckCase& c : cases) {
    // A fresh record for each case keeps one edit from hiding or causing the code of the next.
    JobSettings s = InitJobSettings();
    c.edit(s);
    EXPECT_EQ(CheckJobSettings(s, c.relaxed), c.want) << c.name;
  }
}

TEST_F(CheckJobSettingsTest, SetupModeBitTwoRelaxesMinimumWhiteness) {
  JobSettings s = InitJobSettings();
  s.byMinWhite = 0;
  qv::platform::Registry reg;
  // Value 1 sets another bit and must not relax the rule; value 2 does. The changing results also
  // show that the check reads the registry anew on each call instead of keeping the first value.
  reg.SetDword(qv::platform::RegistryView::k32, GetToolsKeyName(kModelQvr800), "SetupMode", 1);
  EXPECT_EQ(CheckJobSettings(s, 0), kJobMinWhite);
  reg.SetDword(qv::platform::RegistryView::k32, GetToolsKeyName(kModelQvr800), "SetupMode", 2);
  EXPECT_EQ(CheckJobSettings(s, 0), 0);
  // Two bytes are too few for a DWORD. The result returns to the strict rule, so the 2 read before
  // must not be remembered.
  reg.SetValue(qv::platform::RegistryView::k32, GetToolsKeyName(kModelQvr800), "SetupMode", qv::platform::kRegDword,
               {2, 0});  // wrong size reads as 0
  EXPECT_EQ(CheckJobSettings(s, 0), kJobMinWhite);
}

// Holds the three estimates expected from one edited record, so a setting that changes one of them
// is also seen to leave the others right.
struct EstimateCase {
  const char* name;
  std::function<void(JobSettings&)> edit;
  int32_t whiteness, passes, time;
};

// The mirror is 10 minus the value for every value a devmode or record field
// can hold, the extremes too (taken modulo 2^32: no signed overflow).
TEST(MirrorInkVolume, DefinedForEveryFieldValue) {
  // Evaluated while compiling, so the function has to stay constexpr.
  static_assert(MirrorInkVolume(0) == 10 && MirrorInkVolume(3) == 7 && MirrorInkVolume(10) == 0);
  // For INT32_MIN the result is 2^31 + 10, whose low byte is 10; for -246 it is 256, whose low
  // byte is 0; for 255 it is -245, whose low byte is 11.
  const struct {
    int32_t value;
    uint8_t lowByte;
  } cases[] = {{INT32_MIN, 10}, {INT32_MIN + 1, 9}, {INT32_MAX, 11}, {-1, 11}, {-246, 0}, {255, 11}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint8_t>(MirrorInkVolume(c.value)), c.lowByte) << c.value;
    // Mirroring twice must give the value back, since 10 - (10 - v) = v also holds modulo 2^32.
    EXPECT_EQ(MirrorInkVolume(MirrorInkVolume(c.value)), c.value) << c.value;
  }
}

// The default job takes 4 passes and time 100, or 25 a pass. White enhancement 2 adds a pass,
// giving 5 and 125, while a second layer, a pause or multiple printing doubles both figures.
// Printing in one direction doubles the time and leaves the passes at 4.
TEST(JobEstimates, Table) {
  const EstimateCase cases[] = {
      {"defaults", [](JobSettings&) {}, 400, 4, 100},
      {"uni-directional", [](JobSettings& s) { s.bUniDirection = 1; }, 400, 4, 200},
      {"white enhance 2", [](JobSettings& s) { s.byWhiteEnhance = 2; }, 450, 5, 125},
      {"fast mode", [](JobSettings& s) { s.bFastMode = 1; }, 400, 4, 90},
      {"two layers", [](JobSettings& s) { s.bDivide = 1; }, 400, 8, 200},
      {"pause", [](JobSettings& s) { s.bPause = 1; }, 400, 8, 200},
      {"multiple", [](JobSettings& s) { s.bMultiple = 1; }, 400, 8, 200},
      {"white only", [](JobSettings& s) { s.byInk = 1; }, 400, 4, 100},
      {"colour only", [](JobSettings& s) { s.byInk = 0; }, 0, 4, 100},
      {"DTF PQ",
       [](JobSettings& s) {
         s = Dtf();
         s.byResolution = 5;
       },
       150, 12, 300},
      {"DTF PQ multiple",
       [](JobSettings& s) {
         s = Dtf();
         // Multiple printing adds 4 passes here, 12 to 16, instead of doubling them; the time
         // follows at 25 a pass, from 300 to 400.
         s.byResolution = 5;
         s.bMultiple = 1;
       },
       150, 16, 400},
      {"DTF 1200", [](JobSettings& s) { s = Dtf(); }, 150, 4, 150},
      {"DTF roll quality 2",
       [](JobSettings& s) {
         s.byPrintMethod = 1;
         s.byQuality = 2;
       },
       150, 8, 133},
      {"DTG film rules multiple white",
       [](JobSettings& s) {
         // The flag gives this DTG job the film whiteness of 150 in place of 400.
         s.uiReserved1 = kDtgFilmWhiteRules;
         s.byInk = 1;
         s.bMultiple = 1;
       },
       150, 8, 200},
      // Unchecked indexes stay inside the tables.
      {"highlight 200", [](JobSettings& s) { s.byHighlight = 200; }, 800, 8, 200},
      {"resolution 9",
       [](JobSettings& s) {
         // No table entry exists for 9, so the estimates must come from an entry inside the table.
         // Colour ink alone makes the whiteness 0.
         s.byResolution = 9;
         s.byInk = 0;
       },
       0, 6, 150},
      {"roll quality 7",
       [](JobSettings& s) {
         s.byPrintMethod = 1;
         // Gives the same three figures as quality 2 above.
         s.byQuality = 7;
       },
       150, 8, 133},
  };
  for (const EstimateCase& c : cases) {
    JobSettings s = InitJobSettings();
    c.edit(s);
    EXPECT_EQ(CalcWhiteness(s), c.whiteness) << c.name;
    EXPECT_EQ(CalcPassCount(s), c.passes) << c.name;
    EXPECT_EQ(CalcPrintTime(s), c.time) << c.name;
  }
}

// Each block sets fields that don't go together and checks which of them give way. The unary plus
// turns byte fields into int, so a failure prints a number and not a character.
TEST(NormalizeJobSettings, DependenciesByMethodAndInk) {
  JobSettings s = InitJobSettings();
  s.byResolution = 5;
  s.byWhiteEnhance = 2;
  // The adjustment lowers 3 to the general enhancement of 2, the combination that CheckJobSettings
  // answers with kJobNonBleed.
  s.byWhiteEnhanceNonBleed = 3;
  s.byDoublePrint = 2;
  NormalizeJobSettings(s);
  EXPECT_EQ(+s.byResolution, 1);
  EXPECT_EQ(+s.byWhiteEnhanceNonBleed, 2);
  EXPECT_EQ(+s.byDoublePrint, 0);
  EXPECT_EQ(+s.bBleedReduce, 0);

  s = Dtf();
  // Resolution 5 stays for this method, while the DTG job above was set back to 1.
  s.byResolution = 5;
  s.bMaterialBlack = 1;
  s.bDivide = 1;
  NormalizeJobSettings(s);
  EXPECT_EQ(+s.byResolution, 5);
  EXPECT_EQ(+s.bMaterialBlack, 0);
  // Fast mode was not set by the test: the adjustment turns it on for this method.
  EXPECT_EQ(+s.bFastMode, 1);
  EXPECT_EQ(+s.bDivide, 0);
  EXPECT_EQ(+s.bBleedReduce, 1);

  s = InitJobSettings();
  s.byInk = 0;
  s.bTransColor = 1;
  // Switching the transparent colour off also resets its value to white, so no stale colour stays
  // in the record.
  s.colorTrans = 0x123456;
  s.byChoke = 5;
  NormalizeJobSettings(s);
  EXPECT_EQ(+s.bTransColor, 0);
  EXPECT_EQ(+s.colorTrans, 0xFFFFFFu);
  // Colour ink alone prints no white, and the choke of 5 is dropped to 0 with it.
  EXPECT_EQ(+s.byChoke, 0);
  EXPECT_EQ(+s.bFastMode, 0);

  s = InitJobSettings();
  s.byPrintMethod = 1;
  s.byQuality = 2;
  s.bEcoMode = 1;
  NormalizeJobSettings(s);
  // Quality 2 on this method switches multiple printing on, although the job did not ask for it,
  // and clears eco mode.
  EXPECT_EQ(+s.bMultiple, 1);
  EXPECT_EQ(+s.bEcoMode, 0);

  // A method number outside 0..2 is not a film method: the DTG white rules.
  s = InitJobSettings();
  s.byPrintMethod = 3;
  s.byWhiteEnhance = 2;
  NormalizeJobSettings(s);
  EXPECT_EQ(+s.bFastMode, 0);
  EXPECT_EQ(+s.bBleedReduce, 0);
  EXPECT_EQ(+s.byWhiteEnhance, 2);
  EXPECT_EQ(+s.byResolution, 1);
}

}  // namespace
