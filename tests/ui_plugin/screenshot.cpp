// The document sheet opened through QVR800Ui.so on the display (GTK backend
// under Xvfb): once the sheet is back on "Main Setting", a screenshot of it,
// then one of the driver's item page with the About panel; both checked for
// drawn pixels in every visible control.
//
//   qv_ui_plugin_screenshot <plugin> <main.png> <about.png>
#include <chrono>
#include <cstdio>
#include <string>

#include "../ui_gtk/screenshot_check.h"
#include "driver/settings_page.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/testing.h"
#include "ui_host/plugin_host.h"

namespace qp = qv::platform;

// Runs the plug-in's document sheet modally and works it from a callback that acts as a small
// state machine. The callback shares the shot count, the failure total and the start time with
// this function, and it ends the session by clicking Cancel. The exit code is 0 only when both
// shots were taken and checked with no failure, 1 for other failures and 2 for wrong usage.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qv_ui_plugin_screenshot <plugin> <main.png> <about.png>\n");
    return 2;
  }
  qp::ScopedMachineRoot root;
  qv::modelfiles::WriteModelFilesToDriverDirectory();
  std::string error;
  auto ui = qv::uihost::UiPlugin::Load(argv[1], &error);
  if (!ui) {
    std::printf("cannot load the plug-in: %s\n", error.c_str());
    return 1;
  }
  ui->Publish();
  // Stays -1 until a shot is tried, so a sheet that closes early still counts as failed.
  int failures = -1;
  {
    qv::uihost::DocumentSheet sheet("QVR800", qv::driver::kUiModuleName);
    if (!ui->MakeDevmode(sheet, nullptr, {}) || !ui->OpenDocumentSheet(sheet, nullptr)) {
      std::printf("the plug-in refused the sheet\n");
      return 1;
    }
    qp::Rect r = qp::GetWindowRect(sheet.Sheet());
    qp::MoveWindow(sheet.Sheet(), {20, 10, 20 + r.Width(), 10 + r.Height()});
    int shots = 0;
    auto start = std::chrono::steady_clock::now();
    auto shoot = [&](qp::WindowHandle d, const char* file) {
      qp::Bitmap shot;
      qp::Point origin;
      if (!qp::uitest::CaptureScreen(file, d, &shot, &origin)) {
        std::printf("no screenshot (is the GTK backend running?)\n");
        return 1;
      }
      std::printf("screenshot %s (page %d)\n", file, qp::SheetCurrentIndex(d));
      int f = qv::uitest::CheckScreenshot(d, shot, origin);
      qp::WindowHandle page = qp::SheetPageAt(d, qp::SheetCurrentIndex(d));
      const qp::Rect pr = qp::GetWindowRect(page), sr = qp::GetWindowRect(d);
      // The page's offset inside the sheet is added to the origin: with the sheet at x 20 and the
      // page at 32, origin.x grows by 12.
      f += qv::uitest::CheckScreenshot(page, shot, {origin.x + pr.left - sr.left, origin.y + pr.top - sr.top});
      return f;
    };
    qp::uitest::SetModalDriver([&](qp::WindowHandle d) {
      if (failures >= 0 && shots == 2) return false;
      // Waits in real time without blocking, measured from the start or from the last page change.
      if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) return false;
      if (shots == 0) {
        if (qp::SheetCurrentIndex(d) != 1) {
          std::printf("the sheet did not return to the settings page\n");
          failures = 1;
          // Skips the second shot and falls through to Cancel.
          shots = 2;
        } else {
          failures = shoot(d, argv[2]);
          shots = 1;
          qp::SendMessage(d, qp::kPsmSetCurSel, 0, 0);
          start = std::chrono::steady_clock::now();
          return true;
        }
      } else if (shots == 1) {
        // Added to the first result, so a clean second shot cannot hide an earlier failure.
        failures += shoot(d, argv[3]);
        shots = 2;
      }
      qp::uitest::Click(qp::GetDlgItem(d, qp::kIdcCancel));
      return true;
    });
    ui->RunDocumentSheet(sheet);
  }
  if (failures != 0) std::printf("FAILED (%d)\n", failures);
  return failures == 0 ? 0 : 1;
}
