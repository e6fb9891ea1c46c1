// The main settings page on the UI host's document sheet, headless: its
// rules, estimates, apply and cancel, the advanced and default buttons, the
// debug library and the hover help.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "driver/platen_table.h"
#include "driver/settings_page.h"
#include "modelapi/text.h"
#include "modelfiles/model_files.h"
#include "platform/process.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/testing.h"
#include "ui_host/ui_host.h"

namespace qv::driver {
namespace {

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace ut = qv::platform::uitest;
using uihost::DocumentSheet;
namespace unidrv = qv::platform::unidrv;

std::string Utf8(const std::u16string& s) { return qp::Utf16ToUtf8(s); }

class SettingsPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ut::Reset();
    modelfiles::WriteModelFilesToDriverDirectory();
  }
  void TearDown() override {
    sheet_.reset();
    ut::Reset();
  }

  // Opens the sheet on a devmode edited by `edit` (after InitPrivateDevmode).
  void Open(const std::function<void(PrivateDevmode&)>& edit = {}, bool failQuery = false, int32_t language = 0) {
    sheet_ = std::make_unique<DocumentSheet>("QVR800", kUiModuleName);
    if (edit) edit(sheet_->Devmode());
    if (failQuery) sheet_->FailNextQuery();
    ASSERT_EQ(uihost::AddSettingsPageGlue(*sheet_, language), 1);
    ASSERT_EQ(sheet_->Pages().size(), 1u);
    page_ = sheet_->Pages()[0].window;
  }
  qp::WindowHandle Item(int id) { return qp::GetDlgItem(page_, id); }
  ut::ControlState State(int id) { return ut::ReadState(Item(id)); }
  std::string Text(int id) { return Utf8(qp::GetWindowText(Item(id))); }
  bool Visible(int id) { return qp::IsWindowVisible(Item(id)); }
  bool Enabled(int id) { return qp::IsWindowEnabled(Item(id)); }
  int Pos(int id) { return State(id).position; }
  int Max(int id) { return State(id).rangeMax; }
  SettingsPageState& S() { return *PageState(page_); }
  PrivateDevmode& Dm() { return sheet_->Devmode(); }

  qp::ScopedMachineRoot root_;
  std::unique_ptr<DocumentSheet> sheet_;
  qp::WindowHandle page_ = nullptr;
};

TEST_F(SettingsPage, PrintMethodRulesTakeOutAndPutBackInkAndPlatenRows) {
  Open([](PrivateDevmode& d) {
    d.bColorInkOnly = 1;
    d.bBlackInkOnly = 1;
  });
  ASSERT_NE(PageState(page_), nullptr);
  EXPECT_EQ(State(kIdInkList).selection, 3);
  EXPECT_EQ(State(kIdInkList).items.size(), 4u);
  // The installed table: six rows, ids 200, 201, 205, 202, 203, 204; the
  // devmode's platen index 5 selects id 205, the third row.
  const std::vector<std::u16string> all = State(kIdPlatenList).items;
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(State(kIdPlatenList).selection, 2);

  ASSERT_TRUE(ut::Click(Item(kIdDtf)));
  EXPECT_EQ(State(kIdInkList).items.size(), 2u);
  EXPECT_EQ(State(kIdInkList).selection, 0);
  EXPECT_EQ(State(kIdPlatenList).items, (std::vector<std::u16string>{all[0], all[2]}));
  EXPECT_EQ(State(kIdPlatenList).selection, 1);
  // Back to DTG: four ink rows with the selection, the six platen rows.
  ASSERT_TRUE(ut::Click(Item(kIdDtg)));
  EXPECT_EQ(State(kIdInkList).items.size(), 4u);
  EXPECT_EQ(Utf8(State(kIdInkList).items[3]), "Black Ink Only");
  EXPECT_EQ(State(kIdInkList).selection, 0);
  EXPECT_EQ(State(kIdPlatenList).items, all);
  EXPECT_EQ(State(kIdPlatenList).selection, 2);

  // Under DTF the second row stands for the table's third row, id 205.
  ASSERT_TRUE(ut::Click(Item(kIdDtf)));
  ASSERT_TRUE(ut::Select(Item(kIdPlatenList), 0));
  EXPECT_EQ(GetSelectedPlatenIndex(S(), -7), 0);
  ASSERT_TRUE(ut::Select(Item(kIdPlatenList), 1));
  EXPECT_EQ(GetSelectedPlatenIndex(S(), -7), 5);
  // Clicking the chosen method again changes nothing.
  const auto before = ut::ReadAllStates(page_);
  ASSERT_TRUE(ut::Click(Item(kIdDtf)));
  const auto after = ut::ReadAllStates(page_);
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(before[i].text, after[i].text) << before[i].id;
    EXPECT_EQ(before[i].enabled, after[i].enabled) << before[i].id;
    EXPECT_EQ(before[i].position, after[i].position) << before[i].id;
    EXPECT_EQ(before[i].items, after[i].items) << before[i].id;
  }
}

