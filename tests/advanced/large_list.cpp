// The advanced settings dialog with a colour list far longer than a screen
// shows, on the display (GTK backend under Xvfb). Coming up, a click with the
// repaint it brings, and dropping the list down each draw a bounded number of
// rows (WM_DRAWITEM to the dialog), whatever the list holds; a row chosen
// with the keys through the X server becomes the selection; the process keeps
// to bounded memory. Every repaint drew every row (a quadratic refill): 6,000
// colours opened in half a minute, a count of a million never.
//
//   qv_advanced_large_list <output.png> <colours> [count-only]
//
// <colours> rows are written to a list of the test's own; with "count-only"
// the list is its count line alone (every counted colour a black row).
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../ui_gtk/screenshot_check.h"
#include "../ui_gtk/x_session.h"
#include "advanced/internal/advanced_dlg.h"
#include "large_colour_list.h"
#include "platform/ui/testing.h"

namespace qp = qv::platform;
namespace adv = qv::driver::advanced;

namespace {

constexpr int kTransCheck = 1002;
constexpr int kColorBox = 1003;
constexpr uintptr_t kStepTimer = 1;
// Rows drawn for one step: the selection field a few times and the rows of
// one dropped-down list (12 on the screen), never the list.
constexpr int kDrawBound = 64;
constexpr long kMemoryBoundKb = 700 * 1024;
constexpr int kWaitTicks = 25;  // 10 s for the X server's click or keys to arrive

int g_failures = 0;

void Expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++g_failures;
}

int DrawsSinceLast() {
  int n = 0;
  for (const auto& m : qp::uitest::Transcript()) n += m.message == qp::kWmDrawItem;
  qp::uitest::ClearTranscript();
  return n;
}

bool RunX(const std::string& command) { return std::system(("xdotool " + command).c_str()) == 0; }

class LargeListDialog : public adv::CAdvancedDlg {
 public:
  explicit LargeListDialog(std::string png) : png_(std::move(png)) {
    OnMessage(qp::kWmTimer, [this](qp::WParam, qp::LParam) {
      Step();
      return 0;
    });
  }

 protected:
  bool OnInitDialog() override {
    adv::CAdvancedDlg::OnInitDialog();
    const qp::Rect r = qp::GetWindowRect(handle());
    qp::MoveWindow(handle(), {40, 30, 40 + r.Width(), 30 + r.Height()});
    qp::uitest::RecordMessages(true);
    qp::SetTimer(handle(), kStepTimer, 1500);
    return true;
  }

 private:
  // One step a tick; a step that waits for the X server (a click, keys)
  // waits for what it brought, a bounded number of ticks, counting the rows
  // drawn meanwhile.
  void Step() {
    qp::SetTimer(handle(), kStepTimer, 400);
    draws_ += DrawsSinceLast();
    qp::WindowHandle box = qp::GetDlgItem(handle(), kColorBox);
    const bool chosen = qp::SendMessage(box, qp::kCbGetCurSel) == 3;
    if ((step_ == 3 && draws_ == 0) || (step_ == 4 && !chosen))
      if (++waited_ < kWaitTicks) return;
    const std::string counted = " (" + std::to_string(draws_) + " rows drawn)";
    const int draws = draws_;
    draws_ = 0;
    waited_ = 0;
    switch (step_++) {
      case 0:
        Expect(draws > 0 && draws <= kDrawBound, "the dialog came up drawing a bounded number of rows" + counted);
        qp::uitest::Click(qp::GetDlgItem(handle(), kTransCheck));  // off: the list disabled, all repainted
        return;
      case 1:
        Expect(draws <= kDrawBound, "a click and its repaint drew a bounded number of rows" + counted);
        qp::uitest::Click(qp::GetDlgItem(handle(), kTransCheck));  // on again
        return;
      case 2: {
        Expect(draws <= kDrawBound, "a second click drew a bounded number of rows" + counted);
        qp::Point origin;
        if (!qp::uitest::CaptureScreen(png_, handle(), nullptr, &origin)) {
          Expect(false, "a screenshot");
          break;
        }
        const qp::Rect r = qp::uitest::ReadState(box).rect;
        const std::string at =
            std::to_string(origin.x + (r.left + r.right) / 2) + " " + std::to_string(origin.y + r.top + 8);
        Expect(RunX("mousemove --sync " + at + " click 1"), "xdotool clicked the list's field at " + at);
        return;
      }
      case 3:
        Expect(draws > 0 && draws <= kDrawBound, "the dropped-down list drew the rows it shows" + counted);
        qv::uitest::CaptureAndCheck(handle(), png_);
        qp::uitest::ClearTranscript();  // the capture's own repaints are no step's
        Expect(RunX("key Down Return"), "xdotool pressed Down and Return");
        return;
      case 4:
        Expect(chosen, "Down and Return chose the row under the selection");
        Expect(draws <= kDrawBound, "choosing it drew a bounded number of rows" + counted);
        break;
    }
    qp::KillTimer(handle(), kStepTimer);
    EndDialog(qp::kIdcCancel);
  }

  std::string png_;
  int step_ = 0;
  int draws_ = 0;   // rows drawn since the step began
  int waited_ = 0;  // ticks the step waited
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: qv_advanced_large_list <output.png> <colours> [count-only]\n");
    return 2;
  }
  if (const int rc = qvtest::OpenXSession(&argc, &argv)) return rc;
  const std::filesystem::path list = qvtest::WriteLargeColourList(std::atol(argv[2]), argc == 4);
  adv::StartModule();
  LargeListDialog dialog(argv[1]);
  dialog.SetColorListPath(list);
  dialog.SetSettings(qvtest::LargeListSettings());
  dialog.DoModal();
  std::filesystem::remove(list);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  Expect(usage.ru_maxrss <= kMemoryBoundKb, "peak memory " + std::to_string(usage.ru_maxrss / 1024) + " MB");
  if (g_failures) std::printf("FAILED (%d)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
