/*
 * Works out, in plain numbers, where the preview window's fields, preview, scroll bars, scales and
 * layer block go. It touches no window: each function works from its arguments and constant
 * tables, and results come back as values or through a pointer. The preview rectangle is the base
 * from which the controls and labels around it are placed. Scroll positions count picture pixels,
 * and zoom is a percentage that VisibleSize turns into the span in view; scrolling, drawing and
 * edge labels build on that span.
 */
#include "viewer/view_geometry.h"

#include <algorithm>
#include <cstdio>

namespace qv::viewer::quick {

// Row order matters: LayOutFields measures each step from the last shown row that took part in the
// stepping. Step 0 puts a row level with that one, and flags of 0 keep a row hidden in every
// layout.
const std::vector<FieldRow>& FieldLayoutTable() {
  constexpr uint8_t kAll = kShowWhite | kShowColour;
  static const std::vector<FieldRow> rows = {
      {4004, 0, kAll},
      {4005, 1, kAll},
      {4006, 0, kAll},
      {4007, 1, 0},
      {4008, 0, 0},
      {4009, 2, kAll},
      {4010, 3, kAll},
      {4011, 0, kAll},
      {4073, 1, kAll},
      {4074, 0, kAll},
      {4014, 2, kAll},
      {4015, 3, kAll},
      {4016, 0, kAll},
      {4025, 1, kShowColour | kShowAlsoRoll},
      {4026, 0, kShowColour | kShowAlsoRoll},
      {4027, 1, kShowColour},
      {4028, 0, kShowColour},
      {4079, 1, kShowWhite},
      {4080, 0, kShowWhite},
      {4017, 1, kShowWhite},
      {4018, 0, kShowWhite},
      {4019, 1, kShowWhite},
      {4020, 0, kShowWhite},
      {4081, 1, kShowWhite},
      {4082, 0, kShowWhite},
      {4021, 1, kShowWhite},
      {4022, 0, kShowWhite},
      {4023, 1, kShowWhite},
      {4024, 0, kShowWhite},
      {4083, 1, kShowWhite},
      {4084, 0, kShowWhite},
      {4029, 1, kShowWhite | kHideRoll},
      {4030, 0, kShowWhite | kHideRoll},
      {4031, 1, 0},
      {4032, 0, 0},
      {4033, 1, kAll | kHideRoll},
      {4034, 0, kAll | kHideRoll},
      {4075, 1, kAll | kHideUnlessRoll},
      {4076, 0, kAll | kHideUnlessRoll},
      {4035, 5, kAll},
      {4036, 6, kAll},
      {4037, 3, kAll},
      {4038, 0, kAll},
      {4039, 1, kShowWhite},
      {4040, 0, kShowWhite},
      {4041, 1, kAll},
      {4042, 0, kAll},
      {4043, 2, kAll},
      {4044, 3, kAll},
      {4045, 4, kAll},
      {2, 0, kAll},
      {4061, kNoStep, kShowWhite},
      {4062, kNoStep, kShowWhite},
      {4063, kNoStep, kShowWhite},
      {4064, kNoStep, kShowWhite},
      {4065, kNoStep, kShowWhite},
      {4066, kNoStep, kShowWhite},
  };
  return rows;
}

// Both tables hold seven entries, so the bound must follow if a step is added.
int StepDistance(uint8_t step, bool whiteLayout) {
  static constexpr int kColour[] = {0, 29, 30, 20, 34, 30, 44};
  static constexpr int kWhite[] = {0, 21, 22, 9, 34, 22, 32};
  if (step > 6) return 0;
  return whiteLayout ? kWhite[step] : kColour[step];
}

bool RowShown(uint8_t flags, int inkKind, bool roll) {
  const bool white = inkKind == 2 || inkKind == 3;
  // Tested first so that it overrides the ink kind: row 4025 is a colour row, yet with ink kind 2
  // it shows when roll is set.
  if ((flags & kShowAlsoRoll) && roll) return true;
  if ((flags & kHideRoll) && roll) return false;
  if ((flags & kHideUnlessRoll) && !roll) return false;
  return (flags & (white ? kShowWhite : kShowColour)) != 0;
}

std::vector<FieldPlacement> LayOutFields(int inkKind, bool roll, float s, int anchorTop) {
  const bool white = inkKind == 2 || inkKind == 3;
  std::vector<FieldPlacement> out;
  int reference = anchorTop;
  for (const FieldRow& row : FieldLayoutTable()) {
    FieldPlacement p{row.id, RowShown(row.flags, inkKind, roll), false, 0};
    // A hidden row leaves the reference alone, so no gap opens. With white ink, unscaled distances
    // and anchor 100, row 4005 lands at 121, hidden 4007 adds nothing and 4009 lands at 143. Rows
    // with kNoStep keep moved false, and their top of 0 is no position.
    if (p.shown && row.step != kNoStep) {
      p.moved = true;
      p.top = reference + Scaled(StepDistance(row.step, white), s);
      reference = p.top;
    }
    out.push_back(p);
  }
  return out;
}

namespace {

// P centred in the box and cut to the platen's proportions.
Rect FitPreview(Rect p, const Picture& picture) {
  const int w = p.Width(), h = p.Height();
  // Pixels per platen unit, the tighter direction deciding. The minimums 16 and 18 stop a small
  // platen from being blown up: in a 400 by 500 box, 14 by 16 gets u = 25 and becomes 350 by 400
  // before the odd-size step.
  const float u =
      std::min(float(w) / std::max(picture.platenWidth, 16.0f), float(h) / std::max(picture.platenHeight, 18.0f));
  const int dx = int(float(w) - picture.platenWidth * u);
  const int dy = int(float(h) - picture.platenHeight * u);
  p.left += dx / 2;
  p.right -= dx / 2;
  // The top edge stays put; all spare height comes off the bottom.
  p.bottom -= dy;
  // Both sizes are made odd, which can carry an edge one pixel past the box.
  if (p.Width() % 2 == 0) ++p.right;
  if (p.Height() % 2 == 0) ++p.bottom;
  return p;
}

// Right of P: one pixel and the zoom label.
int ZoomLabelRoom(float s) { return 1 + Scaled(37, s); }

}  // namespace

Rect PreviewRect(bool hasReader, const Rect& client, const Rect& anchor, float s, const Picture& picture, int below) {
  // This placeholder is too small to pass PreviewDrawable.
  if (!hasReader) return {0, 0, 1, 1};
  Rect box;
  box.left = anchor.right + Scaled(45, s);
  box.top = client.top + Scaled(40, s);
  box.right = client.right - Scaled(35, s);
  box.bottom = client.bottom - Scaled(125, s);
  const int height = box.bottom - box.top;
  // The height comes from the client area, but the box then hangs from the anchor's top, so its
  // bottom may pass the window's; the tall test catches that.
  box.top = anchor.top;
  box.bottom = box.top + height;
  Rect p = FitPreview(box, picture);
  const bool wide = p.right + ZoomLabelRoom(s) > client.right, tall = p.bottom + below > client.bottom;
  if (!wide && !tall) return p;
  // Shrunk, and fitted again, so the controls around P stay in the window.
  if (wide) box.right = std::min(box.right, client.right - ZoomLabelRoom(s) - 1);
  // The extra 1 absorbs the pixel FitPreview may add to make the size odd.
  if (tall) box.bottom = std::min(box.bottom, client.bottom - below - 1);
  if (box.right <= box.left || box.bottom <= box.top) return p;
  return FitPreview(box, picture);
}

// The 60 and 4 are also used in LayerBlockOrigin, and the 50 in PlaceViewControlRects; change them
// together.
int PreviewReserveBelow(float s, int blockHeight) {
  // The zoom bar ends 50 under P; the layer block starts 60 under it.
  return blockHeight > 0 ? Scaled(60, s) + blockHeight + Scaled(4, s) : Scaled(50, s) + Scaled(4, s);
}

bool PreviewDrawable(const Rect& p) { return p.Width() > 10 && p.Height() > 10; }

int ClampScrollPos(const ScrollBar& bar, int pos) {
  return platform::ClampScrollPosition(bar.min, bar.max, bar.page, pos);
}

// At zoom 200 a 1000 pixel picture shows 500; a zoom of 0 or less counts as the whole picture.
int VisibleSize(int pictureSize, int zoom) { return zoom > 0 ? pictureSize * 100 / zoom : pictureSize; }

void SetScrollRange(ScrollBar* bar, int pictureSize, int zoom) {
  bar->min = 0;
  bar->max = std::max(0, pictureSize - 1);
  bar->page = VisibleSize(pictureSize, zoom);
  // Clamped last, because the old position must be held to the new range and page.
  bar->pos = ClampScrollPos(*bar, bar->pos);
}

// Steps stop at min or max without allowing for the page, and the thumb value passes through
// unchecked, so the result still needs ClampScrollPos. An unknown request leaves *pos untouched.
bool ScrollRequest(const ScrollBar& bar, uint16_t request, int thumb, int* pos) {
  const int line = bar.page / 16;
  switch (request) {
    case kSbLineUp: *pos = std::max(bar.min, bar.pos - line); return true;
    case kSbLineDown: *pos = std::min(bar.max, bar.pos + line); return true;
    case kSbPageUp: *pos = std::max(bar.min, bar.pos - bar.page); return true;
    case kSbPageDown: *pos = std::min(bar.max, bar.pos + bar.page); return true;
    case kSbThumbPosition:
    case kSbThumbTrack: *pos = thumb; return true;
    default: return false;
  }
}

// Keeps the middle of the view fixed: for 1000 pixels at position 0, zoom 100 to 200 gives 0 + 500
// - 250 = 250. Zooming out can give a negative position, so clamp the result.
int ZoomedPosition(int oldPos, int pictureSize, int oldZoom, int newZoom) {
  return oldPos + VisibleSize(pictureSize, oldZoom) / 2 - VisibleSize(pictureSize, newZoom) / 2;
}

// Measured from where the drag began, so rounding does not build up over moves. From 250, dragging
// 50 pixels forward in a 500 pixel preview of 1000 at zoom 200 gives 200. The result is not
// clamped.
int DragPosition(int startPos, int startPoint, int point, int pictureSize, int zoom, int previewSize) {
  if (zoom <= 0 || previewSize <= 0) return startPos;
  return int(startPos + int64_t(startPoint - point) * pictureSize * 100 / zoom / previewSize);
}

// The centre may lie outside the preview: with start 10, size 500, picture 1000 and zoom 200,
// position 250 gives 260, the middle, and position 0 gives 510, the far end.
int PlatenCentre(int previewStart, int previewSize, int zoom, int pictureSize, int pos) {
  if (pictureSize <= 0) return previewStart + previewSize / 2;
  return previewStart + int(int64_t(previewSize) * zoom * (pictureSize / 2 - pos) / 100 / pictureSize);
}

std::vector<Tick> InchTicks(int centre, int previewStart, int previewEnd, float platenSize, int zoom) {
  std::vector<Tick> ticks;
  if (!(platenSize > 0)) return ticks;
  const int half = int(platenSize / 2);
  const float step = float(previewEnd - previewStart) / platenSize;
  for (int i = -half; i <= half; ++i) {
    const int at = centre + int(float(i) * step * float(zoom) / 100.0f);
    if (at < previewStart || at >= previewEnd) continue;
    // Long ticks mark the centre and the outermost whole inches, -8, 0 and 8 on a 16 inch platen.
    // Below 2 inches half is 0, so the test avoids a modulo by zero.
    const bool major = half == 0 ? i == 0 : i % half == 0;
    ticks.push_back({at, major ? 10 : 5});
  }
  return ticks;
}

// Inches from the platen's centre: 16 inches over 1000 pixels, at position 250 and zoom 200, gives
// -4 and 4.
EdgeInches VisibleEdges(float platenSize, int pictureSize, int pos, int zoom) {
  if (pictureSize <= 0) return {-platenSize / 2, platenSize / 2};
  const float low = platenSize * float(pos) / float(pictureSize) - platenSize / 2;
  const float high = float(VisibleSize(pictureSize, zoom) + pos) * platenSize / float(pictureSize) - platenSize / 2;
  return {low, high};
}

std::u16string InchLabel(float inches) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", double(inches));
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

SourceRect BlitSource(const Picture& picture, int hpos, int vpos, int zoom, int previewWidth) {
  SourceRect r;
  r.width = VisibleSize(picture.width, zoom);
  r.height = VisibleSize(picture.height, zoom);
  r.x = hpos;
  // vpos counts from the opposite end to y: with height 1000, zoom 200 and vpos 0, y is 500.
  r.y = (picture.height - r.height) - vpos;
  r.halftone = previewWidth < r.width;
  return r;
}

ViewControlRects PlaceViewControlRects(const Rect& p, float s, int hscrollHeight, int vscrollWidth) {
  ViewControlRects r;
  r.hscroll = {p.left, p.bottom, p.right, p.bottom + hscrollHeight};
  r.vscroll = {p.right, p.top, p.right + vscrollWidth, p.bottom};
  r.zoomBar = {p.left, p.bottom + Scaled(20, s), p.right, p.bottom + Scaled(50, s)};
  r.zoomLow = {p.left - 1 - Scaled(37, s), p.bottom + Scaled(30, s), p.left - 1, p.bottom + Scaled(50, s)};
  // One pixel plus 37 scaled is the width ZoomLabelRoom reserves, so the two must agree.
  r.zoomHigh = {p.right + 1, p.bottom + Scaled(30, s), p.right + 1 + Scaled(37, s), p.bottom + Scaled(50, s)};
  return r;
}

Rect HorizontalScaleLabel(const Rect& p, float s, int centreX, int width, int height) {
  const int top = p.top - Scaled(12, s) - height;
  const int left = centreX - width / 2;
  return {left, top, left + width, top + height};
}

// The edge facing the preview is fixed, so a wider text grows away from it.
Rect VerticalScaleLabel(const Rect& p, float s, int centreY, int width, int height) {
  const int left = p.left - Scaled(12, s) - width;
  const int top = centreY - height / 2;
  return {left, top, left + width, top + height};
}

platform::Point LayerBlockOrigin(const Rect& client, const Rect& p, float s, int scaleTopLabelLeft, int separatorTop,
                                 int blockHeight) {
  // The outer max wins in a narrow window: with the right edge at 600, unscaled, left is 350, not
  // 250.
  const int left = std::max(Scaled(350, s), std::min(client.right - Scaled(350, s), scaleTopLabelLeft + Scaled(4, s)));
  int top = std::max(separatorTop + Scaled(4, s), p.bottom + Scaled(60, s));
  // Lifts the block to fit above the window's bottom, but never above its top: unscaled, top 560
  // with a block of 80 and bottom 600 becomes 516.
  if (blockHeight > 0) top = std::max(client.top, std::min(top, client.bottom - blockHeight - Scaled(4, s)));
  return {left, top};
}

}  // namespace qv::viewer::quick