TEST_F(SettingsPage, EveryPlatenRowKeepsItsIdBeyondElevenRows) {
  // A table of 14 rows: the list holds every one with its id.
  std::string table = "QVR800 platens\nNum:14\n";
  for (int i = 0; i < 14; ++i)
    table += std::to_string(200 + i) + ",P" + std::to_string(i) + "," + std::to_string(1000 + i) + ",1000,0,0\n";
  std::ofstream(qp::Machine::SpoolDriverDirectory() / kPlatenTableFileName, std::ios::binary) << table;
  Open([](PrivateDevmode& d) { d.iPlatenIndex = 13; });
  EXPECT_EQ(State(kIdPlatenList).items.size(), 14u);
  EXPECT_EQ(State(kIdPlatenList).selection, 13);
  ASSERT_TRUE(ut::Select(Item(kIdPlatenList), 12));
  EXPECT_EQ(GetSelectedPlatenIndex(S(), -1), 12);
}

TEST_F(SettingsPage, WithoutAPlatenTableTheFixedNamesHaveNoIds) {
  fs::remove(qp::Machine::SpoolDriverDirectory() / kPlatenTableFileName);
  Open();
  EXPECT_EQ(State(kIdPlatenList).items, (std::vector<std::u16string>{u"16x18", u"14x16", u"10x12", u"7x8"}));
  ASSERT_TRUE(ut::Select(Item(kIdPlatenList), 1));
  EXPECT_EQ(GetSelectedPlatenIndex(S(), 5), 5);
}

TEST_F(SettingsPage, HighlightWhiteEnhanceAndNonBleedLimits) {
  Open();
  // DTG, colour and white, highlight 5: the maximum is 9.
  EXPECT_EQ(Pos(kIdHighlight), 5);
  EXPECT_FALSE(Enabled(kIdHighlightTick11));
  EXPECT_FALSE(Enabled(kIdHighlightTick13));
  ASSERT_TRUE(ut::Click(Item(kIdTwoLayer)));
  EXPECT_TRUE(Enabled(kIdHighlightTick11));
  EXPECT_TRUE(Enabled(kIdHighlightTick13));
  EXPECT_TRUE(Enabled(kIdDivideSpan));
  ASSERT_TRUE(ut::Slide(Item(kIdHighlight), 12));
  EXPECT_EQ(Pos(kIdHighlight), 12);
  ASSERT_TRUE(ut::Click(Item(kIdTwoLayer)));  // unchecked: back to 9
  EXPECT_EQ(Pos(kIdHighlight), 9);
  EXPECT_EQ(Text(kIdHighlightBox), "9");
  EXPECT_FALSE(Enabled(kIdDivideSpan));

  // Highlight 5: white enhance at most 2 x (9 - 5) = 8, shown as 4.
  ASSERT_TRUE(ut::Slide(Item(kIdHighlight), 5));
  ASSERT_TRUE(ut::Slide(Item(kIdEnhance), 24));
  EXPECT_EQ(Pos(kIdEnhance), 8);
  EXPECT_EQ(Text(kIdEnhanceBox), "4");
  // Tick labels above the limit are disabled: 1108 ("4") above 4, 1109 ("6") above 8.
  EXPECT_TRUE(Enabled(1108));
  EXPECT_FALSE(Enabled(1109));
  // Position 7 shows 3.5; non-bleed stops at 3.
  ASSERT_TRUE(ut::Slide(Item(kIdEnhance), 7));
  EXPECT_EQ(Text(kIdEnhanceBox), "3.5");
  ASSERT_TRUE(ut::Slide(Item(kIdNonBleed), 3));
  EXPECT_EQ(Pos(kIdNonBleed), 3);
  ASSERT_TRUE(ut::Slide(Item(kIdEnhance), 2));
  EXPECT_EQ(Pos(kIdNonBleed), 2);
  EXPECT_FALSE(Enabled(1121));
  // Highlight 9: no room for white enhance, non-bleed disabled.
  ASSERT_TRUE(ut::Slide(Item(kIdHighlight), 9));
  EXPECT_EQ(Pos(kIdEnhance), 0);
  EXPECT_EQ(Pos(kIdNonBleed), 0);
  EXPECT_FALSE(Enabled(kIdNonBleed));
  EXPECT_FALSE(Enabled(1107));
}

