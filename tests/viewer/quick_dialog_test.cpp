// The viewer's main dialog on the headless model: mode-1 results, mode-0
// loads from the command line and the Open dialog, load errors, the layer
// list and White Image, the left column, keys, drops, the view's scroll,
// zoom and drag steps, and what a paint draws.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <functional>

#include "QvRegisterQVR800QDlgResources.h"
#include "platform/ui.h"
#include "platform/ui/gdi.h"
#include "platform/ui/testing.h"
#include "platform/ui/window_services.h"
#include "qvtest/record_fixture.h"
#include "record_test_support.h"
#include "tvp_stream.h"
#include "viewer/quick_dialog.h"
#include "viewer/text.h"

namespace qv::viewer::test {
namespace {

using namespace platform;
using Step = std::function<void(CKOVQuickDlg&, WindowHandle)>;

// Takes the bytes by value, so the caller's job stays unchanged. The job must be the one the bytes
// were built from, because its leadingZeros shifts the place that is patched, which lies 32 + 40 +
// 8 + 16 = 96 bytes after those zeros.
std::vector<uint8_t> Roll(std::vector<uint8_t> bytes, const qvtest::FixtureJob& job) {
  bytes[job.leadingZeros + 32 + 40 + 8 + 16] = 1;  // driver settings 2, roll value
  return bytes;
}

// Each test writes its print files into dir_ and drives a real CKOVQuickDlg through Run. Mode 1
// gets its path from the caller; mode 0 gets it from QVR_COMMAND_LINE or from scripted answers to
// the Open dialog.
class QuickDialog : public ::testing::Test {
 protected:
  // The window model and the recorded boxes are global, so they are cleared before each test. The
  // variable is removed as well, or a mode-0 run could pick up a command line set outside the
  // test.
  void SetUp() override {
    uitest::Reset();
    ClearMessageBoxes();
    QvRegisterQVR800QDlgResources();
    text::BindModule(kQuickModule);
    text::ModuleApplication().SetLanguage(1033);
    unsetenv("QVR_COMMAND_LINE");
  }
  void TearDown() override { unsetenv("QVR_COMMAND_LINE"); }

  // The default name stands for one file, so a test that needs several jobs side by side gives
  // each its own name.
  std::u16string Job(const qvtest::FixtureJob& job, const std::string& name = "job.tvx3", bool roll = false) {
    auto bytes = qvtest::BuildFixtureJob(job);
    return dir_.Write(name, roll ? Roll(bytes, job) : bytes);
  }
  // The platen is 1200 by 1200 units, which is 2 by 2 inches at the 600 units per inch used by the
  // 14 x 16 inch job further down.
  static qvtest::FixtureJob Colour() {
    auto j = qvtest::ColourJob(qvtest::ColourLayer({0, 1, 2}));
    j.platenWidth = 1200;
    j.platenHeight = 1200;
    return j;
  }
  static qvtest::FixtureJob White(std::vector<qvtest::FixtureLayer> layers, uint8_t inkSet) {
    auto j = qvtest::WhiteJob(std::move(layers));
    j.inkSet = inkSet;
    j.platenWidth = 1200;
    j.platenHeight = 1200;
    return j;
  }

