// The viewer's printer list (template 103) on screen: three candidates, the
// second selected; a screenshot from the display server is checked (not
// blank, every control drawn). Run under Xvfb by xvfb_run.sh.
//
//   qv_ui_viewer_screenshot <output.png>
#include <cstdio>
#include <string>

#include "QvRegisterQVR800QDlgResources.h"
#include "screenshot_check.h"
#include "platform/ui/testing.h"
#include "viewer/dialogs.h"
#include "viewer/text.h"

namespace qp = qv::platform;

namespace {

class Shot : public qv::viewer::CPrinterListWindow {
 public:
  Shot(qv::viewer::CPrinterDlg& model, std::string png) : CPrinterListWindow(model), png_(std::move(png)) {
    OnMessage(qp::kWmTimer, [this](qp::WParam, qp::LParam) -> intptr_t {
      qp::KillTimer(handle(), 1);
      qp::Bitmap shot;
      qp::Point origin;
      if (!qp::uitest::CaptureScreen(png_, handle(), &shot, &origin)) {
        std::printf("no screenshot (is the GTK backend running?)\n");
        failures = 1;
      } else {
        std::printf("dialog client at %d,%d; screenshot %s\n", origin.x, origin.y, png_.c_str());
        failures = qv::uitest::CheckScreenshot(handle(), shot, origin);
      }
      EndDialog(qp::kIdcOk);
      return 1;
    });
  }
  int failures = -1;

 protected:
  bool OnInitDialog() override {
    const bool r = CPrinterListWindow::OnInitDialog();
    qp::SendMessage(Item(qv::viewer::kPrinterList), qp::kLbSetCurSel, 1);
    qp::Rect w = qp::GetWindowRect(handle());
    qp::MoveWindow(handle(), {80, 60, 80 + w.Width(), 60 + w.Height()});
    qp::SetTimer(handle(), 1, 1500);
    return r;
  }

 private:
  std::string png_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_ui_viewer_screenshot <output.png>\n");
    return 2;
  }
  QvRegisterQVR800QDlgResources();
  qv::viewer::text::BindModule(qv::viewer::kViewerModule);
  qv::viewer::CPrinterDlg model(false);
  for (const char16_t* name : {u"Shop QVR800", u"Front desk QVR800", u"Studio QVR max"})
    model.AddCandidate(name, 0x40000400);
  Shot dialog(model, argv[1]);
  dialog.DoModal();
  if (dialog.failures != 0) std::printf("FAILED (%d)\n", dialog.failures);
  return dialog.failures == 0 ? 0 : 1;
}
