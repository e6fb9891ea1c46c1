// The screenshot check shared by the dialogs shown under Xvfb: the screen is
// not blank, and every visible control's rect holds pixels other than the
// dialog's background.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "platform/ui/testing.h"
#include "platform/ui/window.h"

namespace qv::uitest {
namespace qp = qv::platform;

// Checks the screenshot; prints one line a control and answers the failures.
inline int CheckScreenshot(qp::WindowHandle d, const qp::Bitmap& shot, qp::Point origin) {
  int failures = 0;
  std::map<uint32_t, int> colours;
  for (uint32_t p : shot.pixels) ++colours[p];
  const bool blank = colours.size() < 8;
  std::printf("screen %dx%d, %zu colours%s\n", shot.width, shot.height, colours.size(), blank ? " (blank)" : "");
  failures += blank;
  // The dialog's background is its most common colour.
  std::map<uint32_t, int> inside;
  qp::Rect client = qp::GetClientRect(d);
  for (int y = 0; y < client.bottom; ++y)
    for (int x = 0; x < client.right; ++x) {
      int sx = origin.x + x, sy = origin.y + y;
      if (sx >= 0 && sy >= 0 && sx < shot.width && sy < shot.height) ++inside[shot.pixels[size_t(sy) * shot.width + sx]];
    }
  uint32_t background = 0;
  int most = 0;
  for (auto [c, n] : inside)
    if (n > most) most = n, background = c;
  for (const qp::uitest::ControlState& s : qp::uitest::ReadAllStates(d)) {
    if (!s.visible) continue;
    int drawn = 0, total = 0;
    for (int y = s.rect.top; y < s.rect.bottom; ++y)
      for (int x = s.rect.left; x < s.rect.right; ++x) {
        int sx = origin.x + x, sy = origin.y + y;
        if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height) continue;
        ++total;
        drawn += shot.pixels[size_t(sy) * shot.width + sx] != background;
      }
    const bool ok = total > 0 && drawn >= 4 && drawn * 200 >= total;
    std::printf("control %d %s: %d of %d pixels drawn%s\n", s.id, qp::WindowKindName(s.kind), drawn, total,
                ok ? "" : "  <-- nothing drawn");
    failures += !ok;
  }
  return failures;
}

// Takes the screen into `png` with the dialog on it and checks it: the
// failures, 1 when there is no screenshot (no GTK backend). The pixels and
// the dialog's client origin come back for checks of the caller's own.
inline int CaptureAndCheck(qp::WindowHandle d, const std::string& png, qp::Bitmap* shotOut = nullptr,
                           qp::Point* originOut = nullptr) {
  qp::Bitmap shot;
  qp::Point origin;
  if (!qp::uitest::CaptureScreen(png, d, &shot, &origin)) {
    std::printf("no screenshot (is the GTK backend running?)\n");
    return 1;
  }
  std::printf("dialog client at %d,%d; screenshot %s\n", origin.x, origin.y, png.c_str());
  const int failures = CheckScreenshot(d, shot, origin);
  if (shotOut) *shotOut = std::move(shot);
  if (originOut) *originOut = origin;
  return failures;
}

}  // namespace qv::uitest
