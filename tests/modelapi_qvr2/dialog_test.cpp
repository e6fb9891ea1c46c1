// QVR2Api's texts and option dialog: the string table in its seven
// languages, the language table of "SetupLangID", the two string routines;
// the dialog on the headless model (visibility against the mask table
// written out here, one scripted run per case, the codes, the custom mode
// and the languages).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "modelapi/options.h"
#include "modelapi/options_dialog.h"
#include "modelapi/text.h"
#include "platform/host_constants.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/ui.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "qvr2/qvr2_dialog.h"
#include "qvr2/qvr2_model.h"
#include "qvr2/qvr2_strings.h"

namespace qv::modelapi::qvr2 {
namespace {

namespace pf = qv::platform;
namespace ui = qv::platform::uitest;

// EveryIdInEveryLanguageAndNothingElse walks ids 1201 to 1251 once per entry, 7 x 51 = 357
// lookups. 1042 and 4 stay out on purpose, as the same test expects -100 for them.
constexpr int32_t kTableLanguages[] = {1031, 1033, 1036, 1040, 1041, 2052, 3082};

// Returns the text up to its terminator and passes the code on through rc if the caller wants it.
// The buffer starts uninitialised, so this relies on LoadLangString writing it on failure too,
// which the -100 checks below confirm.
std::u16string Load(uint32_t id, int32_t language, int32_t* rc = nullptr) {
  char16_t s[600];
  const int32_t r = LoadLangString(id, s, 600, language);
  if (rc) *rc = r;
  return s;
}

struct Qvr2Strings : ::testing::Test {
  void SetUp() override { RegisterStrings(); }
  // A member, so it exists before SetUp runs and lasts until the test is over. The SetupLangID
  // values the tests write go to this root.
  pf::ScopedMachineRoot root;
};

TEST_F(Qvr2Strings, EveryIdInEveryLanguageAndNothingElse) {
  for (int32_t language : kTableLanguages)
    for (uint32_t id = 1201; id <= 1251; ++id) {
      // Starts at a value other than 0, so the check below passes only with a code the lookup
      // returned.
      int32_t rc = 1;
      EXPECT_FALSE(Load(id, language, &rc).empty()) << id << " in " << language;
      EXPECT_EQ(rc, 0);
    }
  EXPECT_EQ(Load(1213, 1033), u"1200dpi x 1200dpi");
  EXPECT_EQ(Load(1214, 1033), u"600dpi x 600dpi");
  EXPECT_EQ(Load(1242, 1033), u"Number of prints : Input a number between 1 and 999");
  EXPECT_EQ(Load(1201, 2052), u"打印设置");
  // A language the table does not hold, a string past the table, a block
  // that does not exist: -100 and a cleared buffer.
  for (auto [id, language] : {std::pair{1201u, 1042}, {1201u, 4}, {1252u, 1033}, {1199u, 1033}, {40000u, 1033}}) {
    // Each unit starts as a non-zero character. A routine that wrote just a terminator into s[0]
    // would still fail at s[1], so the loop proves that the whole buffer is cleared.
    char16_t s[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(LoadLangString(id, s, 8, language), -100) << id << " " << language;
    for (char16_t c : s) EXPECT_EQ(c, u'\0');
  }
}

TEST_F(Qvr2Strings, SetupLangIdSelectsTheTable) {
  struct Case {
    uint32_t type;
    std::vector<uint8_t> data;
    int32_t language;
  };
  // Lays the value out as a registry DWORD, low byte first: 1031 is 0x0407 and becomes 07 04 00
  // 00.
  const auto dword = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  // A language is picked by its short or its full id, so 7 and 1031 both give 1031. Spanish is the
  // odd one: 10 and 1034 give 3082, while 3082 itself is not accepted and falls back to 1033. The
  // last two rows hold a 7 that must not count, one with the string type and one a DWORD of two
  // bytes.
  const std::vector<Case> cases = {
      {pf::kRegDword, dword(7), 1031},    {pf::kRegDword, dword(1031), 1031}, {pf::kRegDword, dword(10), 3082},
      {pf::kRegDword, dword(1034), 3082}, {pf::kRegDword, dword(12), 1036},   {pf::kRegDword, dword(1036), 1036},
      {pf::kRegDword, dword(16), 1040},   {pf::kRegDword, dword(1040), 1040}, {pf::kRegDword, dword(17), 1041},
      {pf::kRegDword, dword(1041), 1041}, {pf::kRegDword, dword(4), 2052},    {pf::kRegDword, dword(2052), 2052},
      {pf::kRegDword, dword(9999), 1033}, {pf::kRegDword, dword(18), 1033},   {pf::kRegDword, dword(3082), 1033},
      {pf::kRegSz, {'7', 0, 0, 0}, 1033}, {pf::kRegDword, {7, 0}, 1033},
  };
  for (const Case& c : cases) {
    pf::Registry().SetValue(pf::RegistryView::k32, kToolsKey, "SetupLangID", c.type, c.data);
    const int32_t language = text::GetUiLanguage(kToolsKey, kDescription.languages, kDescription.languageAnyType);
    EXPECT_EQ(language, c.language) << "type " << c.type << " bytes " << c.data.size() << " first " << int(c.data[0]);
    EXPECT_EQ(Load(1201, language).empty(), false);  // every language it selects has the texts
  }
  // An absent value ends at the same 1033 as an unusable one.
  pf::Registry().DeleteValue(pf::RegistryView::k32, kToolsKey, "SetupLangID");
  EXPECT_EQ(text::GetUiLanguage(kToolsKey, kDescription.languages), 1033);
}

TEST_F(Qvr2Strings, SetLangWindowTextLooksUpFirst) {
  // SetLangWindowText takes no language argument. It uses the one set here, so each change of
  // language has to come before the call it is meant for.
  SetDialogLanguage(1033);
  EXPECT_EQ(SetLangWindowText(nullptr, 1252), -100);  // missing: -100 even without a window
  // The string exists this time, so the call gets as far as the window and reports that instead.
  // The two codes together show the order of the checks.
  EXPECT_EQ(SetLangWindowText(nullptr, 1201), -101);
  pf::WindowCreate c;
  c.text = u"before";
  pf::WindowHandle w = pf::CreateWindow(c);
  // A failed lookup must not touch the window, so the old title is still there on the next line.
  EXPECT_EQ(SetLangWindowText(w, 1252), -100);
  EXPECT_EQ(pf::GetWindowText(w), u"before");
  EXPECT_EQ(SetLangWindowText(w, 1201), 0);
  EXPECT_EQ(pf::GetWindowText(w), u"Print Settings");
  SetDialogLanguage(1031);
  EXPECT_EQ(SetLangWindowText(w, 1201), 0);
  EXPECT_EQ(pf::GetWindowText(w), Load(1201, 1031));
  pf::DestroyWindow(w);
  EXPECT_EQ(SetLangWindowText(w, 1201), -101);  // a destroyed window is none
  // The language is not part of the fixture, so it is put back to 1033 for whatever runs next in
  // this process.
  SetDialogLanguage(1033);
}

// The dialog's control mask table typed out: 0x1 black only, 0x2 colour only, 0x4
// white only, 0x8 colour and white.
struct Group {
  // Several bits may be set; a control shows if the bit of the current ink is among them.
  uint32_t mask;
  // Ranges of control ids with both ends included: {1018, 1024} stands for seven controls, {1037,
  // 1037} for one.
  std::vector<std::pair<int, int>> ids;
};
// Written out by hand rather than taken from kDialogTables, so that a wrong row there cannot
// confirm itself. 0x0C is white only plus colour and white, 0x03 is the two inks without white,
// 0x0B is each ink but white only, and 0x0A is the two inks with colour.
const std::vector<Group> kGroups = {
    {0x0C,
     {{1037, 1037},
      {1018, 1024},
      {1046, 1046},
      {1041, 1045},
      {1048, 1051},
      {1139, 1139},
      {1194, 1200},
      {1054, 1054},
      {1183, 1183},
      {1184, 1184},
      {1102, 1113}}},
    {0x03, {{1038, 1038}, {1027, 1036}, {1101, 1101}, {1056, 1059}}},
    {0x08,
     {{1070, 1072},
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
    {0x0B, {{1055, 1055}, {1154, 1164}, {1174, 1176}}},
    {0x0A, {{1165, 1173}}},
};
// Turns the byInk value into its mask bit. The two do not run in the same order: 3 is 0x1, 0 is
// 0x2, 1 is 0x4 and 2 is 0x8. With mask 0x0C, ink 1 gives 0x0C & 0x4 = 4 and the control shows;
// ink 0 gives 0x0C & 0x2 = 0 and it is hidden.
bool Shown(uint32_t mask, int ink) { return mask & (ink == 3 ? 0x1u : ink == 0 ? 0x2u : ink == 1 ? 0x4u : 0x8u); }

// The starting record of the tests, which then change just the fields they are about. Their
// expectations lean on these defaults, among them 1 copy, highlight 5, mask 3 and platen size 2.
QVR2Options Defaults() {
  QVR2Options o;
  DefaultOptions(kDescription, Raw(o));
  return o;
}

// Gives each test its own registry, a module and an owner window. Run plays a script against the
// real ConfigOption, and the small helpers read or press controls by id from inside the steps.
struct Qvr2Dialog : ::testing::Test {
  void SetUp() override {
    RegisterStrings();
    module.Attach(nullptr);
    pf::WindowCreate c;
    c.rect = {0, 0, 800, 600};
    owner = pf::CreateWindow(c);
    pf::ClearMessageBoxes();
    // Mode 1 shows the 600 dpi radio and starts the minimum whiteness at 1, which the visibility
    // and resolution checks count on. CustomModeBits goes through the other values.
    pf::Registry().SetDword(pf::RegistryView::k32, kToolsKey, "SetupMode", 1);
  }
  void TearDown() override {
    // The driver that Run installs refers to a local variable of Run, so it must not stay behind
    // after the test.
    ui::SetModalDriver(nullptr);
    pf::DestroyWindow(owner);
  }
  using Step = std::function<void(pf::WindowHandle)>;
  // Runs the dialog; steps[i] runs on the i-th idle turn, then it is cancelled.
  int32_t Run(QVR2Options* o, std::vector<Step> steps) {
    size_t next = 0;
    // The script is copied into the driver, but the counter is shared by reference. That is sound
    // while ConfigOption runs, because it returns before Run does.
    ui::SetModalDriver([&, steps](pf::WindowHandle d) {
      // One step per idle turn, so the dialog handles the messages of a step before the next one
      // starts.
      if (next < steps.size()) {
        steps[next++](d);
        return true;
      }
      // Reached when the steps are used up and the dialog is still open, either because no step
      // closed it or because OK was refused. The result is then 0, the same as for Cancel.
      pf::EndDialog(d, 0);
      return true;
    });
    // Gives 1 after OK, 0 after a cancel, and a negative code if the dialog could not run.
    return ConfigOption(module, owner, o);
  }
  static pf::WindowHandle Item(pf::WindowHandle d, int id) { return pf::GetDlgItem(d, id); }
  static std::u16string Text(pf::WindowHandle d, int id) { return pf::GetWindowText(Item(d, id)); }
  static int Pos(pf::WindowHandle d, int id) { return ui::ReadState(Item(d, id)).position; }
  static bool Checked(pf::WindowHandle d, int id) { return pf::IsDlgButtonChecked(d, id) != 0; }
  static bool On(pf::WindowHandle d, int id) { return pf::IsWindowEnabled(Item(d, id)); }
  static bool Visible(pf::WindowHandle d, int id) { return ui::ReadState(Item(d, id)).visible; }
  // 1002 is OK. The scripts also press 1003 for Cancel and 1004 for Default.
  static void Ok(pf::WindowHandle d) { ui::Click(Item(d, 1002)); }
  // The dialog's memory is the top byte of uiReserved1, so bit 25 of the record appears here as
  // 0x02. The low 24 bits belong to others and must come through unchanged.
  static uint32_t Memory(const QVR2Options& o) { return o.uiReserved1 >> 24; }

  pf::ScopedMachineRoot root;  // this test's registry
  ModelModule module{kDescription};
  pf::WindowHandle owner = nullptr;
};

TEST_F(Qvr2Dialog, EveryTableControlFollowsTheInk) {
  // Together with the count of kGroups below, this catches a row that exists in the dialog's table
  // but not in the list typed out here. The loop over the ids alone would never look at such a
  // row.
  EXPECT_EQ(dialog::VisibilityRowCount(kDialogTables), 122u);
  size_t rows = 0;
  for (const Group& g : kGroups)
    for (auto [first, last] : g.ids) rows += size_t(last - first + 1);
  ASSERT_EQ(rows, 122u);
  // Each ink as the list shows it, by the list and as the dialog opens.
  for (int position = 0; position < 4; ++position) {
    // The list order is not the order of the codes: position 0 is ink 2 and position 1 is ink 1.
    const int ink = kDialogTables.inks[size_t(position)].ink;
    SCOPED_TRACE(ink);
    for (bool opened : {true, false}) {
      QVR2Options o = Defaults();
      // For the pass by the list the dialog opens in a different ink, 3 if the target is 2 and
      // otherwise 2. The selection then has to cause the change, and a handler that did nothing
      // would fail.
      o.byInk = uint8_t(opened ? ink : (ink == 2 ? 3 : 2));
      Run(&o, {[&](pf::WindowHandle d) {
        if (!opened) ui::Select(Item(d, 1069), position);
        for (const Group& g : kGroups)
          for (auto [first, last] : g.ids)
            for (int id = first; id <= last; ++id) {
              // The minimum-whiteness tick labels show only inside the range (1..2 here).
              const bool tick = id >= 1114 && id <= 1120, inRange = id == 1115 || id == 1116;
              // A tick label needs both its ink and its place in the range. With ink 2, 1115 shows
              // and 1114 does not; with ink 1 the mask 0x08 hides all seven.
              EXPECT_EQ(Visible(d, id), Shown(g.mask, ink) && (!tick || inRange)) << id;
            }
        // These controls are in none of the groups and stay visible in each ink. Some of them are
        // shared, and change their text with the ink instead.
        for (int id : {1016, 1017, 1040, 1039, 1047, 1006, 1008, 1069, 1014, 1015, 1180, 1002})
          EXPECT_TRUE(Visible(d, id)) << id;
        EXPECT_FALSE(Visible(d, 1178));
      }});
    }
  }
}

TEST_F(Qvr2Dialog, CodesAndDialogsThatCannotRun) {
  QVR2Options o = Defaults();
  // No owner and an owner that has been destroyed give the same code.
  EXPECT_EQ(ConfigOption(module, nullptr, &o), -1201);
  pf::WindowCreate c;
  pf::WindowHandle gone = pf::CreateWindow(c);
  pf::DestroyWindow(gone);
  EXPECT_EQ(ConfigOption(module, gone, &o), -1201);
  bool opened = false;
  // The record is refused before the dialog is shown, so the step never runs and opened stays
  // false.
  o.byMachineMode = 1;
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle) { opened = true; }}), -1103);
  EXPECT_FALSE(opened);
  // A second dialog while one runs: -1202, the first one's record untouched.
  o = Defaults();
  QVR2Options second = Defaults();
  // Differs from the default of 1, so that a mix-up of the two records would show.
  second.uiCopies = 7;
  const QVR2Options secondBefore = second;
  int32_t inner = 0;
  EXPECT_EQ(Run(&o, {[&](pf::WindowHandle d) {
              // Called from a step, so the first dialog is still in its modal loop. The refusal
              // must not disturb it: it goes on to take 3 copies and closes with OK.
              inner = ConfigOption(module, owner, &second);
              pf::SetWindowText(Item(d, 1180), u"3");
              Ok(d);
            }}),
            1);
  EXPECT_EQ(inner, -1202);
  EXPECT_EQ(std::memcmp(&second, &secondBefore, sizeof second), 0);
  EXPECT_EQ(+o.uiCopies, 3u);
  // A module without the template: the dialog cannot be made.
  const pf::ResourceModuleData* full = pf::FindResourceModule("QVR2Api.dll");
  ASSERT_NE(full, nullptr);
  // A copy of the registered module that differs only in having no dialog templates.
  pf::ResourceModuleData bare = *full;
  bare.dialogCount = 0;
  pf::RegisterResourceModule(bare);
  o = Defaults();
  // Non-zero in the memory byte and below it, so the comparison shows whether a failed start
  // writes to either.
  o.uiReserved1 = 0x12345678;
  const QVR2Options before = o;
  EXPECT_EQ(Run(&o, {}), -1202);
  // The full module has to be back for the later tests, and bare is a local that must not stay
  // registered.
  pf::UnregisterResourceModule(bare);
  EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
}

// One scripted run per case: the record, the steps and what the caller gets.
struct Case {
  const char* name;
  std::function<void(QVR2Options&)> record;
  std::vector<std::function<void(pf::WindowHandle)>> steps;
  // May be null when the steps already hold the expectations.
  std::function<void(const QVR2Options&, int32_t)> after;
};

TEST_F(Qvr2Dialog, ScriptedRuns) {
  const std::vector<Case> cases = {
      {"Color Ink Only switches the shared bars and labels and enables the 600 radio; white forces 1200",
       [](QVR2Options& o) {
         o.byInk = 2;
         // 1 stands for 1200 dpi and 0 for 600. The record asks for 1200 while its memory holds
         // 600, a difference that becomes visible once the ink has no white.
         o.byResolution = 1;
         o.uiReserved1 = 1u << 25;  // 600 dpi remembered
       },
       {[](pf::WindowHandle d) {
         EXPECT_EQ(Text(d, 1016), u"White Ink Settings :");
         // The 600 dpi radio is disabled as long as white is printed.
         EXPECT_FALSE(On(d, 1015));
         ui::Select(Item(d, 1069), 2);
         EXPECT_TRUE(Visible(d, 1038));
         EXPECT_FALSE(Visible(d, 1037));
         EXPECT_TRUE(Visible(d, 1101));
         EXPECT_FALSE(Visible(d, 1046));
         EXPECT_EQ(Text(d, 1016), u"Color Ink Settings :");
         EXPECT_EQ(Text(d, 1017), u"Ink Volume :");
         EXPECT_EQ(Text(d, 1040), u"Double Printing :");
         EXPECT_EQ(Text(d, 1039), u"10");  // the ink volume in the shared box
         EXPECT_EQ(Text(d, 1047), u"0");   // the double printing
         EXPECT_TRUE(On(d, 1015));
         EXPECT_TRUE(Checked(d, 1015));  // the remembered resolution comes back
         EXPECT_EQ(Text(d, 1049), u"x 0.5");
         ui::Select(Item(d, 1069), 1);
         EXPECT_TRUE(Checked(d, 1014));
         EXPECT_FALSE(Checked(d, 1015));
         EXPECT_FALSE(On(d, 1015));
         EXPECT_EQ(Text(d, 1017), u"Highlight :");
         EXPECT_EQ(Text(d, 1040), u"Mask :");
         EXPECT_EQ(Text(d, 1039), u"5");
         EXPECT_EQ(Text(d, 1047), u"3");
         Ok(d);
       }},
       [](const QVR2Options& o, int32_t rc) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(o.byInk, 1);
         EXPECT_EQ(o.byResolution, 1);
         EXPECT_EQ(Memory(o) & 0x2, 0x2u);  // 600 still remembered: white only forced 1200
       }},
      {"a 600 dpi click is remembered in bit 25",
       [](QVR2Options& o) { o.byInk = 0; },
       {[](pf::WindowHandle d) {
         ui::Click(Item(d, 1015));
         EXPECT_EQ(Text(d, 1049), u"x 0.5");
         Ok(d);
       }},
       [](const QVR2Options& o, int32_t rc) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(o.byResolution, 0);
         EXPECT_EQ(Memory(o), 0x02u);
       }},
      {"bit 31: the list starts at 16x18, byPlatenSize 1 shows index 0, OK writes 1 and keeps the bit",
       [](QVR2Options& o) {
         // With bit 31 set the list lacks its first platen, so the index is byPlatenSize - 1 on
         // the way in and OK adds the 1 again. Without the bit the two are equal, as the Default
         // case shows with 2 and 2.
         o.byPlatenSize = 1;
         o.uiReserved1 = 0x80000042u;
       },
       {[](pf::WindowHandle d) {
         const auto list = ui::ReadState(Item(d, 1008));
         EXPECT_EQ(list.items, (std::vector<std::u16string>{u"16x18", u"14x16", u"10x12", u"7x8"}));
         EXPECT_EQ(list.selection, 0);
         Ok(d);
       }},
       [](const QVR2Options& o, int32_t rc) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(o.byPlatenSize, 1);
         EXPECT_EQ(+o.uiReserved1, 0x80000042u);  // the low 24 bits kept
       }},
      {"two-layer white and highlight 12 chosen: bits 26-29 hold 3",
       [](QVR2Options& o) { o.byInk = 1; },
       {[](pf::WindowHandle d) {
         // Has to come before the slide: without two-layer white the highlight ends at 9.
         ui::Click(Item(d, 1139));
         ui::Slide(Item(d, 1037), 12);
         EXPECT_EQ(Text(d, 1039), u"12");
         EXPECT_EQ(Text(d, 1051), u"750%");
         Ok(d);
       }},
       [](const QVR2Options& o, int32_t rc) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(o.byHighlight, 12);
         EXPECT_EQ(+o.bDivide, 1);
         // The part above 9 is what is stored: 12 - 9 = 3.
         EXPECT_EQ((o.uiReserved1 >> 26) & 0xF, 3u);
       }},
      {"the next dialog: clearing two-layer white pulls the highlight to 9, checking it restores 12",
       [](QVR2Options& o) {
         o.byInk = 1;
         o.bDivide = 1;
         o.byHighlight = 12;
         o.uiReserved1 = 3u << 26;
       },
       {[](pf::WindowHandle d) {
         EXPECT_EQ(Pos(d, 1037), 12);
         ui::Click(Item(d, 1139));
         EXPECT_EQ(Pos(d, 1037), 9);
         EXPECT_EQ(Text(d, 1039), u"9");
         EXPECT_FALSE(On(d, 1024));
         ui::Click(Item(d, 1139));
         EXPECT_EQ(Pos(d, 1037), 12);
         EXPECT_TRUE(On(d, 1024));
         // Leaves the dialog at highlight 9 with the box cleared, so Cancel has changes to throw
         // away.
         ui::Click(Item(d, 1139));
         ui::Click(Item(d, 1003));
       }},
       [](const QVR2Options& o, int32_t rc) {
         EXPECT_EQ(rc, 0);  // Cancel: the memory byte and the rest as they were
         EXPECT_EQ(+o.uiReserved1, 3u << 26);
         EXPECT_EQ(o.byHighlight, 12);
         EXPECT_EQ(+o.bDivide, 1);
       }},
      {"print time x 1 (white only, 1200 dpi, highlight 5), x 2 with two-layer white",
       [](QVR2Options& o) {
         o.byInk = 1;
         o.byHighlight = 5;
       },
       {[](pf::WindowHandle d) {
         EXPECT_EQ(Text(d, 1049), u"x 1");
         ui::Click(Item(d, 1139));
         EXPECT_EQ(Text(d, 1049), u"x 2");
       }},
       nullptr},
      {"print time x 1.5 (colour and white at 9), whiteness 600%",
       [](QVR2Options& o) {
         o.byInk = 2;
         o.byHighlight = 9;
       },
       {[](pf::WindowHandle d) {
         EXPECT_EQ(Text(d, 1049), u"x 1.5");
         EXPECT_EQ(Text(d, 1051), u"600%");
         EXPECT_TRUE(On(d, 1055));
       }},
       nullptr},
      {"colour multiple pass keeps the remembered state; the remembered highlight follows the bar",
       [](QVR2Options& o) {
         o.byInk = 2;
         o.bDivide = 1;
         o.byHighlight = 11;
       },
       {[](pf::WindowHandle d) {
         EXPECT_TRUE(On(d, 1055));
         EXPECT_FALSE(Checked(d, 1055));
         ui::Click(Item(d, 1139));  // clear: highlight 9, 6 passes
         // The bar is at 9 already, but moving it counts as a choice and replaces the remembered
         // 11. The clearing click before it pulled the bar down without doing so.
         ui::Slide(Item(d, 1037), 9);
         EXPECT_TRUE(On(d, 1055));
         // Multiple pass takes the print time from x 1.5 to x 2, and two-layer white below takes
         // it on to x 3.
         ui::Click(Item(d, 1055));  // remembered
         EXPECT_EQ(Text(d, 1049), u"x 2");
         ui::Click(Item(d, 1139));  // the remembered highlight is 9 now
         EXPECT_EQ(Pos(d, 1037), 9);
         EXPECT_EQ(Text(d, 1049), u"x 3");
         Ok(d);
       }},
       [](const QVR2Options& o, int32_t rc) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(+o.bMultiple, 1);
         // Bit 24 holds the multiple pass choice. The highlight part is 9 - 9 = 0, so nothing else
         // is set.
         EXPECT_EQ(Memory(o), 0x01u);
       }},
      {"eco mode and uni-directional printing change neither box",
       [](QVR2Options& o) { o.byInk = 2; },
       {[](pf::WindowHandle d) {
         // The dashes act as markers: any recalculation during the two clicks would overwrite
         // them.
         pf::SetWindowText(Item(d, 1049), u"-");
         pf::SetWindowText(Item(d, 1051), u"-");
         ui::Click(Item(d, 1072));
         ui::Click(Item(d, 1177));
         EXPECT_EQ(Text(d, 1049), u"-");
         EXPECT_EQ(Text(d, 1051), u"-");
         Ok(d);
       }},
       [](const QVR2Options& o, int32_t rc) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(+o.bEcoMode, 1);
         EXPECT_EQ(+o.bUniDirection, 1);
       }},
      {"background black sets the mask to 3 and disables the minimum whiteness",
       [](QVR2Options& o) {
         o.byInk = 2;
         // Away from 3, so that the jump of the mask can be seen.
         o.byMask = 5;
       },
       {[](pf::WindowHandle d) {
         EXPECT_EQ(Text(d, 1047), u"5");
         ui::Click(Item(d, 1053));
         EXPECT_EQ(Pos(d, 1046), 3);
         EXPECT_EQ(Text(d, 1047), u"3");
         EXPECT_FALSE(On(d, 1122));
         EXPECT_FALSE(On(d, 1093));
         Ok(d);
       }},
       [](const QVR2Options& o, int32_t rc) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(o.byMask, 3);
         EXPECT_EQ(+o.bMaterialBlack, 1);
       }},
      {"copies 0: message 1242 under QVR-2, focus and selection, the dialog stays",
       [](QVR2Options&) {},
       {[](pf::WindowHandle d) {
         pf::SetWindowText(Item(d, 1180), u"0");
         Ok(d);
         EXPECT_TRUE(pf::IsWindow(d));
         EXPECT_EQ(pf::GetFocus(), Item(d, 1180));
         // The answer packs the start of the selection into the low word and its end into the high
         // word. 0 and 1 mean that the single character "0" is selected.
         EXPECT_EQ(pf::SendMessage(Item(d, 1180), pf::kEmGetSel), intptr_t(1) << 16);
         const auto boxes = pf::RecordedMessageBoxes();
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_EQ(boxes[0].caption, u"QVR-2");
         EXPECT_EQ(boxes[0].text, u"Number of prints : Input a number between 1 and 999");
         EXPECT_EQ(boxes[0].style, pf::kMbOk);
       }},
       [](const QVR2Options& o, int32_t rc) {
         // OK was refused, so the driver ended the dialog, and the 0 typed in never reached the
         // record.
         EXPECT_EQ(rc, 0);
         EXPECT_EQ(+o.uiCopies, 1u);
       }},
      {"Default: the default values set, the machine list and the transfer layer kept, memory reset",
       [](QVR2Options& o) {
         o.byInk = 3;
         o.byPlatenSize = 4;
         o.byTransLayer = 1;
         o.bMaterialBlack = 1;
         o.colorTrans = 0x123456;
         // Sets multiple pass, 600 dpi and a highlight part of 1 in the memory byte. Default must
         // clear all three and leave the 0x42 below them.
         o.uiReserved1 = 0x07000042u;
       },
       {[](pf::WindowHandle d) {
         ui::Click(Item(d, 1004));
         EXPECT_EQ(ui::ReadState(Item(d, 1006)).selection, 0);
         EXPECT_EQ(ui::ReadState(Item(d, 1008)).selection, 2);
         EXPECT_EQ(ui::ReadState(Item(d, 1069)).selection, 0);
         EXPECT_EQ(Text(d, 1039), u"5");
         EXPECT_EQ(Text(d, 1047), u"3");
         Ok(d);
       }},
       [](const QVR2Options& o, int32_t rc) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(o.byInk, 2);
         EXPECT_EQ(o.byPlatenSize, 2);
         EXPECT_EQ(o.byDoublePrint, 1);
         EXPECT_EQ(o.byTransLayer, 1);
         EXPECT_EQ(+o.bMaterialBlack, 0);
         EXPECT_EQ(+o.colorTrans, 0xFFFFFFu);
         EXPECT_EQ(+o.uiReserved1, 0x00000042u);
       }},
      {"Custom... opens the picker on the colour with the family's custom colours; OK keeps the choice",
       [](QVR2Options& o) {
         o.bTransColor = 1;
         o.colorTrans = 0x00102030;
         // The answer has to be queued before the dialog runs; the click on 1104 then gets an
         // accepted picker with this colour.
         ui::ScriptColorAnswers({{true, 0x00405060}});
       },
       {[](pf::WindowHandle d) {
         EXPECT_TRUE(On(d, 1104));
         ui::Click(Item(d, 1104));
         const auto requests = ui::RecordedColorRequests();
         ASSERT_FALSE(requests.empty());
         EXPECT_EQ(requests.back().initial, 0x00102030u);
         EXPECT_EQ(pf::CustomColors()[0], 0x0000C700u);  // seeded once per process
         // The swatch answers WM_CTLCOLORSTATIC with a brush of the chosen colour.
         EXPECT_NE(pf::SendMessage(d, pf::kWmCtlColorStatic, 0, pf::LParam(Item(d, 1103))), 0);
         ui::Click(Item(d, 1102));  // cleared: the group is disabled
         EXPECT_FALSE(On(d, 1104));
         // Checked again so that OK returns the record with bTransColor still 1.
         ui::Click(Item(d, 1102));
         Ok(d);
       }},
       [](const QVR2Options& o, int32_t rc) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(+o.colorTrans, 0x00405060u);
         EXPECT_EQ(+o.bTransColor, 1);
       }},
      {"a transfer layer of 2 is kept; the transparent colour is dropped without white",
       [this](QVR2Options& o) {
         const std::filesystem::path file = root.path() / "layer.tvtr";
         const char head[16] = {0x23, 0x23, 0, 0, 0, 0, 0, 8, 0, 0, 1, 0, 0, 0, 0, 0};  // 1200 dpi, 16x21
         // The stream is a temporary and closes at the end of this statement, so the file is
         // complete before the dialog opens.
         std::ofstream(file, std::ios::binary).write(head, sizeof head);
         o.byInk = 0;
         o.byPlatenSize = 0;
         o.bTransColor = 1;
         o.byTransLayer = 2;
         std::strcpy(o.szTransFile, file.string().c_str());
       },
       {[](pf::WindowHandle d) { Ok(d); }},
       [](const QVR2Options& o, int32_t rc) {
         EXPECT_EQ(rc, 1);
         EXPECT_EQ(o.byTransLayer, 2);
         EXPECT_EQ(+o.bTransColor, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case with 0 copies expects exactly one recorded box, so boxes from earlier cases must be
    // gone.
    pf::ClearMessageBoxes();
    QVR2Options o = Defaults();
    c.record(o);
    const int32_t rc = Run(&o, c.steps);
    if (c.after) c.after(o, rc);
  }
}

TEST_F(Qvr2Dialog, CustomModeBits) {
  // One record serves all four runs, since each script ends in a cancel and leaves it as it was.
  QVR2Options o = Defaults();
  o.byInk = 2;
  // The two bits act independently: bit 0 shows the 600 dpi radio and bit 1 lowers the minimum
  // whiteness from 1 to 0. Mode 2 therefore has no radio but does start at 0.
  for (auto [mode, shown, low] : {std::tuple{0u, false, 1}, {1u, true, 1}, {2u, false, 0}, {3u, true, 0}}) {
    SCOPED_TRACE(mode);
    pf::Registry().SetDword(pf::RegistryView::k32, kToolsKey, "SetupMode", mode);
    Run(&o, {[&, shown = shown, low = low](pf::WindowHandle d) {  // bindings by copy: clang 14 captures no binding
      EXPECT_EQ(Visible(d, 1015), shown);
      EXPECT_EQ(ui::ReadState(Item(d, 1122)).rangeMin, low);
      EXPECT_EQ(Visible(d, 1114), low == 0);  // the "0" tick label only with the lower bound
    }});
  }
}

TEST_F(Qvr2Dialog, LanguagesAndMissingStrings) {
  QVR2Options o = Defaults();
  // Short and full ids are both tried through the dialog itself, and 9999 shows that an unknown
  // setting opens it in 1033.
  for (auto [setting, language] : {std::pair{4u, 2052}, {2052u, 2052}, {10u, 3082}, {17u, 1041}, {9999u, 1033}}) {
    SCOPED_TRACE(setting);
    pf::Registry().SetDword(pf::RegistryView::k32, kToolsKey, "SetupLangID", setting);
    std::u16string title, label;
    Run(&o, {[&](pf::WindowHandle d) {
      title = pf::GetWindowText(d);
      label = Text(d, 1016);
    }});
    EXPECT_EQ(title, Load(1201, language));
    EXPECT_EQ(label, Load(1209 + 6, language));  // 1215 with colour and white
    // The dialog's language serves SetLangWindowText afterwards.
    EXPECT_EQ(DialogLanguage(), language);
  }
  // German tables without the block of 1216-1231: those controls keep the
  // template's texts.
  pf::Registry().SetDword(pf::RegistryView::k32, kToolsKey, "SetupLangID", 1031);
  const pf::ResourceModuleData* full = pf::FindResourceModule("QVR2Api.dll");
  ASSERT_NE(full, nullptr);
  std::vector<pf::StringBlockData> blocks;
  // A block holds 16 strings and is numbered id / 16 + 1. 1216 / 16 + 1 = 77 covers 1216 to 1231,
  // while 1213 lies in block 76 and stays.
  for (uint32_t i = 0; i < full->stringBlockCount; ++i)
    if (!(full->stringBlocks[i].language == 1031 && full->stringBlocks[i].block == 1216 / 16 + 1))
      blocks.push_back(full->stringBlocks[i]);
  pf::ResourceModuleData partial = *full;
  // Points into the vector, which must neither change nor go away until the module is unregistered
  // below.
  partial.stringBlocks = blocks.data();
  partial.stringBlockCount = uint32_t(blocks.size());
  pf::RegisterResourceModule(partial);
  std::u16string choke, minimum, resolution;
  Run(&o, {[&](pf::WindowHandle d) {
    choke = Text(d, 1124);
    minimum = Text(d, 1121);
    resolution = Text(d, 1014);
  }});
  pf::UnregisterResourceModule(partial);
  EXPECT_EQ(choke, u"Choke Width :");          // 1230 missing: the template text
  EXPECT_EQ(minimum, u"Minimum Whiteness :");  // 1229 missing
  // Shows that the gap affects single controls: the rest of the dialog still gets its German
  // texts.
  EXPECT_EQ(resolution, Load(1213, 1031));     // present: German
  EXPECT_NE(resolution, u"1200dpi x 1200dpi");
  pf::Registry().DeleteValue(pf::RegistryView::k32, kToolsKey, "SetupLangID");
}

}  // namespace
}  // namespace qv::modelapi::qvr2
