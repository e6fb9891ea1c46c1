// The QVRmax option dialog on the headless dialog model: its visibility table
// against the group table written out here, the start, the dependent
// controls, the estimates, OK, Cancel and Default, and the codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "modelapi/options.h"
#include "modelapi/options_dialog.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "options_dialog_fixture.h"
#include "qvrmax/qvrmax_dialog.h"
#include "qvrmax/qvrmax_model.h"

namespace qv::modelapi::qvrmax {
namespace {

namespace pf = qv::platform;
namespace ui = qv::platform::uitest;
using dialog::RunOptionsDialog;
// The tests write SetupMode and SetupLangID under this key, in the 32-bit registry view, before
// opening the dialog they affect.
constexpr const char* kTools = "SOFTWARE\\Velmora\\QVRmax Tools";

// Every dialog test starts from this record and then sets only the fields it is about, so a test
// that depends on a particular ink or method must set it itself.
QVRmaxOptions Defaults() {
  QVRmaxOptions o;
  DefaultOptions(kDescription, Raw(o));
  return o;
}

// The group table as the printer family's documentation gives it: ink bits
// 0x1 black only, 0x2 colour only, 0x4 white only, 0x8 colour and white;
// method bits 0x20000000 DTG, 0x40000000 DTF-Roll, 0x80000000 DTF Cut Sheet
// (none: any method).
struct Group {
  // Ink bits in the low four bits are combined with method bits in the top three; a control shows
  // when its ink bit matches and its methods, if any are named, include the current one.
  uint32_t mask;
  // Ranges include both ends, so a single control is written as {n, n} and {1027, 1036} stands for
  // ten controls.
  std::vector<std::pair<int, int>> ids;
};
// Two groups are limited by method. 0xA0000008 is 0x80000000 + 0x20000000 + 0x8, colour and white
// on DTG or DTF Cut Sheet but not DTF-Roll. 0x4000000F is DTF-Roll with any of the four inks.
const std::vector<Group> kGroups = {
    {0x0000000B,
     {{1095, 1095},
      {1017, 1017},
      {1038, 1038},
      {1027, 1036},
      {1096, 1096},
      {1097, 1097},
      {1101, 1101},
      {1056, 1059},
      {1098, 1098},
      {1154, 1164},
      {1174, 1176}}},
    {0x0000000A, {{1165, 1173}}},
    {0x0000000C,
     {{1087, 1088},
      {1037, 1037},
      {1018, 1024},
      {1089, 1089},
      {1040, 1040},
      {1046, 1046},
      {1041, 1045},
      {1047, 1047},
      {1048, 1051},
      {1139, 1139},
      {1194, 1200},
      {1054, 1054},
      {1183, 1184},
      {1102, 1104},
      {1112, 1112},
      {1105, 1105},
      {1106, 1111},
      {1113, 1113}}},
    {0x00000008,
     {{1182, 1182},
      {1138, 1138},
      {1187, 1193},
      {1052, 1052},
      {1185, 1186},
      {1053, 1053},
      {1121, 1122},
      {1093, 1094},
      {1114, 1120},
      {1123, 1123},
      {1136, 1136},
      {1124, 1124},
      {1125, 1135},
      {1137, 1137}}},
    {0xA0000008, {{1070, 1072}}},
    {0x4000000F, {{1077, 1080}}},
};

// Works out the expected visibility from the mask alone, independently of the dialog's own table.
// For mask 0xA0000008, ink 2 and method 1, the ink bit 0x8 matches, but 0x40000000 is not among
// the method bits, so the answer is false.
bool Shown(uint32_t mask, int ink, int method) {
  // The record's ink codes are not in bit order: 0 is colour (0x2), 1 white (0x4), 2 colour and
  // white (0x8) and 3 black (0x1).
  const uint32_t inkBit = ink == 3 ? 0x1 : ink == 0 ? 0x2 : ink == 1 ? 0x4 : 0x8;
  const uint32_t methods = mask & 0xE0000000u;
  const uint32_t methodBit = method == 0 ? 0x20000000u : method == 1 ? 0x40000000u : 0x80000000u;
  return (mask & inkBit) && (methods == 0 || (methods & methodBit));
}

TEST(QvrMaxDialogTables, VisibilityOfEveryControlForEveryInkAndMethod) {
  const auto& t = kDialogTables;
  // The row count matters because the loops below visit only the ids listed in kGroups; a row
  // added to the dialog's table alone would otherwise go unnoticed.
  EXPECT_EQ(dialog::VisibilityRowCount(t), 136u);
  size_t rows = 0;
  for (const Group& g : kGroups)
    for (auto [first, last] : g.ids) rows += size_t(last - first + 1);
  // Guards the list above in the same way: an id range dropped or mistyped there usually changes
  // this sum, and both tables have to be updated together.
  EXPECT_EQ(rows, 136u);
  for (int ink = 0; ink < 4; ++ink)
    for (int method = 0; method < 3; ++method)
      for (const Group& g : kGroups)
        for (auto [first, last] : g.ids)
          for (int id = first; id <= last; ++id)
            EXPECT_EQ(dialog::ControlVisible(t, uint16_t(id), uint8_t(ink), uint8_t(method)),
                      Shown(g.mask, ink, method))
                << id << " ink " << ink << " method " << method;
  // These ids are in none of the groups, and a control without a row counts as visible whatever
  // the ink and method.
  for (int id : {1140, 1145, 1146, 1177, 1180, 1002}) EXPECT_TRUE(dialog::ControlVisible(t, uint16_t(id), 3, 1)) << id;
}

// Gives each test its own module and runs the dialog on a record held by the test. Steps act on
// the open dialog through its window handle, and the test then checks the returned code and the
// record.
struct QvrMaxDialog : qvtest::OptionsDialogTest {
  void SetUp() override {
    OptionsDialogTest::SetUp();
    RegisterStrings();
    module.Attach(nullptr);
  }
  // Returns the dialog's code: 1 after an accepted OK, 0 when the steps end without one, negative
  // when the dialog refuses to open. The record is passed as raw bytes and changed in place, so it
  // has to outlive the call.
  int32_t Run(QVRmaxOptions* o, std::vector<Step> steps) {
    return RunDialog(module, kDescription, kDialogTables, kOptionsDialog, Raw(*o), std::move(steps));
  }