// DTF Cut Sheet allows highlights up to 13 (whiteness 350 %): a page opened
// on highlight 12 and applied untouched keeps it.
TEST_F(SettingsPage, DtfKeepsHighlightsUpTo13) {
  Open([](PrivateDevmode& d) { d.iPrintMethod = 2, d.iHighlight = 12; });
  EXPECT_EQ(Pos(kIdHighlight), 12);
  EXPECT_EQ(Text(kIdWhitenessBox), "325 %");
  EXPECT_TRUE(Enabled(kIdHighlightTick13));
  ASSERT_TRUE(qp::ApplySheet(sheet_->Sheet()));
  EXPECT_EQ(+Dm().iHighlight, 12);
  EXPECT_EQ(+Dm().iWhitenessEstimate, 325);
  ASSERT_TRUE(ut::Slide(Item(kIdHighlight), 13));
  EXPECT_EQ(Pos(kIdHighlight), 13);
  // Back on DTG without 2 Layer White the maximum is 9 again.
  ASSERT_TRUE(ut::Click(Item(kIdDtg)));
  EXPECT_EQ(Pos(kIdHighlight), 9);
}

TEST_F(SettingsPage, TickLabelsOfTheSliders) {
  Open();
  struct Ticks {
    int first, count;
    const char* texts;
  };
  for (const Ticks& t :
       {Ticks{1016, 10, "1 2 3 4 5 6 7 8 9 10"}, Ticks{1026, 7, "1 3 5 7 9 11 13"}, Ticks{1041, 5, "1 2 3 4 5"},
        Ticks{1106, 7, "0 2 4 6 8 10 12"}, Ticks{1118, 4, "0 1 2 3"}, Ticks{1089, 7, "0 10 20 30 40 50 60"}}) {
    std::string joined;
    for (int i = 0; i < t.count; ++i) joined += (i ? " " : "") + Text(t.first + i);
    EXPECT_EQ(joined, t.texts) << t.first;
  }
}

TEST_F(SettingsPage, VisibilityAndEnablingFollowTheInkRowAndMethod) {
  Open();
  struct Case {
    int row;
    bool dtf;
    std::vector<int> shown, hidden, enabled, disabled;
  };
  const std::vector<Case> cases = {
      // Colour and white, DTG.
      {0,
       false,
       {1014, 1036, 1035, 1054, 1061, 1105, 1073, 1077, 1060},
       {},
       {1071, 1061, 1077, 1073, 1060, 1063},
       {1007, 1010, 1036, 1051}},
      // White only, DTG: no colour group, multiple pass disabled.
      {1,
       false,
       {1035, 1050, 1054, 1061},
       {1014, 1036, 1051, 1105, 1116, kIdNonBleedFrame, 1073, 1077, 1060},
       {1061},
       {1063, 1071, 1072}},
      // Colour only: no white, estimates, two-layer group; double printing on.
      {2, false, {1014, 1036, 1051}, {1035, 1050, 1054, 1059, 1061, 1062, 1105, 1073}, {1036, 1051, 1040}, {1071}},
      // DTF with colour and white: resolution on, DTG-only boxes off.
      {0, true, {1036, 1035}, {}, {1007, 1010, 1036, 1063}, {1061, 1077, 1073, 1060, 1105, 1051}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << (c.dtf ? " DTF" : " DTG"));
    ASSERT_TRUE(ut::Click(Item(c.dtf ? kIdDtf : kIdDtg)));
    ASSERT_TRUE(ut::Select(Item(kIdInkList), c.row));
    for (int id : c.shown) EXPECT_TRUE(Visible(id)) << id;
    for (int id : c.hidden) EXPECT_FALSE(Visible(id)) << id;
    for (int id : c.enabled) EXPECT_TRUE(Enabled(id)) << id;
    for (int id : c.disabled) EXPECT_FALSE(Enabled(id)) << id;
  }
  // White only with DTF names the multiple pass for white.
  ASSERT_TRUE(ut::Select(Item(kIdInkList), 1));
  EXPECT_EQ(Text(kIdMultiple), "White Multiple Pass Printing");
  ASSERT_TRUE(ut::Click(Item(kIdDtg)));
  EXPECT_EQ(Text(kIdMultiple), "Color Multiple Pass Printing");
}

TEST(SettingsPageText, PrintTimeFormats) {
  for (auto [t, want] : {std::pair{100, "x 1"}, {150, "x 1.5"}, {125, "x 1.25"}, {1000, "x 10"}, {205, "x 2.05"}})
    EXPECT_EQ(Utf8(FormatPrintTime(u"x ", t)), want) << t;
}

