// The screenshot check of the installer: a whole installation run on a
// private machine under the GTK backend, whose PrintUI takes its time and
// whose INF names no driver, so the run fails (-4) in every language. While
// PrintUI works, the progress dialog is on screen with its "Copying Files..."
// text of the chosen language and is checked like the gallery; the final box
// is taken from the screen too and must not be blank.
//
//   qv_ui_installer_screenshot <progress.png> <final-box.png> [language]
#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "RegisterDrvSetupResources.h"
#include "installer/install_job.h"
#include "package.h"
#include "peers.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "screenshot_check.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace qi = qv::installer;

namespace {

qi::CInstallJob* g_job = nullptr;
std::string g_progressPng;
std::string g_copyingText;  // the string table's text in the run's language
int g_progressFailures = -1;

qp::LResult TimerProc(qp::WindowHandle w, uint32_t message, qp::WParam wp, qp::LParam lp) {
  if (message != qp::kWmTimer) return qp::DefWindowProc(w, message, wp, lp);
  qp::KillTimer(w, wp);
  if (!g_job || !g_job->progressDialog()) {
    std::printf("no progress dialog while PrintUI works\n");
    g_progressFailures = 1;
    return 0;
  }
  qp::WindowHandle d = g_job->progressDialog()->handle();
  const std::string text = qp::Utf16ToUtf8(qp::GetWindowText(qp::GetDlgItem(d, 1003)));
  std::printf("progress text \"%s\"\n", text.c_str());
  qp::Bitmap shot;
  qp::Point origin;
  if (!qp::uitest::CaptureScreen(g_progressPng, d, &shot, &origin)) {
    std::printf("no screenshot (is the GTK backend running?)\n");
    g_progressFailures = 1;
    return 0;
  }
  g_progressFailures = qv::uitest::CheckScreenshot(d, shot, origin) + (text.empty() || text != g_copyingText);
  return 0;
}

// Distinct colours of a PNG file; 0 when it cannot be read.
size_t Colours(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return 0;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 0;
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < pixels.size(); i += 3)
    colours.insert(uint32_t(pixels[i]) << 16 | uint32_t(pixels[i + 1]) << 8 | pixels[i + 2]);
  return colours.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: qv_ui_installer_screenshot <progress.png> <final-box.png> [language]\n");
    return 2;
  }
  g_progressPng = argv[1];
  const std::string boxPng = argv[2];
  fs::remove(boxPng);
  ::setenv("QVR_UI_GTK_BOX_SHOT", boxPng.c_str(), 1);
  ::setenv("QVR_UI_DESKTOP", "0,0,1024,640", 0);  // the Xvfb screen of xvfb_run.sh

  qp::ScopedMachineRoot root;
  qp::CreateMachineLayout();
  const fs::path package = root.path() / "Package";
  qvtest::installer::PackageOptions options;
  options.inf = false;
  qvtest::installer::WritePackage(package, options);
  qvtest::installer::WriteInf(package / "QVR800.inf", u"; QVR800.inf", qvtest::installer::InfEncoding::kUtf16Bom,
                              u"Velmora Other");
  fs::copy_file(QV_PRINTUI, qp::Machine::SystemDirectory() / "printui.so");
  fs::copy_file(QV_RUNDLL32, qp::Machine::SystemDirectory() / "rundll32");
  qvtest::installer::SetPrintUiMode({"delay", 2500});
  fs::current_path(package);

  RegisterDrvSetupResources();
  if (argc == 4) qi::TheApp().SetLanguage(uint32_t(std::atoi(argv[3])));
  char16_t copying[256] = {};
  if (!qi::LoadInstallerString(qi::kIdsCopying, copying, 256)) {
    std::printf("no progress text in the chosen language\n");
    return 1;
  }
  g_copyingText = qp::Utf16ToUtf8(copying);
  qp::WindowCreate c;
  c.rect = {0, 0, 10, 10};
  c.style = 0;  // stays off screen
  qp::WindowHandle timer = qp::CreateWindow(c);
  qp::SetWindowProc(timer, TimerProc);
  qp::SetTimer(timer, 1, 1500);

  qi::CInstallJob job;
  g_job = &job;
  job.RunInstall();
  g_job = nullptr;
  fs::current_path(root.path());

  int failures = g_progressFailures < 0 ? 1 : g_progressFailures;
  std::printf("run code %d\n", job.code());
  failures += job.code() != qi::kDriverNotInstalled;
  const size_t colours = Colours(boxPng);
  std::printf("final box screenshot %s: %zu colours\n", boxPng.c_str(), colours);
  failures += colours < 8;
  if (failures != 0) std::printf("FAILED (%d)\n", failures);
  return failures == 0 ? 0 : 1;
}
