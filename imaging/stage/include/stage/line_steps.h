// Per-pixel steps of the colour stage that act on the white plane and the
// mask of a converted line: white levels and mask scaling.
#pragma once

#include <cstdint>

namespace qv::img {

// White levels of pixels [0, count) of `white`: w = value x scale, truncated
// and held at 65535; above maxLevel it becomes maxLevel; outside white mode 1
// a value between 0 and minLevel is raised to minLevel. 0 stays 0.
void ApplyWhiteLevels(uint16_t* white, int32_t count, double scale, int32_t minLevel, int32_t maxLevel,
                      int32_t whiteMode);

// Mask of pixels [0, count): 0 clears all five planes, 255 keeps them, other
// values scale planes 0 to 3 by m / 255 and white by WhiteMaskCurve[m] / 65535.
// `planes` points at the first pixel of each of K, Y, C, M, W.
void ApplyMaskToPlanes(uint16_t* const planes[5], const uint8_t* mask, int32_t count);

}  // namespace qv::img