  // Runs the dialog; each step runs once when the modal loop is idle, then
  // the dialog is ended with 2 if nothing ended it.
  intptr_t Run(int mode, const std::u16string& path, std::vector<Step> steps, bool* ran = nullptr) {
    // A new dialog is built for each run, so no state passes from one run to the next except what
    // the window model and the environment keep.
    CKOVQuickDlg dialog;
    dialog.SetMode(mode);
    dialog.SetCallerPath(path);
    size_t next = 0;
    if (ran) *ran = false;
    // The driver is called each time the modal loop has nothing left to do and takes one step per
    // call. If it is never called, ran stays false, which shows that the dialog ended before its
    // loop began.
    uitest::SetModalDriver([&](WindowHandle w) {
      if (ran) *ran = true;
      // Running out of steps ends the dialog with 2, the same code as Close. Results 1 and 257 can
      // therefore come only from the dialog itself.
      if (next >= steps.size()) return EndDialog(w, 2), true;
      steps[next++](dialog, w);
      return true;
    });
    const intptr_t code = dialog.DoModal();
    // The driver holds references to steps, next and the dialog, which are gone once Run returns,
    // so it must be removed first.
    uitest::SetModalDriver(nullptr);
    return code;
  }
  static std::u16string Text(WindowHandle dialog, int id) { return GetWindowText(GetDlgItem(dialog, id)); }
  qvtest::RecordFolder dir_;
};

TEST_F(QuickDialog, ModeOneEndCodes) {
  const std::u16string colour = Job(Colour(), "c.tvx3");
  const std::u16string roll = Job(White({qvtest::WhiteLayer({0, 1})}, 0x14), "r.tvx3", true);
  const auto click = [](int id) {
    return Step([id](CKOVQuickDlg&, WindowHandle w) { uitest::Click(GetDlgItem(w, id)); });
  };
  EXPECT_EQ(Run(1, colour, {click(kIdBrowse)}), 1);
  // Save gives 1, and a job with the roll value set adds 256: 1 + 256 = 257.
  EXPECT_EQ(Run(1, roll, {click(kIdBrowse)}), 257);
  EXPECT_EQ(Run(1, colour, {click(kIdClose)}), 2);
  EXPECT_EQ(Run(1, colour, {[](CKOVQuickDlg&, WindowHandle w) { SendMessage(w, kWmClose); }}), 2);
  // Escape and Enter do nothing: the dialog runs on until Save.
  EXPECT_EQ(Run(1, colour,
                {[](CKOVQuickDlg&, WindowHandle w) { uitest::PressKey(w, kVkEscape); },
                 [](CKOVQuickDlg&, WindowHandle w) { uitest::PressKey(w, kVkReturn); }, click(kIdBrowse)}),
            1);
  // A file that does not load ends the dialog with 2 before it is shown, and
  // mode 1 shows no error box.
  auto cut = qvtest::BuildFixtureJob(Colour());
  // Cutting the job to 2600 bytes loses its end command. In mode 0 the same cut gives the error
  // box with -96.
  cut.resize(2600);
  // Run sets this to false before the dialog starts, so the true here only makes sure that the
  // check below sees Run's own value.
  bool ran = true;
  EXPECT_EQ(Run(1, dir_.Write("cut.tvx3", cut), {click(kIdBrowse)}, &ran), 2);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(RecordedMessageBoxes().empty());
}

TEST_F(QuickDialog, ModeOneWindow) {
  const std::u16string roll = Job(White({qvtest::WhiteLayer({0, 1})}, 0x14), "r.tvx3", true);
  Run(1, roll,
      {[&](CKOVQuickDlg& d, WindowHandle w) {
         EXPECT_FALSE(GetWindowStyle(w) & kWsMinimizeBox);
         EXPECT_FALSE(IsWindowVisible(GetDlgItem(w, kIdSend)));
         EXPECT_EQ(Text(w, kIdBrowse), u"Save");
         EXPECT_EQ(GetWindowText(w), u"Velmora QVR800 File Output Preview window");
         EXPECT_EQ(GetSystemMenuItems(w),
                   (std::vector<SystemMenuItem>{{0, u""}, {16, u"About Velmora QVR800 File Viewer..."}}));
         // The calls must come as one pair in this order: an attach without its detach would fail
         // the comparison.
         EXPECT_EQ(ForegroundCalls(), (std::vector<std::string>{"attach", "detach"}));
         EXPECT_EQ(GetForegroundWindow(), w);
         EXPECT_TRUE(d.roll());
         // Drops are ignored in mode 1.
         uitest::DropFiles(w, {u"/nowhere/other.txt"});
         EXPECT_TRUE(RecordedMessageBoxes().empty());
       },
       // Item 16 of the system menu opens the about box over the dialog; other
       // system commands pass on.
       [&](CKOVQuickDlg&, WindowHandle w) {
         std::u16string caption;
         bool ownerEnabled = true;
         // This replaces Run's driver for the rest of the run, and it holds references to locals
         // of this step. The step must therefore end the main dialog itself before it returns;
         // Run's fallback is no longer there to do it.
         uitest::SetModalDriver([&](WindowHandle about) {
           caption = GetWindowText(about);
           // The owner's state has to be read while the about box is open, since the owner is
           // enabled again once a modal box closes.
           ownerEnabled = IsWindowEnabled(w);
           EndDialog(about, kIdcOk);
           return true;
         });
         EXPECT_EQ(SendMessage(w, kWmSysCommand, kAboutCommand), 1);
         EXPECT_EQ(caption, u"About Velmora QVR800 File Viewer");
         EXPECT_FALSE(ownerEnabled);  // modal over the dialog
         // Emptied so that a second about box would show: its driver would fill the caption again.
         caption.clear();
         SendMessage(w, kWmSysCommand, 0xF020);  // minimize: no about box
         EXPECT_TRUE(caption.empty());
         EndDialog(w, 2);
       }});
}

TEST_F(QuickDialog, ModeZeroLoadsTheArgumentOrAsksFirst) {
  const std::u16string colour = Job(Colour(), "my job.tvx3");
  // The file name contains a space, so the path is quoted; without quotes it would be split into
  // two arguments.
  std::string line = "qvr800view \"" + qvtest::Narrow((colour + u'\0').c_str()) + "\"";
  setenv("QVR_COMMAND_LINE", line.c_str(), 1);
  Run(0, u"", {[&](CKOVQuickDlg& d, WindowHandle w) {
        EXPECT_EQ(d.shownPath(), colour);
        EXPECT_EQ(GetWindowText(w), colour);
        EXPECT_EQ(Text(w, kIdSend), u"Send to Printer");
        EXPECT_EQ(Text(w, 4004), u"fixture");
      }});
  // With a path on the command line the Open dialog is not asked for at all.
  EXPECT_TRUE(uitest::RecordedFileRequests().empty());

  // Without an argument the Open dialog comes first; a load error shows the
  // category's text with the code and detail, and the shown file stays.
  setenv("QVR_COMMAND_LINE", "qvr800view", 1);
  auto cut = qvtest::BuildFixtureJob(Colour());
  cut.resize(2600);
  const std::u16string bad = dir_.Write("cut.tvx3", cut);
  // The answers are used in order: the first serves the dialog that opens before any step, the
  // second serves the click on Browse. That makes the two requests counted below.
  uitest::ScriptFileAnswers({{true, colour}, {true, bad}});
  Run(0, u"", {[&](CKOVQuickDlg& d, WindowHandle w) {
        EXPECT_EQ(d.shownPath(), colour);
        uitest::Click(GetDlgItem(w, kIdBrowse));
        // The second file fails to load, so path and job name still belong to the first one.
        EXPECT_EQ(d.shownPath(), colour);
        EXPECT_EQ(Text(w, 4004), u"fixture");
      }});
  const auto requests = uitest::RecordedFileRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].filter, kOpenFilter);
  EXPECT_EQ(requests[0].defaultExtension, u"tvx3");
  const auto boxes = RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Tvx3 Data Error (-96)\n(nothing job end command)");
  EXPECT_EQ(boxes[0].caption, u"QVR800 File Viewer");
}

