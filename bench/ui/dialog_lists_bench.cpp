// The advanced settings dialog on the screen (the GTK backend; run it under
// tests/ui_gtk/xvfb_run.sh, which names a display) with a colour list of 7,
// 1,000, 6,000 colours and a count of a million (each counted colour a black
// row):
// - from making the dialog to its window drawn and idle (aim: the same for
//   every list, well under a second);
// - a click on the transparent-colour check box and the repaint it brings,
//   in real and CPU time (aim: a few milliseconds, whatever the list holds).
// Without a display the benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "advanced/internal/advanced_dlg.h"
#include "large_colour_list.h"
#include "platform/ui/backend.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"

namespace {

namespace qp = qv::platform;
namespace adv = qv::driver::advanced;

constexpr int kTransCheck = 1002;

bool OnScreen(benchmark::State& state) {
  static const bool started = [] {
    if (!std::getenv("DISPLAY")) return false;
    ::setenv("QVR_UI_BACKEND", "gtk", 1);
    adv::StartModule();
    return true;
  }();
  if (!started) state.SkipWithError("no display: run under tests/ui_gtk/xvfb_run.sh");
  return started;
}

// Runs the thread's queue and the backend's events until both are idle.
void Drain() {
  for (int idle = 0; idle < 3;) {
    qp::Msg m;
    bool any = false;
    while (qp::PeekMessage(&m, true)) {
      qp::TranslateMessage(m);
      qp::DispatchMessage(m);
      any = true;
    }
    if (qp::UiBackend* b = qp::ActiveUiBackend()) any = b->Pump() || any;
    idle = any ? 0 : idle + 1;
  }
}

// The dialog made modeless on a list of `colours` rows (0: a count of a
// million alone) and shown, its window and the list gone with it.
class ShownDialog {
 public:
  explicit ShownDialog(long colours)
      : list_(colours > 0 ? qvtest::WriteLargeColourList(colours, false)
                          : qvtest::WriteLargeColourList(1'000'000, true)) {}
  ~ShownDialog() {
    Close();
    std::filesystem::remove(list_);
  }
  void Open() {
    dialog_ = std::make_unique<adv::CAdvancedDlg>();
    dialog_->SetColorListPath(list_);
    dialog_->SetSettings(qvtest::LargeListSettings());
    dialog_->Create();
    Drain();
  }
  void Close() {
    if (dialog_) qp::DestroyWindow(dialog_->handle());
    dialog_.reset();
    Drain();
  }
  qp::WindowHandle handle() const { return dialog_->handle(); }

 private:
  std::filesystem::path list_;
  std::unique_ptr<adv::CAdvancedDlg> dialog_;
};

// 7, 1,000 and 6,000 colours and a count of a million; real and CPU time of the process.
void Lists(benchmark::internal::Benchmark* b) {
  b->Arg(7)->Arg(1000)->Arg(6000)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
}

void BM_AdvancedDialogShown(benchmark::State& state) {
  if (!OnScreen(state)) return;
  ShownDialog dialog(state.range(0));
  for (auto _ : state) {
    dialog.Open();
    state.PauseTiming();
    dialog.Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AdvancedDialogShown)->Apply(Lists);

void BM_AdvancedDialogClick(benchmark::State& state) {
  if (!OnScreen(state)) return;
  ShownDialog dialog(state.range(0));
  dialog.Open();
  const qp::WindowHandle check = qp::GetDlgItem(dialog.handle(), kTransCheck);
  for (auto _ : state) {
    qp::uitest::Click(check);
    Drain();
  }
}
BENCHMARK(BM_AdvancedDialogClick)->Apply(Lists);

}  // namespace