  ModelModule module{kDescription};
};

TEST_F(QvrMaxDialog, CodesBeforeAnyDialog) {
  QVRmaxOptions o = Defaults();
  EXPECT_EQ(RunOptionsDialog(module, kDescription, kDialogTables, kOptionsDialog, nullptr, Raw(o)),
            dialog::kNotAWindow);
  // Zero copies is refused before any window exists. The step would set the flag if it ran, so the
  // flag staying false shows that the dialog never opened.
  o.uiCopies = 0;
  bool opened = false;
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle) { opened = true; }}), -1102);
  EXPECT_FALSE(opened);
}

TEST_F(QvrMaxDialog, StartTextsListsAndRanges) {
  QVRmaxOptions o = Defaults();
  o.byInk = 0;
  Run(&o, {[&](pf::WindowHandle d) {
    EXPECT_EQ(pf::GetWindowText(d), u"Print Settings");
    EXPECT_EQ(Text(d, 1070), u"Mode :");
    EXPECT_EQ(Text(d, 1014), u"1200dpi x 1200dpi HQ");
    EXPECT_EQ(Text(d, 1114), u"0");  // tick labels keep their template texts
    EXPECT_EQ(ui::ReadState(Item(d, 1008)).items,
              (std::vector<std::u16string>{u"16x21", u"16x18", u"14x16", u"10x12", u"7x8"}));
    // List positions differ from the record's ink codes: positions 0, 1, 2 and 3 stand for inks 2,
    // 1, 0 and 3. Ink 0 is therefore expected at position 2.
    EXPECT_EQ(ui::ReadState(Item(d, 1069)).items, (std::vector<std::u16string>{u"Color+White Ink", u"White Ink Only",
                                                                               u"Color Ink Only", u"Black Ink Only"}));
    EXPECT_EQ(ui::ReadState(Item(d, 1069)).selection, 2);  // byInk 0
    // Each entry is a slider id with its lowest and highest position. Only the first spells out
    // std::tuple, which fixes the element type for the braces after it.
    for (auto [bar, lo, hi] : {std::tuple{1037, 1, 13},
                               {1046, 1, 5},
                               {1038, 1, 10},
                               {1101, 0, 3},
                               {1183, 0, 60},
                               {1185, 0, 60},
                               {1112, 0, 50},
                               {1136, 0, 10},
                               {1146, 0, 40},
                               {1166, -5, 5},
                               {1175, -5, 5}}) {
      EXPECT_EQ(ui::ReadState(Item(d, bar)).rangeMin, lo) << bar;
      EXPECT_EQ(ui::ReadState(Item(d, bar)).rangeMax, hi) << bar;
    }
    EXPECT_FALSE(Visible(d, 1178));
  }});
}

