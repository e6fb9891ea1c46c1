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
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "advanced/internal/advanced_dlg.h"
#include "platform/ui/backend.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"

namespace {

namespace qp = qv::platform;
namespace adv = qv::driver::advanced;

constexpr int kTransCheck = 1002;

// A colour list of `colours` rows (0: the count line alone, a million).
std::filesystem::path ColourList(long colours) {
  const long count = colours > 0 ? colours : 1'000'000;
  const auto path = std::filesystem::temp_directory_path() /
                    ("qv-dialog-bench-" + std::to_string(::getpid()) + "-" + std::to_string(colours) + ".tvt");
  std::ofstream out(path);
  out << count << "\n";
  for (long i = 0; i < colours; ++i)
    out << i % 256 << "," << (i * 7) % 256 << "," << (i * 13) % 256 << ",C" << i << "\n";
  return path;
}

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

std::unique_ptr<adv::CAdvancedDlg> MakeDialog(const std::filesystem::path& list) {
  auto dialog = std::make_unique<adv::CAdvancedDlg>();
  AdvancedSettings s{};
  s.bWhiteInk = 1;
  s.bColorInk = 1;
  s.bTransColor = 1;
  s.iTransColorIndex = 2;
  s.iTolerancePlusOne = 31;
  dialog->SetColorListPath(list);
  dialog->SetSettings(s);
  return dialog;
}

void BM_AdvancedDialogShown(benchmark::State& state) {
  if (!OnScreen(state)) return;
  const auto list = ColourList(state.range(0));
  for (auto _ : state) {
    auto dialog = MakeDialog(list);
    dialog->Create();
    Drain();
    state.PauseTiming();
    qp::DestroyWindow(dialog->handle());
    Drain();
    state.ResumeTiming();
  }
  std::filesystem::remove(list);
}
BENCHMARK(BM_AdvancedDialogShown)
    ->Arg(7)
    ->Arg(1000)
    ->Arg(6000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_AdvancedDialogClick(benchmark::State& state) {
  if (!OnScreen(state)) return;
  const auto list = ColourList(state.range(0));
  auto dialog = MakeDialog(list);
  dialog->Create();
  Drain();
  const qp::WindowHandle check = qp::GetDlgItem(dialog->handle(), kTransCheck);
  for (auto _ : state) {
    qp::uitest::Click(check);
    Drain();
  }
  qp::DestroyWindow(dialog->handle());
  Drain();
  std::filesystem::remove(list);
}
BENCHMARK(BM_AdvancedDialogClick)
    ->Arg(7)
    ->Arg(1000)
    ->Arg(6000)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
