// The viewer's small dialogs on screen: the printer list (template 103) with
// three candidates and the second selected, the details dialog (template 104)
// of a page the image library printed through its exports, and the about box
// (template 101). Each screenshot from the display server is checked (not
// blank, every control drawn). Run under Xvfb by xvfb_run.sh.
//
//   qv_ui_viewer_screenshot <printer-list.png> <details.png> <about.png>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "QvRegisterQVR800QDlgResources.h"
#include "imgprcs_pages.h"
#include "modelfiles/model_files.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/ui/testing.h"
#include "platform/ui/window_services.h"
#include "screenshot_check.h"
#include "viewer/dialogs.h"
#include "viewer/text.h"
#include "viewer/viewer_file.h"

namespace qp = qv::platform;

namespace {

// A dialog that takes its screenshot once it is up and then ends itself;
// `placed` runs after its own initialisation.
template <class Dialog>
class Shot : public Dialog {
 public:
  template <class... Args>
  Shot(std::string png, std::function<void(Shot&)> placed, Args&&... args)
      : Dialog(std::forward<Args>(args)...), png_(std::move(png)), placed_(std::move(placed)) {
    this->OnMessage(qp::kWmTimer, [this](qp::WParam, qp::LParam) -> intptr_t {
      qp::KillTimer(this->handle(), 1);
      failures = qv::uitest::CaptureAndCheck(this->handle(), png_);
      this->EndDialog(qp::kIdcOk);
      return 1;
    });
  }
  int failures = -1;

 protected:
  bool OnInitDialog() override {
    const bool r = Dialog::OnInitDialog();
    if (placed_) placed_(*this);
    qp::SetTimer(this->handle(), 1, 1500);
    return r;
  }

 private:
  std::string png_;
  std::function<void(Shot&)> placed_;
};

template <class Dialog>
void MoveTo(Dialog& d, int x, int y) {
  const qp::Rect w = qp::GetWindowRect(d.handle());
  qp::MoveWindow(d.handle(), {x, y, x + w.Width(), y + w.Height()});
}

int Report(const char* name, int failures) {
  if (failures != 0) std::printf("%s: FAILED (%d)\n", name, failures);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qv_ui_viewer_screenshot <printer-list.png> <details.png> <about.png>\n");
    return 2;
  }
  QvRegisterQVR800QDlgResources();
  qv::viewer::text::BindModule(qv::viewer::kViewerModule);
  int failed = 0;

  qv::viewer::CPrinterDlg model(false);
  for (const char16_t* name : {u"Shop QVR800", u"Front desk QVR800", u"Studio QVR max"})
    model.AddCandidate(name, 0x40000400);
  Shot<qv::viewer::CPrinterListWindow> list(
      argv[1],
      [](auto& d) {
        qp::SendMessage(d.Item(qv::viewer::kPrinterList), qp::kLbSetCurSel, 1);
        MoveTo(d, 80, 60);
      },
      model);
  list.DoModal();
  failed += Report("printer list", list.failures);

  // The details of a colour and white page with two layers, as the library prints it.
  {
    qp::ScopedMachineRoot root;
    qv::modelfiles::WriteModelFilesToDriverDirectory();
    qvtest::ImgPrcsPages pages(QV_IMGPRCS_LIBRARY);
    int32_t rc = 0;
    const std::vector<uint8_t> bytes =
        pages.Print(R"({"byInk":2,"bDivide":1,"byDivideSpan":5,"szJobName":"Team shirt","uiCopies":3})", 240, 160, &rc);
    const std::string path = (root.path() / "details.tvx3").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    qv::viewer::ViewerFile file(qp::Utf8ToUtf16(path));
    char16_t message[qv::viewer::ViewerFile::kMessageUnits] = {};
    uint32_t background = 0;
    const int32_t loaded = bytes.empty() ? -1 : file.Load(message, 0, &background, true);
    if (loaded != 0) std::printf("details: no print file (print %d, load %d)\n", rc, loaded);
    // The owner: a window of the viewer's size at the screen's top left.
    qp::WindowCreate oc;
    oc.kind = qp::WindowKind::kDialog;
    oc.rect = {40, 30, 40 + 860, 30 + 580};
    qp::WindowHandle owner = qp::CreateWindow(oc);
    qp::SetWindowIcon(owner, true, 100);
    qp::SetWindowIcon(owner, false, 100);
    Shot<qv::viewer::CDetailDlg> details(argv[2], nullptr, owner, loaded == 0 ? &file.reader() : nullptr);
    details.DoModal();
    failed += Report("details", loaded == 0 ? details.failures : 1);
    qp::DestroyWindow(owner);
  }

  Shot<qv::viewer::CAboutDlg> about(argv[3], [](auto& d) { MoveTo(d, 120, 90); });
  about.DoModal();
  failed += Report("about box", about.failures);
  return failed == 0 ? 0 : 1;
}
