// Geometry of the viewer's main dialog as free functions: the left column's
// field layout, the preview rectangle on the platen's aspect, the scroll bars'
// ranges and requests, zoom, dragging, the inch ticks and labels and the
// places of the view controls. The dialog feeds them its rects and state; none
// of them divides by a size that can be zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace qv::viewer::quick {

using platform::Rect;

// --- The left column.
// Row flags: shown in the white layout, in the colour-only layout, also when
// roll (wins over all), hidden when roll, hidden unless roll (both win over the
// layout bits).
inline constexpr uint8_t kShowWhite = 0x01;
inline constexpr uint8_t kShowColour = 0x02;
inline constexpr uint8_t kShowAlsoRoll = 0x20;
inline constexpr uint8_t kHideRoll = 0x40;
inline constexpr uint8_t kHideUnlessRoll = 0x80;
inline constexpr uint8_t kNoStep = 0xFF;

struct FieldRow {
  uint16_t id;
  uint8_t step;  // 0..6, or kNoStep: never moved
  uint8_t flags;
};
// The rows in processing order; label 4003 is the anchor and not a row.
const std::vector<FieldRow>& FieldLayoutTable();
inline constexpr uint16_t kFieldAnchorId = 4003;

// Step distance in pixels at s 1.0 (white layout: ink kind 2 or 3).
int StepDistance(uint8_t step, bool whiteLayout);
bool RowShown(uint8_t flags, int inkKind, bool roll);

struct FieldPlacement {
  uint16_t id;
  bool shown;
  bool moved;
  int top;  // the new top when moved
};
// Lays the column out from the anchor's top: a shown row with a step gets the
// previous moved row's top plus its distance x s (truncated) and becomes the
// reference; hidden rows and rows without a step do not move.
std::vector<FieldPlacement> LayOutFields(int inkKind, bool roll, float s, int anchorTop);

// Distances x s, truncated to whole pixels.
inline int Scaled(int distance, float s) { return int(float(distance) * s); }

// --- The preview.
struct Picture {
  int width = 0, height = 0;                // the rendered picture in pixels
  float platenWidth = 0, platenHeight = 0;  // inches
};

// P from the client rect and the anchor line 4002 (client coordinates);
// (0, 0, 1, 1) without a reader. Width and height come out odd. A platen
// wider than 16 inches fits the width as a taller one fits the height. When
// what lies around P would leave the client (the zoom label right of it, or
// the `below` pixels under it that the zoom bar and the layer block take),
// P shrinks until they fit.
Rect PreviewRect(bool hasReader, const Rect& client, const Rect& anchor, float s, const Picture& picture,
                 int below = 0);
// The pixels under P that its controls take: the zoom bar, and the layer
// block of `blockHeight` pixels when one is shown (0: none).
int PreviewReserveBelow(float s, int blockHeight);
// The preview is drawn (and its controls shown) only above 10 pixels each way.
bool PreviewDrawable(const Rect& p);

struct ScrollBar {
  int min = 0, max = 0, page = 0, pos = 0;
};
// The highest position a bar takes: max - page + 1 with a page, else max.
int ClampScrollPos(const ScrollBar& bar, int pos);
// The bars' range and page for a picture size at a zoom; the position is
// kept in the new range.
void SetScrollRange(ScrollBar* bar, int pictureSize, int zoom);
// The part of the picture a bar shows at a zoom (pictureSize x 100 / zoom).
int VisibleSize(int pictureSize, int zoom);

// Scroll requests: the host's codes of platform/ui.
using platform::kSbBottom, platform::kSbEndScroll, platform::kSbLineDown, platform::kSbLineUp, platform::kSbPageDown,
    platform::kSbPageUp, platform::kSbThumbPosition, platform::kSbThumbTrack, platform::kSbTop;
// The position a request asks for, or false when it sets nothing.
bool ScrollRequest(const ScrollBar& bar, uint16_t request, int thumb, int* pos);

// Zoom from a zoom-bar position (0..10): 100..600 %.
inline int ZoomOfBar(int barPos) { return barPos * 50 + 100; }
// The position keeping the visible centre when the zoom changes.
int ZoomedPosition(int oldPos, int pictureSize, int oldZoom, int newZoom);
// A drag's position: start + (startPoint - point) x size x 100 / zoom / preview size.
int DragPosition(int startPos, int startPoint, int point, int pictureSize, int zoom, int previewSize);

// The platen centre on the screen for one axis.
int PlatenCentre(int previewStart, int previewSize, int zoom, int pictureSize, int pos);

struct Tick {
  int at;      // x of a top tick or y of a left tick
  int length;  // 10 at the centre and the ends, 5 otherwise
};
// Whole-inch ticks of one axis from the centre: i in -half..half (half =
// platen size / 2 truncated) at centre + i x (preview size / platen size) x
// zoom / 100, kept when previewStart <= at < previewEnd. A platen under two
// inches has only the centre tick.
std::vector<Tick> InchTicks(int centre, int previewStart, int previewEnd, float platenSize, int zoom);

// The inch coordinates of the visible window's two ends relative to the centre.
struct EdgeInches {
  float low, high;
};
EdgeInches VisibleEdges(float platenSize, int pictureSize, int pos, int zoom);
std::u16string InchLabel(float inches);  // "%.1f"

// The source rect of the blit: x = pos, y counted from the bottom row.
struct SourceRect {
  int x, y, width, height;
  bool halftone;  // shrinking
};
SourceRect BlitSource(const Picture& picture, int hpos, int vpos, int zoom, int previewWidth);

// Places of the view controls around P.
struct ViewControlRects {
  Rect hscroll, vscroll, zoomBar, zoomLow, zoomHigh;
};
ViewControlRects PlaceViewControlRects(const Rect& p, float s, int hscrollHeight, int vscrollWidth);

// A label of the given size centred on a point above (horizontal scale) or
// left of (vertical scale) P.
Rect HorizontalScaleLabel(const Rect& p, float s, int centreX, int width, int height);
Rect VerticalScaleLabel(const Rect& p, float s, int centreY, int width, int height);

// The layer block's new left and top; a block of `blockHeight` pixels never
// reaches below the client.
platform::Point LayerBlockOrigin(const Rect& client, const Rect& p, float s, int scaleTopLabelLeft, int separatorTop,
                                 int blockHeight = 0);

}  // namespace qv::viewer::quick