// The Open dialog asks with room for any path: a print file under a
// 276-byte path reaches the reader, which holds paths of 259 units and says
// so (the dialog's own limit said nothing at all); one under a 259-byte path
// opens. A dialog that fails is no cancel: it says so too.
TEST_F(QuickDialog, TheOpenDialogTakesAnyPathAndAFailureIsSaid) {
  // Returns a name under dir_ whose full path is exactly the given number of bytes. Folders of 41
  // bytes (a slash and 40 letters) are added while 16 bytes remain after them. The file name is
  // then filled with between 10 and 50 letters j before ".tvx3", so no single part of the path
  // gets long.
  auto deepName = [&](size_t bytes) {
    std::string folder = "f" + std::to_string(bytes);
    while (dir_.Path(folder).size() + 41 + 16 <= bytes) folder += "/" + std::string(40, 'd');
    std::filesystem::create_directories(dir_.Path(folder));
    std::string name = folder + "/";
    name += std::string(bytes - dir_.Path(name).size() - 5, 'j') + ".tvx3";
    EXPECT_EQ(dir_.Path(name).size(), bytes);
    return name;
  };
  const std::u16string reachable = Job(Colour(), deepName(259));
  const std::u16string deep = Job(Colour(), deepName(276));
  setenv("QVR_COMMAND_LINE", "qvr800view", 1);
  // This answer carries only an error code. That is what sets it apart from a cancel, which has no
  // error to report.
  FileDialogResult failed;
  failed.error = kCdErrDialogFailure;
  // The first answer is used before the step runs, the other two by the two clicks on Browse. The
  // path of 259 opens; the path of 276 and the failure give one box each.
  uitest::ScriptFileAnswers({{true, reachable}, {true, deep}, failed});
  Run(0, u"", {[&](CKOVQuickDlg& d, WindowHandle w) {
        EXPECT_EQ(d.shownPath(), reachable);
        EXPECT_EQ(Text(w, 4004), u"fixture");
        EXPECT_TRUE(RecordedMessageBoxes().empty());
        uitest::Click(GetDlgItem(w, kIdBrowse));
        uitest::Click(GetDlgItem(w, kIdBrowse));
        EXPECT_EQ(d.shownPath(), reachable);
      }});
  for (const auto& r : uitest::RecordedFileRequests()) EXPECT_EQ(r.capacity, kFileDialogCapacity);
  const auto boxes = RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  // The long path came through the Open dialog whole and was turned down by the reader, whose code
  // -20 appears in the box.
  EXPECT_NE(boxes[0].text.find(u"(-20)"), std::u16string::npos) << qvtest::Narrow(boxes[0].text.c_str());
  EXPECT_EQ(boxes[1].text.substr(0, 16), u"Open File Error.");
  // 65535 is kCdErrDialogFailure in decimal.
  EXPECT_NE(boxes[1].text.find(u"(65535)"), std::u16string::npos) << qvtest::Narrow(boxes[1].text.c_str());
}

