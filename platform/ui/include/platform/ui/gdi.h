// The GDI recorder: device contexts of windows and of owner-drawn items, the
// drawing calls the dialogs make, and the objects they draw with. Every call is
// recorded per device context, so tests read what was drawn and the GTK
// backend replays it with cairo. Bitmaps and memory DCs are those of
// platform/gdi (one bitmap layer); StretchBlt draws one into a window DC.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/gdi.h"
#include "platform/ui/window.h"

namespace qv::platform {

using ColorRef = uint32_t;  // 0x00BBGGRR
inline constexpr ColorRef Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return ColorRef(r) | ColorRef(g) << 8 | ColorRef(b) << 16;
}

// System colours (fixed values, the same on every machine):
//   COLOR_WINDOW 5 -> white, COLOR_WINDOWTEXT 8 -> black,
//   COLOR_HIGHLIGHT 13 -> RGB(0, 120, 215), COLOR_HIGHLIGHTTEXT 14 -> white,
//   COLOR_INACTIVECAPTIONTEXT 19 -> RGB(0, 0, 0), COLOR_BTNFACE 15 -> RGB(240, 240, 240);
//   other indices give black.
inline constexpr int kColorWindow = 5;
inline constexpr int kColorWindowText = 8;
inline constexpr int kColorHighlight = 13;
inline constexpr int kColorHighlightText = 14;
inline constexpr int kColorBtnFace = 15;
inline constexpr int kColorInactiveCaptionText = 19;
inline constexpr int kColorBtnShadow = 16;  // RGB(160, 160, 160)
ColorRef GetSysColor(int index);

// Objects: solid brushes, stock objects, the default GUI font.
struct GdiObject;
using GdiHandle = GdiObject*;
inline constexpr int kWhiteBrush = 0;
inline constexpr int kBlackBrush = 4;
inline constexpr int kNullBrush = 5;
inline constexpr int kDefaultGuiFont = 17;
GdiHandle CreateSolidBrush(ColorRef color);
GdiHandle GetStockObject(int which);  // null for an index this recorder lacks
GdiHandle GetSysColorBrush(int index);
bool DeleteObject(GdiHandle object);  // stock objects are never deleted
// A brush's colour; false for a null brush or another object.
bool BrushColor(GdiHandle brush, ColorRef* color);

// Device contexts.
struct DeviceContext;
using DcHandle = DeviceContext*;
enum class DcKind : uint8_t { kWindow, kOwnerDraw };
DcHandle GetDC(WindowHandle window);
int ReleaseDC(WindowHandle window, DcHandle dc);
GdiHandle SelectObject(DcHandle dc, GdiHandle object);  // returns the previous of its kind

inline constexpr int kTransparent = 1;
inline constexpr int kOpaque = 2;
ColorRef SetTextColor(DcHandle dc, ColorRef color);  // returns the previous
ColorRef SetBkColor(DcHandle dc, ColorRef color);
int SetBkMode(DcHandle dc, int mode);

inline constexpr uint32_t kDtLeft = 0x0;
inline constexpr uint32_t kDtCenter = 0x1;
inline constexpr uint32_t kDtRight = 0x2;
inline constexpr uint32_t kDtVCenter = 0x4;
inline constexpr uint32_t kDtWordBreak = 0x10;
inline constexpr uint32_t kDtSingleLine = 0x20;
inline constexpr uint32_t kDtNoPrefix = 0x800;
int FillRect(DcHandle dc, const Rect& rect, GdiHandle brush);
int FrameRect(DcHandle dc, const Rect& rect, GdiHandle brush);
int DrawText(DcHandle dc, std::u16string_view text, const Rect& rect, uint32_t format);
bool DrawFocusRect(DcHandle dc, const Rect& rect);
// Draws the source rectangle of a memory DC's bitmap (platform/gdi) onto the
// destination rectangle, resampled by platform/gdi's stretch in the given
// mode; the record keeps the drawn pixels. 0 when a size is below 1, the
// source is not a live memory DC or the stretch fails.
int StretchBlt(DcHandle dc, const Rect& dest, gdi::Dc source, const gdi::Rect& sourceRect, int mode = gdi::kHalftone);

