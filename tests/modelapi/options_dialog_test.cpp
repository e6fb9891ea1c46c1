// The QVR800 options dialog on the headless dialog model: its tables, the
// start, the dependent controls, OK, Cancel and Default, and the exports' codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modelapi/options_dialog.h"
#include "options_dialog_fixture.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "stub_fixture.h"

namespace qv::modelapi::test {
namespace {

namespace pf = qv::platform;
namespace ui = qv::platform::uitest;
using dialog::RunOptionsDialog;

struct DialogRun : qvtest::OptionsDialogTest {
  void SetUp() override {
    OptionsDialogTest::SetUp();
    qvr800::RegisterStrings();
    module.Attach(nullptr);
  }
  int32_t Run(QVR800Options* o, std::vector<Step> steps) {
    return RunDialog(module, qvr800::kDescription, qvr800::kDialogTables, 1001, reinterpret_cast<uint8_t*>(o),
                     std::move(steps));
  }

  ModelModule module{qvr800::kDescription};
};

// The groups of controls each ink and method shows, written out by hand.
// Inks: 0 colour, 1 white, 2 colour+white, 3 black; methods 0 DTG, 1 roll, 2 cut sheet.
struct Expected {
  std::vector<std::pair<int, int>> ranges;
  std::vector<int> inks;
  std::vector<int> methods;
};
const std::vector<Expected> kGroups = {
    {{{1095, 1095}, {1018, 1018}, {1038, 1038}, {1027, 1036}, {1096, 1098}, {1101, 1101}, {1056, 1059}},
     {0, 3, 2},
     {0, 1, 2}},
    {{{1087, 1089}, {1037, 1037}, {1019, 1025}, {1040, 1051}}, {1, 2}, {0, 1, 2}},
    {{{1070, 1072}}, {2}, {0, 2}},
    {{{1077, 1080}}, {0, 1, 2, 3}, {1}},
    {{{1182, 1182}, {1275, 1277}, {1279, 1282}}, {2}, {0, 1, 2}},
    {{{1139, 1139}, {1194, 1200}, {1054, 1054}, {1183, 1184}}, {1, 2}, {0, 1, 2}},
    {{{1138, 1138}, {1187, 1193}, {1052, 1053}, {1185, 1186}}, {2}, {0, 1, 2}},
    {{{1102, 1113}}, {1, 2}, {0, 1, 2}},
    {{{1121, 1137}, {1093, 1094}}, {2}, {0, 1, 2}},
    {{{1154, 1164}, {1174, 1176}}, {0, 3, 2}, {0, 1, 2}},
    {{{1165, 1173}}, {0, 2}, {0, 1, 2}},
    {{{1262, 1271}}, {2}, {0, 1, 2}},
};

bool Has(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST(OptionsDialogTables, VisibilityOfEveryControlForEveryInkAndMethod) {
  const auto& t = qvr800::kDialogTables;
  EXPECT_EQ(dialog::VisibilityRowCount(t), 146u);
  for (int ink = 0; ink < 4; ++ink)
    for (int method = 0; method < 3; ++method)
      for (const Expected& g : kGroups)
        for (auto [first, last] : g.ranges)
          for (int id = first; id <= last; ++id)
            EXPECT_EQ(dialog::ControlVisible(t, uint16_t(id), uint8_t(ink), uint8_t(method)),
                      Has(g.inks, ink) && Has(g.methods, method))
                << id << " ink " << ink << " method " << method;
  EXPECT_TRUE(dialog::ControlVisible(t, 1002, 3, 1));  // not in the table: always shown
}

TEST(OptionsDialogTables, PlatenListsAndEstimateTexts) {
  const auto& t = qvr800::kDialogTables;
  ASSERT_EQ(dialog::PlatenCount(t, 0), 6u);
  ASSERT_EQ(dialog::PlatenCount(t, 2), 2u);
  EXPECT_EQ(dialog::PlatenAt(t, 0, 2)->platenSize, 7);
  EXPECT_EQ(dialog::PlatenAt(t, 2, 1)->text, u"14x16.5");
  struct Case {
    uint8_t method, size;
    size_t position;
  } cases[] = {{0, 4, 5}, {0, 7, 2}, {0, 5, 2}, {0, 6, 2}, {2, 7, 1}, {1, 5, 1}, {2, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(dialog::PlatenPosition(t, c.method, c.size), c.position) << int(c.size);
  EXPECT_EQ(dialog::PrintTimeText(300), u"x 3");
  EXPECT_EQ(dialog::PrintTimeText(250), u"x 2.5");
  EXPECT_EQ(dialog::PrintTimeText(1234), u"x 12.34");
  EXPECT_EQ(dialog::HalfStepText(24), u"12");
  EXPECT_EQ(dialog::HalfStepText(21), u"10.5");
}

TEST(OptionsDialogTables, JsonWriteBackStaysTerminated) {
  char16_t buffer[6];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(dialog::WriteJsonBack(u"{\"a\"}", buffer, 6), 0);
  EXPECT_EQ(std::u16string(buffer), u"{\"a\"}");
  EXPECT_EQ(dialog::WriteJsonBack(u"{\"ab\"}", buffer, 6), dialog::kJsonTooLong);  // no room for the terminator
  for (char16_t c : buffer) EXPECT_EQ(c, 0);
}

TEST_F(DialogRun, RefusedRecordsAndOwnersOpenNoDialog) {
  QVR800Options o = DefaultRecord();
  o.byPrintMethod = 1;
  bool opened = false;
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle) { opened = true; }}), -1148);
  o = DefaultRecord();
  EXPECT_EQ(RunOptionsDialog(module, qvr800::kDescription, qvr800::kDialogTables, 1001, nullptr,
                             reinterpret_cast<uint8_t*>(&o)),
            dialog::kNotAWindow);
  EXPECT_EQ(
      RunOptionsDialog(module, qvr800::kDescription, qvr800::kDialogTables, 999, owner, reinterpret_cast<uint8_t*>(&o)),
      dialog::kDialogFailed);  // no such template
  EXPECT_FALSE(opened);
}

TEST_F(DialogRun, MethodSwitchTrimsAndRestoresThePlatenList) {
  QVR800Options o = DefaultRecord();
  o.byPlatenSize = 4;  // "7x8"
  std::vector<std::u16string> back;
  int selected = -1;
  Run(&o, {[&](pf::WindowHandle d) {
    EXPECT_EQ(ui::ReadState(Item(d, 1008)).selection, 5);
    ui::Click(Item(d, 1076));
    const auto s = ui::ReadState(Item(d, 1008));
    EXPECT_EQ(s.items, (std::vector<std::u16string>{u"16x21", u"14x16.5"}));
    EXPECT_EQ(s.selection, 1);
    EXPECT_EQ(ui::ReadState(Item(d, 1069)).items.size(), 2u);
    ui::Click(Item(d, 1074));
    back = ui::ReadState(Item(d, 1008)).items;
    selected = ui::ReadState(Item(d, 1008)).selection;
  }});
  EXPECT_EQ(back, (std::vector<std::u16string>{u"16x21", u"16x18", u"14x16.5", u"14x16", u"10x12", u"7x8"}));
  EXPECT_EQ(selected, 2);
}

TEST_F(DialogRun, HighlightAndWhiteEnhanceLimits) {
  QVR800Options o = DefaultRecord();
  o.byInk = 2;
  o.bDivide = 1;
  o.byHighlight = 13;
  Run(&o, {[&](pf::WindowHandle d) {
    EXPECT_EQ(Pos(d, 1037), 13);
    ui::Click(Item(d, 1139));  // 2 layer white off
    EXPECT_EQ(Pos(d, 1037), 9);
    EXPECT_EQ(Text(d, 1089), u"9");
  }});
  o = DefaultRecord();
  o.byInk = 2;
  o.bDivide = 1;
  o.byHighlight = 1;
  o.byWhiteEnhance = 24;
  Run(&o, {[&](pf::WindowHandle d) {
    EXPECT_EQ(Text(d, 1264), u"12");
    ui::Slide(Item(d, 1037), 3);
    EXPECT_EQ(Pos(d, 1263), 20);
    EXPECT_EQ(Text(d, 1264), u"10");
  }});
  // A special DTG record keeps the film rules: highlight 12 without 2 layer
  // white, no white-enhance limit, the film whiteness.
  o = DefaultRecord();
  o.byInk = 2;
  o.uiReserved1 = 0x20000;
  o.byHighlight = 12;
  o.byWhiteEnhance = 10;
  Run(&o, {[&](pf::WindowHandle d) {
    EXPECT_EQ(Pos(d, 1037), 12);
    EXPECT_EQ(Pos(d, 1263), 10);
    EXPECT_EQ(Text(d, 1051).substr(0, 3), u"325");
    EXPECT_FALSE(On(d, 1094));  // no "Special" range: at most 2
  }});
}

// The dialog's one vertical separator divides the left settings column from
// the layer groups along their whole height, as in the sister dialogs; a short
// line beside the buttons divides nothing.
TEST_F(DialogRun, ColumnDividerRunsBesideTheSettings) {
  QVR800Options o = DefaultRecord();
  Run(&o, {[&](pf::WindowHandle d) {
    const pf::Rect colour = ui::ReadState(Item(d, 1095)).rect, ok = ui::ReadState(Item(d, 1002)).rect;
    int left = 0;  // right edge of the left column's controls
    std::vector<pf::Rect> vertical;
    for (const ui::ControlState& s : ui::ReadAllStates(d)) {
      if (s.id == 0 && s.rect.Width() <= 2 && s.rect.Height() > 2)
        vertical.push_back(s.rect);
      else if (s.rect.right <= colour.left)
        left = std::max(left, s.rect.right);
    }
    ASSERT_EQ(vertical.size(), 1u);
    const pf::Rect v = vertical[0];
    EXPECT_GT(v.left, left);
    EXPECT_LT(v.right, colour.left);
    EXPECT_LE(v.top, colour.top);
    EXPECT_GE(v.bottom, colour.bottom);
    EXPECT_LT(v.bottom, ok.top);
  }});
}

TEST_F(DialogRun, OkCancelDefaultAndCopies) {
  QVR800Options o = DefaultRecord();
  o.uiCopies = 7;
  o.byTransLayer = 1;  // the hidden box keeps it through OK
  const QVR800Options before = o;
  // Cancel after changes: the record is untouched.
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle d) { ui::Slide(Item(d, 1146), 33); }}), 0);
  EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
  // Copies 0: message 1242, the focus and the selection on the edit, the dialog stays.
  bool stayed = false;
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle d) {
              pf::SetWindowText(Item(d, 1180), u"0");
              ui::Click(Item(d, 1002));
              stayed = pf::IsWindow(d);
              EXPECT_EQ(pf::GetFocus(), Item(d, 1180));
              EXPECT_EQ(pf::SendMessage(Item(d, 1180), pf::kEmGetSel), 0x10000);
              pf::SetWindowText(Item(d, 1180), u"12");
              ui::Slide(Item(d, 1146), 33);
              ui::Click(Item(d, 1002));
            }}),
            1);
  EXPECT_TRUE(stayed);
  const auto boxes = pf::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"QVR800");
  EXPECT_EQ(boxes[0].text, u"Number of prints :\nInput a number between 1 and 999");
  EXPECT_EQ(uint32_t(o.uiCopies), 12u);
  EXPECT_EQ(o.bySaturation, 33);
  EXPECT_EQ(o.byTransLayer, 1);
  // Default: every control from the default record.
  std::strcpy(o.szJobName, "kept");
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle d) {
              ui::Click(Item(d, 1004));
              ui::Click(Item(d, 1002));
            }}),
            1);
  QVR800Options expect = DefaultRecord();
  std::strcpy(expect.szJobName, "kept");  // fields the dialog does not show keep theirs
  for (size_t i = 0; i < sizeof o; ++i) EXPECT_EQ(Raw(o)[i], Raw(expect)[i]) << "byte " << i;
  // Default from DTF Cut Sheet is a method change: the DTG lists come back.
  o.byPrintMethod = 2;
  o.byPlatenSize = 7;
  o.byChoke = 5;
  std::vector<std::u16string> platens;
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle d) {
              ui::Click(Item(d, 1004));
              platens = ui::ReadState(Item(d, 1008)).items;
              ui::Click(Item(d, 1002));
            }}),
            1);
  EXPECT_EQ(platens.size(), 6u);
  for (size_t i = 0; i < sizeof o; ++i) EXPECT_EQ(Raw(o)[i], Raw(expect)[i]) << "byte " << i;
}