TEST_F(QuickDialog, DroppedFiles) {
  const std::u16string colour = Job(Colour(), "c.tvx3");
  const std::u16string upper = Job(White({qvtest::WhiteLayer({0})}, 0x04), "W.TVX3");
  // 1 + 361 + 5 = 367 units. The extension is a valid one, so it is not the reason the drop is
  // turned down.
  const std::u16string longName = u"/" + std::u16string(361, u'a') + u".tvx3";
  setenv("QVR_COMMAND_LINE", ("qvr800view " + qvtest::Narrow((colour + u'\0').c_str())).c_str(), 1);
  Run(0, u"", {[&](CKOVQuickDlg& d, WindowHandle w) {
        ASSERT_TRUE(uitest::DropFiles(w, {u"/tmp/picture.png"}));
        EXPECT_EQ(d.shownPath(), colour);
        uitest::DropFiles(w, {longName});
        EXPECT_EQ(d.shownPath(), colour);
        // The extension is matched without regard to case: W.TVX3 loads and adds no box, so the
        // total stays at two.
        uitest::DropFiles(w, {upper});
        EXPECT_EQ(d.shownPath(), upper);
      }});
  const auto boxes = RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"Tvx3 Data Error");  // no code
  EXPECT_EQ(boxes[1].text, u"Tvx3 Data Error");
}

TEST_F(QuickDialog, LayerListAndWhiteImage) {
  struct Case {
    const char* name;
    qvtest::FixtureJob job;
    std::vector<std::u16string> items;
    int whiteAtStart;
    bool boxEnabledAtStart;
  };
  // A single layer gets no "Total" line; two layers get one at the end. With white alone, White
  // Image starts on and its box is disabled, so the user can't turn it off.
  const Case cases[] = {
      {"one colour layer", Colour(), {u"1  CMYK"}, 0, true},
      {"white only", White({qvtest::WhiteLayer({0})}, 0x04), {u"1  W"}, 1, false},
      {"white and colour, two layers",
       White({qvtest::WhiteLayer({0}), qvtest::ColourLayer({0})}, 0x14),
       {u"1  W", u"2  CMYK", u"Total"},
       0,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("QVR_COMMAND_LINE", ("qvr800view " + qvtest::Narrow((Job(c.job) + u'\0').c_str())).c_str(), 1);
    Run(0, u"", {[&](CKOVQuickDlg& d, WindowHandle w) {
          const auto combo = uitest::ReadState(GetDlgItem(w, kIdLayerCombo));
          EXPECT_EQ(combo.items, c.items);
          // The last line is selected at the start: index 2, "Total", for three items, and index 0
          // for one.
          EXPECT_EQ(combo.selection, int(c.items.size()) - 1);
          EXPECT_EQ(d.whiteImage(), c.whiteAtStart);
          EXPECT_EQ(IsDlgButtonChecked(w, kIdWhiteImage), c.whiteAtStart);
          EXPECT_EQ(IsWindowEnabled(GetDlgItem(w, kIdWhiteImage)), c.boxEnabledAtStart);
          // With a single line there is no other layer to switch to.
          if (c.items.size() < 3) return;
          const int renders = d.renderCount();
          uitest::Select(GetDlgItem(w, kIdLayerCombo), 0);  // "W": White Image on, box off
          EXPECT_EQ(d.whiteImage(), 1);
          EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, kIdWhiteImage)));
          uitest::Select(GetDlgItem(w, kIdLayerCombo), 1);  // "CMYK": off, box off
          EXPECT_EQ(d.whiteImage(), 0);
          EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, kIdWhiteImage)));
          uitest::Select(GetDlgItem(w, kIdLayerCombo), 2);  // "Total" (white and colour): off, box on
          EXPECT_EQ(d.whiteImage(), 0);
          EXPECT_TRUE(IsWindowEnabled(GetDlgItem(w, kIdWhiteImage)));
          uitest::Click(GetDlgItem(w, kIdWhiteImage));
          EXPECT_EQ(d.whiteImage(), 1);
          EXPECT_EQ(IsDlgButtonChecked(w, kIdWhiteImage), 1);
          // Three selections and one click on the box, each rendering exactly once: 3 + 1 = 4.
          EXPECT_EQ(d.renderCount(), renders + 4);
        }});
  }
}