TEST_F(SettingsPage, EstimatesFollowTheControlsAndTheDebugBlocksMode) {
  Open();
  EXPECT_EQ(Text(kIdWhitenessBox), "400 %");
  const img::JobSettings j = PageToJobSettings(S());
  EXPECT_EQ(Text(kIdTimeBox), Utf8(FormatPrintTime(u"x ", img::CalcPrintTime(j))));
  ASSERT_TRUE(ut::Slide(Item(kIdHighlight), 9));
  EXPECT_EQ(Text(kIdWhitenessBox), std::to_string(img::CalcWhiteness(PageToJobSettings(S()))) + " %");
  EXPECT_NE(Text(kIdWhitenessBox), "400 %");
  // The estimate copy is the job's: an active debug block (both enable words)
  // takes the method and quality from its mode index, as the job does.
  Dm().debug.dwEnable = 1;
  Dm().debug.iModeIndex = 3;
  EXPECT_EQ(PageToJobSettings(S()).byQuality, 0);  // one enable word: not active
  Dm().debug.dwEnable2 = 1;
  EXPECT_EQ(PageToJobSettings(S()).byQuality, 2);
  EXPECT_EQ(PageToJobSettings(S()).byPrintMethod, 1);
  Dm().debug.iModeIndex = 4;
  EXPECT_EQ(PageToJobSettings(S()).byPrintMethod, 2);
  Dm().debug.dwEnable = 0;
  EXPECT_EQ(PageToJobSettings(S()).byQuality, 0);
  EXPECT_EQ(PageToJobSettings(S()).byPrintMethod, 0);
}

TEST_F(SettingsPage, ApplyWritesTheDevmodeAndCancelLeavesItButTheMask) {
  Open([](PrivateDevmode& d) { d.iMask = 0; });
  PrivateDevmode opened = Dm();  // as the page left it at creation
  EXPECT_EQ(+opened.iMask, 3);
  // A scripted session.
  ASSERT_TRUE(ut::Click(Item(kIdTwoLayer)));
  ASSERT_TRUE(ut::Slide(Item(kIdHighlight), 11));
  ASSERT_TRUE(ut::Slide(Item(kIdDivideSpan), 30));
  EXPECT_FALSE(ut::Slide(Item(kIdInkVolume), 7));  // disabled for colour and white under DTG
  ASSERT_TRUE(ut::Slide(Item(kIdMask), 4));
  ASSERT_TRUE(ut::Click(Item(kIdModeEco)));
  ASSERT_TRUE(ut::Select(Item(kIdPlatenList), 4));  // id 203
  ASSERT_TRUE(qp::ApplySheet(sheet_->Sheet()));
  PrivateDevmode want = opened;
  want.bDivide = 1;
  want.iHighlight = 11;
  want.iDivideSpan = 30;
  want.iMask = 4;
  want.bEcoMode = 1;
  want.iPlatenIndex = 3;
  want.iResolution = want.iResolutionCopy = 1;
  want.dwPageApplied = 1;
  img::JobSettings j = PageToJobSettings(S());
  want.iWhitenessEstimate = img::CalcWhiteness(j);
  want.iPassCountEstimate = img::CalcPassCount(j);
  EXPECT_EQ(+want.iWhitenessEstimate, 700);  // DTG highlight 11
  EXPECT_EQ(std::memcmp(&want, &Dm(), sizeof want), 0);
  for (size_t i = 0; i < sizeof want; ++i)
    if (reinterpret_cast<const uint8_t*>(&want)[i] != reinterpret_cast<const uint8_t*>(&Dm())[i]) {
      ADD_FAILURE() << "byte " << i;
      break;
    }
}

TEST_F(SettingsPage, CancelAndKillActive) {
  Open([](PrivateDevmode& d) { d.iMask = 0; });
  PrivateDevmode opened = Dm();
  ASSERT_TRUE(ut::Click(Item(kIdTwoLayer)));
  ASSERT_TRUE(ut::Select(Item(kIdPlatenList), 0));
  ASSERT_TRUE(ut::Click(Item(kIdDtf)));
  ASSERT_TRUE(ut::Click(Item(kIdResPq)));
  // Cancel through the sheet's button: nothing is written.
  bool clicked = false;
  ut::SetModalDriver([&](qp::WindowHandle sheet) {
    if (clicked) return false;
    clicked = true;
    return ut::Click(qp::GetDlgItem(sheet, qp::kIdcCancel));
  });
  EXPECT_EQ(sheet_->Run(), qp::kIdcCancel);
  EXPECT_EQ(std::memcmp(&opened, &Dm(), sizeof opened), 0);
  EXPECT_EQ(+Dm().iMask, 3);

  // Leaving the page writes the platen index and the resolution only.
  Open();
  PrivateDevmode before = Dm();
  ASSERT_TRUE(ut::Click(Item(kIdDtf)));
  ASSERT_TRUE(ut::Click(Item(kIdResHq)));
  ASSERT_TRUE(ut::Select(Item(kIdPlatenList), 0));  // id 200
  ASSERT_EQ(qp::SheetPageCount(sheet_->Sheet()), 1);
  unidrv::CpsuiCbParam leave;
  leave.Reason = unidrv::kCpsuiCbKillActive;
  leave.hDlg = page_;
  leave.UserData = sheet_->Pages()[0].userData;
  sheet_->Pages()[0].callback(&leave);
  before.iPlatenIndex = 0;
  before.iResolution = 4;
  EXPECT_EQ(std::memcmp(&before, &Dm(), sizeof before), 0);
}

