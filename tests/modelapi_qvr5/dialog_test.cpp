// The QVR5SP and QVR5 option dialogs on the headless dialog model: the
// visibility of every table control against the group tables written out
// here, the codes, the scripted dependencies between method, ink, extra
// colours, resolution and highlight, the shown estimates, OK, Cancel,
// Default, the colour chooser and the languages. Both models run every case
// their controls allow.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "modelapi/options.h"
#include "modelapi/options_dialog.h"
#include "options_dialog_fixture.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "qvr5sp/qvr5_dialog.h"
#include "qvr5/qvr5_model.h"
#include "qvr5sp/qvr5sp_model.h"

namespace qv::modelapi {
namespace {

namespace pf = qv::platform;
namespace ui = qv::platform::uitest;
using Step = qvtest::OptionsDialogTest::Step;

// Runs the option dialogs of both models headless and checks what they show and what they store.
// Sp and Q5 give the typed fixture a model's record type, description, dialog tables, tools key
// and caption, so most tests are compiled once for each. A test fills a record, passes it to Run
// with steps that get the dialog's window, and clicks and reads controls inside them. Clicking OK
// (1002) makes Run return 1 and writes the record; Cancel, or steps that end without OK, gives 0.
// Registry values are set before Run.
struct Sp {
  using Options = QVR5SPOptions;
  // Tests touch byExtraColors and the extra controls under a condition on this; for the record
  // field it has to be if constexpr, so that the Q5 build never compiles the access.
  static constexpr bool kExtra = true;
  static constexpr const char* kTools = "SOFTWARE\\Velmora\\QVR-5 SP Tools";
  static constexpr const char16_t* kCaption = u"QVR-5 Extra Colors ORGR";
  static const ModelDescription& D() { return qvr5sp::kDescription; }
  static const dialog::OptionsDialogTables& T() { return dtg5::kQvr5SpDialog; }
  static void Register() { qvr5sp::RegisterStrings(); }
};
// Has the same member names as Sp, since the fixture and the tests reach a model through these
// names alone. A member added to one is needed in the other as soon as a typed test uses it.
struct Q5 {
  using Options = QVR5Options;
  static constexpr bool kExtra = false;
  static constexpr const char* kTools = "SOFTWARE\\Velmora\\QVR-5 Tools";
  static constexpr const char16_t* kCaption = u"QVR-5";
  static const ModelDescription& D() { return qvr5::kDescription; }
  static const dialog::OptionsDialogTables& T() { return dtg5::kQvr5Dialog; }
  static void Register() { qvr5::RegisterStrings(); }
};

// The group tables of the printer family's documentation: ink bits 0x1
// black only, 0x2 colour only, 0x4 white only, 0x8 colour and white, 0x10
// colour only and 0x20 colour and white with the extra colours checked; a
// control shows when any of its bits holds.
struct Group {
  uint32_t mask;
  // First and last control id of each range, both included: {1165, 1173} stands for nine controls.
  std::vector<std::pair<int, int>> ids;
};
// The extra-colour bits are set in addition to the plain ink bit, so a mask can tell the two
// states apart. 0x38 shows 1076 for colour and white in either state, but for colour only just
// with the extra colours checked: 0x38 & 0x02 is 0, 0x38 & 0x12 is 0x10.
const std::vector<Group> kSpGroups = {
    {0x0A, {{1075, 1075}, {1165, 1173}}},
    {0x0B,
     {{1095, 1095},
      {1019, 1019},
      {1039, 1039},
      {1028, 1037},
      {1096, 1096},
      {1097, 1097},
      {1101, 1101},
      {1058, 1061},
      {1098, 1098},
      {1154, 1164},
      {1174, 1176}}},
    {0x0C,
     {{1087, 1088},
      {1038, 1038},
      {1020, 1025},
      {1027, 1027},
      {1089, 1089},
      {1041, 1041},
      {1047, 1047},
      {1042, 1046},
      {1048, 1048},
      {1049, 1052},
      {1139, 1139},
      {1194, 1200},
      {1056, 1056},
      {1183, 1184},
      {1102, 1113}}},
    {0x38, {{1076, 1076}}},
    {0x30, {{1077, 1079}, {1081, 1086}}},
    {0x28, {{1070, 1072}}},
    {0x08,
     {{1138, 1138},
      {1187, 1193},
      {1053, 1053},
      {1185, 1186},
      {1054, 1054},
      {1121, 1122},
      {1093, 1094},
      {1114, 1120},
      {1123, 1123},
      {1136, 1136},
      {1124, 1124},
      {1125, 1135},
      {1137, 1137}}},
    {0x0F, {{1057, 1057}}},
    {0x20, {{1080, 1080}}},
};
// Compared with the QVR5SP list, the twelve controls 1075 to 1086 are gone, and 1070 to 1072
// depend on 0x08 alone because the extra bits do not occur here.
const std::vector<Group> kQ5Groups = {
    {0x0B,
     {{1095, 1095},
      {1019, 1019},
      {1039, 1039},
      {1028, 1037},
      {1096, 1096},
      {1097, 1097},
      {1101, 1101},
      {1058, 1061},
      {1098, 1098},
      {1154, 1164},
      {1174, 1176}}},
    {0x0A, {{1165, 1173}}},
    {0x0C,
     {{1087, 1088},
      {1038, 1038},
      {1020, 1025},
      {1027, 1027},
      {1089, 1089},
      {1041, 1041},
      {1047, 1047},
      {1042, 1046},
      {1048, 1048},
      {1049, 1052},
      {1139, 1139},
      {1194, 1200},
      {1056, 1056},
      {1183, 1184},
      {1102, 1113}}},
    {0x08,
     {{1070, 1072},
      {1138, 1138},
      {1187, 1193},
      {1053, 1053},
      {1185, 1186},
      {1054, 1054},
      {1121, 1122},
      {1093, 1094},
      {1114, 1120},
      {1123, 1123},
      {1136, 1136},
      {1124, 1124},
      {1125, 1135},
      {1137, 1137}}},
    {0x0F, {{1057, 1057}}},
};

// Turns a byInk value into its bits: 0 is colour only, 1 white only, 2 colour and white, 3 black
// only. Ink 2 with extra colours gives 0x28, so a group with mask 0x30 shows through bit 0x20.
// Inks 1 and 3 get no extra bit.
bool Shown(uint32_t mask, int ink, bool extra) {
  uint32_t bits = ink == 3 ? 0x1 : ink == 0 ? 0x2 : ink == 1 ? 0x4 : 0x8;
  if (extra && ink == 0) bits |= 0x10;
  if (extra && ink == 2) bits |= 0x20;
  return (mask & bits) != 0;
}

// The list starts with colour and white, so byInk 2 sits at position 0. On DTF just the first two
// entries remain, and the positions of inks 2 and 1 still hold there.
constexpr int kInkPosition[] = {2, 1, 0, 3};  // list position of byInk 0..3

// Widening char by char is enough because digits and the minus sign are ASCII.
std::u16string Num(int v) {
  std::u16string out;
  for (char c : std::to_string(v)) out.push_back(char16_t(c));
  return out;
}

// The base class depends on T, so typed test bodies reach its members through this-> or a
// qualified name. Every test gets a new fixture and with it a new module.
template <typename T>
class Qvr5Dialog : public qvtest::OptionsDialogTest {
 protected:
  using O = typename T::Options;
  void SetUp() override {
    OptionsDialogTest::SetUp();
    T::Register();
    module.Attach(nullptr);
  }
  static O Defaults() {
    O o;
    DefaultOptions(T::D(), reinterpret_cast<uint8_t*>(&o));
    return o;
  }
  // Runs the dialog over d (the model's description unless a test gives another).
  int32_t Run(O* o, std::vector<Step> steps, const ModelDescription* d = nullptr) {
    return RunDialog(module, d ? *d : T::D(), T::T(), dtg5::kOptionsDialog, reinterpret_cast<uint8_t*>(o),
                     std::move(steps));
  }
  // Has to come before Run for the dialog to open with the new value. A loop over several modes
  // writes it in each round, 0 included, or the value of the round before would remain.
  void SetupMode(uint32_t v) { pf::Registry().SetDword(pf::RegistryView::k32, T::kTools, "SetupMode", v); }
  // Returns the id of the checked radio if there is exactly one, 0 if none is checked and -2 for
  // two. Comparing the result with an id therefore also checks that the group is exclusive.
  static int CheckedResolution(pf::WindowHandle d) {
    int n = 0, at = -1;
    for (int id = 1014; id <= 1017; ++id)
      if (Checked(d, id)) ++n, at = id;
    return n == 1 ? at : -n;  // exactly one radio of the group
  }
  static void Ink(pf::WindowHandle d, int ink) { ui::Select(Item(d, 1069), kInkPosition[ink]); }

