// Threshold-tile halftoning (halftoner type 0): one bit a pixel, a level's
// high byte against a clustered-dot tile whose start column staggers every
// tile height. Keeps no state; the tile position comes from the line index.
#pragma once

#include <cstdint>

#include "halftone/tables.h"
#include "imaging/codes.h"

namespace qv::img {

struct DitherEngine {
  DitherTile tiles[5];
  bool doubling = false;
};

// Engine with the five built-in tiles; null when memory runs out.
DitherEngine* CreateDitherEngine(bool doubling);
void DestroyDitherEngine(DitherEngine* engine);

// Planes first..end-1 (ink plane order) of one line; input/output indexed by
// plane; width in input pixels; output lines need ceil(W / 8) bytes, W the
// output pixels. 0, or kErrDitherEngine for a null engine or bad plane range.
int32_t DitherPlanes(const DitherEngine* engine, const uint16_t* const input[5], uint8_t* const output[5],
                     int32_t width, int32_t lineIndex, int32_t firstPlane, int32_t endPlane);

}  // namespace qv::img