TEST_F(SettingsPage, AdvancedLoadsTheDriverDirectorysLibraryForEachClick) {
  Open([](PrivateDevmode& d) { d.bMaterialBlack = 1; });
  // No library: nothing happens beyond the inputs 0..4.
  const AdvancedSettings before = S().advanced;
  ASSERT_TRUE(ut::Click(Item(kIdAdvanced)));
  EXPECT_EQ(std::memcmp(&before.bTransColor, &S().advanced.bTransColor, sizeof before - 5 * sizeof(int32_t)), 0);
  // A library without AdvancedDlg: nothing happens either.
  const fs::path dir = qp::Machine::SpoolDriverDirectory();
  fs::copy_file(QV_DDLG_STUB, dir / "QVR800AdUi.so");
  ASSERT_TRUE(ut::Click(Item(kIdAdvanced)));
  EXPECT_EQ(S().advanced.iTolerancePlusOne, before.iTolerancePlusOne);
  fs::remove(dir / "QVR800AdUi.so");
  // The stand-in: it gets indexes 0..4 filled, its OK values reach the devmode at apply.
  fs::copy_file(QV_ADUI_STUB, dir / "QVR800AdUi.so");
  ASSERT_TRUE(ut::Click(Item(kIdDtf)));
  ASSERT_TRUE(ut::Select(Item(kIdInkList), 1));
  ASSERT_TRUE(ut::Click(Item(kIdAdvanced)));
  std::ifstream call(dir / "adui-call.bin", std::ios::binary);
  AdvancedSettings got{};
  int32_t language = 0;
  ASSERT_TRUE(call.read(reinterpret_cast<char*>(&got), sizeof got));
  ASSERT_TRUE(call.read(reinterpret_cast<char*>(&language), sizeof language));
  EXPECT_EQ(got.iPrintMethod, 2);
  EXPECT_EQ(got.bWhiteInk, 1);
  EXPECT_EQ(got.bColorInk, 0);
  EXPECT_EQ(got.bBlackOnly, 0);
  EXPECT_EQ(got.bNoBlackBackground, 1);  // the box was unchecked by DTF
  EXPECT_EQ(got.iChoke, 3);              // DTF's choke
  EXPECT_EQ(language, 1033);
  ASSERT_TRUE(qp::ApplySheet(sheet_->Sheet()));
  EXPECT_EQ(+Dm().iTolerancePlusOne, 40);
  EXPECT_EQ(+Dm().iSaturation, 7);
  EXPECT_EQ(+Dm().iChoke, 3);
}

