// Dialog geometry of the viewer.
#include "viewer/dialog_geometry.h"

namespace qv::viewer {

namespace {

// The cast drops the fraction: 95 units at 120 dpi are 118.75 and become 118.
int32_t Scaled(double units, int32_t dpi) { return int32_t(units * dpi / 96.0); }

ViewRect At(int32_t left, int32_t top, int32_t width, int32_t height) {
  return ViewRect{left, top, left + width, top + height};
}

}  // namespace

ViewRect PlaceDetailDialog(const ViewRect& owner, int32_t dpi) {
  return At(owner.left, owner.top, Scaled(400, dpi), owner.height());
}

DetailLayout LayoutDetailDialog(int32_t width, int32_t height, int32_t dpi, int32_t listClientWidth,
                                int32_t itemColumnWidth) {
  DetailLayout l;
  // At 96 dpi and a height of 300 the button spans 264 to 288 and the list ends at 252, a gap of
  // 12 above and below the button.
  l.close = At(Scaled(12, dpi), height - Scaled(36, dpi), Scaled(95, dpi), Scaled(24, dpi));
  l.list = At(Scaled(12, dpi), Scaled(12, dpi), width - Scaled(24, dpi), height - Scaled(60, dpi));
  // Negative when the item column is wider than the list; the caller clamps it.
  l.valueColumn = listClientWidth - itemColumnWidth;
  return l;
}

ViewRect ScaleLogo(const ViewRect& logo, int32_t dpi) {
  // Multiplying first keeps the fraction: 50 * 144 / 96 is 75, while 144 / 96 alone would be 1.
  return ViewRect{logo.left, logo.top, logo.left + logo.width() * dpi / 96, logo.top + logo.height() * dpi / 96};
}

}  // namespace qv::viewer