TEST_F(QvrMaxDialog, EdgeCases) {
  struct Case {
    const char* name;
    // Changes the record before the dialog opens; the loop below has already set ink 2, which a
    // case may override.
    std::function<void(QVRmaxOptions&)> record;
    std::function<void(pf::WindowHandle)> step;
    // Checks the record and the code once the dialog has closed; nullptr when the step has checked
    // everything.
    std::function<void(const QVRmaxOptions&, int32_t)> after;
  };
  const std::vector<Case> cases = {
      {"bit 0x40000: DTG, the method row hidden, the caller's method 0 after Cancel",
       [](QVRmaxOptions& o) {
         // With this bit the record's method 2 must not survive: the method radios are hidden and
         // DTG is the one checked.
         o.uiReserved1 = 0x40000;
         o.byPrintMethod = 2;
         o.byInk = 2;
         o.byResolution = 1;
       },
       [](pf::WindowHandle d) {
         for (int id : {1073, 1074, 1075, 1076}) EXPECT_FALSE(Visible(d, id)) << id;
         EXPECT_TRUE(Checked(d, 1074));
       },
       [](const QVRmaxOptions& o, int32_t rc) {
         EXPECT_EQ(rc, 0);
         // The method is changed in the caller's record although the code is 0, unlike the fields
         // that reach it only through OK.
         EXPECT_EQ(o.byPrintMethod, 0);
       }},
      {"DTF with black only: colour and white and two entries; DTG: four again", [](QVRmaxOptions& o) { o.byInk = 3; },
       [](pf::WindowHandle d) {
         // The method radios are 1074 for DTG, 1075 for DTF-Roll and 1076 for DTF Cut Sheet, that
         // is 1074 plus the method code.
         ui::Click(Item(d, 1076));
         auto s = ui::ReadState(Item(d, 1069));
         EXPECT_EQ(s.items, (std::vector<std::u16string>{u"Color+White Ink", u"White Ink Only"}));
         // Black only was at position 3, which the two-entry list no longer has, so the selection
         // falls back to colour and white at position 0.
         EXPECT_EQ(s.selection, 0);
         ui::Click(Item(d, 1074));
         s = ui::ReadState(Item(d, 1069));
         EXPECT_EQ(s.items, (std::vector<std::u16string>{u"Color+White Ink", u"White Ink Only", u"Color Ink Only",
                                                         u"Black Ink Only"}));
       },
       nullptr},
      {"DTF-Roll selects 16x21 and disables the list", [](QVRmaxOptions& o) { o.byPlatenSize = 3; },
       [](pf::WindowHandle d) {
         ui::Click(Item(d, 1075));
         EXPECT_EQ(ui::ReadState(Item(d, 1008)).selection, 0);
         EXPECT_FALSE(On(d, 1008));
         ui::Click(Item(d, 1074));
         EXPECT_TRUE(On(d, 1008));
       },
       nullptr},
      {"the resolution radios follow the remembered choice on DTF Cut Sheet only",
       [](QVRmaxOptions& o) { o.byResolution = 4; },
       [](pf::WindowHandle d) {
         // The record asks for HQ (4), but outside DTF Cut Sheet the dialog shows 1015 checked
         // with the choice locked. The record's value is not lost and reappears when Cut Sheet is
         // chosen.
         EXPECT_TRUE(Checked(d, 1015));  // DTG
         EXPECT_FALSE(On(d, 1014));
         ui::Click(Item(d, 1076));
         EXPECT_TRUE(On(d, 1014));
         EXPECT_TRUE(Checked(d, 1014));  // the record's HQ
         // Changes the remembered choice while it can be edited. Going through DTF-Roll and back
         // then shows that the click, not the record's HQ, is restored.
         ui::Click(Item(d, 1015));
         ui::Click(Item(d, 1075));
         EXPECT_TRUE(Checked(d, 1015));
         EXPECT_FALSE(On(d, 1015));
         ui::Click(Item(d, 1076));       // back to DTF Cut Sheet
         EXPECT_TRUE(Checked(d, 1015));  // the last click is remembered
       },
       nullptr},
      {"highlight 13 on DTG is pulled to 9; 2 Layer White allows 13",
       [](QVRmaxOptions& o) {
         // With this box on, DTG accepts highlights up to 13, so the record's 13 is shown as it
         // is. Switching it off lowers the limit to 9, which moves the slider and its text from 13
         // to 9 and disables the labels above the limit.
         o.bDivide = 1;
         o.byHighlight = 13;
       },
       [](pf::WindowHandle d) {
         EXPECT_EQ(Pos(d, 1037), 13);
         EXPECT_TRUE(On(d, 1024));
         ui::Click(Item(d, 1139));
         EXPECT_EQ(Pos(d, 1037), 9);
         EXPECT_EQ(Text(d, 1089), u"9");
         EXPECT_FALSE(On(d, 1023));
         EXPECT_FALSE(On(d, 1024));
         ui::Click(Item(d, 1139));
         ui::Slide(Item(d, 1037), 13);
         EXPECT_EQ(Pos(d, 1037), 13);
       },
       nullptr},
      {"background black on or off sets the mask to 3", [](QVRmaxOptions& o) { o.byMask = 5; },
       [](pf::WindowHandle d) {
         ui::Click(Item(d, 1053));
         EXPECT_EQ(Pos(d, 1046), 3);
         EXPECT_EQ(Text(d, 1047), u"3");
         EXPECT_FALSE(On(d, 1122));
         // Moves the mask off 3 first; otherwise the next check would pass on the value left by
         // the first click, without showing that switching off also sets it.
         ui::Slide(Item(d, 1046), 1);
         ui::Click(Item(d, 1053));
         EXPECT_EQ(Pos(d, 1046), 3);
         EXPECT_TRUE(On(d, 1122));
       },
       nullptr},
      {"whiteness 600% for highlight 9 on DTG", [](QVRmaxOptions& o) { o.byHighlight = 9; },
       [](pf::WindowHandle d) { EXPECT_EQ(Text(d, 1051), u"600%"); }, nullptr},
      {"whiteness 350% for highlight 13 on DTF",
       [](QVRmaxOptions& o) {
         o.byPrintMethod = 2;
         o.byResolution = 1;
         o.byHighlight = 13;
       },
       [](pf::WindowHandle d) { EXPECT_EQ(Text(d, 1051), u"350%"); }, nullptr},
      {"OK with 1000, 0 or nothing: message 1242, focus and selection, the dialog stays", [](QVRmaxOptions&) {},
       [](pf::WindowHandle d) {
         // One value above the range, one below it and an empty field. Each round needs the dialog
         // to have stayed open after the round before.
         for (const char16_t* text : {u"1000", u"0", u""}) {
           pf::SetWindowText(Item(d, 1180), text);
           ui::Click(Item(d, 1002));
           EXPECT_TRUE(pf::IsWindow(d));
           EXPECT_EQ(pf::GetFocus(), Item(d, 1180));
           // All of the text selected: start 0, end its length.
           EXPECT_EQ(pf::SendMessage(Item(d, 1180), pf::kEmGetSel), intptr_t(std::char_traits<char16_t>::length(text))
                                                                        << 16);
         }
         const auto boxes = pf::RecordedMessageBoxes();
         // Stops the step here when the count differs, since the lines below index into the list.
         ASSERT_EQ(boxes.size(), 3u);
         EXPECT_EQ(boxes[0].caption, u"QVR max");
         EXPECT_EQ(boxes[0].text, u"Number of prints :\\nInput a number between 1 and 999");
       },
       [](const QVRmaxOptions&, int32_t rc) { EXPECT_EQ(rc, 0); }},
      {"a transfer layer of 2 is kept through OK, which answers 1",
       [this](QVRmaxOptions& o) {
         // A transfer-layer file of the job's platen (16x21).
         const std::filesystem::path file = root.path() / "layer.tvtr";
         const char head[16] = {0x23, 0x23, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0};
         // The stream is a temporary, destroyed at the end of this statement, so the file is
         // written out and closed before the dialog runs.
         std::ofstream(file, std::ios::binary).write(head, sizeof head);
         o.byPlatenSize = 0;
         o.byTransLayer = 2;
         std::strcpy(o.szTransFile, file.string().c_str());
       },
       [](pf::WindowHandle d) { ui::Click(Item(d, 1002)); },
       [](const QVRmaxOptions& o, int32_t rc) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(o.byTransLayer, 2);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears boxes recorded by earlier cases, so that the case counting three messages sees only
    // its own.
    pf::ClearMessageBoxes();
    QVRmaxOptions o = Defaults();
    // Has to come before c.record, or it would overwrite the ink a case chose.
    o.byInk = 2;
    c.record(o);
    const int32_t rc = Run(&o, {c.step});
    // Calling an empty std::function throws, hence the test for cases that passed nullptr.
    if (c.after) c.after(o, rc);
  }
}

TEST_F(QvrMaxDialog, PrintTimesAsShown) {
  struct Case {
    const char* name;
    std::function<void(QVRmaxOptions&)> record;
    std::u16string time;
  };
  // The factors can be compared across rows. On DTG, uni-directional printing doubles the time,
  // from 1 to 2 and from 1.5 to 3, and fast mode turns 1.5 into 1.35, nine tenths of it. On
  // DTF-Roll the three qualities 0, 1 and 2 give 0.83, 1 and 1.33.
  const std::vector<Case> cases = {
      {"DTG colour", [](QVRmaxOptions& o) { o.byInk = 0; }, u"x 1"},
      {"DTG colour and white, highlight 9", [](QVRmaxOptions& o) { o.byHighlight = 9; }, u"x 1.5"},
      {"with fast mode", [](QVRmaxOptions& o) { o.byHighlight = 9, o.bFastMode = 1; }, u"x 1.35"},
      {"DTF-Roll high speed", [](QVRmaxOptions& o) { o.byPrintMethod = 1, o.byPlatenSize = 0, o.byQuality = 0; },
       u"x 0.83"},
      {"DTF-Roll standard", [](QVRmaxOptions& o) { o.byPrintMethod = 1, o.byPlatenSize = 0, o.byQuality = 1; }, u"x 1"},
      {"DTF-Roll high quality", [](QVRmaxOptions& o) { o.byPrintMethod = 1, o.byPlatenSize = 0, o.byQuality = 2; },
       u"x 1.33"},
      {"DTF Cut Sheet", [](QVRmaxOptions& o) { o.byPrintMethod = 2, o.byResolution = 1; }, u"x 1.5"},
      {"DTF Cut Sheet HQ", [](QVRmaxOptions& o) { o.byPrintMethod = 2, o.byResolution = 4; }, u"x 2"},
      {"DTF Cut Sheet multiple pass",
       [](QVRmaxOptions& o) { o.byPrintMethod = 2, o.byResolution = 1, o.bMultiple = 1; }, u"x 4"},
      {"uni-directional DTG colour", [](QVRmaxOptions& o) { o.byInk = 0, o.bUniDirection = 1; }, u"x 2"},
      {"uni-directional DTG colour and white", [](QVRmaxOptions& o) { o.byHighlight = 9, o.bUniDirection = 1; },
       u"x 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVRmaxOptions o = Defaults();
    o.byInk = 2;
    c.record(o);
    std::u16string shown;
    // The text is copied out while the dialog is open. If the dialog failed to open, the string
    // would stay empty and the comparison would fail.
    Run(&o, {[&](pf::WindowHandle d) { shown = Text(d, 1049); }});
    EXPECT_EQ(shown, c.time);
  }
}

TEST_F(QvrMaxDialog, MinimumWhitenessRangesAndTickLabels) {
  struct Case {
    uint32_t setupMode;
    bool special;
    // SetupMode 2 lets the range start at 0, while the other modes tried here start at 1. Special
    // raises the upper end from 2 to 6.
    int lo, hi;
  } cases[] = {{2, false, 0, 2}, {0, false, 1, 2}, {2, true, 0, 6}, {0, true, 1, 6}, {4, true, 1, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE("SetupMode " + std::to_string(c.setupMode) + (c.special ? " special" : " normal"));
    pf::Registry().SetDword(pf::RegistryView::k32, kTools, "SetupMode", c.setupMode);
    QVRmaxOptions o = Defaults();
    o.byInk = 2;
    o.byMinWhite = 2;
    Run(&o, {[&](pf::WindowHandle d) {
      // The outer labels 0 and 6 mark the ends of the scale. Their places can be read before any
      // switch because each is either hidden or already standing at its own end.
      const int x0 = ui::ReadState(Item(d, 1114)).rect.left, x6 = ui::ReadState(Item(d, 1120)).rect.left;
      if (c.special) {
        ui::Click(Item(d, 1094));
        EXPECT_EQ(Pos(d, 1122), 1);  // a switch starts at 1
        EXPECT_EQ(Text(d, 1123), u"1");
      }
      const auto bar = ui::ReadState(Item(d, 1122));
      EXPECT_EQ(bar.rangeMin, c.lo);
      EXPECT_EQ(bar.rangeMax, c.hi);
      for (int k = 0; k <= 6; ++k) {
        const auto tick = ui::ReadState(Item(d, 1114 + k));
        const bool in = k >= c.lo && k <= c.hi;
        EXPECT_EQ(tick.visible, in) << k;
        if (in) {
          // The visible labels are spread evenly from x0 to x6, with integer division. For the
          // range 1 to 6 and a width of 120, label 3 stands at x0 + 2 * 120 / 5, which is x0 + 48;
          // label 1 takes x0 and label 6 takes x6.
          EXPECT_EQ(tick.rect.left, x0 + ((k - c.lo) * (x6 - x0)) / (c.hi - c.lo)) << k;
        }
      }
      // Position 1 is white only. The ticks belong to the colour and white group, so the ink has
      // to hide even those inside the range.
      ui::Select(Item(d, 1069), 1);  // white only hides them
      for (int k = 0; k <= 6; ++k) EXPECT_FALSE(ui::ReadState(Item(d, 1114 + k)).visible) << k;
    }});
  }
}

// The enable rules of the method, ink and check-box steps on the grid of the
// four inks and three methods, with every check box off and on.
TEST_F(QvrMaxDialog, EnableRulesOnTheGrid) {
  // Indexed by the record's ink code, giving its position in the full list. For the two inks DTF
  // offers, codes 1 and 2, the positions 1 and 0 also hold in the short list.
  const int inkPosition[] = {2, 1, 0, 3};
  for (int method : {0, 1, 2})
    for (int ink = 0; ink < 4; ++ink)
      for (bool boxes : {false, true}) {
        if (method != 0 && (ink == 0 || ink == 3)) continue;  // the DTF list holds colour+white and white
        const std::string at =
            "method " + std::to_string(method) + " ink " + std::to_string(ink) + (boxes ? " boxes on" : "");
        SCOPED_TRACE(at);
        QVRmaxOptions o = Defaults();
        o.byInk = 2;
        // Sets the three check boxes through the record. Background black is left to a click
        // below, because it is available only for some combinations.
        if (boxes) o.bDivide = o.bPause = o.bTransColor = 1;
        Run(&o, {[&](pf::WindowHandle d) {
          // The method comes first because choosing it can refill the ink list and move its
          // selection; an ink selected earlier might not last.
          ui::Click(Item(d, 1074 + method));
          ui::Select(Item(d, 1069), inkPosition[ink]);
          const bool dtg = method == 0, white = ink == 1 || ink == 2, dtf = !dtg;
          const bool black = boxes && dtg && ink == 2;  // the box is shown for colour and white only
          if (black) ui::Click(Item(d, 1053));
          EXPECT_EQ(On(d, 1008), method != 1);
          EXPECT_EQ(On(d, 1053), method != 2);
          EXPECT_EQ(On(d, 1182), dtg);
          EXPECT_EQ(On(d, 1014), method == 2);
          EXPECT_EQ(On(d, 1038), !white || dtf);
          EXPECT_EQ(On(d, 1101), !white);
          EXPECT_EQ(On(d, 1139), dtg);
          // This slider and 1185 need both DTG and the boxes on; on DTF they stay disabled even
          // when the record has the boxes set.
          EXPECT_EQ(On(d, 1183), dtg && boxes);
          EXPECT_EQ(On(d, 1138), dtg);
          EXPECT_EQ(On(d, 1185), dtg && boxes);
          EXPECT_EQ(On(d, 1122), !black);
          EXPECT_EQ(On(d, 1093), !black && dtg);
          // The transparent colour controls follow their box alone, whatever the method or ink.
          EXPECT_EQ(On(d, 1112), boxes);
          EXPECT_EQ(On(d, 1103), boxes);
          EXPECT_EQ(On(d, 1024), dtf || (boxes && dtg));  // highlight up to 13
          EXPECT_EQ(On(d, 1055), method == 2 || (dtg && ink != 1));
          // The mode row has mask 0xA0000008 and 1078 below has 0x4000000F, so the live dialog is
          // checked here against the same rules as the table.
          EXPECT_EQ(Visible(d, 1070), ink == 2 && method != 1);
          EXPECT_EQ(Visible(d, 1078), method == 1);
        }});
      }
}

TEST_F(QvrMaxDialog, DefaultReachesTheRecordOnlyOnOk) {
  QVRmaxOptions o = Defaults();
  o.byInk = 0;
  // A value inside the slider's range of 0 to 40 but away from the default 5, so that the reset is
  // visible on screen.
  o.bySaturation = 33;
  std::strcpy(o.szJobName, "kept");
  o.uiReserved2 = 77;
  const QVRmaxOptions before = o;
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle d) {
              ui::Click(Item(d, 1004));
              EXPECT_EQ(Pos(d, 1146), 5);
            }}),
            0);
  // Default changes only what the dialog shows. Without OK, the caller's record has to be
  // identical down to the last byte.
  EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle d) {
              ui::Click(Item(d, 1004));
              ui::Click(Item(d, 1002));
            }}),
            1);
  // The default record: zero-filled with these values; the fields the dialog
  // does not edit keep the caller's.
  QVRmaxOptions expect{};
  // The job name and uiReserved2 are expected from the caller, not from the defaults, since the
  // dialog has no control for them.
  std::strcpy(expect.szJobName, "kept");
  expect.uiReserved2 = 77;
  expect.uiCopies = 1;
  expect.byPlatenSize = 2;
  expect.byInk = 2;
  expect.byResolution = 1;
  expect.byQuality = 1;
  expect.byHighlight = 5;
  expect.byMask = 3;
  expect.byInkVolume = 10;
  expect.byDoublePrint = 1;
  expect.byDivideSpan = 20;
  expect.byPauseSpan = 20;
  expect.colorTrans = 0xFFFFFF;
  expect.byTolerance = 30;
  expect.byMinWhite = 1;
  expect.byChoke = 2;
  expect.bySaturation = 5;
  expect.byBrightness = 5;
  expect.byContrast = 5;
  // Comparing byte by byte also covers fields not named above, which must be zero, and reports the
  // offset of each difference.
  for (size_t i = 0; i < sizeof o; ++i) EXPECT_EQ(Raw(o)[i], Raw(expect)[i]) << "byte " << i;
}