// Solid pens of one pixel (other styles and widths are refused: null).
inline constexpr int kPsSolid = 0;
GdiHandle CreatePen(int style, int width, ColorRef color);
// The current point and lines from it (with the selected pen).
bool MoveToEx(DcHandle dc, int x, int y, Point* previous = nullptr);
bool LineTo(DcHandle dc, int x, int y);
// The outline of (left, top) .. (right, bottom) with the pen; the null brush
// leaves the inside alone (the only brush this recorder fills it with).
bool Rectangle(DcHandle dc, int left, int top, int right, int bottom);
// The module's icon (resource id) at a point.
bool DrawIcon(DcHandle dc, int x, int y, uint16_t icon);
// A bottom-up 24-bit picture (width x height, rows stride bytes apart) drawn
// onto dest from its source rectangle, whose y counts from the bottom row,
// through platform/gdi's stretch in the mode. 0 when a size is below 1 or the
// source rectangle leaves the picture.
int StretchDIBits(DcHandle dc, const Rect& dest, int srcX, int srcY, int srcWidth, int srcHeight, const uint8_t* bits,
                  int width, int height, size_t stride, int mode);

// The paint DC of a window's client area (drawn under its controls). A
// window keeps its latest 8 paint records; LatestPaint gives the newest (what
// a backend shows under the controls).
DcHandle BeginPaint(WindowHandle window);
void EndPaint(WindowHandle window, DcHandle dc);
struct DcRecord;
bool LatestPaint(WindowHandle window, DcRecord* out);

// --- The record.
struct GdiCall {
  enum Op : uint8_t {
    kFillRect,
    kFrameRect,
    kDrawText,
    kDrawFocusRect,
    kSetTextColor,
    kSetBkColor,
    kSetBkMode,
    kSelectObject,
    kStretchBlt,
    kLine,
    kRectangle,
    kDrawIcon
  };
  Op op;
  Rect rect;
  ColorRef color = 0;  // brush colour for fills and frames, the new colour for the setters
  bool nullBrush = false;
  int mode = 0;  // SetBkMode
  uint32_t format = 0;
  std::u16string text;
  ColorRef textColor = 0;  // the DC's text and background state when the call was made
  ColorRef bkColor = 0;
  int bkMode = kOpaque;
  std::vector<uint8_t> pixels;  // kStretchBlt: the rectangle's pixels, top-down rows of B, G, R, 0
  GdiHandle object = nullptr;   // kSelectObject: the object selected
  // kLine: from (rect.left, rect.top) to (rect.right, rect.bottom), the last
  // point not drawn; kRectangle: the outline of rect; both in the pen's colour
  // (color). kDrawIcon: the icon's resource id in mode, at rect's top left.
};
struct DcRecord {
  WindowHandle window = nullptr;
  DcKind kind = DcKind::kWindow;
  int item = -1;       // owner-drawn item, else -1
  bool paint = false;  // BeginPaint's DC
  std::vector<GdiCall> calls;
};
// Every DC of the window released so far (oldest first), and the latest
// owner-draw record of an item of the window.
std::vector<DcRecord> RecordedDrawing(WindowHandle window);
bool LatestItemDrawing(WindowHandle window, int item, DcRecord* out);
void ClearRecordedDrawing();

// Owner draw: the DC a WM_DRAWITEM carries, and the record it keeps.
struct DrawItem {
  uint32_t controlType = 0;  // 3: combo box
  uint32_t controlId = 0;
  uint32_t itemId = 0;
  uint32_t itemAction = 1;  // ODA_DRAWENTIRE
  uint32_t itemState = 0;   // ODS_SELECTED 1, ODS_FOCUS 0x10, ODS_COMBOBOXEDIT 0x1000
  WindowHandle item = nullptr;
  DcHandle dc = nullptr;
  Rect rect;
  uintptr_t itemData = 0;
};
inline constexpr uint32_t kOdtComboBox = 3;
inline constexpr uint32_t kOdsSelected = 0x0001;
inline constexpr uint32_t kOdsFocus = 0x0010;
inline constexpr uint32_t kOdsComboBoxEdit = 0x1000;
// Sends WM_DRAWITEM for every row of an owner-drawn combo box (and its
// selection field, itemState ODS_COMBOBOXEDIT, item id = selection) to its
// parent; each row gets a DC of its own whose record LatestItemDrawing returns
// (item -1: the selection field).
// Rows are rowHeight pixels high and as wide as the control.
int PaintOwnerDrawnItems(WindowHandle combo, int rowHeight = 18);
// One WM_DRAWITEM for one row of an owner-drawn combo box (item -1 with
// ODS_COMBOBOXEDIT: the selection field) in `rect` with `state`; its record
// goes to *out and is not kept (a backend draws the rows it shows, as often
// as it shows them). False when the combo box is no owner-drawn one.
bool DrawOwnerDrawnItem(WindowHandle combo, int item, const Rect& rect, uint32_t state, DcRecord* out);

}  // namespace qv::platform