// Every visible control of the left column lies inside the client area and
// overlaps no other.
void ExpectLeftColumnClear(WindowHandle w, const std::string& what) {
  const int anchor = uitest::ReadState(GetDlgItem(w, kIdAnchor)).rect.left;
  const Rect client = GetClientRect(w);
  std::vector<uitest::ControlState> shown;
  for (const auto& s : uitest::ReadAllStates(w))
    if (s.visible && s.rect.right <= anchor && s.rect.Height() > 1) shown.push_back(s);  // rows, not rules
  // Without this, a filter that matched nothing would let both loops pass without checking a
  // single control.
  EXPECT_GT(shown.size(), 20u) << what;
  for (size_t i = 0; i < shown.size(); ++i) {
    const Rect& a = shown[i].rect;
    EXPECT_TRUE(a.left >= 0 && a.top >= 0 && a.right <= client.right && a.bottom <= client.bottom)
        << what << ": " << shown[i].id << " leaves the client area";
    for (size_t k = i + 1; k < shown.size(); ++k) {
      const Rect& b = shown[k].rect;
      // Controls that only touch do not overlap: one that ends at 100 and one that starts at 100
      // fail a.left < b.right or b.left < a.right.
      EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
          << what << ": " << shown[i].id << " overlaps " << shown[k].id;
    }
  }
}

TEST_F(QuickDialog, BothLayoutsShowEveryRowAtBothScales) {
  const std::u16string white = Job(White({qvtest::WhiteLayer({0}), qvtest::ColourLayer({0})}, 0x14), "w.tvx3");
  const std::u16string colour = Job(Colour(), "c.tvx3");
  const std::u16string roll = Job(White({qvtest::WhiteLayer({0})}, 0x14), "r.tvx3", true);
  // 96 and 144 dpi are the scales 1.0 and 1.5.
  for (int dpi : {96, 144})
    for (const auto& [name, file] : {std::pair{"white", white}, std::pair{"colour", colour}, std::pair{"roll", roll}}) {
      // Set before Run, because the dialog is created and laid out inside it.
      uitest::SetScreenDpi(dpi);
      setenv("QVR_COMMAND_LINE", ("qvr800view " + qvtest::Narrow((file + u'\0').c_str())).c_str(), 1);
      // The name is captured by its own initializer because before C++20 a lambda can't capture a
      // structured binding directly.
      Run(0, u"", {[&, name = name](CKOVQuickDlg&, WindowHandle w) {
            ExpectLeftColumnClear(w, std::string(name) + " at " + std::to_string(dpi));
          }});
    }
  uitest::SetScreenDpi(96);
}

