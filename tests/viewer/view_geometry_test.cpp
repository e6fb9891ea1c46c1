// Geometry of the viewer's main dialog: the left column's layouts, the preview
// rectangle, scroll requests, zoom, dragging, ticks, labels and the blit.
#include <gtest/gtest.h>

#include <map>

#include "viewer/view_geometry.h"

namespace qv::viewer::quick {
namespace {

// Steps of the shown rows in order, for each layout, from the dialog's table.
struct LayoutCase {
  const char* name;
  // 0 stands for no file and is laid out like 1. From 2 up the white rows appear and the white
  // step table applies.
  int inkKind;
  bool roll;
  // The second number is an index into the step tables of the test below, not a distance. Order
  // matters, because each top is counted from the row before.
  std::vector<std::pair<uint16_t, int>> shownSteps;  // moved rows with their steps
};

// Builds the rows of one layout around those that every layout shares: head goes in after the
// first eleven, middle between 4038 and 4041.
std::vector<std::pair<uint16_t, int>> Rows(std::initializer_list<std::pair<uint16_t, int>> head,
                                           std::initializer_list<std::pair<uint16_t, int>> middle) {
  std::vector<std::pair<uint16_t, int>> rows = {{4004, 0}, {4005, 1}, {4006, 0}, {4009, 2}, {4010, 3}, {4011, 0},
                                                {4073, 1}, {4074, 0}, {4014, 2}, {4015, 3}, {4016, 0}};
  rows.insert(rows.end(), head);
  rows.insert(rows.end(), {{4035, 5}, {4036, 6}, {4037, 3}, {4038, 0}});
  rows.insert(rows.end(), middle);
  rows.insert(rows.end(), {{4041, 1}, {4042, 0}, {4043, 2}, {4044, 3}, {4045, 4}, {2, 0}});
  return rows;
}

TEST(FieldLayout, TopsOfEveryLayoutAtBothScales) {
  const std::vector<std::pair<uint16_t, int>> whiteBlock = {{4079, 1}, {4080, 0}, {4017, 1}, {4018, 0}, {4019, 1},
                                                            {4020, 0}, {4081, 1}, {4082, 0}, {4021, 1}, {4022, 0},
                                                            {4023, 1}, {4024, 0}, {4083, 1}, {4084, 0}};
  // Builds the layouts with white ink. The white block is a vector, which Rows cannot take as an
  // initializer list, so the rows are made with an empty head and the block is inserted
  // afterwards.
  auto white = [&](std::initializer_list<std::pair<uint16_t, int>> before,
                   std::initializer_list<std::pair<uint16_t, int>> after) {
    std::vector<std::pair<uint16_t, int>> head(before);
    head.insert(head.end(), whiteBlock.begin(), whiteBlock.end());
    head.insert(head.end(), after);
    auto rows = Rows({}, {{4039, 1}, {4040, 0}});
    // 11 is the number of rows Rows puts before its head; it has to change along with that list.
    rows.insert(rows.begin() + 11, head.begin(), head.end());
    return rows;
  };
  const LayoutCase cases[] = {
      {"colour only", 1, false, Rows({{4025, 1}, {4026, 0}, {4027, 1}, {4028, 0}, {4033, 1}, {4034, 0}}, {})},
      {"no file", 0, false, Rows({{4025, 1}, {4026, 0}, {4027, 1}, {4028, 0}, {4033, 1}, {4034, 0}}, {})},
      {"white", 2, false, white({}, {{4029, 1}, {4030, 0}, {4033, 1}, {4034, 0}})},
      {"white roll", 3, true, white({{4025, 1}, {4026, 0}}, {{4075, 1}, {4076, 0}})},
  };
  // Distances at scale 1, picked by the step index. Index 0 adds nothing, which puts a row level
  // with the one before it. In the colour layout 4004 is at 11, 4005 and 4006 at 11 + 29 = 40, and
  // 4009 at 70.
  const int colourSteps[] = {0, 29, 30, 20, 34, 30, 44};
  const int whiteSteps[] = {0, 21, 22, 9, 34, 22, 32};
  for (const LayoutCase& c : cases) {
    for (float s : {1.0f, 1.5f}) {
      SCOPED_TRACE(std::string(c.name) + " s " + std::to_string(s));
      const int* steps = (c.inkKind >= 2) ? whiteSteps : colourSteps;
      std::map<uint16_t, int> expected;
      int top = 11;
      // Each step is scaled and cut to a whole number before it is added. At scale 1.5 the colour
      // row 4073 lands at 11 + 43 + 45 + 30 + 43 = 172; scaling the sum of the steps would give
      // 173.
      for (auto [id, step] : c.shownSteps) expected[id] = top = top + int(float(steps[step]) * s);
      std::map<uint16_t, int> got;
      for (const FieldPlacement& p : LayOutFields(c.inkKind, c.roll, s, 11)) {
        if (p.moved) got[p.id] = p.top;
        // Rows 4061 to 4066 are shown with white ink but are not moved by this layout, so they are
        // missing from the expected tops and need their own condition.
        EXPECT_EQ(p.shown, expected.count(p.id) != 0 || (p.id >= 4061 && p.id <= 4066 && c.inkKind >= 2)) << p.id;
      }
      // Comparing whole maps also catches a row that was moved without being expected, or the
      // reverse.
      EXPECT_EQ(got, expected);
    }
  }
}

TEST(FieldLayout, FlagPrecedence) {
  // Also-roll wins over everything; hidden-when-roll and hidden-unless-roll over the layout bits.
  EXPECT_TRUE(RowShown(kShowColour | kShowAlsoRoll, 3, true));
  // No layout bit fits and kHideRoll applies, yet the row is shown: kShowAlsoRoll alone decides.
  EXPECT_TRUE(RowShown(kShowAlsoRoll | kHideRoll, 1, true));
  EXPECT_FALSE(RowShown(kShowWhite | kShowColour | kHideRoll, 3, true));
  EXPECT_FALSE(RowShown(kShowWhite | kShowColour | kHideUnlessRoll, 2, false));
  EXPECT_TRUE(RowShown(kShowWhite | kShowColour | kHideUnlessRoll, 2, true));
  EXPECT_FALSE(RowShown(0, 2, true));
}

// Pixels first, then inches: 1000 x 16 / 14 rounds to 1143, so the picture has the proportions of
// its platen.
const Picture kMain{1000, 1143, 14.0f, 16.0f};
const Rect kClient{0, 0, 1280, 960};
const Rect kAnchor{260, 40, 261, 41};

// The divisors 18 and 16 are the platen's 16 and 14 inches plus two. With u about 44.17, 14 inches
// give 618.3 and 16 give 706.7, which become the odd sizes 619 and 707.
TEST(Preview, RectangleFitsThePlatenWithACentrePixel) {
  // W 939, H 795, u = 795 / 18 below 939 / 16; dx 320, dy 88.
  EXPECT_EQ(PreviewRect(true, kClient, kAnchor, 1.0f, kMain), (Rect{466, 40, 1085, 747}));
  // Without a picture the result is a single pixel, not an empty rectangle.
  EXPECT_EQ(PreviewRect(false, kClient, kAnchor, 1.0f, kMain), (Rect{0, 0, 1, 1}));
  for (int w = 500; w < 540; ++w)
    for (float s : {1.0f, 1.5f}) {
      // Forty neighbouring widths at two scales go through many roundings. An odd size has a true
      // middle pixel: 619 leaves 309 on each side.
      const Rect p = PreviewRect(true, {0, 0, w, w * 3 / 4 + 7}, kAnchor, s, kMain);
      EXPECT_EQ(p.Width() % 2, 1) << w;
      EXPECT_EQ(p.Height() % 2, 1) << w;
      EXPECT_EQ(p.top, kAnchor.top);
    }
  // A very small window leaves no preview to draw, and nothing divides by its size.
  const Rect tiny = PreviewRect(true, {0, 0, 320, 180}, kAnchor, 1.0f, kMain);
  EXPECT_FALSE(PreviewDrawable(tiny));
  // With a preview width of 0 the drag keeps its starting position instead of dividing by the
  // width.
  EXPECT_EQ(DragPosition(5, 10, 0, 1000, 200, 0), 5);
  EXPECT_TRUE(InchTicks(0, 0, 100, 0.0f, 100).empty());
}

// Every platen of the family in the viewer's own window (801 x 513): the
// zoom bar and its right label, and the layer block of a white job, stay in
// the client; the platen keeps its proportions.
TEST(Preview, ControlsAroundThePreviewStayInTheWindow) {
  const Rect client{0, 0, 801, 513};
  const Rect anchor{370, 40, 371, 41};
  const int block = 83;  // label, combo row, colour row
  const struct {
    float width, height;
  } platens[] = {{16, 21}, {16, 18}, {14, 16}, {10, 12}, {7, 8}, {24, 24}, {18, 22}, {14, 16.54f}};
  for (const auto& platen : platens) {
    SCOPED_TRACE(testing::Message() << platen.width << "x" << platen.height);
    // 40 pixels an inch is enough here, as the preview follows the platen's proportions.
    const Picture picture{int(platen.width * 40), int(platen.height * 40), platen.width, platen.height};
    // 0 is a job without the layer block. With the block, its height goes into the reserve, so the
    // preview leaves room for it below the zoom bar.
    for (int shown : {0, block}) {
      const Rect p = PreviewRect(true, client, anchor, 1.0f, picture, PreviewReserveBelow(1.0f, shown));
      const ViewControlRects r = PlaceViewControlRects(p, 1.0f, 17, 17);
      EXPECT_LE(r.zoomHigh.right, client.right);
      EXPECT_LE(r.zoomBar.bottom, client.bottom);
      EXPECT_GE(p.left, anchor.right);
      // Sides are whole odd pixels, so the ratio can only be met closely.
      EXPECT_NEAR(float(p.Width()) / float(p.Height()), platen.width / platen.height, 0.02f);
      if (shown) {
        const platform::Point at = LayerBlockOrigin(client, p, 1.0f, p.left, 300, block);
        EXPECT_LE(at.y + block, client.bottom);
        EXPECT_GE(at.y, r.zoomBar.bottom);
      }
    }
  }
}

TEST(Preview, ScrollRequestsZoomAndDrag) {
  ScrollBar bar;
  SetScrollRange(&bar, 1000, 200);
  EXPECT_EQ(bar.max, 999);
  // With a maximum of 999 and a page of 500 the last position is 999 - 500 + 1 = 500, the limit
  // that the cases below run into.
  EXPECT_EQ(bar.page, 500);  // half the picture at 200 %
  // From 100 % to 200 % at position 0 the centre stays: a quarter of the picture.
  EXPECT_EQ(ZoomedPosition(0, 1000, 100, 200), 250);
  EXPECT_EQ(ZoomOfBar(0), 100);
  EXPECT_EQ(ZoomOfBar(10), 600);
  struct Case {
    uint16_t request;
    int pos, thumb;
    bool sets;
    int expected;  // after the bar keeps it in range
  };
  // Requests past either end are cut back: line up from 10 gives 0, and a thumb at 900 gives 500.
  // Top, bottom and end of scroll are not acted on and leave the position at 40.
  const Case cases[] = {
      {kSbLineDown, 0, 0, true, 31},         {kSbLineUp, 10, 0, true, 0},  {kSbPageDown, 100, 0, true, 500},
      {kSbPageDown, 400, 0, true, 500},      {kSbPageUp, 300, 0, true, 0}, {kSbThumbTrack, 0, 123, true, 123},
      {kSbThumbPosition, 0, 900, true, 500}, {kSbTop, 40, 0, false, 40},   {kSbBottom, 40, 0, false, 40},
      {kSbEndScroll, 40, 0, false, 40},
  };
  for (const Case& c : cases) {
    ScrollBar b = bar;
    b.pos = c.pos;
    int pos = c.pos;
    EXPECT_EQ(ScrollRequest(b, c.request, c.thumb, &pos), c.sets) << c.request;
    EXPECT_EQ(ClampScrollPos(b, pos), c.expected) << c.request << " from " << c.pos;
  }
  // start + (start x - x) x size x 100 / zoom / preview width, left to right.
  EXPECT_EQ(DragPosition(100, 50, 30, 1000, 200, 621), 100 + 20 * 1000 * 100 / 200 / 621);
  // Moving right lowers the position. Integer division cuts toward zero at each step: -2000000 /
  // 300 = -6666, then / 621 = -10, so the result is 90. The drag to the left above gives 100 + 16
  // = 116.
  EXPECT_EQ(DragPosition(100, 30, 50, 1000, 300, 621), 100 + (-20 * 1000 * 100 / 300) / 621);
}

TEST(Preview, TicksAndLabelsOfA14By16PlatenAt100) {
  const Rect p = PreviewRect(true, kClient, kAnchor, 1.0f, kMain);
  const int cx = PlatenCentre(p.left, p.Width(), 100, kMain.width, 0);
  const int cy = PlatenCentre(p.top, p.Height(), 100, kMain.height, 0);
  // 619 x 500 / 1000 is cut to 309, so the centre is at 775.
  EXPECT_EQ(cx, 466 + 619 * 500 / 1000);
  // Expects one tick for each inch from -half to half, 15 for a 14-inch platen, with long ones
  // only at the centre and at the two edges.
  auto check = [](const std::vector<Tick>& ticks, int half) {
    ASSERT_EQ(ticks.size(), size_t(2 * half + 1));
    for (size_t k = 0; k < ticks.size(); ++k) {
      const int i = int(k) - half;
      EXPECT_EQ(ticks[k].length, (i == 0 || i == half || i == -half) ? 10 : 5) << i;
    }
  };
  check(InchTicks(cx, p.left, p.right, 14.0f, 100), 7);
  check(InchTicks(cy, p.top, p.bottom, 16.0f, 100), 8);
  // At 200 % the outer inches leave the preview.
  EXPECT_LT(InchTicks(cx, p.left, p.right, 14.0f, 200).size(), 15u);
  // A platen under two inches: the centre tick alone.
  const auto small = InchTicks(50, 0, 101, 1.5f, 100);
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0].at, 50);
  EXPECT_EQ(small[0].length, 10);

