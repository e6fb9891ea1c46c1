// The GDI recorder: objects, device contexts and the record of their calls.
#include "platform/ui/gdi.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "internal.h"

namespace qv::platform {

// Records GDI drawing calls instead of painting them on a screen. GetDC or BeginPaint makes a
// device context that owns a record; the drawing functions check their arguments and append a call
// stamped with the current colours; ReleaseDC files the record and frees the context. Filed
// records sit in one mutex-guarded store, from which the query functions copy. A context has no
// lock of its own, and its calls reach the store at release, not before. Owner-drawn combo box
// items take the same path, with the combo's parent doing the drawing.
struct GdiObject {
  enum Kind { kBrush, kNullBrush, kFont, kPen } kind;
  ColorRef color = 0;
  bool stock = false;
};

struct DeviceContext {
  DcRecord record;
  DcRecord* handOut = nullptr;  // ReleaseDC gives the record here instead of keeping it
  ColorRef textColor = 0;
  ColorRef bkColor = 0xFFFFFF;
  int bkMode = kOpaque;
  GdiHandle brush = nullptr;
  GdiHandle font = nullptr;
  GdiHandle pen = nullptr;
  Point current;
};

namespace {

struct Recorder {
  std::mutex mutex;
  std::vector<DcRecord> released;
  std::map<std::pair<WindowHandle, int>, DcRecord> items;
};

// Allocated once and never freed, so the store stays usable while other statics are being
// destroyed at exit.
Recorder& R() {
  static auto* r = new Recorder();
  return *r;
}

GdiObject* Stock(int which) {
  static GdiObject white{GdiObject::kBrush, 0xFFFFFF, true};
  static GdiObject black{GdiObject::kBrush, 0x000000, true};
  static GdiObject none{GdiObject::kNullBrush, 0, true};
  static GdiObject font{GdiObject::kFont, 0, true};
  switch (which) {
    case kWhiteBrush: return &white;
    case kBlackBrush: return &black;
    case kNullBrush: return &none;
    case kDefaultGuiFont: return &font;
  }
  return nullptr;
}

// Stamps the state as it is before the call takes effect: a kSetTextColor call carries the old
// colour in textColor and the new one in color.
GdiCall Call(DeviceContext* dc, GdiCall::Op op) {
  GdiCall c{};
  c.op = op;
  c.textColor = dc->textColor;
  c.bkColor = dc->bkColor;
  c.bkMode = dc->bkMode;
  return c;
}

}  // namespace

ColorRef GetSysColor(int index) {
  switch (index) {
    case kColorWindow: return Rgb(255, 255, 255);
    case kColorWindowText: return Rgb(0, 0, 0);
    case kColorHighlight: return Rgb(0, 120, 215);
    case kColorHighlightText: return Rgb(255, 255, 255);
    case kColorBtnFace: return Rgb(240, 240, 240);
    case kColorInactiveCaptionText: return Rgb(0, 0, 0);
    case kColorBtnShadow: return Rgb(160, 160, 160);
  }
  return 0;
}

// The colour is cut to its low 24 bits. The caller owns the brush and frees it with DeleteObject.
GdiHandle CreateSolidBrush(ColorRef color) { return new GdiObject{GdiObject::kBrush, color & 0xFFFFFF, false}; }
GdiHandle GetStockObject(int which) { return Stock(which); }

GdiHandle GetSysColorBrush(int index) {
  static std::mutex mutex;
  static auto* brushes = new std::map<int, GdiObject>();
  std::lock_guard<std::mutex> lock(mutex);
  // One brush per index, built at first use. Map nodes do not move when others are added, so
  // handles given out earlier stay valid; the stock mark makes DeleteObject refuse them.
  auto [it, fresh] = brushes->try_emplace(index, GdiObject{GdiObject::kBrush, GetSysColor(index), true});
  return &it->second;
}

bool DeleteObject(GdiHandle o) {
  // Stock objects are static or held by the system brush map, so deleting one would free memory
  // that was not allocated by itself.
  if (!o || o->stock) return false;
  delete o;
  return true;
}

bool BrushColor(GdiHandle brush, ColorRef* color) {
  if (!brush || brush->kind != GdiObject::kBrush) return false;
  if (color) *color = brush->color;
  return true;
}

DcHandle GetDC(WindowHandle window) {
  // The context starts with the default font and a white brush but no pen; LineTo and Rectangle
  // record colour 0 until one is selected.
  if (!IsWindow(window)) return nullptr;
  auto* dc = new DeviceContext();
  dc->record.window = window;
  dc->font = Stock(kDefaultGuiFont);
  dc->brush = Stock(kWhiteBrush);
  return dc;
}

int ReleaseDC(WindowHandle, DcHandle dc) {
  if (!dc) return 0;
  Recorder& r = R();
  // A caller that asked for the record gets it directly and the store is not touched, so no lock
  // is taken.
  if (dc->handOut) {
    *dc->handOut = std::move(dc->record);
    delete dc;
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    // Owner-drawn records are keyed by window and item, so a new drawing replaces the previous
    // one; the others queue up in order of release.
    if (dc->record.kind == DcKind::kOwnerDraw)
      r.items[{dc->record.window, dc->record.item}] = dc->record;
    else
      r.released.push_back(dc->record);
    if (dc->record.paint) {
      // Paints repeat for as long as a window is shown: only the latest stay.
      int kept = 0;
      for (auto it = r.released.rbegin(); it != r.released.rend(); ++it)
        if (it->paint && it->window == dc->record.window) ++kept;
      // Erases from the front, where the oldest records are. With nine paints of this window kept
      // is 9, so one goes and the loop stops at 8. Other windows and records that are not paints
      // are stepped over.
      for (auto it = r.released.begin(); kept > 8 && it != r.released.end();)
        if (it->paint && it->window == dc->record.window)
          it = r.released.erase(it), --kept;
        else
          ++it;
    }
  }
  delete dc;
  return 1;
}

GdiHandle SelectObject(DcHandle dc, GdiHandle o) {
  if (!dc || !o) return nullptr;
  GdiCall c = Call(dc, GdiCall::kSelectObject);
  c.object = o;
  dc->record.calls.push_back(c);
  // Each kind has its own slot, and the previous occupant is returned for the caller to restore.
  // Solid and null brushes share the last slot. The first pen selected returns null, as a context
  // has no default pen.
  if (o->kind == GdiObject::kFont) return std::exchange(dc->font, o);
  if (o->kind == GdiObject::kPen) return std::exchange(dc->pen, o);
  return std::exchange(dc->brush, o);
}

namespace {
// A colour setter: records the call and answers the previous colour (CLR_INVALID for no DC).
ColorRef SetDcColor(DcHandle dc, GdiCall::Op op, ColorRef DeviceContext::*slot, ColorRef color) {
  if (!dc) return 0xFFFFFFFF;
  GdiCall c = Call(dc, op);
  c.color = color;
  dc->record.calls.push_back(c);
  return std::exchange(dc->*slot, color);
}
}  // namespace

ColorRef SetTextColor(DcHandle dc, ColorRef color) {
  return SetDcColor(dc, GdiCall::kSetTextColor, &DeviceContext::textColor, color);
}

ColorRef SetBkColor(DcHandle dc, ColorRef color) {
  return SetDcColor(dc, GdiCall::kSetBkColor, &DeviceContext::bkColor, color);
}

int SetBkMode(DcHandle dc, int mode) {
  // An unknown mode is refused with 0 and leaves neither a call nor a changed state behind.
  if (!dc || (mode != kTransparent && mode != kOpaque)) return 0;
  GdiCall c = Call(dc, GdiCall::kSetBkMode);
  c.mode = mode;
  dc->record.calls.push_back(c);
  return std::exchange(dc->bkMode, mode);
}

int FillRect(DcHandle dc, const Rect& rect, GdiHandle brush) {
  if (!dc || !brush || brush->kind == GdiObject::kFont) return 0;
  GdiCall c = Call(dc, GdiCall::kFillRect);
  c.rect = rect;
  // The colour is copied, so this entry does not depend on the brush living on. A null brush is
  // flagged, since its colour of 0 would otherwise read as black.
  c.color = brush->color;
  c.nullBrush = brush->kind == GdiObject::kNullBrush;
  dc->record.calls.push_back(c);
  return 1;
}

int StretchBlt(DcHandle dc, const Rect& dest, gdi::Dc source, const gdi::Rect& sourceRect, int mode) {
  const int64_t w = dest.Width(), h = dest.Height();
  // The product is taken in 64 bits and capped at 2^26 pixels: 8192 by 8192 just passes and needs
  // 256 MB at 4 bytes a pixel. Empty or inverted rectangles fail too.
  if (!dc || w < 1 || h < 1 || w * h > (int64_t(1) << 26)) return 0;
  // Drawn into a bitmap of the destination's size, then kept with the call.
  uint8_t* bits = nullptr;
  // At 32 bits a pixel the rows need no padding, so the copy below can step by exactly w * 4
  // bytes.
  gdi::Bitmap target = gdi::CreateDIBSection(int32_t(w), int32_t(h), 32, nullptr, &bits);
  gdi::Dc memory = target ? gdi::CreateCompatibleDC(nullptr) : nullptr;
  gdi::Bitmap old = memory ? gdi::SelectObject(memory, target) : nullptr;
  // Each step depends on the one before, so a non-null old means that the bitmap, the memory
  // context and the selection all succeeded.
  bool ok = old && gdi::SetStretchBltMode(memory, mode) != 0 &&
            gdi::StretchBlt(memory, 0, 0, int32_t(w), int32_t(h), source, sourceRect.left, sourceRect.top,
                            sourceRect.right - sourceRect.left, sourceRect.bottom - sourceRect.top, gdi::kSrcCopy);
  GdiCall c = Call(dc, GdiCall::kStretchBlt);
  if (ok) {
    c.rect = dest;
    c.pixels.resize(size_t(w) * size_t(h) * 4);
    // Turns the rows top-down: with h = 3, output row 0 comes from bitmap row 2 and output row 2
    // from bitmap row 0.
    for (int64_t y = 0; y < h; ++y)  // the bitmap is bottom-up
      std::memcpy(&c.pixels[size_t(y) * size_t(w) * 4], bits + size_t(h - 1 - y) * size_t(w) * 4, size_t(w) * 4);
    // The fourth byte of a 32-bit pixel holds no colour; clearing it keeps the recorded pixels
    // independent of what the stretch left there.
    for (size_t i = 3; i < c.pixels.size(); i += 4) c.pixels[i] = 0;
  }
  // GDI does not delete a bitmap that is still selected, so the old one goes back in before the
  // context and the target are freed.
  if (old) gdi::SelectObject(memory, old);
  if (memory) gdi::DeleteDC(memory);
  if (target) gdi::DeleteObject(target);
  // A failed stretch is dropped here, after the cleanup, so the record holds no call without
  // pixels.
  if (!ok) return 0;
  dc->record.calls.push_back(std::move(c));
  return 1;
}

GdiHandle CreatePen(int style, int width, ColorRef color) {
  // Solid pens of width 1 are the one kind supported; callers must expect null for anything else.
  if (style != kPsSolid || width != 1) return nullptr;
  return new GdiObject{GdiObject::kPen, color & 0xFFFFFF, false};
}

bool MoveToEx(DcHandle dc, int x, int y, Point* previous) {
  if (!dc) return false;
  // Moving is not recorded. The position shows up later as the starting point of the next LineTo.
  if (previous) *previous = dc->current;
  dc->current = {x, y};
  return true;
}

bool LineTo(DcHandle dc, int x, int y) {
  if (!dc) return false;
  GdiCall c = Call(dc, GdiCall::kLine);
  // Holds the start and end points, not an ordered rectangle, so right may be less than left.
  // After a move to (20, 5), a line to (5, 5) stores {20, 5, 5, 5}, and the next line starts at
  // (5, 5).
  c.rect = {dc->current.x, dc->current.y, x, y};
  c.color = dc->pen ? dc->pen->color : 0;
  dc->record.calls.push_back(c);
  dc->current = {x, y};
  return true;
}

bool Rectangle(DcHandle dc, int left, int top, int right, int bottom) {
  if (!dc) return false;
  GdiCall c = Call(dc, GdiCall::kRectangle);
  c.rect = {left, top, right, bottom};
  // The colour is that of the outline. Of the fill, the call tells just whether there is one, not
  // its colour.
  c.color = dc->pen ? dc->pen->color : 0;
  c.nullBrush = !dc->brush || dc->brush->kind == GdiObject::kNullBrush;
  dc->record.calls.push_back(c);
  return true;
}

bool DrawIcon(DcHandle dc, int x, int y, uint16_t icon) {
  if (!dc) return false;
  GdiCall c = Call(dc, GdiCall::kDrawIcon);
  c.rect = {x, y, x + 16, y + 16};
  // The icon id travels in the mode field, and the icon is taken as 16 by 16 pixels.
  c.mode = icon;
  dc->record.calls.push_back(c);
  return true;
}

int StretchDIBits(DcHandle dc, const Rect& dest, int srcX, int srcY, int srcWidth, int srcHeight, const uint8_t* bits,
                  int width, int height, size_t stride, int mode) {
  // The source rectangle must lie wholly inside the picture, and a row must hold 3 bytes for each
  // pixel. The sums are widened to 64 bits so that a large offset cannot wrap and pass the check.
  if (!dc || !bits || width < 1 || height < 1 || srcWidth < 1 || srcHeight < 1 || srcX < 0 || srcY < 0 ||
      int64_t(srcX) + srcWidth > width || int64_t(srcY) + srcHeight > height || stride < size_t(width) * 3)
    return 0;
  // The source rectangle as a bitmap whose rows are read from the caller's
  // bits as the stretch asks for them: nothing of a large picture is copied
  // but the rows the stretch reads.
  struct Part {
    const uint8_t* bits;
    size_t stride, bytes;
    int srcX, srcY, srcHeight;
    // Called back for one row at a time. With srcY = 10 and srcHeight = 4, row 0 is copied from
    // stored row 13 and row 3 from stored row 10, starting srcX * 3 bytes in.
    static bool Fill(void* context, int32_t row, uint8_t* out) {
      const Part& p = *static_cast<const Part*>(context);
      // Both bottom-up: row 0 of the part (its last row read top-down) is row srcY of the picture.
      std::memcpy(out, p.bits + size_t(p.srcY + p.srcHeight - 1 - row) * p.stride + size_t(p.srcX) * 3, p.bytes);
      return true;
    }
  } part{bits, stride, size_t(srcWidth) * 3, srcX, srcY, srcHeight};
  // The bitmap refers to part on this stack frame and through it to the caller's bits, so it has
  // to be deleted before returning.
  gdi::Bitmap picture = gdi::CreateRowSourceBitmap(srcWidth, srcHeight, 24, &Part::Fill, &part);
  gdi::Dc memory = picture ? gdi::CreateCompatibleDC(nullptr) : nullptr;
  gdi::Bitmap old = memory ? gdi::SelectObject(memory, picture) : nullptr;
  int drawn = 0;
  if (old) {
    // The stretch copies its result into the record, so the caller may free the bits afterwards.
    // The answer is 1 for success, not a number of scan lines.
    drawn = StretchBlt(dc, dest, memory, {0, 0, srcWidth, srcHeight}, mode);
    gdi::SelectObject(memory, old);
  }
  if (memory) gdi::DeleteDC(memory);
  if (picture) gdi::DeleteObject(picture);
  return drawn;
}

DcHandle BeginPaint(WindowHandle window) {
  DcHandle dc = GetDC(window);
  // The mark makes ReleaseDC limit how many of these records stay, and lets LatestPaint find them.
  if (dc) dc->record.paint = true;
  return dc;
}
void EndPaint(WindowHandle window, DcHandle dc) { ReleaseDC(window, dc); }

bool LatestPaint(WindowHandle window, DcRecord* out) {
  Recorder& r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Searches from the newest end. A null out turns the call into a plain test for whether the
  // window has painted.
  for (auto it = r.released.rbegin(); it != r.released.rend(); ++it)
    if (it->paint && it->window == window) {
      if (out) *out = *it;
      return true;
    }
  return false;
}

int FrameRect(DcHandle dc, const Rect& rect, GdiHandle brush) {
  if (!dc || !brush || brush->kind == GdiObject::kFont) return 0;
  GdiCall c = Call(dc, GdiCall::kFrameRect);
  c.rect = rect;
  c.color = brush->color;
  c.nullBrush = brush->kind == GdiObject::kNullBrush;
  dc->record.calls.push_back(c);
  return 1;
}

int DrawText(DcHandle dc, std::u16string_view text, const Rect& rect, uint32_t format) {
  if (!dc) return 0;
  GdiCall c = Call(dc, GdiCall::kDrawText);
  c.rect = rect;
  c.text = text;
  c.format = format;
  dc->record.calls.push_back(c);
  return 13;  // the line height of the default GUI font
}

bool DrawFocusRect(DcHandle dc, const Rect& rect) {
  if (!dc) return false;
  GdiCall c = Call(dc, GdiCall::kDrawFocusRect);
  c.rect = rect;
  dc->record.calls.push_back(c);
  return true;
}

std::vector<DcRecord> RecordedDrawing(WindowHandle window) {
  Recorder& r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<DcRecord> out;
  // Copies come in order of release, oldest first. Owner-drawn items are kept apart and do not
  // appear here.
  for (const DcRecord& d : r.released)
    if (d.window == window) out.push_back(d);
  return out;
}

bool LatestItemDrawing(WindowHandle window, int item, DcRecord* out) {
  Recorder& r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.items.find({window, item});
  if (it == r.items.end()) return false;
  if (out) *out = it->second;
  return true;
}

void ClearRecordedDrawing() {
  Recorder& r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.released.clear();
  r.items.clear();
}

namespace {

bool OwnerDrawnCombo(WindowHandle combo) {
  // The parent is required because it receives the kWmDrawItem message.
  return IsWindow(combo) && GetWindowKind(combo) == WindowKind::kComboBox &&
         (GetWindowStyle(combo) & kCbsOwnerDrawFixed) && GetParent(combo);
}

// One WM_DRAWITEM to the combo box's parent; the record kept as the item's
// latest (key), or handed to *out.
void SendDrawItem(WindowHandle combo, int item, int key, const Rect& rect, uint32_t state, DcRecord* out) {
  DrawItem di;
  di.controlType = kOdtComboBox;
  di.controlId = uint32_t(GetDlgCtrlID(combo));
  di.itemId = uint32_t(item);
  di.itemState = state;
  di.item = combo;
  di.dc = GetDC(combo);
  // The kind, key and destination must be set before the release below, which reads them to decide
  // where the record goes.
  di.dc->record.kind = DcKind::kOwnerDraw;
  di.dc->record.item = key;
  di.dc->handOut = out;
  di.rect = rect;
  // Item -1, the empty selection field, has no data to ask for and is sent with 0.
  di.itemData = item >= 0 ? uintptr_t(SendMessage(combo, kCbGetItemData, WParam(item))) : 0;
  // di lives on this stack and its context is released right after, so the parent must finish
  // drawing inside the message and keep neither.
  SendMessage(GetParent(combo), kWmDrawItem, di.controlId, reinterpret_cast<LParam>(&di));
  ReleaseDC(combo, di.dc);
}

}  // namespace

bool DrawOwnerDrawnItem(WindowHandle combo, int item, const Rect& rect, uint32_t state, DcRecord* out) {
  if (!OwnerDrawnCombo(combo) || !out) return false;
  *out = DcRecord{};
  SendDrawItem(combo, item, item, rect, state, out);
  return true;
}

int PaintOwnerDrawnItems(WindowHandle combo, int rowHeight) {
  if (!OwnerDrawnCombo(combo)) return 0;
  const int count = int(SendMessage(combo, kCbGetCount));
  const int selection = int(SendMessage(combo, kCbGetCurSel));
  const int width = GetClientRect(combo).Width();
  int drawn = 0;
  // item is what the parent is told to draw, key is where the record is filed. The selection field
  // uses key -1, so it does not overwrite the selected item's own row.
  auto draw = [&](int item, int key, const Rect& rect, uint32_t state) {
    SendDrawItem(combo, item, key, rect, state, nullptr);
    ++drawn;
  };
  // The selection field first (item -1 when nothing is selected), then the rows.
  draw(selection, -1, {0, 0, width, rowHeight}, kOdsComboBoxEdit | (selection >= 0 ? kOdsSelected : 0));
  // Rows follow below the field: with rowHeight 16 the field spans 0 to 16, row 0 spans 16 to 32
  // and row 1 spans 32 to 48. Two items therefore give a result of 3.
  for (int i = 0; i < count; ++i)
    draw(i, i, {0, rowHeight * (i + 1), width, rowHeight * (i + 2)}, i == selection ? kOdsSelected : 0);
  return drawn;
}

}  // namespace qv::platform
