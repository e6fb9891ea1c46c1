// The advanced settings dialog on the display (GTK backend under Xvfb): shows
// it on a record with white and colour ink and a colour list, takes a
// screenshot and checks every visible control holds drawn pixels and shows
// its text; the mouse rests on the transparent-colour check box first, so the
// help box shows that region's help.
//
//   qv_advanced_screenshot <output.png> <colour list>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../ui_gtk/screenshot_check.h"
#include "advanced/internal/advanced_dlg.h"
#include "platform/ui/testing.h"

namespace qp = qv::platform;
namespace adv = qv::driver::advanced;

namespace {

class ShownDialog : public adv::CAdvancedDlg {
 public:
  ShownDialog(std::string png) : png_(std::move(png)) {
    OnMessage(qp::kWmTimer, [this](qp::WParam, qp::LParam) {
      qp::KillTimer(handle(), 1);
      const qp::Rect box = qp::uitest::ReadState(qp::GetDlgItem(handle(), 1002)).rect;
      qp::uitest::MoveMouse(handle(), {(box.left + box.right) / 2, (box.top + box.bottom) / 2});
      failures = qv::uitest::CaptureAndCheck(handle(), png_);
      const std::u16string help = qp::GetWindowText(qp::GetDlgItem(handle(), 1089));
      std::printf("help box: %zu characters\n", help.size());
      failures += help.empty();
      EndDialog(qp::kIdcCancel);
      return 0;
    });
  }
  int failures = -1;

 protected:
  bool OnInitDialog() override {
    adv::CAdvancedDlg::OnInitDialog();
    qp::Rect r = qp::GetWindowRect(handle());
    qp::MoveWindow(handle(), {40, 30, 40 + r.Width(), 30 + r.Height()});
    qp::SetTimer(handle(), 1, 1500);
    return true;
  }

 private:
  std::string png_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: qv_advanced_screenshot <output.png> <colour list> [language]\n");
    return 2;
  }
  adv::StartModule();
  if (argc == 4) adv::App().SetLanguage(std::atoi(argv[3]));
  AdvancedSettings s{};
  s.bWhiteInk = 1;
  s.bColorInk = 1;
  s.bNoBlackBackground = 1;
  s.bTransColor = 1;
  s.iTransColorIndex = 2;
  s.iTolerancePlusOne = 31;
  s.iChoke = 2;
  s.iMinWhite = 1;
  s.bBleedReduce = 1;
  s.iSaturation = 5;
  s.iBrightness = 5;
  s.iContrast = 5;
  s.iCyanBalance = 1;
  s.iBlackBalance = -2;
  ShownDialog dialog(argv[1]);
  dialog.SetColorListPath(argv[2]);
  dialog.SetSettings(s);
  dialog.DoModal();
  if (dialog.failures != 0) std::printf("FAILED (%d)\n", dialog.failures);
  return dialog.failures == 0 ? 0 : 1;
}
