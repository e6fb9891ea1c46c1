// Whether a plane line holds the pixels a colour step touches: its first
// planeCount planes exist and pixels x .. x + width - 1 lie within its width.
#pragma once

#include <cstdint>

#include "records/plane_line.h"

namespace qv::img::detail {

inline bool LineHolds(const PlaneLine* planes, int32_t planeCount, int32_t x, int32_t width) {
  if (planes == nullptr || planes->wordPlanes == nullptr || planes->planeCount < planeCount) return false;
  if (x < 0 || width < 0 || static_cast<int64_t>(x) + width > planes->width) return false;
  for (int32_t p = 0; p < planeCount; ++p)
    if (planes->wordPlanes[p] == nullptr) return false;
  return true;
}

}  // namespace qv::img::detail
