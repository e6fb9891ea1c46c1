// The document sheet on a screen lower than the sheet (GTK backend under
// Xvfb; the sheet is 1042 pixels high): its window fits the screen, its OK,
// Cancel and Apply buttons are on the screen with their texts drawn, the page
// area scrolls to the page's Advanced and Default buttons (on 1366 x 768 they
// lie below the shown part until it scrolls; the mouse wheel
// through the X server), and a click on OK through the X server ends it with
// IDOK. The sheet's buttons lay below the screen's edge, so nothing could
// close or apply it.
//
//   qv_settings_page_small_screen <output.png>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../ui_gtk/screenshot_check.h"
#include "../ui_gtk/x_session.h"
#include "driver/settings_page.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/testing.h"
#include "ui_host/ui_host.h"

namespace qp = qv::platform;

namespace {

constexpr int kAdvancedButton = 1067;
constexpr int kDefaultButton = 1066;
int g_failures = 0;

void Expect(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++g_failures;
}

// The control's text is laid out wholly on the screen and drawn there.
bool OnScreen(qp::WindowHandle control, const qp::Bitmap& shot, qp::Rect* room) {
  qp::uitest::ShownTextLayout t;
  if (!qp::uitest::ReadShownText(control, &t)) return false;
  *room = t.room;
  const bool inside = t.room.left >= 0 && t.room.top >= 0 && t.room.right <= shot.width && t.room.bottom <= shot.height;
  return inside && qv::uitest::CheckShownText(qp::uitest::ReadState(control), shot) == 0;
}

std::string Centre(const qp::Rect& r) {
  return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_settings_page_small_screen <output.png>\n");
    return 2;
  }
  if (const int rc = qvtest::OpenXSession(&argc, &argv)) return rc;
  qp::ScopedMachineRoot root;
  qv::modelfiles::WriteModelFilesToDriverDirectory();
  qv::uihost::DocumentSheet sheet("QVR800", qv::driver::kUiModuleName);
  qv::uihost::AddSettingsPageGlue(sheet, 1033);
  const qp::Rect r = qp::GetWindowRect(sheet.Sheet());
  qp::MoveWindow(sheet.Sheet(), {20, 10, 20 + r.Width(), 10 + r.Height()});
  qp::WindowHandle page = sheet.Pages().empty() ? nullptr : sheet.Pages()[0].window;
  int step = 0;
  int waited = 0;
  auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  qp::uitest::SetModalDriver([&](qp::WindowHandle d) {
    if (std::chrono::steady_clock::now() < next || step > 1) return false;
    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    qp::Bitmap shot;
    qp::Point origin;
    if (!qp::uitest::CaptureScreen(argv[1], d, &shot, &origin)) {
      Expect(false, "a screenshot");
      qp::uitest::Click(qp::GetDlgItem(d, qp::kIdcCancel));
      return true;
    }
    Expect(shot.height < r.Height(), "the screen (" + std::to_string(shot.height) + " px) is lower than the sheet (" +
                                         std::to_string(r.Height()) + " px)");
    qp::Rect room;
    if (step++ == 0) {
      for (int id : {int(qp::kIdcOk), int(qp::kIdcCancel), int(qp::kIdApplyNow)}) {
        const bool shown = OnScreen(qp::GetDlgItem(d, id), shot, &room);
        Expect(shown, "sheet button " + std::to_string(id) + " on the screen at " + Centre(room));
      }
      // The wheel over the page area scrolls it to its foot.
      const qp::Rect pageRect = qp::uitest::ReadState(page).rect;
      const std::string over = std::to_string(origin.x + pageRect.left + 60) + " " +
                               std::to_string(std::min(shot.height - 200, origin.y + pageRect.top + 300));
      Expect(std::system(("xdotool mousemove --sync " + over + " click --repeat 30 --delay 10 5").c_str()) == 0,
             "xdotool turned the wheel over the page at " + over);
      return true;
    }
    // The wheel's events come through the X server: a bounded wait for them.
    if (!OnScreen(qp::GetDlgItem(page, kAdvancedButton), shot, &room) && ++waited < 15) {
      --step;
      return true;
    }
    for (int id : {kAdvancedButton, kDefaultButton}) {
      const bool shown = OnScreen(qp::GetDlgItem(page, id), shot, &room);
      Expect(shown, "page button " + std::to_string(id) + " on the screen after scrolling at " + Centre(room));
    }
    qp::Rect ok;
    const bool shown = OnScreen(qp::GetDlgItem(d, qp::kIdcOk), shot, &ok);
    Expect(shown, "OK still on the screen after scrolling");
    if (!shown || std::system(("xdotool mousemove --sync " + Centre(ok) + " click 1").c_str()) != 0) {
      Expect(false, "xdotool clicked OK");
      qp::uitest::Click(qp::GetDlgItem(d, qp::kIdcCancel));
    }
    return true;
  });
  const intptr_t code = sheet.Run();
  Expect(code == qp::kIdOk, "the sheet ended with IDOK through the click (" + std::to_string(code) + ")");
  if (g_failures) std::printf("FAILED (%d)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