// Opening a saved record is no method change: OK at once gives it back, for
// every method and for the values the method-change step would reset.
TEST_F(DialogRun, OkAtOnceKeepsWhatTheMethodChangeWouldReset) {
  struct Case {
    const char* name;
    void (*change)(QVR800Options&);
  } cases[] = {
      {"DTG, choke 5, HQ", [](QVR800Options& o) { o.byChoke = 5, o.byResolution = 4; }},
      {"DTG, 1200 x 600", [](QVR800Options& o) { o.byResolution = 5; }},
      {"DTF Cut Sheet, choke 5, pause and 2 layer white",
       [](QVR800Options& o) { o.byPrintMethod = 2, o.byChoke = 5, o.bPause = 1, o.bDivide = 1, o.byPlatenSize = 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVR800Options o = DefaultRecord();
    o.byInk = 2;
    c.change(o);
    ASSERT_EQ(qvr800::kDescription.checkOptions(reinterpret_cast<uint8_t*>(&o)), 0);
    const QVR800Options before = o;
    EXPECT_EQ(Run(&o, {[&](pf::WindowHandle d) { ui::Click(Item(d, 1002)); }}), 1);
    for (size_t i = 0; i < sizeof o; ++i) EXPECT_EQ(Raw(o)[i], Raw(before)[i]) << "byte " << i;
  }
}

TEST_F(DialogRun, ColourPickerReachesTheRecordAndTheSwatch) {
  QVR800Options o = DefaultRecord();
  o.byInk = 1;
  o.bTransColor = 1;
  ui::ScriptColorAnswers({{true, 0x00336699}});
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle d) {
              const int redraws = pf::RedrawCount(Item(d, 1103));
              ui::Click(Item(d, 1104));
              EXPECT_GT(pf::RedrawCount(Item(d, 1103)), redraws);
              auto brush = reinterpret_cast<pf::GdiHandle>(
                  pf::SendMessage(d, pf::kWmCtlColorStatic, 0, pf::LParam(Item(d, 1103))));
              pf::ColorRef c = 0;
              EXPECT_TRUE(pf::BrushColor(brush, &c));
              EXPECT_EQ(c, 0x00336699u);
              ui::Click(Item(d, 1002));
            }}),
            1);
  EXPECT_EQ(uint32_t(o.colorTrans), 0x00336699u);
  const auto requests = ui::RecordedColorRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.back().flags & pf::kCcFullOpen);
}

