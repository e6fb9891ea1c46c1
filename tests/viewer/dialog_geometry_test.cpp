// The details dialog's placement and layout and the about box's logo at 96
// and 144 dots per inch.
#include <gtest/gtest.h>

#include "viewer/dialog_geometry.h"

namespace qv::viewer::test {
namespace {

TEST(DialogGeometry, DetailsDialogAndLogoAt96And144Dpi) {
  const ViewRect owner{100, 50, 1100, 850};
  EXPECT_EQ(PlaceDetailDialog(owner, 96), (ViewRect{100, 50, 500, 850}));
  EXPECT_EQ(PlaceDetailDialog(owner, 144), (ViewRect{100, 50, 700, 850}));
  const DetailLayout a = LayoutDetailDialog(400, 800, 96, 360, 100);
  EXPECT_EQ(a.close, (ViewRect{12, 764, 107, 788}));
  EXPECT_EQ(a.list, (ViewRect{12, 12, 388, 752}));
  EXPECT_EQ(a.valueColumn, 260);
  const DetailLayout b = LayoutDetailDialog(600, 800, 144, 540, 150);
  EXPECT_EQ(b.close, (ViewRect{18, 746, 160, 782}));
  EXPECT_EQ(b.list, (ViewRect{18, 18, 582, 728}));
  EXPECT_EQ(b.valueColumn, 390);
  const ViewRect logo{7, 5, 7 + 250, 5 + 41};
  EXPECT_EQ(ScaleLogo(logo, 96), logo);
  EXPECT_EQ(ScaleLogo(logo, 144), (ViewRect{7, 5, 7 + 375, 5 + 61}));
}

}  // namespace
}  // namespace qv::viewer::test