TEST_F(SettingsPage, DefaultResetsEveryControlUnlessShiftAndCtrlCallTheDebugLibrary) {
  Open();
  Dm().debug.dwEnable = 1;
  ASSERT_TRUE(ut::Click(Item(kIdDtf)));
  ASSERT_TRUE(ut::Slide(Item(kIdInkVolume), 3));
  ASSERT_TRUE(ut::Slide(Item(kIdMask), 5));
  S().advanced.iSaturation = 9;
  // Left-Shift and Ctrl: the debug library beside the program, no reset.
  const fs::path callRecord = qp::Machine::TempDirectory() / "ddlg-call.bin";
  ASSERT_FALSE(fs::exists(callRecord));
  ut::SetKeyDown(qp::kVkLShift, true);
  ut::SetKeyDown(qp::kVkControl, true);
  ASSERT_TRUE(ut::Click(Item(kIdDefault)));
  ut::ResetKeys();
  EXPECT_EQ(+Dm().debug.iModeIndex, 3);
  EXPECT_EQ(+Dm().debug.dwSize, kDebugBlockSize);
  EXPECT_EQ(Pos(kIdInkVolume), 3);
  EXPECT_TRUE(qp::IsDlgButtonChecked(page_, kIdDtf));
  std::ifstream call(callRecord, std::ios::binary);
  int32_t params[10] = {};
  ASSERT_TRUE(call.read(reinterpret_cast<char*>(params), sizeof params));
  EXPECT_EQ(params[0], 1);
  EXPECT_EQ(params[8], 3);  // choke under DTF
  // Plain Default: every control back, the debug block cleared.
  ASSERT_TRUE(ut::Click(Item(kIdDefault)));
  EXPECT_TRUE(qp::IsDlgButtonChecked(page_, kIdDtg));
  EXPECT_EQ(State(kIdInkList).selection, 0);
  EXPECT_EQ(State(kIdInkList).items.size(), 4u);
  EXPECT_EQ(Pos(kIdInkVolume), 10);
  EXPECT_EQ(Pos(kIdMask), 3);
  EXPECT_EQ(Pos(kIdHighlight), 5);
  EXPECT_EQ(Pos(kIdDouble), 1);
  EXPECT_EQ(Pos(kIdDivideSpan), 20);
  EXPECT_EQ(Pos(kIdPauseSpan), 20);
  EXPECT_EQ(State(kIdPlatenList).selection, 2);
  EXPECT_EQ(State(kIdPlatenList).items.size(), 6u);
  EXPECT_EQ(S().advanced.iSaturation, 5);
  EXPECT_EQ(S().advanced.iTolerancePlusOne, 31);
  const DebugSettingsBlock zero{};
  EXPECT_EQ(std::memcmp(&Dm().debug, &zero, sizeof zero), 0);
}

