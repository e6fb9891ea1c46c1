// Threshold tiles.
#include "halftone/dither.h"

#include <new>

namespace qv::img {

DitherEngine* CreateDitherEngine(bool doubling) {
  auto* e = new (std::nothrow) DitherEngine;
  if (!e) return nullptr;
  for (int32_t k = 0; k < 5; ++k) e->tiles[k] = BuiltinDitherTile(k);
  e->doubling = doubling;
  return e;
}

void DestroyDitherEngine(DitherEngine* engine) { delete engine; }

// No state passes from one line to the next: the tile position comes from lineIndex alone, so
// lines and planes can be taken in any order.
int32_t DitherPlanes(const DitherEngine* engine, const uint16_t* const input[5], uint8_t* const output[5],
                     int32_t width, int32_t lineIndex, int32_t firstPlane, int32_t endPlane) {
  if (!engine || firstPlane < 0 || endPlane > 5) return kErrDitherEngine;
  const uint32_t line = static_cast<uint32_t>(lineIndex);
  for (int32_t k = firstPlane; k < endPlane; ++k) {
    const DitherTile& tile = engine->tiles[k];
    const uint32_t w = static_cast<uint32_t>(tile.width), h = static_cast<uint32_t>(tile.height);
    const uint8_t* row = tile.cells + (line % h) * w;
    uint32_t c = (static_cast<uint32_t>(tile.width - tile.stagger) * (line / h)) % w;
    const uint16_t* in = input[k];
    uint8_t* out = output[k];
    uint32_t acc = 0;
    int32_t bit = 0, byte = 0;
    auto put = [&](uint32_t dot) {
      acc |= dot << (7 - bit);
      if (++bit == 8) {
        out[byte++] = static_cast<uint8_t>(acc);
        acc = 0;
        bit = 0;
      }
    };
    for (int32_t x = 0; x < width; ++x) {
      // The comparison is strict, so level 0 never sets a dot.
      const uint32_t level = in[x] >> 8;
      if (!engine->doubling) {
        put(level > row[c] ? 1u : 0u);
        if (++c == w) c = 0;
      } else {
        // Two dots per pixel take neighbouring columns, each wrapped on its own, since an odd tile
        // width can end between them.
        const uint32_t c1 = c + 1 == w ? 0 : c + 1;
        put(level > row[c] ? 1u : 0u);
        put(level > row[c1] ? 1u : 0u);
        c = c1 + 1 == w ? 0 : c1 + 1;
      }
    }
    if (bit) out[byte] = static_cast<uint8_t>(acc);
  }
  return 0;
}

}  // namespace qv::img
