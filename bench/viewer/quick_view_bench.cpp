// The viewer's main dialog on the main job's print file (written once by the
// sample-page program), headless, in a 1280 x 960 client area:
// - a paint of the preview at 100, 300 and 600 % (aim: one frame, 16 ms, and
//   no render: the "renders" counter stays 0);
// - from LoadPrintFile to the first painted preview (aim: 1 s).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "QvRegisterQVR800QDlgResources.h"
#include "main_job_file.h"
#include "platform/code_page.h"
#include "platform/ui/gdi.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "platform/ui/window_services.h"
#include "viewer/quick_dialog.h"
#include "viewer/text.h"

namespace {

namespace fs = std::filesystem;
namespace qp = qv::platform;
using qv::viewer::CKOVQuickDlg;

// The main job's print file, made once per run in a private temporary
// folder that goes with the program.
struct MainJob {
  fs::path dir;
  fs::path file;
  MainJob() {
    std::string t = (fs::temp_directory_path() / "qvquickbenchXXXXXX").string();
    if (!mkdtemp(t.data())) return;
    dir = t;
    file = qvbench::WriteMainJob(dir);
  }
  ~MainJob() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

const std::string& MainJobFile() {
  static const MainJob job;
  static const std::string path = job.file.string();
  return path;
}

// Runs `body` inside the dialog's modal loop, the file shown in a 1280 x 960
// client area at the zoom bar's position.
void WithDialog(benchmark::State& state, int barPos, const std::function<void(CKOVQuickDlg&, qp::WindowHandle)>& body) {
  const std::string& file = MainJobFile();
  if (file.empty()) {
    state.SkipWithError("sample-page did not write the main job's file");
    return;
  }
  qp::uitest::Reset();
  qp::ClearRecordedDrawing();
  QvRegisterQVR800QDlgResources();
  qv::viewer::text::BindModule(qv::viewer::kQuickModule);
  qv::viewer::text::ModuleApplication().SetLanguage(1033);
  ::setenv("QVR_COMMAND_LINE", ("qvr800view \"" + file + "\"").c_str(), 1);
  CKOVQuickDlg dialog;
  qp::uitest::SetModalDriver([&](qp::WindowHandle w) {
    qp::uitest::Resize(w, 1280, 960);
    qp::AdvanceTestClock(100);  // the relayout timer
    qp::PumpMessages();
    qp::uitest::Slide(qp::GetDlgItem(w, qv::viewer::kIdZoomBar), barPos);
    body(dialog, w);
    qp::EndDialog(w, 2);
    return true;
  });
  dialog.DoModal();
  qp::uitest::SetModalDriver(nullptr);
  ::unsetenv("QVR_COMMAND_LINE");
}

void BM_PaintPreview(benchmark::State& state) {
  const int zoom = int(state.range(0));
  WithDialog(state, (zoom - 100) / 50, [&](CKOVQuickDlg& dialog, qp::WindowHandle) {
    if (dialog.zoom() != zoom || !dialog.reader()) {
      state.SkipWithError("the dialog did not take the zoom");
      return;
    }
    const int renders = dialog.renderCount();
    int paints = 0;
    for (auto _ : state) {
      dialog.PaintPreview();
      if (++paints % 8 == 0) {
        state.PauseTiming();
        qp::ClearRecordedDrawing();
        state.ResumeTiming();
      }
    }
    const qp::Rect p = dialog.PreviewRect();
    state.counters["renders"] = dialog.renderCount() - renders;
    state.counters["P_width"] = p.Width();
    state.counters["P_height"] = p.Height();
    state.counters["picture_Mpx"] = double(dialog.reader()->width()) * dialog.reader()->height() / 1e6;
  });
}
BENCHMARK(BM_PaintPreview)->Arg(100)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

void BM_LoadToFirstPaint(benchmark::State& state) {
  WithDialog(state, 0, [&](CKOVQuickDlg& dialog, qp::WindowHandle) {
    const std::u16string path = qp::Utf8ToUtf16(MainJobFile());
    for (auto _ : state) {
      if (!dialog.LoadPrintFile(path)) {
        state.SkipWithError("LoadPrintFile failed");
        break;
      }
      dialog.PaintPreview();
      state.PauseTiming();
      qp::ClearRecordedDrawing();
      state.ResumeTiming();
    }
  });
}
BENCHMARK(BM_LoadToFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace
