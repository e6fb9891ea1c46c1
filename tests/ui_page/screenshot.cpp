// The document sheet with the main settings page on the display (GTK backend
// under Xvfb): shows it on the installed model files, takes a screenshot and
// checks the sheet's and the page's visible controls hold drawn pixels and
// show their texts; the mouse rests on "Printing Method :" first, so the help
// box shows that region's help.
//
//   qv_settings_page_screenshot <output.png> [language]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../ui_gtk/screenshot_check.h"
#include "driver/settings_page.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/testing.h"
#include "ui_host/ui_host.h"

namespace qp = qv::platform;

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: qv_settings_page_screenshot <output.png> [language]\n");
    return 2;
  }
  qp::ScopedMachineRoot root;
  qv::modelfiles::WriteModelFilesToDriverDirectory();
  qv::uihost::DocumentSheet sheet("QVR800", qv::driver::kUiModuleName);
  qv::uihost::AddSettingsPageGlue(sheet, argc == 3 ? std::atoi(argv[2]) : 1033);
  qp::Rect r = qp::GetWindowRect(sheet.Sheet());
  qp::MoveWindow(sheet.Sheet(), {20, 10, 20 + r.Width(), 10 + r.Height()});
  qp::WindowHandle page = sheet.Pages().empty() ? nullptr : sheet.Pages()[0].window;
  int failures = -1;
  const auto start = std::chrono::steady_clock::now();
  qp::uitest::SetModalDriver([&](qp::WindowHandle d) {
    if (failures >= 0) return false;
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) return false;
    // Hover help: the mouse over the print-method label fills the help box.
    if (page) {
      const qp::Rect label = qp::uitest::ReadState(qp::GetDlgItem(page, 1096)).rect;
      qp::uitest::MoveMouse(page, {(label.left + label.right) / 2, (label.top + label.bottom) / 2});
    }
    qp::Bitmap shot;
    qp::Point origin;
    if (!qp::uitest::CaptureScreen(argv[1], d, &shot, &origin)) {
      std::printf("no screenshot (is the GTK backend running?)\n");
      failures = 1;
    } else {
      std::printf("sheet client at %d,%d; screenshot %s\n", origin.x, origin.y, argv[1]);
      failures = qv::uitest::CheckScreenshot(d, shot, origin);
      if (page) {
        const qp::Rect pr = qp::GetWindowRect(page);
        const qp::Rect sr = qp::GetWindowRect(d);
        failures += qv::uitest::CheckScreenshot(page, shot, {origin.x + pr.left - sr.left, origin.y + pr.top - sr.top});
        const std::u16string help = qp::GetWindowText(qp::GetDlgItem(page, 1064));
        std::printf("help box: %zu characters\n", help.size());
        failures += help.empty();
      }
    }
    qp::uitest::Click(qp::GetDlgItem(d, qp::kIdcCancel));
    return true;
  });
  sheet.Run();
  if (failures != 0) std::printf("FAILED (%d)\n", failures);
  return failures == 0 ? 0 : 1;
}
