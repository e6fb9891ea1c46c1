// The screenshot check shared by the dialogs shown under Xvfb: the screen is
// not blank, every visible control's rect holds pixels other than the
// dialog's background, and every visible static, button, check box and radio
// button with a text shows it: the backend lays it out inside the control's
// rect, uncut, with a glyph for every character, and the captured pixels
// there hold the text's colour.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "platform/ui/testing.h"
#include "platform/ui/window.h"

namespace qv::uitest {
namespace qp = qv::platform;

// Whether a control shows a text of its own: statics other than pictures and
// lines, buttons, check boxes and radio buttons, with more than blanks.
inline bool HasShownText(const qp::uitest::ControlState& s) {
  using qp::WindowKind;
  if (s.kind != WindowKind::kStatic && s.kind != WindowKind::kButton && s.kind != WindowKind::kCheckBox &&
      s.kind != WindowKind::kRadio)
    return false;
  if (s.kind == WindowKind::kStatic) {
    const uint32_t type = s.style & 0x1F;
    if (type == qp::kSsBitmap || type == qp::kSsGrayFrame || type == qp::kSsEtchedHorz) return false;
  }
  return std::any_of(s.text.begin(), s.text.end(),
                     [](char16_t c) { return c != u' ' && c != u'\t' && c != u'\n' && c != u'\r'; });
}

// A control's text as shown: laid out inside the control's rect, not cut
// short, and pixels of the text's colour inside the rect (inside a sunken
// frame). Prints one line; answers the failures (0 or 1).
inline int CheckShownText(const qp::uitest::ControlState& s, const qp::Bitmap& shot) {
  qp::uitest::ShownTextLayout t;
  if (!qp::uitest::ReadShownText(s.window, &t)) {
    std::printf("control %d %s: text not shown  <-- no text\n", s.id, qp::WindowKindName(s.kind));
    return 1;
  }
  const bool inside = t.text.left >= t.room.left && t.text.right <= t.room.right && t.text.top >= t.room.top &&
                      t.text.bottom <= t.room.bottom;
  // Text-coloured pixels where the text lies, inside the control (and its
  // frame's border).
  const int inset = (s.kind == qp::WindowKind::kStatic && (s.style & qp::kSsSunken)) ? 2 : 0;
  const int l = std::max(t.text.left, t.room.left + inset), r = std::min(t.text.right, t.room.right - inset);
  const int top = std::max(t.text.top, t.room.top + inset), bottom = std::min(t.text.bottom, t.room.bottom - inset);
  const int cr = int(t.color & 0xFF), cg = int(t.color >> 8 & 0xFF), cb = int(t.color >> 16 & 0xFF);
  int coloured = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, shot.height); ++y)
    for (int x = std::max(l, 0); x < std::min(r, shot.width); ++x) {
      const uint32_t p = shot.pixels[size_t(y) * shot.width + x];
      const int d =
          std::abs(int(p >> 16 & 0xFF) - cr) + std::abs(int(p >> 8 & 0xFF) - cg) + std::abs(int(p & 0xFF) - cb);
      coloured += d <= 96;
    }
  const bool drawn = coloured >= 3;
  // A character no installed font has shows as a box: not the text.
  const bool ok = drawn && inside && !t.ellipsized && t.missingGlyphs == 0;
  std::printf("control %d %s: text %dx%d at %+d,%+d in %dx%d, %d pixels in its colour%s%s%s%s\n", s.id,
              qp::WindowKindName(s.kind), t.text.Width(), t.text.Height(), t.text.left - t.room.left,
              t.text.top - t.room.top, t.room.Width(), t.room.Height(), coloured, drawn ? "" : "  <-- text not drawn",
              inside ? "" : "  <-- text wider or taller than its rect", t.ellipsized ? "  <-- text cut" : "",
              t.missingGlyphs > 0 ? "  <-- characters no font has" : "");
  return ok ? 0 : 1;
}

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
      if (sx >= 0 && sy >= 0 && sx < shot.width && sy < shot.height)
        ++inside[shot.pixels[size_t(sy) * shot.width + sx]];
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
    if (HasShownText(s)) failures += CheckShownText(s, shot);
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
