// Geometry of the viewer's small dialogs at a screen's dots per inch
// (s = dpi / 96): where the details dialog goes and how its controls follow
// its size, and the about box's logo scaled from its template size.
#pragma once

#include <cstdint>

namespace qv::viewer {

struct ViewRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const ViewRect&) const = default;
};

// The details dialog at the owner's top-left corner, 400 s wide, as high as the owner.
ViewRect PlaceDetailDialog(const ViewRect& owner, int32_t dpi);

struct DetailLayout {
  ViewRect close;       // (12 s, h - 36 s), 95 s x 24 s
  ViewRect list;        // (12 s, 12 s), (w - 24 s) x (h - 60 s)
  int32_t valueColumn;  // the list's client width minus the item column
};
// The controls for a client area of width x height.
DetailLayout LayoutDetailDialog(int32_t width, int32_t height, int32_t dpi, int32_t listClientWidth,
                                int32_t itemColumnWidth);

// The about box's logo: left and top kept, width and height times dpi / 96
// (integer arithmetic).
ViewRect ScaleLogo(const ViewRect& logo, int32_t dpi);

}  // namespace qv::viewer
