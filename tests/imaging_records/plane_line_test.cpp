// Plane line allocation and copying.
#include "records/plane_line.h"

#include <gtest/gtest.h>

namespace qv::img {
namespace {

// Two bands cover both sample sizes: a last argument of 1 gives planes read through wordPlanes,
// and 0 gives planes read through bytePlanes, with wordPlanes left null. Both loops read up to the
// last column of each plane.
TEST(PlaneBand, CreateGivesZeroFilledLines) {
  PlaneBandHolder band(3, 10, 5, 1);
  ASSERT_TRUE(band);
  for (int i = 0; i < 3; ++i) {
    const PlaneLine& line = band[i];
    EXPECT_EQ(line.planeCount, 5);
    EXPECT_EQ(line.width, 10);
    EXPECT_EQ(line.blank, 0);
    EXPECT_EQ(line.pending, 0);
    EXPECT_EQ(line.is16, 1);
    ASSERT_NE(line.wordPlanes, nullptr);
    for (int p = 0; p < 5; ++p)
      for (int x = 0; x < 10; ++x) EXPECT_EQ(line.wordPlanes[p][x], 0);
  }
  PlaneBandHolder packed(2, 7, 4, 0);
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed[1].wordPlanes, nullptr);
  for (int p = 0; p < 4; ++p)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(packed[1].bytePlanes[p][x], 0);
}

TEST(PlaneBand, BadArgumentsAndNullFree) {
  EXPECT_EQ(CreatePlaneBand(0, 10, 5, 1), nullptr);
  EXPECT_EQ(CreatePlaneBand(2, -1, 5, 1), nullptr);
  EXPECT_EQ(CreatePlaneBand(2, 10, 0, 0), nullptr);
  EXPECT_EQ(CreatePlaneBand(2, 10, 9, 0), nullptr);
  // The null check comes before the line count matters, so a count of 3 with no band still gives
  // the error code.
  EXPECT_EQ(FreePlaneBand(nullptr, 3), kErrFreeNullBand);
}

TEST(PlaneBand, CopyRules) {
  // Each of b, c and d differs from a in one property: width 12 instead of 10, byte samples
  // instead of words, and 4 planes instead of 5. Each must be refused on its own.
  PlaneBandHolder a(2, 10, 5, 1), b(1, 12, 5, 1), c(1, 10, 5, 0), d(1, 10, 4, 1);
  a[0].wordPlanes[3][9] = 65280;
  a[0].wordPlanes[0][0] = 17;

  EXPECT_EQ(CopyPlaneLine(&a[1], nullptr), kErrCopyNoSource);
  EXPECT_EQ(CopyPlaneLine(&a[1], &a[0]), 0);
  EXPECT_EQ(a[1].wordPlanes[3][9], 65280);
  EXPECT_EQ(a[1].wordPlanes[0][0], 17);

  // A blank source only marks the destination, whatever its shape.
  a[0].blank = 1;
  EXPECT_EQ(CopyPlaneLine(&b[0], &a[0]), 0);
  EXPECT_EQ(b[0].blank, 1);
  // The sample stays 0, which shows that the blank copy left the planes alone.
  EXPECT_EQ(b[0].wordPlanes[3][9], 0);
  a[0].blank = 0;
  for (PlaneLine* other : {&b[0], &c[0], &d[0]}) EXPECT_EQ(CopyPlaneLine(other, &a[0]), kErrCopyMismatch);
  // A non-blank copy clears a blank destination.
  a[1].blank = 1;
  EXPECT_EQ(CopyPlaneLine(&a[1], &a[0]), 0);
  EXPECT_EQ(a[1].blank, 0);
}

}  // namespace
}  // namespace qv::img