TEST_F(QuickDialog, LeftColumnFollowsTheLayout) {
  // The values are floats so that dpi / 96 keeps its fraction: 144 / 96 is 1.5, where integers
  // would give 1.
  for (float dpi : {96.0f, 144.0f}) {
    uitest::SetScreenDpi(int(dpi));
    const std::u16string white = Job(White({qvtest::WhiteLayer({0})}, 0x14), "w.tvx3");
    setenv("QVR_COMMAND_LINE", ("qvr800view " + qvtest::Narrow((white + u'\0').c_str())).c_str(), 1);
    Run(0, u"", {[&](CKOVQuickDlg& d, WindowHandle w) {
          EXPECT_FLOAT_EQ(d.scale(), dpi / 96.0f);
          const int anchor = uitest::ReadState(GetDlgItem(w, 4003)).rect.top;
          // Works the layout out again from the scale and the top of control 4003, then compares
          // the real controls with it. A placement that is not marked as moved has only its
          // visibility checked.
          for (const quick::FieldPlacement& p : quick::LayOutFields(2, false, d.scale(), anchor)) {
            const auto s = uitest::ReadState(GetDlgItem(w, p.id));
            EXPECT_EQ(s.visible, p.shown) << p.id;
            if (p.moved) {
              EXPECT_EQ(s.rect.top, p.top) << p.id;
            }
          }
          EXPECT_TRUE(IsWindowVisible(GetDlgItem(w, 4079)));   // white layout rows
          EXPECT_FALSE(IsWindowVisible(GetDlgItem(w, 4027)));  // colour-only rows
          EXPECT_FALSE(IsWindowVisible(GetDlgItem(w, 4008)));  // the comment, never
        }});
  }
}

// Zoom, scroll, drag and paint must work from the picture that is already rendered. The count
// taken first has to be unchanged after all of them.
TEST_F(QuickDialog, ViewStepsNeverRender) {
  auto job = Colour();
  job.platenWidth = 8400;
  job.platenHeight = 9600;
  setenv("QVR_COMMAND_LINE", ("qvr800view " + qvtest::Narrow((Job(job) + u'\0').c_str())).c_str(), 1);
  Run(0, u"",
      {[&](CKOVQuickDlg& d, WindowHandle w) {
         const int renders = d.renderCount();
         WindowHandle h = GetDlgItem(w, kIdHScroll), v = GetDlgItem(w, kIdVScroll);
         const int width = d.reader()->width();
         // At 100 % the page covers the whole width, so there is nowhere to scroll to and the
         // press below takes no capture.
         EXPECT_EQ(GetScrollInfo(h).page, width);
         // At 100 % a press does not start dragging.
         const Rect p = d.PreviewRect();
         // The x position goes in the low 16 bits and the y position in the high 16 bits.
         SendMessage(w, kWmLButtonDown, 0, LParam(uint32_t(p.left + 5) | uint32_t(p.top + 5) << 16));
         EXPECT_EQ(GetCapture(), nullptr);
         uitest::Slide(GetDlgItem(w, kIdZoomBar), 2);  // 200 %
         EXPECT_EQ(d.zoom(), 200);
         EXPECT_EQ(GetScrollInfo(h).page, width / 2);
         // Zooming keeps the centre in view: the middle less half a page. For a width of 800 the
         // page is 400 and the position 400 - 200 = 200.
         EXPECT_EQ(GetScrollInfo(h).pos, width / 2 - width / 4);
         uitest::Scroll(h, kSbPageDown);
         // The range includes max itself, so the last position is max - page + 1. For a range of 0
         // to 799 and a page of 400 that is 400.
         EXPECT_EQ(GetScrollInfo(h).pos, GetScrollInfo(h).max - GetScrollInfo(h).page + 1);
         uitest::Scroll(v, kSbLineDown);
         // The vertical bar starts centred too, and a line step is a sixteenth of the page. For a
         // height of 960 and a page of 480: 240 + 30 = 270.
         EXPECT_EQ(GetScrollInfo(v).pos, d.reader()->height() / 4 + GetScrollInfo(v).page / 16);
         SendMessage(w, kWmLButtonDown, 0, LParam(uint32_t(p.left + 50) | uint32_t(p.top + 50) << 16));
         EXPECT_EQ(GetCapture(), w);
         const int startH = GetScrollInfo(h).pos;
         SendMessage(w, kWmMouseMove, 0, LParam(uint32_t(p.left + 60) | uint32_t(p.top + 50) << 16));
         // Moving the mouse right moves the view left, with screen pixels converted to picture
         // pixels at 200 %. For a picture 800 wide in a preview 400 wide, 10 pixels give -10 * 800
         // * 100 / 200 / 400 = -10. The order matters because each integer division drops its
         // remainder.
         EXPECT_EQ(GetScrollInfo(h).pos, std::max(0, startH + (-10) * width * 100 / 200 / p.Width()));
         SendMessage(w, kWmLButtonUp, 0, 0);
         EXPECT_EQ(GetCapture(), nullptr);
         SendMessage(w, kWmPaint);
         EXPECT_EQ(d.renderCount(), renders);
         // A burst of sizes gives one relayout after 100 ms.
         for (int i = 0; i < 5; ++i) uitest::Resize(w, 700 + i, 520);
       },
       [&](CKOVQuickDlg&, WindowHandle) { AdvanceTestClock(100); }});
}