  ModelModule module{T::D()};
};

using Models = ::testing::Types<Sp, Q5>;
TYPED_TEST_SUITE(Qvr5Dialog, Models);

TYPED_TEST(Qvr5Dialog, VisibilityOfEveryTableControlForEveryInkWithAndWithoutExtraColours) {
  const auto& groups = TypeParam::kExtra ? kSpGroups : kQ5Groups;
  size_t rows = 0;
  for (const Group& g : groups)
    for (auto [first, last] : g.ids) rows += size_t(last - first + 1);
  EXPECT_EQ(rows, TypeParam::kExtra ? 144u : 132u);
  // Ties the lists above to the dialog's own table: a row added or removed on one side alone
  // changes the count, 144 or 132, and fails here.
  EXPECT_EQ(dialog::VisibilityRowCount(TypeParam::T()), rows);
  for (bool extra : {false, true}) {
    if (extra && !TypeParam::kExtra) continue;
    for (int ink = 0; ink < 4; ++ink) {
      SCOPED_TRACE("ink " + std::to_string(ink) + (extra ? " with extra colours" : ""));
      auto o = this->Defaults();
      // The default record has the extra colours on; starting from 0 makes the single click below
      // switch them on.
      if constexpr (TypeParam::kExtra) o.byExtraColors = 0;
      this->Run(&o, {[&](pf::WindowHandle d) {
        if (extra) ui::Click(this->Item(d, 1075));  // shown for the opening colour and white
        this->Ink(d, ink);
        for (const Group& g : groups)
          for (auto [first, last] : g.ids)
            for (int id = first; id <= last; ++id) {
              // The minimum whiteness's tick labels show within its range only.
              if (id < 1114 || id > 1120 || id == 1115 || id == 1116) {
                // With the default record the minimum whiteness runs from 1 to 2, so of the labels
                // 1114 to 1120 only 1115 and 1116 follow their group. The other five are left to
                // the table check below, which does not look at the range.
                EXPECT_EQ(this->Visible(d, id), Shown(g.mask, ink, extra)) << id;
              }
              EXPECT_EQ(dialog::ControlVisible(TypeParam::T(), uint16_t(id), uint8_t(ink), 0, extra),
                        Shown(g.mask, ink, extra))
                  << id;
            }
        // These controls are in none of the groups and stay visible whatever the ink.
        for (int id : {1140, 1145, 1146, 1177, 1180, 1002, 1013, 1014}) EXPECT_TRUE(this->Visible(d, id)) << id;
      }});
    }
  }
}

TYPED_TEST(Qvr5Dialog, CodesBeforeAndInsteadOfADialog) {
  auto o = this->Defaults();
  EXPECT_EQ(dialog::RunOptionsDialog(this->module, TypeParam::D(), TypeParam::T(), dtg5::kOptionsDialog, nullptr,
                                     reinterpret_cast<uint8_t*>(&o)),
            dialog::kNotAWindow);
  // The check's code before anything is shown: platen 0 is refused.
  o.byPlatenSize = 0;
  // Set by the step, so it stays false if the dialog never got as far as running one.
  bool opened = false;
  EXPECT_EQ(this->Run(&o, {[&](pf::WindowHandle) { opened = true; }}), -1105);
  EXPECT_FALSE(opened);
  // A dialog asked for while one runs, and one that cannot be made, answer
  // -1202 with the record unchanged.
  o = this->Defaults();
  const auto before = o;
  int32_t nested = 0;
  EXPECT_EQ(this->Run(&o, {[&](pf::WindowHandle) {
    auto inner = this->Defaults();
    // Called from a step, while the outer dialog is still up. The inner call is refused, and the
    // outer dialog goes on to its normal end with 0.
    nested = dialog::RunOptionsDialog(this->module, TypeParam::D(), TypeParam::T(), dtg5::kOptionsDialog, this->owner,
                                      reinterpret_cast<uint8_t*>(&inner));
  }}),
            0);
  EXPECT_EQ(nested, dialog::kDialogFailed);
  // The copy differs in the module name alone, so the failure comes from the missing dialog
  // resource and not from the options.
  ModelDescription elsewhere = TypeParam::D();
  elsewhere.resourceModule = "NoSuchModule.dll";
  EXPECT_EQ(this->Run(&o, {}, &elsewhere), dialog::kDialogFailed);
  EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
}

TYPED_TEST(Qvr5Dialog, StartTextsListsAndRanges) {
  auto o = this->Defaults();
  o.byPlatenSize = 6;
  o.bPlatenHeight = 1;
  o.byPlatenHeight = 7;
  this->Run(&o, {[&](pf::WindowHandle d) {
    EXPECT_EQ(pf::GetWindowText(d), u"Print Settings");
    EXPECT_EQ(this->Text(d, 1090), u"Printing Method :");
    EXPECT_EQ(this->Text(d, 1015), u"1200dpi x 1200dpi");
    EXPECT_EQ(this->Text(d, 1017), u"1200dpi x 600dpi");
    EXPECT_EQ(this->Text(d, 1070), TypeParam::kExtra ? u"White :" : u"Mode :");
    EXPECT_EQ(this->Text(d, 1114), u"0");  // tick labels keep their template texts
    const auto platens = ui::ReadState(this->Item(d, 1008));
    EXPECT_EQ(platens.items, (std::vector<std::u16string>{u"24x24", u"18x22", u"16x18", u"14x16", u"10x12", u"7x8"}));
    // The list runs from the largest platen to the smallest, while the stored numbers follow
    // another order: 6 is entry 1, 2 is entry 3, and entry 0 is stored as 5.
    EXPECT_EQ(platens.selection, 1);  // byPlatenSize 6
    const auto heights = ui::ReadState(this->Item(d, 1074));
    EXPECT_EQ(heights.items,
              (std::vector<std::u16string>{u"Unspecified", u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H"}));
    // Entry 0 is "Unspecified", which moves each height up by one: byPlatenHeight 7 is entry 8.
    EXPECT_EQ(heights.selection, 8);  // H
    EXPECT_EQ(
        ui::ReadState(this->Item(d, 1069)).items,
        (std::vector<std::u16string>{u"Color+White Ink", u"White Ink Only", u"Color Ink Only", u"Black Ink Only"}));
    // Each triple is a slider's id with its lowest and highest position.
    std::vector<std::tuple<int, int, int>> bars = {{1038, 1, 13}, {1047, 1, 5},  {1039, 1, 10}, {1101, 0, 3},
                                                   {1183, 0, 60}, {1185, 0, 60}, {1112, 0, 50}, {1136, 0, 10},
                                                   {1146, 0, 40}, {1166, -5, 5}, {1175, -5, 5}};
    if (TypeParam::kExtra) bars.insert(bars.end(), {{1082, -5, 5}, {1085, -5, 5}});
    for (auto [bar, lo, hi] : bars) {
      EXPECT_EQ(ui::ReadState(this->Item(d, bar)).rangeMin, lo) << bar;
      EXPECT_EQ(ui::ReadState(this->Item(d, bar)).rangeMax, hi) << bar;
    }
    EXPECT_FALSE(this->Visible(d, 1178));
    if (!TypeParam::kExtra) {
      // QVR5's dialog does not contain these controls at all, so the lookup gives null; they are
      // not merely hidden.
      for (int id : {1075, 1076, 1077, 1080, 1082, 1085}) EXPECT_EQ(this->Item(d, id), nullptr) << id;
    }
  }});
}

// Entries of the mapping tables a record can only reach past the check:
// byPlatenSize 0 shows "14x16" and comes back as 2, byResolution 0 shows
// "1200dpi x 600dpi" and comes back as 3.
TYPED_TEST(Qvr5Dialog, MappingEntriesTheCheckRefuses) {
  ModelDescription unchecked = TypeParam::D();
  // Accepts every record. With the model's own check a platen size of 0 is answered with -1105
  // before a window exists, and the mapping could not be seen.
  unchecked.checkOptions = [](const uint8_t*) { return int32_t(0); };
  auto o = this->Defaults();
  o.byPlatenSize = 0;
  o.byResolution = 0;
  o.byInk = 0;
  EXPECT_EQ(this->Run(&o, {[&](pf::WindowHandle d) {
    EXPECT_EQ(ui::ReadState(this->Item(d, 1008)).selection, 3);
    EXPECT_EQ(this->CheckedResolution(d), 1017);
    ui::Click(this->Item(d, 1002));
  }},
                      &unchecked),
            1);
  EXPECT_EQ(int(o.byPlatenSize), 2);
  EXPECT_EQ(int(o.byResolution), 3);
}

TYPED_TEST(Qvr5Dialog, ResolutionHighlightAndIntervalRules) {
  struct Case {
    const char* name;
    std::function<void(typename TypeParam::Options&)> record;
    Step step;
  };
  using Self = Qvr5Dialog<TypeParam>;
  const std::vector<Case> cases = {
      {"DTF with 600 checked: 1200 x 1200, 900 and 600 disabled; DTG brings 600 back",
       [](auto& o) { o.byResolution = 3; },
       [](pf::WindowHandle d) {
         // The radios do not follow the stored numbers: byResolution 1 is 1015, 2 is 1016, 3 is
         // 1017 and 4 is 1014, the HQ one.
         EXPECT_EQ(Self::CheckedResolution(d), 1017);
         ui::Click(Self::Item(d, 1092));
         EXPECT_EQ(Self::CheckedResolution(d), 1015);
         EXPECT_FALSE(Self::On(d, 1016));
         EXPECT_FALSE(Self::On(d, 1017));
         EXPECT_FALSE(Self::On(d, 1013));
         EXPECT_TRUE(Self::On(d, 1014));  // colour and white
         ui::Click(Self::Item(d, 1091));
         // The 600 chosen before the switch is remembered while DTF forces 1200 x 1200, and it
         // returns once its radio is enabled again.
         EXPECT_EQ(Self::CheckedResolution(d), 1017);
         EXPECT_TRUE(Self::On(d, 1017));
       }},
      {"colour only with HQ: 1200 x 1200 and HQ disabled; colour and white brings HQ back",
       [](auto& o) { o.byResolution = 4; },
       [](pf::WindowHandle d) {
         EXPECT_EQ(Self::CheckedResolution(d), 1014);
         Self::Ink(d, 0);
         // HQ is not offered for inks without white, so the choice moves to 1200 x 1200 until an
         // ink with white returns.
         EXPECT_EQ(Self::CheckedResolution(d), 1015);
         EXPECT_FALSE(Self::On(d, 1014));
         Self::Ink(d, 2);
         EXPECT_EQ(Self::CheckedResolution(d), 1014);
       }},
      {"highlight limits 3, 1 and 5 by resolution; 1200 x 1200 restores the last slid highlight",
       [](auto& o) { o.byHighlight = 5; },
       [](pf::WindowHandle d) {
         ui::Slide(Self::Item(d, 1038), 8);
         // Each limit applies to the remembered 8, not to the value shown last. After 600 has cut
         // it to 1, HQ shows 5, and 1200 x 1200 shows 8 again. The order of the radios matters: HQ
         // comes after the lower limit on purpose.
         for (auto [radio, shown] : {std::pair{1016, 3}, {1017, 1}, {1014, 5}, {1015, 8}}) {
           ui::Click(Self::Item(d, radio));
           EXPECT_EQ(Self::Pos(d, 1038), shown) << radio;
           EXPECT_EQ(Self::Text(d, 1089), Num(shown)) << radio;
         }
         // The slide is cut to 9 and that 9 is what is remembered, so allowing more with two-layer
         // white does not bring back the 12.
         ui::Slide(Self::Item(d, 1038), 12);
         EXPECT_EQ(Self::Pos(d, 1038), 9);  // 9 without two-layer white
         EXPECT_FALSE(Self::On(d, 1025));
         ui::Click(Self::Item(d, 1139));
         EXPECT_EQ(Self::Pos(d, 1038), 9);  // the remembered 9
         ui::Slide(Self::Item(d, 1038), 13);
         EXPECT_EQ(Self::Pos(d, 1038), 13);
         EXPECT_TRUE(Self::On(d, 1027));
         ui::Click(Self::Item(d, 1017));
         EXPECT_EQ(Self::Pos(d, 1038), 1);
         EXPECT_FALSE(Self::On(d, 1021));  // "3" needs more than 2
       }},
      {"two-layer white, pause and uni-directional printing disabled at 900 and 600",
       [](auto& o) { o.bDivide = o.bPause = 1; },
       [](pf::WindowHandle d) {
         // 1200 x 1200 comes last to show that the controls are enabled again after the low
         // resolutions. 1183 and 1185 also need their check boxes on, which is why the record sets
         // bDivide and bPause.
         for (int radio : {1016, 1017, 1015}) {
           ui::Click(Self::Item(d, radio));
           const bool full = radio == 1015;
           for (int id : {1139, 1183, 1138, 1185, 1177}) EXPECT_EQ(Self::On(d, id), full) << radio << " " << id;
         }
       }},
      {"double printing for inks without white, at 1200 x 1200 and HQ only", [](auto& o) { o.byInk = 0; },
       [](pf::WindowHandle d) {
         EXPECT_TRUE(Self::On(d, 1101));
         ui::Click(Self::Item(d, 1016));
         EXPECT_FALSE(Self::On(d, 1101));
         EXPECT_FALSE(Self::On(d, 1058));
         ui::Click(Self::Item(d, 1015));
         EXPECT_TRUE(Self::On(d, 1101));
       }},
      {"background black on or off sets the mask to 3 and disables the minimum whiteness",
       [](auto& o) { o.byMask = 5; },
       [](pf::WindowHandle d) {
         ui::Click(Self::Item(d, 1054));
         EXPECT_EQ(Self::Pos(d, 1047), 3);
         EXPECT_EQ(Self::Text(d, 1048), u"3");
         EXPECT_FALSE(Self::On(d, 1122));
         EXPECT_FALSE(Self::On(d, 1093));
         // Moves the mask away from 3 first; otherwise the second click would prove nothing about
         // the reset when the box is switched off.
         ui::Slide(Self::Item(d, 1047), 1);
         ui::Click(Self::Item(d, 1054));
         EXPECT_EQ(Self::Pos(d, 1047), 3);
         EXPECT_TRUE(Self::On(d, 1122));
       }},
      {"DTF: two inks, no platen height or background black, the normal minimum whiteness",
       [](auto& o) {
         o.byInk = 3;
         o.byMinWhite = 4;
       },
       [](pf::WindowHandle d) {
         // 4 lies above the normal range, which ends at 2, so the dialog opens with the special
         // range checked.
         EXPECT_TRUE(Self::Checked(d, 1094));
         ui::Click(Self::Item(d, 1092));
         const auto inks = ui::ReadState(Self::Item(d, 1069));
         EXPECT_EQ(inks.items.size(), 2u);
         // Black only is missing from the two DTF entries, so the selection falls to the first,
         // colour and white.
         EXPECT_EQ(inks.selection, 0);
         EXPECT_TRUE(Self::Checked(d, 1093));
         for (int id : {1073, 1074, 1054}) EXPECT_FALSE(Self::On(d, id)) << id;
         ui::Click(Self::Item(d, 1091));
         EXPECT_EQ(ui::ReadState(Self::Item(d, 1069)).items.size(), 4u);
         for (int id : {1073, 1074, 1054}) EXPECT_TRUE(Self::On(d, id)) << id;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = this->Defaults();
    c.record(o);
    this->Run(&o, {c.step});
  }
}

// Print time and whiteness as the dialog shows them.
TYPED_TEST(Qvr5Dialog, EstimatesAsShown) {
  struct Case {
    const char* name;
    uint32_t setupMode;
    std::function<void(typename TypeParam::Options&)> record;
    std::u16string time, whiteness;
  };
  // The time factor is shown without trailing zeros. For colour only it follows the resolution:
  // 900 of 1200 gives 0.75, 600 of 1200 gives 0.5, and a multiple pass doubles it to 2. Inks
  // without white show 0%. The third case differs from the second in SetupMode alone, which raises
  // 1.4 to 1.5.
  const std::vector<Case> cases = {
      {"colour only at 1200 x 1200", 0, [](auto& o) { o.byInk = 0; }, u"x 1", u"0%"},
      {"colour and white at HQ", 0, [](auto& o) { o.byResolution = 4, o.byHighlight = 1; }, u"x 1.4", u"200%"},
      {"colour and white at HQ, SetupMode bit value 4", 4, [](auto& o) { o.byResolution = 4, o.byHighlight = 1; },
       u"x 1.5", u"200%"},
      {"colour only at 900", 0, [](auto& o) { o.byInk = 0, o.byResolution = 2; }, u"x 0.75", u"0%"},
      {"colour only at 600", 0, [](auto& o) { o.byInk = 0, o.byResolution = 3; }, u"x 0.5", u"0%"},
      {"colour only, multiple pass", 0, [](auto& o) { o.byInk = 0, o.bMultiple = 1; }, u"x 2", u"0%"},
      {"colour and white, highlight 9", 0, [](auto& o) { o.byHighlight = 9; }, u"x 1.5", u"600%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    this->SetupMode(c.setupMode);
    auto o = this->Defaults();
    // With the extra colours off, one table of figures serves both models.
    if constexpr (TypeParam::kExtra) o.byExtraColors = 0;
    c.record(o);
    std::u16string time, whiteness;
    // The texts are copied inside the step, as the controls are gone once Run returns.
    this->Run(&o, {[&](pf::WindowHandle d) { time = this->Text(d, 1050), whiteness = this->Text(d, 1052); }});
    EXPECT_EQ(time, c.time);
    EXPECT_EQ(whiteness, c.whiteness);
  }
}

// The enable rules over the grid of the inks, both methods and the four
// resolutions, with every check box off and on.
TYPED_TEST(Qvr5Dialog, EnableRulesOnTheGrid) {
  // Method 0 is DTG and 2 is DTF. After the skips below DTG has 14 combinations, three resolutions
  // for each of two inks without white and four for each of two with it; DTF has 4. With the boxes
  // off and on that makes 36 dialogs for each model.
  for (int method : {0, 2})
    for (int ink = 0; ink < 4; ++ink)
      for (int radio = 1014; radio <= 1017; ++radio)
        for (bool boxes : {false, true}) {
          const bool dtg = method == 0, white = ink == 1 || ink == 2;
          if (!dtg && (ink == 0 || ink == 3)) continue;  // the DTF list holds colour+white and white
          if (!dtg && (radio == 1016 || radio == 1017)) continue;
          // HQ needs white ink. A click on a disabled radio could not bring up the state to be
          // checked, so the combination is left out.
          if (!white && radio == 1014) continue;
          SCOPED_TRACE("method " + std::to_string(method) + " ink " + std::to_string(ink) + " radio " +
                       std::to_string(radio) + (boxes ? " boxes on" : ""));
          auto o = this->Defaults();
          if (boxes) o.bDivide = o.bPause = o.bTransColor = 1;
          this->Run(&o, {[&](pf::WindowHandle d) {
            // Method, ink and resolution are set in this order because each limits the next: the
            // method shortens the ink list, and both can disable radios.
            ui::Click(this->Item(d, method == 0 ? 1091 : 1092));
            this->Ink(d, ink);
            ui::Click(this->Item(d, radio));
            // If the radio did not take, the rules below would be checked against another state,
            // so the step stops here.
            ASSERT_EQ(this->CheckedResolution(d), radio);
            const bool full = radio == 1014 || radio == 1015;
            EXPECT_EQ(this->On(d, 1074), dtg);
            EXPECT_EQ(this->On(d, 1054), dtg);
            EXPECT_EQ(this->On(d, 1016), dtg);
            EXPECT_EQ(this->On(d, 1014), white);
            EXPECT_TRUE(this->On(d, 1015));
            EXPECT_EQ(this->On(d, 1039), !white || !dtg);
            EXPECT_EQ(this->On(d, 1101), full && !white);
            EXPECT_EQ(this->On(d, 1177), full);
            EXPECT_EQ(this->On(d, 1139), full && dtg);
            EXPECT_EQ(this->On(d, 1183), full && dtg && boxes);
            EXPECT_EQ(this->On(d, 1138), full && dtg);
            EXPECT_EQ(this->On(d, 1185), full && dtg && boxes);
            EXPECT_EQ(this->On(d, 1093), dtg);
            EXPECT_EQ(this->On(d, 1112), boxes);
            EXPECT_EQ(this->On(d, 1057), !dtg || (ink != 1 && full));
            // The highest highlight for the state, which decides the scale labels. At HQ it is 5,
            // so 1022 is on (5 > 4) and 1024 is off. Two-layer white raises the 9 to 13, but both
            // lie above 8, so the two checks hold either way.
            const int max = !dtg ? 13 : radio == 1014 ? 5 : radio == 1016 ? 3 : radio == 1017 ? 1 : 9;
            EXPECT_EQ(this->On(d, 1024), max > 8);
            EXPECT_EQ(this->On(d, 1022), max > 4);
            if constexpr (TypeParam::kExtra) {
              // Eco mode is off in the default record, so here the method alone decides about this
              // box.
              EXPECT_EQ(this->On(d, 1080), dtg);
            }
          }});
        }
}

using Qvr5SpDialog = Qvr5Dialog<Sp>;
using Qvr5OnlyDialog = Qvr5Dialog<Q5>;

TEST_F(Qvr5SpDialog, ExtraColoursAndTheBleedingReductionBox) {
  {
    auto o = this->Defaults();
    o.bEcoMode = 1;
    o.byExtraColors = 0;
    EXPECT_EQ(this->Run(&o, {[&](pf::WindowHandle d) {
      EXPECT_FALSE(this->On(d, 1080));  // opening: eco mode
      ui::Click(this->Item(d, 1075));
      EXPECT_TRUE(this->Visible(d, 1080));
      EXPECT_TRUE(this->Visible(d, 1078));
      // 1071 is eco mode off and 1072 is on; the bleeding reduction box is enabled by the first
      // and disabled by the second.
      ui::Click(this->Item(d, 1071));
      EXPECT_TRUE(this->On(d, 1080));
      ui::Click(this->Item(d, 1072));
      EXPECT_FALSE(this->On(d, 1080));
      ui::Click(this->Item(d, 1092));
      EXPECT_FALSE(this->On(d, 1080));
      ui::Click(this->Item(d, 1091));
      EXPECT_TRUE(this->On(d, 1080));  // the method enables it on DTG
      // Colour only: colour mode and the balances, no bleeding reduction.
      this->Ink(d, 0);
      EXPECT_TRUE(this->Visible(d, 1079));
      EXPECT_TRUE(this->Visible(d, 1085));
      EXPECT_FALSE(this->Visible(d, 1080));
      // The colour mode, the bleeding box and the platen lists refresh nothing.
      const std::u16string time = this->Text(d, 1050);
      ui::Slide(this->Item(d, 1039), 3);
      // A marker in place of the print time: a refresh of the estimates would overwrite it, so
      // finding it unchanged after the three actions shows that none took place.
      pf::SetWindowText(this->Item(d, 1050), u"untouched");
      ui::Click(this->Item(d, 1079));
      ui::Select(this->Item(d, 1008), 0);
      ui::Select(this->Item(d, 1074), 2);
      EXPECT_EQ(this->Text(d, 1050), u"untouched");
      this->Ink(d, 2);
      ui::Click(this->Item(d, 1080));
      ui::Click(this->Item(d, 1002));
    }}),
              1);
    EXPECT_EQ(int(o.byExtraColors), 1);
    EXPECT_EQ(int(o.byColorMode), 1);
    // The platen was set to list entry 0, which is stored as 5. The height was set to entry 2,
    // which is stored as 1 and also sets bPlatenHeight.
    EXPECT_EQ(int(o.byPlatenSize), 5);
    EXPECT_EQ(int(o.bPlatenHeight), 1);
    EXPECT_EQ(int(o.byPlatenHeight), 1);  // B
    EXPECT_EQ(int(o.bEcoMode), 1);
    EXPECT_EQ(int(o.bBleedReduce), 1);
  }
}

// QVR5's eco radios refresh nothing (QVR5SP's white mode decides the
// bleeding reduction box).
TEST_F(Qvr5OnlyDialog, EcoModeChangesNothingElse) {
  {
    auto o = this->Defaults();
    this->Run(&o, {[&](pf::WindowHandle d) {
      // A snapshot of every control before and after the click. The two are compared index by
      // index, hence the size check first, and the two radios themselves are left out because they
      // do change.
      const auto before = ui::ReadAllStates(d);
      ui::Click(this->Item(d, 1072));
      const auto after = ui::ReadAllStates(d);
      ASSERT_EQ(before.size(), after.size());
      for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].id == 1071 || before[i].id == 1072) continue;
        EXPECT_EQ(before[i].text, after[i].text) << before[i].id;
        EXPECT_EQ(before[i].enabled, after[i].enabled) << before[i].id;
        EXPECT_EQ(before[i].visible, after[i].visible) << before[i].id;
        EXPECT_EQ(before[i].position, after[i].position) << before[i].id;
      }
      EXPECT_TRUE(this->Checked(d, 1072));
      EXPECT_FALSE(this->Checked(d, 1071));
    }});
  }
}

TYPED_TEST(Qvr5Dialog, OkCancelAndDefault) {
  // A bad number of prints: message 1243 under the model's caption, the
  // dialog stays with the edit focused and its text selected.
  auto o = this->Defaults();
  const auto before = o;
  EXPECT_EQ(this->Run(&o, {[&](pf::WindowHandle d) {
    // One below the range, one above it and an empty text; each attempt has to leave the dialog
    // open and add a message box.
    for (const char16_t* text : {u"0", u"1000", u""}) {
      pf::SetWindowText(this->Item(d, 1180), text);
      ui::Click(this->Item(d, 1002));
      EXPECT_TRUE(pf::IsWindow(d));
      EXPECT_EQ(pf::GetFocus(), this->Item(d, 1180));
      // The reply holds the start of the selection in the low word and its end in the high word.
      // For "1000" everything is selected from 0 to 4, so 4 << 16 is expected; the empty text
      // gives 0.
      EXPECT_EQ(pf::SendMessage(this->Item(d, 1180), pf::kEmGetSel), intptr_t(std::char_traits<char16_t>::length(text))
                                                                         << 16);
    }
    // An edit that Cancel has to throw away; the byte comparison after the run shows that it did
    // not reach the record.
    ui::Slide(this->Item(d, 1146), 30);
    ui::Click(this->Item(d, 1003));
  }}),
            0);
  const auto boxes = pf::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.caption, TypeParam::kCaption);
    EXPECT_EQ(box.text, u"Number of prints :\\nInput a number between 1 and 999");
  }
  EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
  // Default loads the model's default record into the controls; OK brings it
  // to the caller, whose fields the dialog does not edit stay.
  o.byInk = 0;
  o.bySaturation = 33;
  o.byHighlight = 2;
  o.bPlatenHeight = 1;
  o.byPlatenHeight = 4;
  std::strcpy(o.szJobName, "kept");
  o.uiReserved2 = 77;
  if constexpr (TypeParam::kExtra) o.byExtraColors = 0;
  EXPECT_EQ(this->Run(&o, {[&](pf::WindowHandle d) {
    ui::Click(this->Item(d, 1004));
    EXPECT_EQ(this->Pos(d, 1146), 5);
    EXPECT_EQ(this->Text(d, 1089), u"5");
    ui::Click(this->Item(d, 1002));
  }}),
            1);
  // Fields not set below are expected to be 0. That includes bPlatenHeight and byPlatenHeight,
  // which were 1 and 4 before and which Default has to clear.
  typename TypeParam::Options expect{};
  std::strcpy(expect.szJobName, "kept");
  expect.uiReserved2 = 77;
  expect.uiCopies = 1;
  expect.byPlatenSize = 2;
  expect.byInk = 2;
  expect.byResolution = 1;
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
  if constexpr (TypeParam::kExtra) expect.byExtraColors = 1;
  const auto* got = reinterpret_cast<const uint8_t*>(&o);
  const auto* want = reinterpret_cast<const uint8_t*>(&expect);
  // Compared byte by byte so that a failure names the offset of the field that differs.
  for (size_t i = 0; i < sizeof o; ++i) EXPECT_EQ(got[i], want[i]) << "byte " << i;
}

TYPED_TEST(Qvr5Dialog, ChosenColourReachesTheRecordAndTheTransferLayerIsKept) {
  auto o = this->Defaults();
  o.bTransColor = 1;
  // Queues the answer before the dialog runs: the chooser is accepted with this colour. In a
  // colour value red is the low byte, so 0x00336699 is red 0x99, green 0x66, blue 0x33.
  ui::ScriptColorAnswers({{true, 0x00336699}});
  EXPECT_EQ(this->Run(&o, {[&](pf::WindowHandle d) {
    ui::Click(this->Item(d, 1104));
    // Asks the dialog the way a static control does before it is painted. The brush it answers
    // with is the fill of the colour field 1103, so its colour is what the user would see.
    auto brush =
        reinterpret_cast<pf::GdiHandle>(pf::SendMessage(d, pf::kWmCtlColorStatic, 0, pf::LParam(this->Item(d, 1103))));
    pf::ColorRef colour = 0;
    EXPECT_TRUE(pf::BrushColor(brush, &colour));
    EXPECT_EQ(colour, 0x00336699u);
    ui::Click(this->Item(d, 1002));
  }}),
            1);
  EXPECT_EQ(uint32_t(o.colorTrans), 0x00336699u);
  EXPECT_EQ(pf::CustomColors()[0], 0x0000C700u);
  const auto requests = ui::RecordedColorRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.back().flags & pf::kCcFullOpen);
}

TYPED_TEST(Qvr5Dialog, MinimumWhitenessRangesAndTickLabels) {
  // SetupMode 2 lowers the smallest value from 1 to 0, and the special range raises the largest
  // from 2 to 6; the four cases combine the two.
  struct Case {
    uint32_t setupMode;
    bool special;
    int lo, hi;
  } cases[] = {{2, false, 0, 2}, {0, false, 1, 2}, {2, true, 0, 6}, {0, true, 1, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE("SetupMode " + std::to_string(c.setupMode) + (c.special ? " special" : " normal"));
    this->SetupMode(c.setupMode);
    auto o = this->Defaults();
    o.byMinWhite = 2;
    this->Run(&o, {[&](pf::WindowHandle d) {
      // The left edges of the first and last label give the span over which the shown labels are
      // spread. They are read before the switch to the special range, which lays the labels out
      // anew.
      const int x0 = ui::ReadState(this->Item(d, 1114)).rect.left;
      const int x6 = ui::ReadState(this->Item(d, 1120)).rect.left;
      if (c.special) {
        ui::Click(this->Item(d, 1094));
        // The record's 2 is dropped on the switch, although it would fit the new range too.
        EXPECT_EQ(this->Pos(d, 1122), 1);  // a switch starts at 1
        EXPECT_EQ(this->Text(d, 1123), u"1");
      }
      const auto bar = ui::ReadState(this->Item(d, 1122));
      EXPECT_EQ(bar.rangeMin, c.lo);
      EXPECT_EQ(bar.rangeMax, c.hi);
      for (int k = 0; k <= 6; ++k) {
        const auto tick = ui::ReadState(this->Item(d, 1114 + k));
        const bool in = k >= c.lo && k <= c.hi;
        EXPECT_EQ(tick.visible, in) << k;
        if (in) {
          // The shown labels are spread evenly, with the lowest at the left end and the highest at
          // the right. For the range 1 to 6, label 3 stands at x0 plus two fifths of the span; for
          // 1 to 2 the two labels take the two ends. The product comes before the integer
          // division, so rounding happens once.
          EXPECT_EQ(tick.rect.left, x0 + ((k - c.lo) * (x6 - x0)) / (c.hi - c.lo)) << k;
        }
      }
    }});
  }
}

TYPED_TEST(Qvr5Dialog, RussianOpensWithEveryText) {
  pf::Registry().SetDword(pf::RegistryView::k32, TypeParam::kTools, "SetupLangID", 1049);
  auto o = this->Defaults();
  std::map<int, std::u16string> shown;
  std::u16string title;
  this->Run(&o, {[&](pf::WindowHandle d) {
    title = pf::GetWindowText(d);
    for (const dialog::ControlText& t : TypeParam::T().texts) shown[t.control] = this->Text(d, t.control);
  }});
  // Fetches the expected text from the module's Russian strings and also checks that the id
  // exists, so a control tied to an id without a Russian text fails here.
  const auto text = [&](int id) {
    char16_t s[600] = {};
    EXPECT_EQ(this->module.LoadLangString(uint32_t(id), s, 600, 1049), 0) << id;
    return std::u16string(s);
  };
  EXPECT_EQ(title, text(1201));
  // Guards against an English fallback: if both sides loaded English, the comparison above would
  // still pass.
  EXPECT_NE(title, u"Print Settings");
  for (const dialog::ControlText& t : TypeParam::T().texts) EXPECT_EQ(shown[t.control], text(t.string)) << t.control;
  // The map is keyed by control, so this counts different controls with a text: 56 for QVR5SP,
  // eight fewer for QVR5.
  EXPECT_EQ(shown.size(), TypeParam::kExtra ? 56u : 48u);
}

}  // namespace
}  // namespace qv::modelapi