TEST_F(DialogRun, LanguageWithoutTheRangeStringsKeepsTheTemplateTexts) {
  platform::Registry().SetDword(platform::RegistryView::k32, "SOFTWARE\\Velmora\\QVR800 Tools", "SetupLangID", 1046);
  QVR800Options o = DefaultRecord();
  std::u16string normal, special, title, ok;
  Run(&o, {[&](pf::WindowHandle d) {
    normal = Text(d, 1093);
    special = Text(d, 1094);
    title = pf::GetWindowText(d);
    ok = Text(d, 1002);
  }});
  platform::Registry().DeleteValue(platform::RegistryView::k32, "SOFTWARE\\Velmora\\QVR800 Tools", "SetupLangID");
  EXPECT_EQ(normal, u"Normal");
  EXPECT_EQ(special, u"Special");
  char16_t expected[600];
  ASSERT_EQ(module.LoadLangString(1201, expected, 600, 1046), 0);
  EXPECT_EQ(title, expected);
}

TEST_F(DialogRun, EnableRulesForEveryInkAndMethod) {
  const int inkPosition[] = {2, 1, 0, 3};  // list position of byInk 0..3
  for (int method : {0, 2, 1})
    for (int ink = 0; ink < 4; ++ink) {
      if (method != 0 && (ink == 0 || ink == 3)) continue;  // the DTF ink list holds colour+white and white
      QVR800Options o = DefaultRecord();
      Run(&o, {[&](pf::WindowHandle d) {
        if (method) ui::Click(Item(d, method == 1 ? 1075 : 1076));
        if (method == 1) {  // the roll radio is disabled in the template: select it directly
          pf::EnableWindow(Item(d, 1075), true);
          ui::Click(Item(d, 1075));
        }
        ui::Select(Item(d, 1069), inkPosition[ink]);
        const bool dtg = method == 0, white = ink == 1 || ink == 2;
        auto on = [&](int id) { return pf::IsWindowEnabled(Item(d, id)); };
        const std::string at = "method " + std::to_string(method) + " ink " + std::to_string(ink);
        EXPECT_EQ(on(1014), method == 2) << at;
        EXPECT_EQ(on(1008), method != 1) << at;
        EXPECT_EQ(on(1053), method != 2) << at;
        EXPECT_EQ(on(1182), dtg) << at;
        EXPECT_EQ(on(1038), !white || !dtg) << at;
        EXPECT_EQ(on(1101), !white) << at;
        EXPECT_EQ(on(1138), dtg) << at;
        EXPECT_EQ(on(1055), method == 2 || (dtg && ink != 1)) << at;
        EXPECT_EQ(on(1263), dtg) << at;
        EXPECT_EQ(on(1112), false) << at;  // transparent colour off
      }});
    }
}

