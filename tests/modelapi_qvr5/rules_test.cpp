// The QVR-5 option rules of both records (with and without the extra inks):
// the check's first failing code and order, the field dependencies, the
// estimates, and the two records of the library's open written from the
// record tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "model_test_support.h"
#include "modelapi/options.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/registry.h"
#include "qvr5/qvr5_model.h"
#include "qvr5sp/qvr5sp_model.h"

namespace qv::modelapi {
namespace {

namespace fs = std::filesystem;

// Traits for the model with the extra inks. The shared test bodies take record type, registry key
// and offsets from here, so a layout change belongs in these constants and not in the tests.
struct Sp {
  using Options = QVR5SPOptions;
  static constexpr bool kExtra = true;
  static constexpr const char* kTools = "SOFTWARE\\Velmora\\QVR-5 SP Tools";
  static const ModelDescription& D() { return qvr5sp::kDescription; }
  static const dtg5::Model& M() { return qvr5sp::kModel; }
  // Where the area record's platen row, the image-process record's fields
  // after the white block and its tail stand.
  static constexpr size_t kRow = 8, kWhite = 84, kArea = 384, kParam = 1876, kTail = 16;
};
// Same members as Sp. The area offsets are 4 bytes lower, the white block is 4 bytes shorter, and
// the parameter record and its tail are 16 bytes lower (1860 against 1876).
struct Q5 {
  using Options = QVR5Options;
  static constexpr bool kExtra = false;
  static constexpr const char* kTools = "SOFTWARE\\Velmora\\QVR-5 Tools";
  static const ModelDescription& D() { return qvr5::kDescription; }
  static const dtg5::Model& M() { return qvr5::kModel; }
  static constexpr size_t kRow = 4, kWhite = 80, kArea = 380, kParam = 1860, kTail = 0;
};

// The fixture works on one record type at a time and hands it to the library as raw bytes. Its
// base depends on T, so test bodies must reach the helpers through this->.
template <typename T>
class Qvr5Rules : public ::testing::Test {
 protected:
  using O = typename T::Options;
  // Returns a fresh record by value, so an edit made for one case cannot leak into the next.
  static O Defaults() {
    O o;
    DefaultOptions(T::D(), reinterpret_cast<uint8_t*>(&o));
    return o;
  }
  // Goes through the model description's function pointer, which takes the registry's SetupMode
  // into account. dtg5::Check instead gets that value as an argument.
  static int32_t Check(const O& o) { return T::D().checkOptions(reinterpret_cast<const uint8_t*>(&o)); }
  // Rewrites the record in place, so a test that still needs the unnormalised options must copy
  // them first.
  static void Normalize(O& o) { dtg5::Normalize(T::M(), reinterpret_cast<uint8_t*>(&o)); }
  // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // before the path is returned and a check opens the file.
  fs::path Write(const char* name, std::vector<uint8_t> bytes) {
    const fs::path p = root_.path() / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
  }
  // Written in the 32-bit view under the model's own tools key, which is where the check looks:
  // the codes below change as soon as this value does.
  void SetupMode(uint32_t v) { platform::Registry().SetDword(platform::RegistryView::k32, T::kTools, "SetupMode", v); }
  platform::ScopedMachineRoot root_;
};

using Models = ::testing::Types<Sp, Q5>;
TYPED_TEST_SUITE(Qvr5Rules, Models);

// Each row starts from the defaults and changes only what it names. Rows titled "before" carry two
// faults at once, and the code they expect shows which test comes first.
TYPED_TEST(Qvr5Rules, CheckGivesTheFirstFailingCodeInOrder) {
  using O = typename TypeParam::Options;
  // Transfer-layer heads: byte 10 the resolution, byte 11 the platen.
  auto head = [](uint8_t resolution, uint8_t platen) {
    return std::vector<uint8_t>{0x23, 0x23, 0, 0, 0, 0, 0, 8, 0, 0, resolution, platen, 0, 0, 0, 0};
  };
  // Matches the default record, which has resolution 1 and platen 2. The next two files each
  // change one of those bytes, so each can trip only its own code.
  const std::string good = this->Write("good.tvtr", head(1, 2)).string();
  const std::string otherRes = this->Write("res4.tvtr", head(4, 2)).string();
  const std::string otherPlaten = this->Write("p3.tvtr", head(1, 3)).string();
  auto trans = [](const std::string& path) {
    // The path is captured by value because the lambda runs later in the loop, when a temporary
    // string built from a literal argument is already gone.
    return [path](O& o) {
      o.byTransLayer = 2;
      std::strcpy(o.szTransFile, path.c_str());
    };
  };
  struct Case {
    const char* name;
    std::function<void(O&)> edit;
    int32_t code;
  };
  // Not const, because the model with the extra inks appends its own rows below.
  std::vector<Case> cases = {
      {"defaults", [](O&) {}, 0},
      {"1000 copies before the method",
       [](O& o) {
         // The copies are tested first: method 1 alone gives -1148, but together with 1000 copies
         // the answer is -1102.
         o.uiCopies = 1000;
         o.byPrintMethod = 1;
       },
       -1102},
      {"DTF roll does not exist", [](O& o) { o.byPrintMethod = 1; }, -1148},
      {"platen 0 before the ink",
       [](O& o) {
         // Platen 0 and ink 9 are both wrong, and the platen's -1105 wins over the ink's -1106.
         // The next two rows set the upper edge: 7 is refused and 6 passes.
         o.byPlatenSize = 0;
         o.byInk = 9;
       },
       -1105},
      {"platen 7", [](O& o) { o.byPlatenSize = 7; }, -1105},
      {"platen 6", [](O& o) { o.byPlatenSize = 6; }, 0},
      {"DTG letter 8 before the ink",
       [](O& o) {
         // byPlatenHeight counts only while bPlatenHeight is set, so 8 passes without the flag.
         // With it, DTG accepts 7 and refuses 8, while DTF accepts 18.
         o.bPlatenHeight = 1;
         o.byPlatenHeight = 8;
         o.byInk = 9;
       },
       -1139},
      {"DTG letter 7",
       [](O& o) {
         o.bPlatenHeight = 1;
         o.byPlatenHeight = 7;
       },
       0},
      {"letter 8 without the flag", [](O& o) { o.byPlatenHeight = 8; }, 0},
      {"DTF letter 18",
       [](O& o) {
         o.byPrintMethod = 2;
         o.bPlatenHeight = 1;
         o.byPlatenHeight = 18;
       },
       0},
      {"DTG ink 4 before the resolution",
       [](O& o) {
         o.byInk = 4;
         o.byResolution = 9;
       },
       -1106},
      {"DTF colour only",
       [](O& o) {
         // Ink 0 is valid for DTG but refused for DTF, with the same code as an ink out of range.
         o.byPrintMethod = 2;
         o.byInk = 0;
       },
       -1106},
      {"resolution 0", [](O& o) { o.byResolution = 0; }, -1107},
      {"resolution 5 with white", [](O& o) { o.byResolution = 5; }, -1107},
      {"HQ without white",
       [](O& o) {
         // Resolution 4 needs white ink: it passes with the default ink and is refused for colour
         // only, where 3 still passes.
         o.byInk = 0;
         o.byResolution = 4;
       },
       -1107},
      {"600 dpi colour only",
       [](O& o) {
         o.byInk = 0;
         o.byResolution = 3;
       },
       0},
      {"DTF 900 dpi",
       [](O& o) {
         o.byPrintMethod = 2;
         o.byResolution = 2;
       },
       -1107},
      {"DTF HQ",
       [](O& o) {
         o.byPrintMethod = 2;
         o.byResolution = 4;
       },
       0},
      {"colour volume 0",
       [](O& o) {
         // The ink volume is tested for colour only and for DTF. DTG with white skips it, so a 0
         // passes there, and normalisation puts such a volume to 10.
         o.byInk = 0;
         o.byInkVolume = 0;
       },
       -1110},
      {"white skips the volume", [](O& o) { o.byInkVolume = 0; }, 0},
      {"DTF white checks the volume",
       [](O& o) {
         o.byPrintMethod = 2;
         o.byInkVolume = 0;
       },
       -1110},
      {"black double print 4",
       [](O& o) {
         o.byInk = 3;
         o.byDoublePrint = 4;
       },
       -1111},
      {"HQ with white: highlight 5",
       [](O& o) {
         // The highest highlight allowed depends on the resolution: 5 for HQ with white, 9 for
         // 1200 dpi and 1 for 600 dpi. The paired rows stand on both sides of each limit.
         o.byResolution = 4;
         o.byHighlight = 5;
       },
       0},
      {"HQ with white: highlight 6",
       [](O& o) {
         o.byResolution = 4;
         o.byHighlight = 6;
       },
       -1108},
      {"1200 dpi: highlight 9", [](O& o) { o.byHighlight = 9; }, 0},
      {"1200 dpi: highlight 10", [](O& o) { o.byHighlight = 10; }, -1108},
      {"1200 dpi divided: highlight 13",
       [](O& o) {
         // Dividing raises the 1200 dpi limit: 13 passes here, while 10 is refused without
         // bDivide.
         o.bDivide = 1;
         o.byHighlight = 13;
       },
       0},
      {"900 dpi: highlight 4",
       [](O& o) {
         o.byResolution = 2;
         o.byHighlight = 4;
       },
       -1108},
      {"600 dpi: highlight 1",
       [](O& o) {
         o.byResolution = 3;
         o.byHighlight = 1;
       },
       0},
      {"600 dpi: highlight 2",
       [](O& o) {
         o.byResolution = 3;
         o.byHighlight = 2;
       },
       -1108},
      {"special 600 dpi: highlight 7",
       [](O& o) {
         // Bit 0x20000 of uiReserved1 widens the highlight range: at 600 dpi 7 now passes where 2
         // was refused. A limit remains, since 12 at 900 dpi still fails.
         o.uiReserved1 = 0x20000;
         o.byResolution = 3;
         o.byHighlight = 7;
       },
       0},
      {"special 900 dpi: highlight 12",
       [](O& o) {
         o.uiReserved1 = 0x20000;
         o.byResolution = 2;
         o.byHighlight = 12;
       },
       -1108},
      {"DTF: highlight 13",
       [](O& o) {
         o.byPrintMethod = 2;
         o.byHighlight = 13;
       },
       0},
      {"highlight 0", [](O& o) { o.byHighlight = 0; }, -1108},
      {"mask 6", [](O& o) { o.byMask = 6; }, -1109},
      {"pause 61",
       [](O& o) {
         o.bPause = 1;
         o.byPauseSpan = 61;
       },
       -1135},
      {"divide 61",
       [](O& o) {
         o.bDivide = 1;
         o.byDivideSpan = 61;
       },
       -1137},
      {"tolerance 51",
       [](O& o) {
         o.bTransColor = 1;
         o.byTolerance = 51;
       },
       -1116},
      {"minimum white 0", [](O& o) { o.byMinWhite = 0; }, -1117},
      {"DTF minimum white 3",
       [](O& o) {
         // DTF has a tighter upper limit: 3 is refused here, while the builder test below passes
         // the check with 2.
         o.byPrintMethod = 2;
         o.byMinWhite = 3;
       },
       -1117},
      {"choke 11", [](O& o) { o.byChoke = 11; }, -1118},
      {"wide choke 14",
       [](O& o) {
         // Bit 0x10000 of uiReserved1 widens the choke range, so 14 passes although 11 is refused
         // without it.
         o.uiReserved1 = 0x10000;
         o.byChoke = 14;
       },
       0},
      {"saturation 41", [](O& o) { o.bySaturation = 41; }, -1120},
      {"cyan 6", [](O& o) { o.iCyanBalance = 6; }, -1123},
      {"white only skips the balances",
       [](O& o) {
         // The balances are tested only for inks that are printed. White only skips cyan and black
         // alike, and black only still tests the black one.
         o.byInk = 1;
         o.iCyanBalance = 6;
         o.iBlackBalance = 6;
       },
       0},
      {"black only checks black",
       [](O& o) {
         o.byInk = 3;
         o.iBlackBalance = -6;
       },
       -1133},
      {"transfer mode 3", [](O& o) { o.byTransLayer = 3; }, -1127},
      {"transfer file missing", trans("/nonexistent/t.tvtr"), -1128},
      {"transfer file of this resolution and platen", trans(good), 0},
      {"transfer file of another resolution", trans(otherRes), -1131},
      {"transfer file of another platen", trans(otherPlaten), -1132},
  };
  // For the model without the extra inks this branch is discarded before it is instantiated, so
  // its record need not have the fields named here.
  if constexpr (TypeParam::kExtra) {
    cases.push_back({"extra colours 2", [](O& o) { o.byExtraColors = 2; }, -1140});
    cases.push_back({"extra colours 2 before the resolution",
                     [](O& o) {
                       o.byExtraColors = 2;
                       o.byResolution = 0;
                     },
                     -1140});
    cases.push_back({"extra colours unchecked for white only",
                     [](O& o) {
                       // White only skips both extra fields, so neither the 2 nor the 7 is
                       // reported.
                       o.byInk = 1;
                       o.byExtraColors = 2;
                       o.byColorMode = 7;
                     },
                     0});
    cases.push_back({"colour mode 2",
                     [](O& o) {
                       // The colour mode is tested only while the extra colours are on: the same 2
                       // passes once byExtraColors is 0.
                       o.byExtraColors = 1;
                       o.byColorMode = 2;
                     },
                     -1141});
    cases.push_back({"colour mode unchecked without the extra colours",
                     [](O& o) {
                       o.byExtraColors = 0;
                       o.byColorMode = 2;
                     },
                     0});
    cases.push_back({"orange 6",
                     [](O& o) {
                       o.byExtraColors = 1;
                       o.iOrangeBalance = 6;
                     },
                     -1142});
    cases.push_back({"green -6",
                     [](O& o) {
                       o.byExtraColors = 1;
                       o.iGreenBalance = -6;
                     },
                     -1143});
    cases.push_back({"black before orange",
                     [](O& o) {
                       // The extra colours are on by default, so both balances are tested here,
                       // and black's -1133 comes before orange's -1142.
                       o.iBlackBalance = 6;
                       o.iOrangeBalance = 6;
                     },
                     -1133});
    cases.push_back({"orange unchecked without the extra colours",
                     [](O& o) {
                       o.byExtraColors = 0;
                       o.iOrangeBalance = 6;
                     },
                     0});
  }
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
  // tells which one failed.
  for (const Case& c : cases) {
    O o = this->Defaults();
    c.edit(o);
    EXPECT_EQ(this->Check(o), c.code) << c.name;
  }
}

// SetupMode works as bits: 1 lets resolution 0 pass and 2 lets minimum white 0 pass. One record is
// checked again after each registry write, which also shows that the value is read at every check.
TYPED_TEST(Qvr5Rules, SetupModeLowersTheResolutionAndWhitenessFloors) {
  auto o = this->Defaults();
  o.byResolution = 0;
  o.byHighlight = 1;
  EXPECT_EQ(this->Check(o), -1107);
  EXPECT_EQ(dtg5::Check(TypeParam::M(), reinterpret_cast<const uint8_t*>(&o), 1), 0);  // relaxed
  this->SetupMode(2);
  EXPECT_EQ(this->Check(o), -1107);
  this->SetupMode(1);
  EXPECT_EQ(this->Check(o), 0);
  // With SetupMode still 1 only the resolution is relaxed, so minimum white 0 gives -1117. Value 3
  // sets both bits and the record passes.
  o.byMinWhite = 0;
  EXPECT_EQ(this->Check(o), -1117);
  this->SetupMode(3);
  EXPECT_EQ(this->Check(o), 0);
}

TYPED_TEST(Qvr5Rules, NormalisationRewritesTheDependentFields) {
  using O = typename TypeParam::Options;
  // DTF: resolution back to 1, the DTG-only fields cleared, platen height 1 and 18.
  O o = this->Defaults();
  // Resolution 3 is turned into 1 for DTF, and the DTG-only fields are set beforehand so that
  // their clearing can be seen.
  o.byPrintMethod = 2;
  o.byResolution = 3;
  o.bDivide = o.bPause = o.bMaterialBlack = 1;
  o.byDoublePrint = 2;
  this->Normalize(o);
  EXPECT_EQ(int(o.byResolution), 1);
  // Joining the fields with OR tests them in one step: a single one left set makes the result
  // nonzero.
  EXPECT_EQ(o.bDivide | o.bPause | o.bMaterialBlack | o.byDoublePrint, 0);
  EXPECT_EQ(int64_t(o.bPlatenHeight), 1);
  EXPECT_EQ(int(o.byPlatenHeight), 18);
  // Below the full resolutions: no divide, pause, multiple, uni-direction or double print.
  o = this->Defaults();
  o.byInk = 0;
  o.byResolution = 2;
  o.bDivide = o.bPause = o.bMultiple = o.bUniDirection = 1;
  o.byDoublePrint = 3;
  o.bTransColor = 1;
  o.colorTrans = 5;
  o.byChoke = 4;
  o.bEcoMode = 1;
  this->Normalize(o);
  EXPECT_EQ(
      o.bDivide | o.bPause | o.bMultiple | o.bUniDirection | o.byDoublePrint | o.bTransColor | o.byChoke | o.bEcoMode,
      0);
  // The cleared transparent colour is white, 0xFFFFFF, and not zero, so it cannot join the OR
  // above.
  EXPECT_EQ(int64_t(o.colorTrans), 0xFFFFFF);
  // White only, not special: no multiple; white DTG: volume 10, no double print.
  o = this->Defaults();
  o.byInk = 1;
  o.bMultiple = 1;
  o.byInkVolume = 3;
  this->Normalize(o);
  EXPECT_EQ(int64_t(o.bMultiple), 0);
  EXPECT_EQ(int(o.byInkVolume), 10);
  EXPECT_EQ(int(o.byDoublePrint), 0);
  o = this->Defaults();
  o.byInk = 1;
  o.bMultiple = 1;
  // The same record as before plus bit 0x20000: now bMultiple survives and the volume stays 3
  // where it went to 10.
  o.uiReserved1 = 0x20000;
  o.byInkVolume = 3;
  this->Normalize(o);
  EXPECT_EQ(int64_t(o.bMultiple), 1);
  EXPECT_EQ(int(o.byInkVolume), 3);
  if constexpr (TypeParam::kExtra) {
    // The extra inks: off for white or black only; no colour mode or bleed reduction without them or with eco.
    o = this->Defaults();
    o.byInk = 1;
    o.byExtraColors = 1;
    o.byColorMode = 1;
    o.bBleedReduce = 1;
    this->Normalize(o);
    EXPECT_EQ(int(o.byExtraColors), 0);
    EXPECT_EQ(int64_t(o.bBleedReduce), 0);
    EXPECT_EQ(int(o.byColorMode), 1);  // cleared only when the record came without the extra colours
    o = this->Defaults();
    o.byExtraColors = 0;
    o.byColorMode = 1;
    o.bBleedReduce = 1;
    this->Normalize(o);
    EXPECT_EQ(int(o.byColorMode), 0);
    EXPECT_EQ(int64_t(o.bBleedReduce), 0);
    o = this->Defaults();
    o.bBleedReduce = 1;
    o.bEcoMode = 1;
    this->Normalize(o);
    EXPECT_EQ(int64_t(o.bBleedReduce), 0);
    // The control case: with the extra colours on and eco off the flag survives, so the zeros
    // above come from the conditions under test.
    o = this->Defaults();
    o.bBleedReduce = 1;
    this->Normalize(o);
    EXPECT_EQ(int64_t(o.bBleedReduce), 1);
  }
}

// At 1200 dpi colour only takes 100. Multiple doubles that to 200 and uni-direction doubles it
// again to 400. DTF does not follow this: its 150 becomes 400 with multiple. DTF whiteness is 150
// in each row.
TYPED_TEST(Qvr5Rules, CalcOptionGivesPrintTimeAndWhiteness) {
  using O = typename TypeParam::Options;
  struct Case {
    const char* name;
    std::function<void(O&)> edit;
    int32_t time, whiteness;
  };
  const Case cases[] = {
      {"DTG colour only", [](O& o) { o.byInk = 0; }, 100, 0},
      {"DTG colour only 900 dpi",
       [](O& o) {
         o.byInk = 0;
         o.byResolution = 2;
       },
       75, 0},
      {"DTG colour only 600 dpi",
       [](O& o) {
         o.byInk = 0;
         o.byResolution = 3;
       },
       50, 0},
      {"DTG colour only multiple",
       [](O& o) {
         o.byInk = 0;
         o.bMultiple = 1;
       },
       200, 0},
      {"DTG colour only multiple uni-directional",
       [](O& o) {
         o.byInk = 0;
         o.bMultiple = 1;
         o.bUniDirection = 1;
       },
       400, 0},
      {"DTG colour and white, highlight 9", [](O& o) { o.byHighlight = 9; }, 150, 600},
      {"DTG HQ with white",
       [](O& o) {
         o.byResolution = 4;
         o.byHighlight = 5;
       },
       140, 400},
      {"DTF 1200 dpi", [](O& o) { o.byPrintMethod = 2; }, 150, 150},
      {"DTF HQ",
       [](O& o) {
         o.byPrintMethod = 2;
         o.byResolution = 4;
       },
       200, 150},
      {"DTF multiple",
       [](O& o) {
         o.byPrintMethod = 2;
         o.bMultiple = 1;
       },
       400, 150},
  };
  for (const Case& c : cases) {
    O o = this->Defaults();
    c.edit(o);
    // The estimate must not write its normalised values back, so a copy is kept for the byte
    // comparison at the end.
    const O before = o;
    // No row expects -1, so an output that the estimate never writes shows up as a failure.
    int32_t time = -1, whiteness = -1;
    ASSERT_EQ(this->Check(o), 0) << c.name;
    TypeParam::D().estimate(reinterpret_cast<const uint8_t*>(&o), &time, &whiteness);
    EXPECT_EQ(time, c.time) << c.name;
    EXPECT_EQ(whiteness, c.whiteness) << c.name;
    EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0) << c.name << ": the caller's record is left alone";
  }
  // Colour-only HQ takes 140 by the time rule, 150 with SetupMode bit value 4; the check refuses it first.
  O hq = this->Defaults();
  hq.byInk = 0;
  hq.byResolution = 4;
  // The time rule is called directly, because Check refuses colour-only HQ.
  EXPECT_EQ(dtg5::PrintTime(TypeParam::M(), reinterpret_cast<const uint8_t*>(&hq)), 140);
  this->SetupMode(4);
  EXPECT_EQ(dtg5::PrintTime(TypeParam::M(), reinterpret_cast<const uint8_t*>(&hq)), 150);
  EXPECT_EQ(this->Check(hq), -1107);
}

// --- The two records, from the record tables -------------------------------

using Expected = qvtest::RecordBytes;

struct Platen {
  const char* name;
  int32_t w, h, x, y;
};
// Indexed by byPlatenSize. Sizes are the name's figures times 600, so 16x21 is 9600 by 12600. The
// x offset centres the row on the 14x16 platen: (8400 - 9600) / 2 = -600. The y offset does not
// follow that in every row: 16x21 would give -1500 but has -591, so it cannot be computed.
constexpr Platen kTable[7] = {{"16x21", 9600, 12600, -600, -591},  {"16x18", 9600, 10800, -600, -600},
                              {"14x16", 8400, 9600, 0, 0},         {"10x12", 6000, 7200, 1200, 1200},
                              {"7 x 8", 4200, 4800, 2100, 1800},   {"24x24", 14400, 14400, -3000, -1169},
                              {"18x22", 10800, 13200, -1200, -694}};

// The area record of a normalised record as its table reads.
template <typename T>
Expected Area(const typename T::Options& o) {
  // The test compares the whole record, so the bytes not written here must also match the buffer's
  // starting content.
  Expected e(T::kArea);
  // Base of everything after the ink words. For example, r + 372 is 380 with the extra inks and
  // 376 without.
  const size_t r = T::kRow;
  e.I32(0, o.byInk);
  if constexpr (T::kExtra) e.I32(4, o.byExtraColors);
  const Platen& p = kTable[o.byPlatenSize];
  e.Text(r, p.name);
  e.I32(r + 36, p.w);
  e.I32(r + 40, p.h);
  e.I32(r + 44, p.x);
  e.I32(r + 48, p.y);
  e.I32(r + 52, o.bPlatenHeight);
  e.I32(r + 56, o.byPlatenHeight);
  e.I32(r + 60, 1);
  e.I32(r + 64, 99);
  e.I32(r + 68, o.uiCopies);
  e.Text(r + 201, o.szJobName);
  e.I32(r + 332, 1);
  e.I32(r + 340, o.bUniDirection);
  e.I32(r + 352, 1);
  e.I32(r + 356, o.bMaterialBlack);
  e.I32(r + 360, o.bMultiple);
  e.I32(r + 364, o.byDoublePrint);
  e.I32(r + 372, o.byPrintMethod ? 2 : 0);
  return e;
}

// Values the builder derives from several options. Each case states them by hand, so the expected
// record does not repeat the builder's own rule.
struct WhiteFacts {
  int32_t layers, passes, whiteness, passMode;
};

// The image-process record up to the system block.
template <typename T>
Expected Param(const typename T::Options& o, int32_t transferPass, const WhiteFacts& w) {
  // Indexed by byMask, 0 to 5; the check refuses 6. Masks 0 and 3 both give 20, and the mask
  // number itself is written in the word after it.
  static constexpr int32_t kMask[6] = {20, 0, 10, 20, 30, 40};
  // Indexed by byResolution. Resolutions 1 and 4 give the same pair, 3 and 3, so the word at 8 is
  // what tells HQ apart.
  static constexpr int32_t kA[5] = {0, 3, 3, 3, 3}, kB[5] = {0, 3, 4, 0, 3};
  // The last 76 bytes, the system block, are left out, which gives 1800 bytes with the extra inks
  // and 1784 without.
  Expected e(T::kParam - 76);
  e.I32(0, kA[o.byResolution]);
  e.I32(4, kB[o.byResolution]);
  e.I32(8, o.byResolution == 4);
  e.I32(16, transferPass);
  e.I32(20, 1);
  const bool white = o.byInk == 1 || o.byInk == 2;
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
  // The last word of the white block: offset 104 with the extra inks and 100 without. With them,
  // 100 holds bBleedReduce instead.
  e.I32(24 + T::kWhite - 4, o.byPrintMethod != 0);
  // First byte after the white block, 108 or 104. The fourteen words up to the black balance keep
  // the same distances from it in both models.
  size_t b = 24 + T::kWhite;
  if constexpr (T::kExtra) e.I32(24 + 76, o.bBleedReduce);
  e.I32(b, o.bTransColor);
  e.I32(b + 4, o.colorTrans);
  e.I32(b + 8, o.byTolerance + 1);
  e.I32(b + 12, o.bySaturation);
  e.I32(b + 16, o.byBrightness);
  e.I32(b + 20, o.byContrast);
  e.I32(b + 24, o.bPause);
  e.I32(b + 28, o.byPauseSpan);
  e.I32(b + 32, o.bDivide);
  e.I32(b + 36, o.byDivideSpan);
  e.I32(b + 40, o.iCyanBalance);
  e.I32(b + 44, o.iMagentaBalance);
  e.I32(b + 48, o.iYellowBalance);
  e.I32(b + 52, o.iBlackBalance);
  if constexpr (T::kExtra) {
    // These follow the black balance at 160. Two balances and the colour mode push the volume word
    // from 160 to 176, which is the 16 bytes of kTail.
    e.I32(148 + 16, o.iOrangeBalance);
    e.I32(148 + 20, o.iGreenBalance);
    e.I32(172, o.byColorMode);
    // The volume is stored reversed: 10 becomes 0 and 3 becomes 7.
    e.I32(176, 10 - o.byInkVolume);
  } else {
    e.I32(160, 10 - o.byInkVolume);
  }
  e.I32(T::kTail + 944, 180);
  e.I32(T::kTail + 964, 1);
  e.I32(T::kTail + 972, o.byTransLayer);
  e.Text(T::kTail + 976, o.szTransFile);
  return e;
}

TYPED_TEST(Qvr5Rules, BuildersWriteTheRecordTables) {
  using O = typename TypeParam::Options;
  platform::SetMachineMemoryStatus({});
  struct Case {
    const char* name;
    std::function<void(O&)> edit;
    bool fileOutput;
    int32_t transferPass;
    WhiteFacts white;
  };
  const Case cases[] = {
      {"colour only on 24x24 at 600 dpi",
       [](O& o) {
         o.byInk = 0;
         o.byPlatenSize = 5;
         o.byResolution = 3;
         std::strcpy(o.szJobName, "shirt");
       },
       true,
       1,
       {3, 2, 0, 2}},
      {"DTG colour and white HQ, platen height C",
       [](O& o) {
         o.byResolution = 4;
         o.bPlatenHeight = 1;
         o.byPlatenHeight = 2;
         o.byHighlight = 5;
         o.bMaterialBlack = 1;
       },
       false,
       2,
       {1, 4, 400, 4}},
      {"DTG white multiple divided at 900 dpi (cleared by the resolution)",
       [](O& o) {
         // The 0x20000 bit keeps the white-only rule from clearing bMultiple, so here it is the
         // 900 dpi resolution that clears both it and bDivide.
         o.byInk = 1;
         o.uiReserved1 = 0x20000;
         o.byResolution = 2;
         o.bMultiple = 1;
         o.bDivide = 1;
         o.byHighlight = 3;
       },
       false,
       2,
       {3, 3, 100, 4}},
      {"DTF cut sheet HQ making a transfer layer on 18x22",
       [](O& o) {
         o.byPrintMethod = 2;
         o.byResolution = 4;
         o.byTransLayer = 1;
         o.byPlatenSize = 6;
         // The low byte is nonzero, so it becomes the first word of the system block as it is; the
         // other cases get 4 there.
         o.uiReserved1 = 3;
         o.byMinWhite = 2;
         o.bMultiple = 1;
         o.bPause = 1;
       },
       true,
       0,
       {2, 16, 150, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    O o = this->Defaults();
    if constexpr (TypeParam::kExtra) {
      // Distinct nonzero values, so that swapped or dropped words show. They are set before the
      // case's edit, which may still override them.
      o.iOrangeBalance = -2;
      o.iGreenBalance = 3;
      o.byColorMode = 1;
      o.bBleedReduce = 1;
    }
    c.edit(o);
    ASSERT_EQ(this->Check(o), 0);
    OpenRecords records;
    TypeParam::D().buildRecords(reinterpret_cast<const uint8_t*>(&o), c.fileOutput, true, 0x01020304u, &records);
    // The builder was given the unnormalised record, while the expected bytes come from a
    // normalised copy. They agree only if the builder normalises by itself.
    O n = o;
    this->Normalize(n);
    EXPECT_EQ(records.area, Area<TypeParam>(n).bytes);
    // An ASSERT, because the next lines step back 76 bytes from the end and read there.
    ASSERT_EQ(records.param.size(), TypeParam::kParam);
    EXPECT_EQ(std::vector<uint8_t>(records.param.begin(), records.param.end() - 76),
              Param<TypeParam>(n, c.transferPass, c.white).bytes);
    uint32_t kind = 0;
    std::memcpy(&kind, records.param.data() + TypeParam::kParam - 76, 4);
    EXPECT_EQ(kind, (o.uiReserved1 & 0xFF) == 0 ? 4u : (o.uiReserved1 & 0xFF));
    // The canvas is the platen row as it is.
    const Canvas canvas = TypeParam::D().canvas(reinterpret_cast<const uint8_t*>(&o), records);
    EXPECT_EQ(canvas.width, kTable[o.byPlatenSize].w);
    EXPECT_EQ(canvas.height, kTable[o.byPlatenSize].h);
  }
}

// Sets the two models' records side by side instead of against the tables above. Both get the same
// choices and the same build arguments, with the extra colours off, so differences can come only
// from the layout.
TEST(Qvr5Records, TheTwoModelsDifferOnlyInTheExtraInksAndThePositionsAfterThem) {
  platform::ScopedMachineRoot root;
  platform::SetMachineMemoryStatus({});
  QVR5SPOptions sp;
  DefaultOptions(qvr5sp::kDescription, reinterpret_cast<uint8_t*>(&sp));
  sp.byExtraColors = 0;
  sp.byPrintMethod = 2;
  sp.byPlatenSize = 5;
  std::strcpy(sp.szJobName, "same");
  QVR5Options q5;
  DefaultOptions(qvr5::kDescription, reinterpret_cast<uint8_t*>(&q5));
  q5.byPrintMethod = 2;
  q5.byPlatenSize = 5;
  std::strcpy(q5.szJobName, "same");
  OpenRecords a, b;
  qvr5sp::kDescription.buildRecords(reinterpret_cast<const uint8_t*>(&sp), false, true, 7, &a);
  qvr5::kDescription.buildRecords(reinterpret_cast<const uint8_t*>(&q5), false, true, 7, &b);
  // Area: QVR5SP's byExtraColors word at 4; everything after it moves by 4.
  ASSERT_EQ(a.area.size(), 384u);
  // Both ranges are 376 bytes long. Comparing vectors also tests the length, so a record that is
  // too long or too short fails here as well.
  EXPECT_EQ(std::vector<uint8_t>(a.area.begin() + 8, a.area.end()),
            std::vector<uint8_t>(b.area.begin() + 4, b.area.end()));
  EXPECT_EQ(std::vector<uint8_t>(a.area.begin(), a.area.begin() + 4),
            std::vector<uint8_t>(b.area.begin(), b.area.begin() + 4));
  uint32_t v = 0;
  std::memcpy(&v, a.area.data() + 380, 4);
  EXPECT_EQ(v, 2u);  // DTF at 380 (QVR5: 376)
  std::memcpy(&v, b.area.data() + 376, 4);
  EXPECT_EQ(v, 2u);
  // Parameters: the head and the white block up to 76 agree; then QVR5SP has bBleedReduce and its
  // DTF word at 80 (QVR5 at 76), two more balances and the colour mode, and a tail 16 bytes on.
  EXPECT_EQ(std::vector<uint8_t>(a.param.begin(), a.param.begin() + 100),
            std::vector<uint8_t>(b.param.begin(), b.param.begin() + 100));
  std::memcpy(&v, a.param.data() + 24 + 80, 4);
  EXPECT_EQ(v, 1u);
  std::memcpy(&v, b.param.data() + 24 + 76, 4);
  EXPECT_EQ(v, 1u);
  // The fourteen words from bTransColor to the black balance, 56 bytes in each record.
  EXPECT_EQ(std::vector<uint8_t>(a.param.begin() + 108, a.param.begin() + 164),
            std::vector<uint8_t>(b.param.begin() + 104, b.param.begin() + 160));
  // Starts at the ink volume, past the two extra balances and the colour mode at 164 to 175, and
  // stops before the system block: 1624 bytes on both sides.
  EXPECT_EQ(std::vector<uint8_t>(a.param.begin() + 176, a.param.end() - 76),
            std::vector<uint8_t>(b.param.begin() + 160, b.param.end() - 76));
}

}  // namespace
}  // namespace qv::modelapi