TEST_F(QvrMaxDialog, ColourOnlyOnOkAndCustomColoursPersist) {
  QVRmaxOptions o = Defaults();
  o.byInk = 2;
  // Enables the colour controls, so that the click on 1104 can open the picker.
  o.bTransColor = 1;
  const uint32_t before = o.colorTrans;
  ui::ScriptColorAnswers({{true, 0x00336699}});
  // The picker's answer is accepted, yet the dialog ends without OK, so the colour must not reach
  // the record.
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle d) { ui::Click(Item(d, 1104)); }}), 0);
  EXPECT_EQ(uint32_t(o.colorTrans), before);
  // The process's custom colours start from the model's list.
  const auto initial = pf::CustomColors();
  EXPECT_EQ(initial[0], 0x0000C700u);
  EXPECT_EQ(initial[15], 0x00007E52u);
  auto changed = initial;
  changed[3] = 0x00123456;
  pf::SetCustomColors(changed);  // as the picker leaves them
  ui::ScriptColorAnswers({{true, 0x00445566}});
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle d) {
              ui::Click(Item(d, 1104));
              // Asks the dialog, as a static control does when it paints, for the brush behind
              // 1103. The message result is the brush handle, and its colour shows the new choice
              // before OK is pressed.
              auto brush = reinterpret_cast<pf::GdiHandle>(
                  pf::SendMessage(d, pf::kWmCtlColorStatic, 0, pf::LParam(Item(d, 1103))));
              pf::ColorRef colour = 0;
              EXPECT_TRUE(pf::BrushColor(brush, &colour));
              EXPECT_EQ(colour, 0x00445566u);
              ui::Click(Item(d, 1002));
            }}),
            1);
  EXPECT_EQ(uint32_t(o.colorTrans), 0x00445566u);
  EXPECT_EQ(pf::CustomColors()[3], 0x00123456u);  // not reset by the second dialog
  const auto requests = ui::RecordedColorRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.back().flags & pf::kCcFullOpen);
  // The second dialog offered the record's original colour to the picker, so the choice dropped
  // with the first dialog left no trace.
  EXPECT_EQ(requests.back().initial, before);
}

