// How a static control paints itself through the GDI recorder, and the test
// interface's paint of a window with everything visible in it.
#include <cstring>

#include "internal.h"
#include "platform/resources.h"
#include "platform/ui/gdi.h"
#include "platform/ui/testing.h"

namespace qv::platform {

namespace {

constexpr uint32_t kSsTypeMask = 0x1F;
constexpr uint32_t kSsRight = 0x02;
constexpr uint32_t kSsNoPrefix = 0x80;

// The module's bitmap at the control's origin in its own size, copied pixel
// for pixel.
void PaintBitmap(Window* w, DcHandle dc) {
  Bitmap picture;
  if (!w->image || !LoadBitmapResource(w->module, w->image, &picture) || picture.width < 1 || picture.height < 1)
    return;
  uint8_t* bits = nullptr;
  gdi::Bitmap dib = gdi::CreateDIBSection(picture.width, picture.height, 32, nullptr, &bits);
  gdi::Dc memory = dib ? gdi::CreateCompatibleDC(nullptr) : nullptr;
  gdi::Bitmap old = memory ? gdi::SelectObject(memory, dib) : nullptr;
  if (old) {
    // 0xAARRGGBB in memory is B, G, R, A: the DIB's byte order. The DIB is bottom-up.
    const size_t row = size_t(picture.width) * 4;
    for (int y = 0; y < picture.height; ++y)
      std::memcpy(bits + size_t(picture.height - 1 - y) * row, &picture.pixels[size_t(y) * size_t(picture.width)], row);
    StretchBlt(dc, Rect{0, 0, picture.width, picture.height}, memory, gdi::Rect{0, 0, picture.width, picture.height},
               gdi::kColorOnColor);
    gdi::SelectObject(memory, old);
  }
  if (memory) gdi::DeleteDC(memory);
  if (dib) gdi::DeleteObject(dib);
}

}  // namespace

namespace ui_internal {

void PaintStatic(Window* w) {
  DcHandle dc = BeginPaint(w);
  if (!dc) return;
  const uint32_t type = w->style & kSsTypeMask;
  if (type == kSsBitmap) {
    PaintBitmap(w, dc);
  } else {
    // The face is the brush the parent answers, else the dialog's face colour;
    // the text goes over it in the control's font, aligned by the style.
    const Rect client = GetClientRect(w);
    GdiHandle brush = nullptr;
    if (w->parent)
      brush = reinterpret_cast<GdiHandle>(SendMessage(w->parent, kWmCtlColorStatic, WParam(dc), LParam(w)));
    FillRect(dc, client, brush ? brush : GetSysColorBrush(kColorBtnFace));
    if (w->font) SelectObject(dc, static_cast<GdiHandle>(w->font));
    SetBkMode(dc, kTransparent);
    uint32_t format = type == kSsCenter ? kDtCenter : type == kSsRight ? kDtRight : kDtLeft;
    format |= kDtWordBreak;
    if (w->style & kSsNoPrefix) format |= kDtNoPrefix;
    if (!w->text.empty()) DrawText(dc, w->text, client, format);
  }
  EndPaint(w, dc);
}

}  // namespace ui_internal

void uitest::PaintVisible(WindowHandle window) {
  if (!IsWindow(window) || !IsWindowVisible(window)) return;
  SendMessage(window, kWmPaint);
  for (WindowHandle child : GetChildren(window)) PaintVisible(child);
}

}  // namespace qv::platform