TEST_F(DialogRun, MinimumWhitenessRangeAndItsTickLabels) {
  pf::ScopedMachineRoot root;  // the registry of this test only
  const char* key = "SOFTWARE\\Velmora\\QVR800 Tools";
  struct Case {
    uint32_t setupMode;
    bool special;
    int method;  // 0 DTG, 2 DTF Cut Sheet
    int lo, hi;
  } cases[] = {
      {0, false, 0, 1, 2}, {0, true, 0, 1, 6}, {2, false, 0, 0, 2},
      {2, true, 0, 0, 6},  {5, true, 0, 1, 6},  // bits of values 1 and 4 do not lower the minimum
      {0, true, 2, 0, 2},                       // DTF: 0..2 whatever the radio
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("SetupMode " + std::to_string(c.setupMode) + " special " + std::to_string(c.special) + " method " +
                 std::to_string(c.method));
    pf::Registry().SetDword(pf::RegistryView::k32, key, "SetupMode", c.setupMode);
    QVR800Options o = DefaultRecord();
    o.byInk = 2;
    Run(&o, {[&](pf::WindowHandle d) {
      // The template's places of the first and the last label.
      const int first = ui::ReadState(Item(d, 1114)).rect.left;
      const int last = ui::ReadState(Item(d, 1120)).rect.left;
      if (c.method == 2) ui::Click(Item(d, 1076));
      if (c.special) ui::Click(Item(d, 1094));
      const auto bar = ui::ReadState(Item(d, 1122));
      EXPECT_EQ(bar.rangeMin, c.lo);
      EXPECT_EQ(bar.rangeMax, c.hi);
      std::vector<int> shown;
      for (int v = 0; v <= 6; ++v) {
        const auto tick = ui::ReadState(Item(d, 1114 + v));
        EXPECT_EQ(tick.visible, v >= c.lo && v <= c.hi) << v;
        if (tick.visible) shown.push_back(tick.rect.left);
      }
      // The labels shown are spread evenly from the first place to the last.
      ASSERT_EQ(shown.size(), size_t(c.hi - c.lo + 1));
      EXPECT_EQ(shown.front(), first);
      EXPECT_EQ(shown.back(), last);
      const double step = double(last - first) / (c.hi - c.lo);
      for (size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i], first + step * double(i), 1.0) << i;
      // Another ink hides them all.
      ui::Select(Item(d, 1069), 1);
      for (int v = 0; v <= 6; ++v) EXPECT_FALSE(ui::ReadState(Item(d, 1114 + v)).visible) << v;
    }});
  }
}