TEST_F(QvrMaxDialog, LanguagesShowTheirTexts) {
  // One record serves all languages, because the steps only read texts and never press OK.
  QVRmaxOptions o = Defaults();
  // The setting's value and the table it selects (Spanish is set as 1034).
  for (auto [setting, language] : {std::pair{1031u, 1031u},
                                   {1033u, 1033u},
                                   {1036u, 1036u},
                                   {1040u, 1040u},
                                   {1041u, 1041u},
                                   {1042u, 1042u},
                                   {1046u, 1046u},
                                   {1049u, 1049u},
                                   {1055u, 1055u},
                                   {2052u, 2052u},
                                   {1034u, 3082u}}) {
    SCOPED_TRACE(setting);
    pf::Registry().SetDword(pf::RegistryView::k32, kTools, "SetupLangID", setting);
    std::u16string normal, special, title, ok, pause;
    Run(&o, {[&](pf::WindowHandle d) {
      normal = Text(d, 1093);
      special = Text(d, 1094);
      title = pf::GetWindowText(d);
      ok = Text(d, 1002);
      pause = Text(d, 1138);
    }});
    // Loads the expected text from the module's string table for the given language, so the test
    // holds no translations of its own. A text that cannot be loaded fails here with its id.
    const auto text = [&, language = language](int id) {  // the binding by copy: clang 14 captures no binding
      char16_t s[600] = {};
      EXPECT_EQ(module.LoadLangString(uint32_t(id), s, 600, int32_t(language)), 0) << id;
      return std::u16string(s);
    };
    EXPECT_EQ(title, text(1201));
    EXPECT_EQ(ok, text(1202));
    EXPECT_EQ(pause, text(1231));
    if (language == 1046) {
      EXPECT_EQ(normal, u"Normal");  // no 1246 and 1247: the template texts stay
      EXPECT_EQ(special, u"Special");
    } else {
      EXPECT_EQ(normal, text(1246));
      EXPECT_EQ(special, text(1247));
    }
  }
}

}  // namespace
}  // namespace qv::modelapi::qvrmax