// The centre of a control, in page client coordinates.
qp::Point Centre(qp::WindowHandle page, int id) {
  const qp::Rect r = qp::GetWindowRect(qp::GetDlgItem(page, id));
  return qp::ScreenToClient(page, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

TEST_F(SettingsPage, HoverHelpShowsEachRegionsStringOnce) {
  Open();
  // Through the mouse hook, over a child: the region's string and the coordinates.
  qp::WindowHandle platen = Item(kIdPlatenList);
  const qp::Point c = Centre(page_, kIdPlatenList);
  ASSERT_TRUE(ut::MoveMouse(platen, {2, 2}));
  EXPECT_EQ(Text(kIdHelpBox),
            "Platen Size: choose the platen mounted on the printer. The print area follows the platen.");
  EXPECT_EQ(S().currentRegion, 2);
  (void)c;
  const qp::Rect r = qp::GetWindowRect(platen);
  const qp::Point p = qp::ScreenToClient(page_, {r.left + 2, r.top + 2});
  EXPECT_EQ(Text(kIdCoordinates), "X = " + std::to_string(p.x) + "\nY = " + std::to_string(p.y));
  // Once: a second move over the region sets nothing.
  qp::SetWindowText(Item(kIdHelpBox), u"");
  ASSERT_TRUE(ut::MoveMouse(platen, {3, 3}));
  EXPECT_EQ(Text(kIdHelpBox), "");

  auto hover = [&](int id) {
    qp::SetWindowText(Item(kIdHelpBox), u"");
    S().currentRegion = kNoHelpRegion;
    ut::MoveMouse(Item(id), {1, 1});
    return Text(kIdHelpBox);
  };
  // White only with DTF: region 11 shows 29's text; nothing above 18.
  ASSERT_TRUE(ut::Click(Item(kIdDtf)));
  ASSERT_TRUE(ut::Select(Item(kIdInkList), 1));
  EXPECT_EQ(hover(kIdMultiple), "White Multiple Pass Printing: prints the white ink twice on film for a denser white.");
  EXPECT_EQ(hover(kIdPause), "");
  EXPECT_NE(hover(kIdTwoLayer), "");
  // Colour only: nothing for 12..31.
  ASSERT_TRUE(ut::Click(Item(kIdDtg)));
  ASSERT_TRUE(ut::Select(Item(kIdInkList), 2));
  EXPECT_EQ(hover(kIdMaskLabel), "");
  EXPECT_EQ(hover(kIdMultiple),
            "Multiple Pass Printing: prints the colour layer twice for deeper colours. Printing takes longer.");
  EXPECT_NE(hover(kIdColorGroupLabel), "");
}

// Every help region, hovered at each of its controls on the page as it
// opens (DTG, colour and white ink, where every region shows its text),
// shows its own string: no region's rectangle covers another's controls.
TEST_F(SettingsPage, HoverHelpTableEveryRegionAtEachOfItsControls) {
  Open();
  struct Region {
    int region;
    std::vector<int> controls;
  };
  const Region regions[] = {
      {1, {1096, 1098}},
      {2, {1005, 1006}},
      {3, {1070, 1072}},
      {4, {1007, 1008, 1009}},
      {5, {1011, 1069}},
      {6, {1067}},
      {7, {1066}},
      {11, {1063}},
      {12, {1083}},
      {13, {1099, 1032, 1100}},
      {14, {1039, 1045, 1052}},
      {15, {1054, 1055}},
      {16, {1057, 1058}},
      {17, {1061}},
      {18, {1068, 1075, 1089}},
      {19, {1073}},
      {20, {1077}},
      {21, {1074, 1079, 1081}},
      {22, {1060}},
      {27, {1104, 1112, 1113}},
      {28, {1115, 1117, 1118}},
      {32, {1014}},
      {33, {1015, 1025, 1037}},
      {34, {1040, 1049, 1102}},
  };
  for (const Region& r : regions) {
    char16_t expected[600] = {};
    ASSERT_EQ(modelapi::text::LoadLangString(kUiModuleName, uint32_t(335 + r.region), expected, 600, 1033), 0);
    for (int id : r.controls) {
      const qp::Rect w = qp::GetWindowRect(Item(id));
      qp::SetWindowText(Item(kIdHelpBox), u"");
      S().currentRegion = kNoHelpRegion;
      ASSERT_TRUE(ut::MoveMouse(Item(id), {w.Width() / 2, w.Height() / 2}));
      EXPECT_EQ(qp::GetWindowText(Item(kIdHelpBox)), std::u16string(expected))
          << "region " << r.region << ", control " << id;
      EXPECT_EQ(S().currentRegion, r.region) << "control " << id;
    }
  }
}

TEST_F(SettingsPage, TextsComeInTheDevmodesLanguage) {
  Open({}, false, 1041);
  EXPECT_EQ(Text(kIdPlatenLabel), "プラテンサイズ :");
  EXPECT_EQ(Utf8(State(kIdInkList).items[3]), "黒インクのみ");
  EXPECT_EQ(Text(kIdTimeBox), "x 1");
  EXPECT_EQ(Text(kIdWhitenessBox), "400 %");
  ASSERT_TRUE(ut::MoveMouse(Item(kIdPlatenList), {2, 2}));
  EXPECT_EQ(Text(kIdHelpBox),
            "プラテンサイズ: プリンターに取り付けたプラテンを選びます。印刷範囲はプラテンに従います。");
  // Every language has every string of the page (the help texts included).
  for (int32_t language : {1031, 1033, 1036, 1040, 1041, 1042, 1046, 1049, 1055, 2052, 3082}) {
    for (uint32_t id : {202u, 203u, 204u, 205u, 217u, 300u, 319u, 329u, 334u, 375u, 336u, 364u, 369u}) {
      char16_t buffer[600];
      EXPECT_EQ(modelapi::text::LoadLangString(kUiModuleName, id, buffer, 600, language), 0) << language << " " << id;
    }
  }
}

TEST_F(SettingsPage, AFailedDataBlockQueryLeavesThePageWithoutState) {
  Open({}, true);
  EXPECT_EQ(PageState(page_), nullptr);
  const std::string platenLabel = Text(kIdPlatenLabel);
  ASSERT_TRUE(ut::Click(Item(kIdDtf)));
  ASSERT_TRUE(ut::Click(Item(kIdDefault)));
  ASSERT_TRUE(ut::MoveMouse(Item(kIdPlatenList), {2, 2}));
  EXPECT_EQ(Text(kIdHelpBox), "");
  EXPECT_EQ(Text(kIdPlatenLabel), platenLabel);
  EXPECT_EQ(State(kIdInkList).items.size(), 0u);
  // Apply writes nothing without a state.
  PrivateDevmode before = Dm();
  ASSERT_TRUE(qp::ApplySheet(sheet_->Sheet()));
  EXPECT_EQ(std::memcmp(&before, &Dm(), sizeof before), 0);
}

TEST_F(SettingsPage, ThePageSitsInASheetWithoutContextHelpAndItsDataBlock) {
  Open();
  qp::WindowHandle sheet = sheet_->Sheet();
  EXPECT_TRUE(qp::IsPropertySheet(sheet));
  EXPECT_EQ(qp::GetWindowExStyle(sheet) & qp::kWsExContextHelp, 0u);
  EXPECT_EQ(qp::SendMessage(sheet, qp::kPsmHwndToIndex, reinterpret_cast<qp::WParam>(page_)), 0);
  EXPECT_EQ(qp::SendMessage(sheet, qp::kPsmHwndToIndex, reinterpret_cast<qp::WParam>(Item(kIdDtf))), -1);
  EXPECT_EQ(Utf8(qp::SheetPageTitle(sheet, 0)), "Main Setting");
  EXPECT_EQ(sheet_->StartPage(), unidrv::kSspStdPage2);
  // Data block 1 holds the request record's address.
  uint8_t bytes[8] = {};
  unidrv::CpsuiDataBlock block{8, 0, bytes};
  EXPECT_EQ(
      DocumentSheet::ComPropSheet(sheet_.get(), unidrv::kCpsFuncQueryDataBlock, reinterpret_cast<intptr_t>(&block), 1),
      8);
  unidrv::OemUiPsParam* stored = nullptr;
  std::memcpy(&stored, bytes, 8);
  EXPECT_EQ(stored, &sheet_->RequestRecord());
  EXPECT_EQ(S().psParam, stored);
  // The page's texts come from the string table.
  EXPECT_EQ(Text(kIdPlatenLabel), "Platen Size :");
  EXPECT_EQ(Text(kIdDtf), "DTF Cut Sheet");
  EXPECT_FALSE(Visible(kIdCoordinates));
}

// The program qv_ui_host driven from outside by a script: the page's controls
// and the sheet's OK button; the devmode it wrote.
// The UI host as a program, from an argument vector, on the test's machine
// root: its exit code and what it printed.
qp::ChildResult RunUiHost(const std::vector<std::string>& args, const fs::path& script = {}) {
  qp::ChildOptions options;
  options.output = qp::ChildOutput::kCapture;
  options.errors = qp::ChildOutput::kCapture;
  if (!script.empty()) options.environment = {"QVR_UI_SCRIPT=" + script.string()};
  std::vector<std::string> argv = {QV_UI_HOST};
  argv.insert(argv.end(), args.begin(), args.end());
  return qp::RunProcess(argv, options);
}

TEST(UiHostProgram, AScriptedSessionAppliesTheSheet) {
  qp::ScopedMachineRoot root;
  modelfiles::WriteModelFilesToDriverDirectory();
  const fs::path script = root.path() / "session.txt";
  const fs::path out = root.path() / "devmode.bin";
  // The sheet opens through the UI plug-in: the settings page is in front
  // again once the item page's 100 ms have passed.
  std::ofstream(script) << "advance 100\nclick 1098\nselect 1069 1\nslide 1035 7\nclick 1\n";
  const qp::ChildResult applied = RunUiHost({"--out", out.string()}, script);
  ASSERT_TRUE(applied.started) << applied.error;
  EXPECT_EQ(applied.exitCode, 0u) << applied.errors;
  PrivateDevmode dm{};
  std::ifstream in(out, std::ios::binary);
  ASSERT_TRUE(in.read(reinterpret_cast<char*>(&dm), sizeof dm));
  EXPECT_EQ(+dm.iPrintMethod, 2);
  EXPECT_EQ(+dm.bWhiteInkOnly, 1);
  EXPECT_EQ(+dm.iHighlight, 7);
  // Cancelled: exit 1, nothing applied.
  std::ofstream(script) << "advance 100\nclick 1098\nslide 1035 7\nclick 2\n";
  EXPECT_EQ(RunUiHost({"--out", out.string()}, script).exitCode, 1u);
  std::ifstream again(out, std::ios::binary);
  ASSERT_TRUE(again.read(reinterpret_cast<char*>(&dm), sizeof dm));
  EXPECT_EQ(+dm.iPrintMethod, 0);
  EXPECT_EQ(+dm.iHighlight, 5);
}

// --help prints the usage and succeeds; an --out file that cannot be written
// (a full disk, a folder that is a regular file) fails with 4 and says why.
TEST(UiHostProgram, HelpSucceedsAndAnUnwritableOutFails) {
  qp::ScopedMachineRoot root;
  modelfiles::WriteModelFilesToDriverDirectory();
  const qp::ChildResult help = RunUiHost({"--help"});
  EXPECT_EQ(help.exitCode, 0u);
  EXPECT_EQ(help.output.rfind("usage: qv_ui_host", 0), 0u) << help.output;

  const fs::path script = root.path() / "session.txt";
  std::ofstream(script) << "advance 100\nclick 1\n";
  std::ofstream(root.path() / "plain") << "x";
  for (const fs::path& out : {fs::path("/dev/full"), root.path() / "plain" / "devmode.bin"}) {
    SCOPED_TRACE(out.string());
    const qp::ChildResult r = RunUiHost({"--out", out.string()}, script);
    EXPECT_EQ(r.exitCode, 4u);
    const std::string message = r.errors.substr(0, r.errors.find('\n'));
    EXPECT_NE(message.find(out.string()), std::string::npos) << message;
  }
  EXPECT_FALSE(fs::exists(root.path() / "plain" / "devmode.bin"));
}

}  // namespace
}  // namespace qv::driver