  // Labels give the distance from the platen's centre to the visible edges. At 200 % and position
  // 250 the view spans pixels 250 to 750 of 1000, half of the 14 inches, hence -3.5 to 3.5.
  auto labels = [](float platen, int size, int pos, int zoom) {
    const EdgeInches e = VisibleEdges(platen, size, pos, zoom);
    return std::make_pair(InchLabel(e.low), InchLabel(e.high));
  };
  EXPECT_EQ(labels(14.0f, 1000, 0, 100), std::make_pair(std::u16string(u"-7.0"), std::u16string(u"7.0")));
  EXPECT_EQ(labels(16.0f, 1143, 0, 100), std::make_pair(std::u16string(u"-8.0"), std::u16string(u"8.0")));
  EXPECT_EQ(labels(14.0f, 1000, 250, 200), std::make_pair(std::u16string(u"-3.5"), std::u16string(u"3.5")));
}

TEST(Preview, BlitSourceAndControlPlaces) {
  SourceRect s = BlitSource(kMain, 0, 0, 100, 621);
  EXPECT_EQ(s.width, 1000);
  EXPECT_EQ(s.y, 0);
  // Halftone is used when 1000 pixels are shrunk into 621, and not below, where 500 are stretched
  // over the same width.
  EXPECT_TRUE(s.halftone);
  s = BlitSource(kMain, 250, 100, 200, 621);
  EXPECT_EQ(s.width, 500);
  // 1143 x 100 / 200 is 571.5, cut to 571, so y comes to 472.
  EXPECT_EQ(s.height, 571);
  EXPECT_EQ(s.x, 250);
  EXPECT_EQ(s.y, 1143 - 571 - 100);  // counted from the bottom row
  EXPECT_FALSE(s.halftone);

  const Rect p{465, 40, 1086, 747};
  // The scroll bar thickness of 17 is taken as given even at scale 1.5. The zoom labels stand one
  // pixel clear of the bar on both sides and share its bottom edge.
  const ViewControlRects r = PlaceViewControlRects(p, 1.5f, 17, 17);
  EXPECT_EQ(r.hscroll, (Rect{465, 747, 1086, 764}));
  EXPECT_EQ(r.vscroll, (Rect{1086, 40, 1103, 747}));
  EXPECT_EQ(r.zoomBar, (Rect{465, 777, 1086, 822}));
  EXPECT_EQ(r.zoomLow, (Rect{465 - 1 - 55, 792, 464, 822}));
  EXPECT_EQ(r.zoomHigh, (Rect{1087, 792, 1087 + 55, 822}));
  // Centred on the tick: 775 less and plus half of 40. Its bottom stays 12 above the preview, just
  // as the right edge of the vertical label stays 12 left of it.
  EXPECT_EQ(HorizontalScaleLabel(p, 1.0f, 775, 40, 13), (Rect{755, 15, 795, 28}));
  EXPECT_EQ(VerticalScaleLabel(p, 1.0f, 393, 40, 13), (Rect{413, 387, 453, 400}));
  EXPECT_EQ(LayerBlockOrigin(kClient, p, 1.0f, 413, 700), (platform::Point{417, 807}));
  // In this narrow client the block starts at 350, left of the 417 it gets in the wide one. Its
  // top of 904 follows the 900 passed in, while the 700 above gives way to 807, which is 60 below
  // the preview.
  EXPECT_EQ(LayerBlockOrigin({0, 0, 600, 400}, p, 1.0f, 413, 900), (platform::Point{350, 904}));
}

}  // namespace
}  // namespace qv::viewer::quick