TEST_F(QuickDialog, PaintDrawsTicksLabelsAndThePicture) {
  auto job = Colour();
  // 14 x 16 inches
  job.platenWidth = 8400;
  job.platenHeight = 9600;
  setenv("QVR_COMMAND_LINE", ("qvr800view " + qvtest::Narrow((Job(job) + u'\0').c_str())).c_str(), 1);
  Run(0, u"", {[&](CKOVQuickDlg& d, WindowHandle w) {
        // Drops what was drawn while the dialog opened, so the records begin with the paint sent
        // next.
        ClearRecordedDrawing();
        SendMessage(w, kWmPaint);
        const auto records = RecordedDrawing(w);
        ASSERT_FALSE(records.empty());
        const Rect p = d.PreviewRect();
        int top10 = 0, top5 = 0, left10 = 0, left5 = 0, blits = 0;
        // Ticks are told apart from other lines by where they start, one pixel outside the
        // preview, and by direction: vertical along the top, horizontal along the left. A length
        // of 10 counts as a long tick, and any other length as a short one.
        for (const GdiCall& c : records.back().calls) {
          if (c.op == GdiCall::kStretchBlt) {
            ++blits;
            EXPECT_EQ(c.rect, p);
          }
          if (c.op != GdiCall::kLine) continue;
          if (c.rect.top == p.top - 1 && c.rect.left == c.rect.right)
            (c.rect.top - c.rect.bottom == 10 ? top10 : top5)++;
          if (c.rect.left == p.left - 1 && c.rect.top == c.rect.bottom)
            (c.rect.left - c.rect.right == 10 ? left10 : left5)++;
        }
        EXPECT_EQ(blits, 1);
        // The top scale runs from -7 to 7, which makes 15 whole inches: 3 long ticks and 12 short.
        // The left scale has 17, so 3 and 14.
        EXPECT_EQ(top10, 3);
        EXPECT_EQ(top5, 12);  // -7..7
        EXPECT_EQ(left10, 3);
        EXPECT_EQ(left5, 14);  // -8..8
        // The end labels are half the platen on either side of the centre: 14 / 2 = 7.0 across and
        // 16 / 2 = 8.0 down.
        EXPECT_EQ(Text(w, kIdScaleLeft), u"-7.0");
        EXPECT_EQ(Text(w, kIdScaleRight), u"7.0");
        EXPECT_EQ(Text(w, kIdScaleTop), u"-8.0");
        EXPECT_EQ(Text(w, kIdScaleBottom), u"8.0");
        EXPECT_EQ(Text(w, kIdScaleCentreH), u"0");
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(w, kIdZoomBar)));
        // A window too small for a preview hides the view controls.
        uitest::Resize(w, 300, 160);
        SendMessage(w, kWmPaint);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(w, kIdZoomBar)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(w, kIdHScroll)));
      }});
}

TEST(CommandLine, SplitByTheHostRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  };
  // Backslashes count only in front of a quote. Three and a quote give one backslash and a plain
  // quote (a\"b); two and a quote give one backslash, and the quote opens a quoted part (c\d e).
  // In a\b the backslash stays as it is. A doubled quote inside quotes gives one quote, so "x""y"
  // becomes x"y.
  const Case cases[] = {
      {u"view", {u"view"}},
      {u"\"C:\\Program Files\\view.exe\" a.tvx3", {u"C:\\Program Files\\view.exe", u"a.tvx3"}},
      {u"view \"my job.tvx3\"  b", {u"view", u"my job.tvx3", u"b"}},
      {u"view a\\\\\\\"b c\\\\\"d e\"", {u"view", u"a\\\"b", u"c\\d e"}},
      {u"view a\\b \"x\"\"y\"", {u"view", u"a\\b", u"x\"y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandLineToArgv(c.line), c.args);
}

}  // namespace
}  // namespace qv::viewer::test
