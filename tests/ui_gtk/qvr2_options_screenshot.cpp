// The screenshot check of QVR2Api's option dialog: loads QVR2Api.so, opens
// dialog 1001 through QVR2ConfigOption over a record with colour+white ink
// and two-layer white (most controls visible), with the 600 dpi choice of
// the custom mode, takes a screenshot from the display server and checks it
// like the gallery's.
//
//   qv_ui_qvr2_options_screenshot <QVR2Api.so> <output.png>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "QVR2Api.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "screenshot_check.h"

namespace qp = qv::platform;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qv_ui_qvr2_options_screenshot <QVR2Api.so> <output.png>\n");
    return 2;
  }
  const std::string png = argv[2];
  qp::ScopedMachineRoot root;  // the custom mode below stays in this run
  qp::Registry().SetDword(qp::RegistryView::k32, "SOFTWARE\\Velmora\\QVR-2 Tools", "SetupMode", 1);
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::printf("cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  using ConfigOption = int32_t (*)(HWND, QVR2Options*);
  const auto config = reinterpret_cast<ConfigOption>(dlsym(library, "QVR2ConfigOption"));
  if (!config) {
    std::printf("no QVR2ConfigOption\n");
    return 1;
  }
  QVR2Options o;
  std::memset(&o, 0, sizeof o);
  o.uiCopies = 1;
  o.byPlatenSize = 2;
  o.byInk = 2;
  o.byResolution = 1;
  o.byHighlight = 11;
  o.byMask = 3;
  o.byInkVolume = 10;
  o.bDivide = 1;
  o.byDivideSpan = 20;
  o.byPauseSpan = 20;
  o.bTransColor = 1;
  o.colorTrans = 0x0040A0E0;
  o.byTolerance = 30;
  o.byMinWhite = 1;
  o.byChoke = 2;
  o.bySaturation = o.byBrightness = o.byContrast = 5;
  qp::WindowCreate c;
  c.rect = {0, 0, 40, 40};
  c.style = 0;  // an owner that stays off screen
  qp::WindowHandle owner = qp::CreateWindow(c);
  int failures = -1;
  const auto start = std::chrono::steady_clock::now();
  qp::uitest::SetModalDriver([&](qp::WindowHandle d) {
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) return false;
    qp::Bitmap shot;
    qp::Point origin;
    failures = qv::uitest::CaptureAndCheck(d, png, &shot, &origin);
    // The shared bars show the white-ink settings; the colour-ink ones are hidden.
    for (int id : {1037, 1046, 1018, 1024, 1041, 1015, 1049, 1051})
      if (!qp::uitest::ReadState(qp::GetDlgItem(d, id)).visible) std::printf("%d hidden\n", id), ++failures;
    for (int id : {1038, 1101, 1027, 1056})
      if (qp::uitest::ReadState(qp::GetDlgItem(d, id)).visible) std::printf("%d shown\n", id), ++failures;
    qp::EndDialog(d, 0);
    return true;
  });
  const int32_t rc = config(reinterpret_cast<HWND>(owner), &o);
  if (rc != 0) {
    std::printf("dialog answered %d\n", rc);
    failures = failures < 0 ? 1 : failures + 1;
  }
  if (failures != 0) std::printf("FAILED (%d)\n", failures);
  return failures == 0 ? 0 : 1;
}
