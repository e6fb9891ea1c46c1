// The advanced settings dialog: the colour list file, the dialog driven through
// the headless backend (record in and out, ranges, enable rules, custom colour,
// owner-drawn rows, hover help, languages), and QVR800AdUi.so itself.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "QVR800AdUi.h"
#include "advanced/internal/advanced_dlg.h"
#include "modelfiles/model_files.h"
#include "params/system_info.h"
#include "platform/dynlib.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/ui/testing.h"
#include "qvtest/bounded_call.h"

// C linkage keeps the name unmangled, so a C source file can define it; the Deliverable test
// expects the result to be 92.
extern "C" int advanced_header_size_c(void);

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace ut = qv::platform::uitest;
namespace adv = qv::driver::advanced;
namespace modelfiles = qv::modelfiles;

namespace {

// Widens byte by byte, one char to one UTF-16 unit, which is right for ASCII text such as the "X =
// 12" lines of the hover test but not for multi-byte UTF-8.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The record starts zeroed and then gets plain values, so a test names just the fields it is
// about. Fields left at 0 matter too: bTransColor 0 starts the dialog with the colour row
// disabled, and iTransColorIndex 0 picks the list's first row.
AdvancedSettings Defaults() {
  AdvancedSettings s{};
  s.bWhiteInk = 1;
  s.bColorInk = 1;
  s.bNoBlackBackground = 1;
  s.iTolerancePlusOne = 31;
  s.iChoke = 2;
  s.iMinWhite = 1;
  s.bBleedReduce = 1;
  s.iSaturation = 5;
  s.iBrightness = 5;
  s.iContrast = 5;
  return s;
}

// Fixture for tests that open the dialog in this process. googletest builds a new object for each
// test, so a list file rewritten or removed by one test does not reach the next.
class Dialog : public ::testing::Test {
 protected:
  // Setting the language here also undoes what an earlier test chose: TextsInTheCallersLanguage
  // leaves the application on 1043. The three colours written last are the rows that the tests
  // count on, red at 0, green at 1 and blue at 2.
  void SetUp() override {
    ut::Reset();
    adv::StartModule();
    adv::App().SetLanguage(1033);
    list_ = root_.path() / "QVR800.tvt";
    WriteList("3\n255,0,0,Red\n0,255,0,Green\n0,0,255,Blue\n");
  }
  void TearDown() override { ut::Reset(); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // dialog loads it. Opening truncates the old list, and binary mode keeps the line ends as given.
  void WriteList(const std::string& text) { std::ofstream(list_, std::ios::binary) << text; }
  qp::WindowHandle Item(qp::WindowHandle d, int id) { return qp::GetDlgItem(d, id); }

  // Runs the dialog on `in`; `steps` acts on the open dialog once (and may end
  // it); the dialog then ends with `end` unless the steps ended it. The record
  // as the caller would have it afterwards, and the end code.
  AdvancedSettings Run(const AdvancedSettings& in, const std::function<void(qp::WindowHandle)>& steps,
                       int endWith = 1091, intptr_t* code = nullptr) {
    // Starts as a copy of the input, so a dialog that ends without OK hands back the caller's
    // record unchanged.
    AdvancedSettings out = in;
    adv::CAdvancedDlg dlg;
    dlg.SetColorListPath(list_);
    dlg.SetSettings(in);
    bool ran = false;
    // DoModal blocks until the dialog ends, so the test has to act from inside this callback. It
    // captures Run's locals by reference and is therefore valid just while Run is on the stack.
    ut::SetModalDriver([&](qp::WindowHandle d) {
      if (ran) return false;
      ran = true;
      steps(d);
      // The steps may already have destroyed the dialog, hence the window check. With endWith 0
      // nothing is clicked and the steps must end the dialog themselves, or DoModal has no reason
      // to return.
      if (qp::IsWindow(d) && endWith) ut::Click(qp::GetDlgItem(d, endWith));
      return true;
    });
    const intptr_t r = dlg.DoModal();
    if (code) *code = r;
    // Settings are fetched after OK alone, so a test that compares the output after Cancel sees
    // the untouched copy made above.
    if (r == qp::kIdcOk) dlg.GetSettings(&out);
    return out;
  }

  qp::ScopedMachineRoot root_;
  // Lies below root_ and is handed to the dialog by path on each Run, so a test can change or
  // delete the file between two runs.
  fs::path list_;
};

TEST(ColorList, LinesBecomeColoursAndBoundedLabels) {
  struct Case {
    const char* line;
    qp::ColorRef color;
    const char* label;
  };
  // A ColorRef keeps red in the low byte, so 255,0,0 becomes 0x000000FF. Fields missing from a
  // line count as 0 and an empty name, which leaves the label with its leading space: "7,8" gives
  // " (7,8,0)". A fifth field is dropped.
  const Case cases[] = {
      {"255,0,0,Red\n", 0x000000FF, "Red (255,0,0)"},
      {"10,20,30,Slate grey", qp::Rgb(10, 20, 30), "Slate grey (10,20,30)"},
      {"1,2,3,Name,extra\n", qp::Rgb(1, 2, 3), "Name (1,2,3)"},
      {"7,8\n", qp::Rgb(7, 8, 0), " (7,8,0)"},
      {"", 0, " (0,0,0)"},
      // A long name is cut so the label keeps 31 characters.
      {"1,2,3,A very long colour name that never fits\n", qp::Rgb(1, 2, 3), "A very long colour name that ne"},
  };
  for (const Case& c : cases) {
    adv::ColorListEntry e = adv::ParseColorLine(c.line);
    EXPECT_EQ(e.color, c.color) << c.line;
    EXPECT_STREQ(e.label, c.label) << c.line;
    EXPECT_EQ(std::strlen(e.label), std::min<size_t>(31, std::strlen(c.label)));
  }
}

TEST(ColorList, FilesCountsAndShortFiles) {
  qp::ScopedMachineRoot root;
  const fs::path f = root.path() / "list.tvt";
  std::vector<adv::ColorListEntry> v;
  // Nothing has been written at this path yet, so the first load covers the absent file.
  EXPECT_EQ(adv::LoadColorList(f, &v), adv::kColorListNoFile);
  struct Case {
    std::string text;
    int32_t rc;
    size_t rows;
  };
  // 157 characters with the line feed: 6 for the numbers, 150 for the name and 1 for the end. It
  // stands for a line longer than the loader keeps.
  const std::string longLine = "9,9,9," + std::string(150, 'x') + "\n";
  // The count on the first line decides the number of rows, not the lines that follow: "3" with a
  // single colour line still gives 3 rows. Counts of 0 and below and an empty file are bad counts,
  // while 99999999999 is reported as a lack of memory. The long-line case must stay last, because
  // the check after the loop reads its rows.
  for (const Case& c : {Case{"0\n1,2,3,A\n", adv::kColorListBadCount, 0}, Case{"-4\n", adv::kColorListBadCount, 0},
                        Case{"", adv::kColorListBadCount, 0}, Case{"99999999999\n", adv::kColorListNoMemory, 0},
                        Case{"2\r\n1,2,3,A\r\n4,5,6,B\r\n", 0, 2}, Case{"3\n1,2,3,A\n", 0, 3},
                        Case{"2\n" + longLine + "4,5,6,B\n", 0, 2}}) {
    std::ofstream(f, std::ios::binary) << c.text;
    EXPECT_EQ(adv::LoadColorList(f, &v), c.rc) << c.text;
    EXPECT_EQ(v.size(), c.rows) << c.text;
  }
  // The last case: the rest of a long line is skipped; the next colour keeps its own line.
  EXPECT_STREQ(v[1].label, "B (4,5,6)");
  std::ofstream(f, std::ios::binary) << "3\n1,2,3,A\n";
  ASSERT_EQ(adv::LoadColorList(f, &v), 0);
  EXPECT_EQ(v[2].color, 0u);  // past the end of the file: black without a name
  EXPECT_STREQ(v[2].label, " (0,0,0)");
  // The list the driver package installs beside the library.
  modelfiles::WriteFile(f, modelfiles::MakeColorListFile());
  // Ties the generated list to the loader: six rows, with red as the third.
  ASSERT_EQ(adv::LoadColorList(f, &v), 0);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_STREQ(v[2].label, "Red (255,0,0)");
}

// The installed list edited by hand: a trailing line feed, CR LF ends and
// blank lines read like the plain file.
TEST(ColorList, EditedFileReadsLikeThePlainFile) {
  qp::ScopedMachineRoot root;
  const fs::path f = root.path() / "list.tvt";
  // Carriage returns are taken out first, so that crlf() below turns each line end into exactly
  // one CR LF and not CR CR LF.
  std::string plain;
  for (char c : modelfiles::MakeColorListFile())
    if (c != '\r') plain += c;
  auto crlf = [](const std::string& lf) {
    std::string out;
    for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  // Finds the line feed that ends the first colour line. For "6\nA\nB\n" it is index 3, so blank
  // becomes "6\nA\n\nB\n" and blankAfterCount becomes "6\n\nA\nB\n".
  const size_t second = plain.find('\n', plain.find('\n') + 1);
  const std::string blank = plain.substr(0, second + 1) + "\n" + plain.substr(second + 1);
  const std::string blankAfterCount = plain.substr(0, plain.find('\n') + 1) + "\n" + plain.substr(plain.find('\n') + 1);
  std::vector<adv::ColorListEntry> want, got;
  // The rows read from the plain file are the standard that the edited variants are compared with,
  // so they are loaded and counted first.
  std::ofstream(f, std::ios::binary) << plain;
  ASSERT_EQ(adv::LoadColorList(f, &want), 0);
  ASSERT_EQ(want.size(), 6u);
  for (const std::string& text :
       {plain + "\n", crlf(plain), crlf(plain) + "\r\n", blank, crlf(blank), blankAfterCount, plain + "\n\n\n"}) {
    std::ofstream(f, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(adv::LoadColorList(f, &got), 0) << text;
    ASSERT_EQ(got.size(), want.size()) << text;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].color, want[i].color) << text;
      EXPECT_STREQ(got[i].label, want[i].label) << text;
    }
  }
}

// A named pipe or a folder in the list's place is a missing list, reported
// at once.
TEST(ColorList, PipeOrFolderInPlaceOfTheListIsMissing) {
  qp::ScopedMachineRoot root;
  const fs::path f = root.path() / "list.tvt";
  std::vector<adv::ColorListEntry> v;
  ASSERT_TRUE(qvtest::MakeFifo(f));
  // Opening a pipe for reading normally waits for a writer. The five-second limit turns such a
  // wait into a failed comparison instead of a test run that hangs.
  EXPECT_EQ(qvtest::CallWithin(std::chrono::seconds(5), f, [&] { return adv::LoadColorList(f, &v); }),
            std::optional<int32_t>(adv::kColorListNoFile));
  // The pipe has to go first, since a directory cannot be created under a name that is taken.
  fs::remove(f);
  fs::create_directory(f);
  EXPECT_EQ(adv::LoadColorList(f, &v), adv::kColorListNoFile);
  EXPECT_TRUE(v.empty());
}

TEST_F(Dialog, OkWritesBackCancelAndCloseLeaveTheRecord) {
  // The record holds the tolerance plus one: the 0 set below is taken as 31, control 1014 shows
  // 30, and OK writes 31 back. The old crTransColor is replaced as well, because index 0 names a
  // valid row, red, even though bTransColor is 0.
  AdvancedSettings in = Defaults();
  in.iTolerancePlusOne = 0;  // read as 31
  in.crTransColor = 0x123456;
  in.iCyanBalance = -3;
  AdvancedSettings out = Run(in, [&](qp::WindowHandle d) {
    EXPECT_EQ(qp::GetWindowText(Item(d, 1014)), u"30");
    EXPECT_EQ(ut::ReadState(Item(d, 1075)).text, u"-3");
    ut::Slide(Item(d, 1049), 17);
    EXPECT_EQ(qp::GetWindowText(Item(d, 1051)), u"17");
    ut::Click(Item(d, 1088));
  });
  EXPECT_EQ(out.iTolerancePlusOne, 31);
  EXPECT_EQ(out.iSaturation, 17);
  EXPECT_EQ(out.bUniDirection, 1);
  EXPECT_EQ(out.iCyanBalance, -3);
  EXPECT_EQ(out.crTransColor, 0x0000FF) << "row 0 of the list";

  // Two ways out without OK: the button 1092, and a close message sent by the steps, for which
  // endWith is 0. Both must return kIdcCancel and drop the slider move to 30.
  for (int endWith : {1092, 0}) {
    intptr_t code = 0;
    AdvancedSettings kept = Run(
        in,
        [&](qp::WindowHandle d) {
          ut::Slide(Item(d, 1049), 30);
          // Posted, not sent, so the close waits in the queue until the steps have returned.
          if (!endWith) qp::PostMessage(d, qp::kWmClose);
        },
        endWith, &code);
    EXPECT_EQ(code, qp::kIdcCancel);
    // Compares the whole record byte by byte, so a change to a field that no other check names
    // would show too.
    EXPECT_EQ(std::memcmp(&kept, &in, sizeof in), 0);
  }
}

TEST_F(Dialog, MinimumWhitenessRangeAndTickLabels) {
  // With print method 2 a minimum of 5 lies above the range and is pulled down to 2, both on the
  // slider and in the record after OK.
  AdvancedSettings dtf = Defaults();
  dtf.iPrintMethod = 2;
  dtf.iMinWhite = 5;
  AdvancedSettings out = Run(dtf, [&](qp::WindowHandle d) {
    EXPECT_EQ(ut::ReadState(Item(d, 1023)).position, 2);
    EXPECT_EQ(qp::IsDlgButtonChecked(d, 1093), qp::kBstChecked);
  });
  EXPECT_EQ(out.iMinWhite, 2);

  struct Case {
    bool special, dtf;
    uint32_t setupMode;
    int lo, hi;
  };
  // In these cases the upper end is 2, or 6 once 1095 is clicked. The lower end is 1 with
  // SetupMode 0 and becomes 0 with a nonzero mode or with print method 2.
  for (const Case& c : {Case{false, false, 0, 1, 2}, Case{false, false, 2, 0, 2}, Case{false, true, 0, 0, 2},
                        Case{true, false, 0, 1, 6}, Case{true, false, 6, 0, 6}}) {
    // Must be written before the dialog opens. The assertion after it reads the mode back through
    // the library's own function, so a wrong key or registry view fails there and not as a
    // puzzling range.
    qp::Registry().SetDword(qp::RegistryView::k32, qv::img::GetToolsKeyName(qv::img::kModelQvr800), "SetupMode",
                            c.setupMode);
    ASSERT_EQ(qv::img::QVR_GetCustomMode(qv::img::kModelQvr800), c.setupMode);
    AdvancedSettings in = Defaults();
    in.iPrintMethod = c.dtf ? 2 : 0;
    in.iMinWhite = 1;
    Run(in, [&](qp::WindowHandle d) {
      if (c.special) ut::Click(Item(d, 1095));  // the range follows the radio pair
      ut::ControlState s = ut::ReadState(Item(d, 1023));
      EXPECT_EQ(s.rangeMin, c.lo);
      EXPECT_EQ(s.rangeMax, c.hi);
      // The outer labels, 1015 for value 0 and 1021 for value 6, mark both ends of the scale even
      // while they are hidden.
      const int l0 = ut::ReadState(Item(d, 1015)).rect.left, l6 = ut::ReadState(Item(d, 1021)).rect.left;
      for (int v = 0; v <= 6; ++v) {
        ut::ControlState t = ut::ReadState(Item(d, 1015 + v));
        const bool shown = v >= c.lo && v <= c.hi;
        EXPECT_EQ(t.visible, shown) << v;
        if (shown) {
          // The visible labels spread evenly between the two ends, in whole pixels. With ends 120
          // apart and a range of 1 to 6, value 2 sits at l0 + 1 * 120 / 5 = l0 + 24; with 0 to 2,
          // value 1 sits at l0 + 60.
          EXPECT_EQ(t.rect.left, l0 + (v - c.lo) * (l6 - l0) / (c.hi - c.lo)) << v;
        }
      }
    });
  }
}

TEST_F(Dialog, EnableRulesPerInkRow) {
  // The ink rows as the settings page fills the inputs.
  struct Row {
    const char* name;
    int white, colour, black;
    std::vector<int> enabled, disabled;
  };
  // The id lists are samples of each row's rules, not full control lists. Black ink keeps the
  // colour flag at 1 and differs from colour ink by bBlackOnly alone.
  const Row rows[] = {
      {"Color+White Ink", 1, 1, 0, {1002, 1023, 1038, 1049, 1073, 1085, 1093}, {1096}},
      {"White Ink Only", 1, 0, 0, {1002, 1049, 1053, 1057, 1088}, {1023, 1038, 1073, 1077, 1081, 1085, 1093}},
      {"Color Ink Only", 0, 1, 0, {1049, 1073, 1085}, {1002, 1003, 1023, 1038}},
      {"Black Ink Only", 0, 1, 1, {1085, 1087, 1049}, {1073, 1077, 1081, 1075, 1002}},
  };
  for (const Row& r : rows) {
    AdvancedSettings in = Defaults();
    in.bWhiteInk = r.white;
    in.bColorInk = r.colour;
    in.bBlackOnly = r.black;
    Run(
        in,
        [&](qp::WindowHandle d) {
          for (int id : r.enabled) EXPECT_TRUE(qp::IsWindowEnabled(Item(d, id))) << r.name << " " << id;
          for (int id : r.disabled) EXPECT_FALSE(qp::IsWindowEnabled(Item(d, id))) << r.name << " " << id;
          // The transparent-colour box switches the colour row and the tolerance.
          if (r.white) {
            // Defaults leaves bTransColor at 0, so 1003 starts disabled and one click on 1002 must
            // enable it. Rows without white ink skip this, since 1002 itself is disabled there.
            EXPECT_FALSE(qp::IsWindowEnabled(Item(d, 1003)));
            ut::Click(Item(d, 1002));
            EXPECT_TRUE(qp::IsWindowEnabled(Item(d, 1003)));
            EXPECT_TRUE(qp::IsWindowEnabled(Item(d, 1012)));
          }
        },
        1092);
  }
}

TEST_F(Dialog, CustomColourTakesRowZero) {
  AdvancedSettings in = Defaults();
  in.bTransColor = 1;
  in.iTransColorIndex = 1;
  // The answer has to be queued before the dialog runs, because the click on 1004 asks for a
  // colour at once and no user is there to pick one.
  ut::ScriptColorAnswers({{true, qp::Rgb(12, 34, 56)}});
  AdvancedSettings out = Run(in, [&](qp::WindowHandle d) {
    ut::Click(Item(d, 1004));
    qp::WindowHandle box = Item(d, 1003);
    // Three list rows plus the custom one make four, and the selection jumps from row 1 to the new
    // row 0.
    EXPECT_EQ(ut::ReadState(box).items.size(), 4u);
    EXPECT_EQ(ut::ReadState(box).selection, 0);
    // Row drawings are recorded when they are painted, so the rows are painted here before their
    // texts are looked up.
    qp::PaintOwnerDrawnItems(box);
    qp::DcRecord rec;
    ASSERT_TRUE(qp::LatestItemDrawing(box, 0, &rec));
    EXPECT_EQ(rec.calls.back().text, u"Custom (12,34,56)");
    ASSERT_TRUE(qp::LatestItemDrawing(box, 1, &rec));
    EXPECT_EQ(rec.calls.back().text, u"Red (255,0,0)") << "list rows move down";
  });
  ASSERT_EQ(ut::RecordedColorRequests().size(), 1u);
  EXPECT_EQ(ut::RecordedColorRequests()[0].initial, 0u);
  // Two separate flags: bCustomColor says that a custom colour exists, bCustomSelected that it is
  // the chosen row. The second run below clears the latter by choosing a list row.
  EXPECT_EQ(out.bCustomSelected, 1);
  EXPECT_EQ(out.bCustomColor, 1);
  EXPECT_EQ(out.crCustomColor, int32_t(qp::Rgb(12, 34, 56)));
  EXPECT_EQ(out.crTransColor, int32_t(qp::Rgb(12, 34, 56)));

  // With the custom colour kept, row 2 is the list's second colour.
  AdvancedSettings again = out;
  again.iTransColorIndex = 2;
  out = Run(again, [](qp::WindowHandle) {});
  EXPECT_EQ(out.bCustomSelected, 0);
  EXPECT_EQ(out.crTransColor, int32_t(qp::Rgb(0, 255, 0)));
}

TEST_F(Dialog, TransparentColourKeptWithoutAValidRow) {
  struct Case {
    const char* list;
    int index;
  };
  // Index -1 and 7 fall outside a list of three rows, and a count of 0 gives no rows at all. Run
  // ends with OK here, so the old colour survives because the dialog keeps it, not because the
  // result was thrown away.
  for (const Case& c : {Case{"3\n255,0,0,Red\n", -1}, Case{"3\n255,0,0,Red\n", 7}, Case{"0\n", 0}}) {
    WriteList(c.list);
    AdvancedSettings in = Defaults();
    in.crTransColor = 0x00ABCDEF;
    in.iTransColorIndex = c.index;
    AdvancedSettings out = Run(in, [](qp::WindowHandle) {});
    EXPECT_EQ(out.crTransColor, 0x00ABCDEF) << c.list << c.index;
  }
  fs::remove(list_);
  AdvancedSettings in = Defaults();
  in.crTransColor = 0x00ABCDEF;
  EXPECT_EQ(Run(in, [&](qp::WindowHandle d) { EXPECT_EQ(ut::ReadState(Item(d, 1003)).items.size(), 0u); }).crTransColor,
            0x00ABCDEF);
}

TEST_F(Dialog, OwnerDrawnRows) {
  AdvancedSettings in = Defaults();
  in.bTransColor = 1;
  Run(
      in,
      [&](qp::WindowHandle d) {
        qp::WindowHandle box = Item(d, 1003);
        struct Case {
          uint32_t state;
          bool disable;
          qp::ColorRef back, text, swatch;
          bool focus;
        };
        const qp::ColorRef red = qp::Rgb(255, 0, 0);
        // Selection changes background and text, focus adds the focus rectangle, and a disabled
        // box changes just the swatch. The disabled case passes item state 0, so the drawing code
        // has to learn of it from the window itself.
        for (const Case& c :
             {Case{qp::kOdsSelected, false, qp::GetSysColor(qp::kColorHighlight), 0x00FFFFFF, red, false},
              Case{qp::kOdsFocus, false, qp::GetSysColor(qp::kColorWindow), 0, red, true},
              Case{0, true, qp::GetSysColor(qp::kColorWindow), 0, qp::GetSysColor(qp::kColorInactiveCaptionText),
                   false}}) {
          qp::EnableWindow(box, !c.disable);
          qp::DrawItem di;
          di.controlType = qp::kOdtComboBox;
          di.controlId = 1003;
          di.itemId = 0;
          di.itemState = c.state;
          di.item = box;
          di.dc = qp::GetDC(box);
          di.rect = {0, 20, 140, 38};
          // Owner-drawn items are painted by the parent, so the message goes to the dialog with
          // the control id, while the drawing lands in the combo box's own device context.
          qp::SendMessage(d, qp::kWmDrawItem, 1003, qp::LParam(&di));
          qp::ReleaseDC(box, di.dc);
          const std::vector<qp::GdiCall> calls = qp::RecordedDrawing(box).back().calls;
          std::vector<qp::GdiCall> fills, frames, texts;
          bool focus = false;
          for (const qp::GdiCall& g : calls) {
            if (g.op == qp::GdiCall::kFillRect) fills.push_back(g);
            if (g.op == qp::GdiCall::kFrameRect) frames.push_back(g);
            if (g.op == qp::GdiCall::kDrawText) texts.push_back(g);
            focus |= g.op == qp::GdiCall::kDrawFocusRect;
          }
          // The order counts: the background fill comes first, and if it came second it would
          // cover the swatch.
          ASSERT_EQ(fills.size(), 2u);
          EXPECT_EQ(fills[0].rect, di.rect);
          EXPECT_EQ(fills[0].color, c.back);
          // Follows from the item rectangle {0, 20, 140, 38}: 2 in from the left, 3 in from top
          // and bottom (23 and 35), and 18 wide. The text then starts at 24, 4 beyond the swatch.
          const qp::Rect swatch{2, 23, 20, 35};
          EXPECT_EQ(fills[1].rect, swatch);
          EXPECT_EQ(fills[1].color, c.swatch);
          ASSERT_EQ(frames.size(), 1u);
          EXPECT_EQ(frames[0].rect, swatch);
          EXPECT_EQ(frames[0].color, qp::Rgb(90, 90, 90));
          ASSERT_EQ(texts.size(), 1u);
          EXPECT_EQ(texts[0].text, u"Red (255,0,0)");
          EXPECT_EQ(texts[0].rect.left, 24);
          EXPECT_EQ(texts[0].rect.top, 23);
          EXPECT_EQ(texts[0].textColor, c.text);
          EXPECT_EQ(texts[0].bkMode, qp::kTransparent);
          EXPECT_EQ(focus, c.focus);
        }
      },
      1092);
}

TEST_F(Dialog, HoverHelpAndCoordinates) {
  Run(
      Defaults(),
      [&](qp::WindowHandle d) {
        std::u16string help126, help125;
        // Help strings are numbered 124 plus the region: 126 belongs to region 2 over control
        // 1004, 125 to region 1 over the colour box.
        ASSERT_EQ(qv::viewer::text::LoadLangText(126, &help126), 0);
        ASSERT_EQ(qv::viewer::text::LoadLangText(125, &help125), 0);
        qp::WindowHandle help = Item(d, 1089);
        ut::MoveMouse(Item(d, 1004), {3, 4});
        EXPECT_EQ(qp::GetWindowText(help), help126);
        qp::Rect custom = ut::ReadState(Item(d, 1004)).rect;
        // The mouse point is relative to the control, while the readout is relative to the dialog,
        // hence the control's left and top are added. The readout is filled although its control
        // stays hidden.
        std::string xy = "X = " + std::to_string(custom.left + 3) + "\nY = " + std::to_string(custom.top + 4);
        EXPECT_EQ(qp::GetWindowText(Item(d, 1090)), U(xy));
        EXPECT_FALSE(ut::ReadState(Item(d, 1090)).visible);
        // Once until another region becomes current.
        qp::SetWindowText(help, u"marker");
        // Still the same region, so the help text is not set again and the marker survives.
        ut::MoveMouse(Item(d, 1004), {5, 5});
        EXPECT_EQ(qp::GetWindowText(help), u"marker");
        ut::MoveMouse(Item(d, 1003), {5, 5});  // the subclassed colour box
        EXPECT_EQ(qp::GetWindowText(help), help125);
        ut::MoveMouse(Item(d, 1088), {2, 2});
        std::u16string help142;
        qv::viewer::text::LoadLangText(142, &help142);
        EXPECT_EQ(qp::GetWindowText(help), help142);
      },
      1092);
}

// Every help region, hovered at each of its controls, shows its own string
// (124 + region): the colour list's dropped rows cover no region below it.
TEST_F(Dialog, HoverHelpTableEveryRegionAtEachOfItsControls) {
  AdvancedSettings in = Defaults();
  in.bTransColor = 1;
  Run(
      in,
      [&](qp::WindowHandle d) {
        struct Region {
          int region;
          std::vector<int> controls;
        };
        const Region regions[] = {
            {1, {1002, 1003}},        {2, {1004}},        {3, {1005, 1012, 1013, 1011}},
            {4, {1026, 1039, 1037}},  {7, {1096}},        {12, {1048, 1050}},
            {13, {1056, 1058}},       {15, {1072, 1074}}, {16, {1076, 1078}},
            {17, {1080, 1082}},       {18, {1088}},       {19, {1052, 1054}},
            {20, {1022, 1024, 1019}}, {21, {1084, 1086}},
        };
        for (const Region& r : regions) {
          std::u16string expected;
          ASSERT_EQ(qv::viewer::text::LoadLangText(uint32_t(124 + r.region), &expected), 0);
          for (int id : r.controls) {
            // The middle of the control is hovered: one that is 40 wide and 14 high gets the point
            // {20, 7}.
            const qp::Rect w = ut::ReadState(Item(d, id)).rect;
            ut::MoveMouse(Item(d, id), {w.Width() / 2, w.Height() / 2});
            EXPECT_EQ(qp::GetWindowText(Item(d, 1089)), expected) << "region " << r.region << ", control " << id;
          }
        }
      },
      1092);
}

TEST_F(Dialog, TextsInTheCallersLanguage) {
  struct Case {
    int32_t language;
    const char16_t* title;
    const char16_t* custom;
    const char16_t* help;  // region 2, over "Custom..."
  };
  for (const Case& c : {Case{1041, u"Velmora QVR800 詳細設定", u"カスタム...", u"透過色として任意の色を選びます。"},
                        Case{3082, u"Velmora QVR800 Menú avanzado", u"Personalizado...",
                             u"Elige un color propio como color transparente."},
                        // No table in this language: the template texts stay, the help box stays empty.
                        Case{1043, u"Velmora QVR800 Advanced menu", u"Custom...", u""}}) {
    // Set before Run, which creates a new dialog for each language; the texts are then checked on
    // the open window.
    adv::App().SetLanguage(c.language);
    Run(
        Defaults(),
        [&](qp::WindowHandle d) {
          EXPECT_EQ(qp::GetWindowText(d), c.title);
          EXPECT_EQ(qp::GetWindowText(Item(d, 1004)), c.custom);
          ut::MoveMouse(Item(d, 1004), {2, 2});
          EXPECT_EQ(qp::GetWindowText(Item(d, 1089)), c.help);
        },
        1092);
  }
}

// Works on the built library through its exports and does without the Dialog fixture, so it resets
// the test backend itself at the start and at the end.
TEST(Deliverable, LoadsByPathResolvesByNameAndOrdinalAndRunsTheDialog) {
  EXPECT_EQ(advanced_header_size_c(), 92);
  ut::Reset();
  qp::ModuleHandle m = qp::LoadModule(std::string(QV_ADUI_LIBRARY));
  ASSERT_NE(m, nullptr);
  // The library exports exactly one name, and ordinal 1 must lead to the same address, so callers
  // that bind by number get the same function.
  EXPECT_EQ(qp::ModuleExportList(m), std::vector<std::string>{"AdvancedDlg"});
  void* byName = qp::FindExport(m, "AdvancedDlg");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(qp::FindExportByOrdinal(m, 1), byName);
  // The cast is unchecked, so this type has to match the exported function by hand. The calls
  // below expect 1 after OK, and 0 after Cancel or for a null record.
  auto dlg = reinterpret_cast<int32_t (*)(AdvancedSettings*, int32_t)>(byName);
  EXPECT_EQ(dlg(nullptr, 1033), 0);
  AdvancedSettings s = Defaults();
  // The exported call returns once its dialog has ended, so the script is loaded beforehand and
  // has to finish with a click on 1091 or 1092.
  ASSERT_TRUE(ut::LoadScript("slide 1038 7\ncheck 1088 1\nclick 1091\n"));
  EXPECT_EQ(dlg(&s, 1033), 1);
  EXPECT_EQ(s.iChoke, 7);
  EXPECT_EQ(s.bUniDirection, 1);
  AdvancedSettings before = s;
  ASSERT_TRUE(ut::LoadScript("slide 1038 3\nclick 1092\n"));
  EXPECT_EQ(dlg(&s, 1041), 0);
  EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
  // The function pointer leads into the library, so unloading comes after the last call through
  // it.
  EXPECT_TRUE(qp::FreeModule(m));
  ut::Reset();
}

}  // namespace