TEST_F(DialogRun, TickLabelEnableRules) {
  const auto enabled = [](pf::WindowHandle d, int id) { return pf::IsWindowEnabled(Item(d, id)); };
  // Highlight labels "11" and "13" follow the bar's maximum (13 with 2 layer white).
  QVR800Options o = DefaultRecord();
  o.byInk = 2;
  o.bDivide = 1;
  Run(&o, {[&](pf::WindowHandle d) {
    EXPECT_TRUE(enabled(d, 1024));
    EXPECT_TRUE(enabled(d, 1025));
    ui::Click(Item(d, 1139));  // 2 layer white off: maximum 9
    EXPECT_FALSE(enabled(d, 1024));
    EXPECT_FALSE(enabled(d, 1025));
  }});

  // White enhance labels 12, 10 .. 2 (controls 1271 down to 1266) by the room
  // the highlight leaves: 2 x (13 or 9 - highlight), none on DTF.
  struct Enhance {
    bool twoLayer;
    int highlight;
    int method;
    std::vector<int> labels;  // the labels enabled
  } enhance[] = {
      {true, 1, 0, {12, 10, 8, 6, 4, 2}},  // room 24
      {true, 3, 0, {10, 8, 6, 4, 2}},      // room 20
      {false, 1, 0, {8, 6, 4, 2}},         // room 16
      {false, 3, 0, {6, 4, 2}},            // room 12
      {false, 8, 0, {2}},                  // room 2
      {false, 9, 0, {}},                   // room 0
      {false, 1, 2, {}},                   // DTF
  };
  for (const Enhance& c : enhance) {
    SCOPED_TRACE("2 layer " + std::to_string(c.twoLayer) + " highlight " + std::to_string(c.highlight) + " method " +
                 std::to_string(c.method));
    o = DefaultRecord();
    o.byInk = 2;
    o.bDivide = c.twoLayer;
    Run(&o, {[&](pf::WindowHandle d) {
      if (c.method == 2) ui::Click(Item(d, 1076));
      ui::Slide(Item(d, 1037), c.highlight);
      for (int i = 0; i <= 5; ++i) {
        const int label = 12 - 2 * i;
        EXPECT_EQ(enabled(d, 1271 - i), Has(c.labels, label)) << "label " << label;
      }
    }});
  }

  // Non-bleed: label, bar, value and ticks "0", "1" from white enhance 1, "2" from 2, "3" from 3; DTG only.
  for (int we = 0; we <= 4; ++we) {
    SCOPED_TRACE("white enhance " + std::to_string(we));
    o = DefaultRecord();
    o.byInk = 2;
    o.bDivide = 1;
    Run(&o, {[&](pf::WindowHandle d) {
      ui::Slide(Item(d, 1263), we);
      for (int id : {1275, 1276, 1277, 1279, 1280}) EXPECT_EQ(enabled(d, id), we >= 1) << id;
      EXPECT_EQ(enabled(d, 1281), we >= 2);
      EXPECT_EQ(enabled(d, 1282), we >= 3);
      ui::Click(Item(d, 1076));  // DTF Cut Sheet: none
      for (int id : {1275, 1276, 1277, 1279, 1280, 1281, 1282}) EXPECT_FALSE(enabled(d, id)) << id;
    }});
  }
}

// The hidden-method rule opens a DTF record on DTG: a method change, so the
// DTG rules apply (choke 2, the 1016 resolution).
TEST_F(DialogRun, HiddenMethodSetsDtg) {
  QVR800Options o = DefaultRecord();
  o.byPrintMethod = 2;
  o.byInk = 2;
  o.byChoke = 3;
  o.byResolution = 5;
  o.uiReserved1 = 0x40000;
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle d) {
              for (int id : {1073, 1074, 1075, 1076}) EXPECT_FALSE(pf::IsWindowVisible(Item(d, id))) << id;
              ui::Click(Item(d, 1002));
            }}),
            1);
  EXPECT_EQ(o.byPrintMethod, 0);
  EXPECT_EQ(o.byChoke, 2);
  EXPECT_EQ(o.byResolution, 1);
}

}  // namespace
}  // namespace qv::modelapi::test
