// The screenshot check of the QVR800 options dialog: shows dialog 1001 over
// a record with colour+white ink on DTG (most controls visible), takes a
// screenshot from the display server and checks it like the gallery's.
//
//   qv_ui_options_screenshot <output.png>
#include <chrono>
#include <cstdio>
#include <string>

#include "modelapi/module.h"
#include "modelapi/options.h"
#include "modelapi/options_dialog.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"
#include "qvr800_model.h"
#include "screenshot_check.h"

namespace qp = qv::platform;
namespace ma = qv::modelapi;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qv_ui_options_screenshot <output.png>\n");
    return 2;
  }
  const std::string png = argv[1];
  ma::qvr800::RegisterStrings();
  ma::ModelModule module(ma::qvr800::kDescription);
  module.Attach(nullptr);
  qp::WindowCreate c;
  c.rect = {0, 0, 40, 40};
  c.style = 0;  // an owner that stays off screen
  qp::WindowHandle owner = qp::CreateWindow(c);
  QVR800Options o;
  ma::DefaultOptions(ma::qvr800::kDescription, reinterpret_cast<uint8_t*>(&o));
  o.byInk = 2;
  o.bDivide = 1;
  o.bTransColor = 1;
  o.colorTrans = 0x0040A0E0;
  int failures = -1;
  const auto start = std::chrono::steady_clock::now();
  qp::uitest::SetModalDriver([&](qp::WindowHandle d) {
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) return false;
    qp::Bitmap shot;
    qp::Point origin;
    if (!qp::uitest::CaptureScreen(png, d, &shot, &origin)) {
      std::printf("no screenshot (is the GTK backend running?)\n");
      failures = 1;
    } else {
      std::printf("dialog client at %d,%d; screenshot %s\n", origin.x, origin.y, png.c_str());
      failures = qv::uitest::CheckScreenshot(d, shot, origin);
      // The swatch shows the chosen transparent colour (the brush the dialog
      // answers to WM_CTLCOLORSTATIC): most of its inside is that colour.
      const qp::Rect r = qp::uitest::ReadState(qp::GetDlgItem(d, 1103)).rect;
      const uint32_t want = 0xFF000000u | (o.colorTrans & 0xFF) << 16 | (o.colorTrans & 0xFF00) |
                            (o.colorTrans >> 16 & 0xFF);
      int same = 0, total = 0;
      for (int y = r.top + 3; y < r.bottom - 3; ++y)
        for (int x = r.left + 3; x < r.right - 3; ++x) {
          const int sx = origin.x + x, sy = origin.y + y;
          if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height) continue;
          ++total;
          same += (shot.pixels[size_t(sy) * shot.width + sx] | 0xFF000000u) == want;
        }
      std::printf("swatch: %d of %d pixels in the chosen colour\n", same, total);
      if (total == 0 || same * 2 < total) ++failures;
    }
    qp::EndDialog(d, 0);
    return true;
  });
  const int32_t rc = ma::dialog::RunOptionsDialog(module, ma::qvr800::kDescription, ma::qvr800::kDialogTables, 1001,
                                                  owner, reinterpret_cast<uint8_t*>(&o));
  if (rc != 0) std::printf("dialog answered %d\n", rc), failures = failures < 0 ? 1 : failures + 1;
  if (failures != 0) std::printf("FAILED (%d)\n", failures);
  return failures == 0 ? 0 : 1;
}
