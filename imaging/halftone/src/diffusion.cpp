// Serpentine error diffusion against the threshold table, and the type-4
// quantizer. Residuals are fixed point, 65536 units a level step; a dot takes
// off 0xFF0000. One loop template covers both rules, both directions, plain
// and doubled.
#include "halftone/diffusion.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>

#include "halftone/tables.h"

namespace qv::img {
namespace {

constexpr int32_t kDot = 0xFF0000;
constexpr int32_t kStep = 65536;
// Widths beyond this would overflow the cell count; no page comes near it.
constexpr uint32_t kMaxOutputPixels = 1u << 26;

// The zero-level rule: what a pixel of level 0 leaves as its residual. It
// never dots. The uniform rule takes entry z of the zero-residual table (and
// moves z on); the level-weighted rule takes the 7/8 share v of the
// neighbours and adds the adjustment of v.
inline int32_t ZeroTableResidual(uint32_t z) { return ZeroResidualTable[z] * kStep; }
constexpr int32_t ZeroLevelAdjust(int32_t v) { return v < -3 * kStep ? 4 * kStep : -149 * kStep; }

template <DiffusionVariant V>
int32_t ZeroResidual(int32_t eAbove, int32_t ePrev, uint32_t& z) {
  if constexpr (V == DiffusionVariant::Uniform) {
    const int32_t res = ZeroTableResidual(z);
    z = (z + 1) & 255;
    return res;
  } else {
    const int32_t v = (eAbove + (ePrev << 3) - ePrev) >> 3;
    return v + ZeroLevelAdjust(v);
  }
}

void FillResiduals(DiffusionPlane& plane) {
  for (int32_t j = 0; j < plane.cellCount; ++j) plane.residuals[j] = ZeroResidualTable[j & 255] * kStep;
  plane.currentRow = 4;
  plane.previousRow = 5;
  plane.phase = 1;
  plane.zeroIndex = 0;
  plane.pendingZeroLines = 0;
}

// A line of level 0 everywhere: no dot, and the residuals by the same rule
// as Scan with less work (the threshold and the start position play no part).
template <DiffusionVariant V, bool kLeftToRight>
void ZeroScan(DiffusionPlane& plane, int32_t w) {
  int32_t* cur = plane.residuals + plane.currentRow;
  const int32_t* prev = plane.residuals + plane.previousRow;
  uint32_t z = static_cast<uint32_t>(plane.zeroIndex);
  int32_t ePrev = kLeftToRight ? cur[-2] : cur[2 * w];
  for (int32_t i = 0; i < w; ++i) {
    const int32_t x = kLeftToRight ? i : w - 1 - i;
    ePrev = cur[2 * x] = ZeroResidual<V>(prev[2 * x], ePrev, z);
  }
  plane.zeroIndex = static_cast<int32_t>(z);
}

bool AllZero(const uint16_t* in, int32_t width) {
  uint32_t any = 0;
  for (int32_t i = 0; i < width; ++i) any |= in[i];
  return any == 0;
}

// The line a zero line would have been, direction by the plane's phase.
void DiffuseZeroLine(DiffusionEngine* e, int32_t k) {
  DiffusionPlane& plane = e->planes[k];
  const bool phaseOne = plane.phase == 1;
  const bool leftToRight = (k == 4) ? !phaseOne : phaseOne;
  plane.phase = phaseOne ? 0 : 1;
  const int32_t w = e->doubling ? 2 * e->width : e->width;
  if (e->variant == DiffusionVariant::Uniform)
    leftToRight ? ZeroScan<DiffusionVariant::Uniform, true>(plane, w)
                : ZeroScan<DiffusionVariant::Uniform, false>(plane, w);
  else
    leftToRight ? ZeroScan<DiffusionVariant::LevelWeighted, true>(plane, w)
                : ZeroScan<DiffusionVariant::LevelWeighted, false>(plane, w);
  std::swap(plane.currentRow, plane.previousRow);
}

void SettlePlane(DiffusionEngine* e, int32_t k) {
  DiffusionPlane& plane = e->planes[k];
  const int32_t pending = plane.pendingZeroLines;
  plane.pendingZeroLines = 0;
  for (int32_t i = 0; i < pending; ++i) DiffuseZeroLine(e, k);
}

template <DiffusionVariant V, bool kLeftToRight, bool kDoubled>
void Scan(DiffusionPlane& plane, const uint16_t* in, uint8_t* out, int32_t w, uint32_t p) {
  int32_t* cur = plane.residuals + plane.currentRow;  // pixel x is cur[2x]
  const int32_t* prev = plane.residuals + plane.previousRow;
  const uint8_t* thr = ThresholdTable();
  uint32_t z = static_cast<uint32_t>(plane.zeroIndex);
  int32_t ePrev = kLeftToRight ? cur[-2] : cur[2 * w];

  // One output pixel: its dot (0 or 1); the residual goes to the current row.
  auto pixel = [&](int32_t x) -> uint32_t {
    const int32_t level = in[kDoubled ? (x >> 1) : x];
    const int32_t eAbove = prev[2 * x];
    // Levels above full go through the threshold step but bring no more ink
    // than full does, so residuals stay bounded over any number of lines: at
    // 65535 a pixel would bring 65280 units more than its dot removes, and
    // the residuals would pass 2^31 after about 33,000 lines.
    const int32_t ink = std::min(level, kFullLevel) * 256;
    const bool full = level == kFullLevel;
    const bool zero = level == 0;
    int32_t t = thr[p];
    if constexpr (V == DiffusionVariant::LevelWeighted) t += (level >> 6) / 5;
    // Share of the neighbour along the line: (2^k - 1) / 2^k, that is 1/2 in
    // the uniform rule and 7/8, 3/4 or 1/2 by level in the level-weighted one.
    const int32_t k =
        V == DiffusionVariant::Uniform ? 1 : 1 + static_cast<int32_t>(level <= 512) + static_cast<int32_t>(level <= 32);
    // Branch-free from here: dot patterns are irregular by nature, so every
    // choice is a select rather than a jump the predictor would miss. The
    // dot test compares the undivided sum, since floor(sum / 2^k) >= T - ink
    // exactly when sum >= (T - ink) * 2^k, and so does not wait for the
    // shift. A full level always dots and a zero level never does; both are
    // folded into the limit (residuals stay far below 2^28 in size, so a sum
    // never reaches either extreme).
    int32_t limit = (t * kStep - ink) * (1 << k);
    limit = full ? INT32_MIN : (zero ? INT32_MAX : limit);
    const int32_t sum = eAbove + (ePrev << k) - ePrev;
    const int32_t v = ink + (sum >> k);
    const uint32_t dot = static_cast<uint32_t>(sum >= limit);
    int32_t res = v - (static_cast<int32_t>(0u - dot) & kDot);
    if constexpr (V == DiffusionVariant::Uniform) {
      const int32_t zr = ZeroTableResidual(z);
      res = zero ? zr : res;
      z = (z + static_cast<uint32_t>(zero)) & 255;
      p = (p + static_cast<uint32_t>(!full)) & 4095;
    } else {
      // At level 0 the share is 7/8 and the ink 0, so v is the zero rule's.
      res += zero ? ZeroLevelAdjust(v) : 0;
      p = (p + static_cast<uint32_t>(!full & !zero)) & 4095;
    }
    cur[2 * x] = res;
    ePrev = res;
    return dot;
  };

  // A pixel of level 0 by the same rule with less work; the uniform rule
  // also moves the threshold position on.
  auto zeroPixel = [&](int32_t x) {
    ePrev = cur[2 * x] = ZeroResidual<V>(prev[2 * x], ePrev, z);
    if constexpr (V == DiffusionVariant::Uniform) p = (p + 1) & 4095;
  };
  // The input pixels of output byte b are all level 0 (margins and gaps).
  auto zeroByte = [&](int32_t b) {
    uint64_t first = 0, second = 0;
    if constexpr (kDoubled) {
      std::memcpy(&first, in + 4 * b, sizeof first);
    } else {
      std::memcpy(&first, in + 8 * b, sizeof first);
      std::memcpy(&second, in + 8 * b + 4, sizeof second);
    }
    return (first | second) == 0;
  };

  // Whole bytes are built in a register from eight pixels and stored once;
  // the partial byte at the right end is written with zero low bits.
  const int32_t whole = w >> 3;
  auto tail = [&] {
    uint32_t acc = 0;
    if constexpr (kLeftToRight) {
      for (int32_t x = 8 * whole; x < w; ++x) acc |= pixel(x) << (7 - (x & 7));
    } else {
      for (int32_t x = w - 1; x >= 8 * whole; --x) acc |= pixel(x) << (7 - (x & 7));
    }
    out[whole] = static_cast<uint8_t>(acc);
  };
  if constexpr (kLeftToRight) {
    for (int32_t b = 0; b < whole; ++b) {
      uint32_t acc = 0;
      if (zeroByte(b)) {
#pragma GCC unroll 8
        for (int32_t i = 0; i < 8; ++i) zeroPixel(8 * b + i);
      } else {
#pragma GCC unroll 8
        for (int32_t i = 0; i < 8; ++i) acc |= pixel(8 * b + i) << (7 - i);
      }
      out[b] = static_cast<uint8_t>(acc);
    }
    if (w & 7) tail();
  } else {
    if (w & 7) tail();
    for (int32_t b = whole - 1; b >= 0; --b) {
      uint32_t acc = 0;
      if (zeroByte(b)) {
#pragma GCC unroll 8
        for (int32_t i = 7; i >= 0; --i) zeroPixel(8 * b + i);
      } else {
#pragma GCC unroll 8
        for (int32_t i = 7; i >= 0; --i) acc |= pixel(8 * b + i) << (7 - i);
      }
      out[b] = static_cast<uint8_t>(acc);
    }
  }
  plane.zeroIndex = static_cast<int32_t>(z);
}

template <DiffusionVariant V>
void ScanVariant(DiffusionPlane& plane, const uint16_t* in, uint8_t* out, int32_t w, uint32_t p, bool ltr, bool dbl) {
  if (ltr)
    dbl ? Scan<V, true, true>(plane, in, out, w, p) : Scan<V, true, false>(plane, in, out, w, p);
  else
    dbl ? Scan<V, false, true>(plane, in, out, w, p) : Scan<V, false, false>(plane, in, out, w, p);
}

// One line of plane k: direction from the phase (white runs the other way
// round), then flip the phase.
void PlaneLineStep(DiffusionEngine* e, int32_t k, const uint16_t* in, uint8_t* out, int32_t width, uint32_t start) {
  DiffusionPlane& plane = e->planes[k];
  // A full-width line of level 0 gives no dot: its residuals wait until they
  // are needed. A narrower line leaves cells the zero rule would write, so it
  // is diffused as it comes.
  if (width == e->width && AllZero(in, width)) {
    const int32_t w = e->doubling ? 2 * width : width;
    std::memset(out, 0, static_cast<size_t>((w + 7) / 8));
    plane.pendingZeroLines += 1;
    return;
  }
  SettlePlane(e, k);
  const bool phaseOne = plane.phase == 1;
  const bool leftToRight = (k == 4) ? !phaseOne : phaseOne;
  plane.phase = phaseOne ? 0 : 1;
  DiffuseLine(plane, e->variant, in, out, width, start, leftToRight, e->doubling);
}

void DiffuseGroup(DiffusionEngine* e, uint32_t& state, int32_t first, int32_t end, const uint16_t* const input[5],
                  uint8_t* const output[5], int32_t width) {
  uint32_t s = state;
  for (int32_t k = first; k < end; ++k) {
    const uint32_t start = DrawStartPosition(s);
    PlaneLineStep(e, k, input[k], output[k], width, start);
  }
  state = s;
}

}  // namespace

void DiffuseLine(DiffusionPlane& plane, DiffusionVariant variant, const uint16_t* input, uint8_t* output, int32_t width,
                 uint32_t start, bool leftToRight, bool doubling) {
  const int32_t w = width <= 0 ? 0 : (doubling ? 2 * width : width);
  start &= 4095;
  if (variant == DiffusionVariant::Uniform)
    ScanVariant<DiffusionVariant::Uniform>(plane, input, output, w, start, leftToRight, doubling);
  else
    ScanVariant<DiffusionVariant::LevelWeighted>(plane, input, output, w, start, leftToRight, doubling);
  std::swap(plane.currentRow, plane.previousRow);
}

DiffusionEngine* CreateDiffusionEngine(DiffusionVariant variant, uint32_t width, int32_t planeCount, bool doubling) {
  if (planeCount != 4 && planeCount != 5) return nullptr;
  if (variant != DiffusionVariant::Uniform && variant != DiffusionVariant::LevelWeighted) return nullptr;
  const uint64_t w = doubling ? 2ull * width : width;
  if (w > kMaxOutputPixels) return nullptr;
  auto* e = new (std::nothrow) DiffusionEngine;
  if (!e) return nullptr;
  e->planeCount = planeCount;
  e->doubling = doubling;
  e->variant = variant;
  e->width = static_cast<int32_t>(width);
  for (int32_t k = 0; k < planeCount; ++k) {
    DiffusionPlane& plane = e->planes[k];
    plane.cellCount = static_cast<int32_t>(2 * w + 16);
    plane.residuals = new (std::nothrow) int32_t[static_cast<size_t>(plane.cellCount)];
    if (!plane.residuals) {
      DestroyDiffusionEngine(e);
      return nullptr;
    }
    FillResiduals(plane);
  }
  e->GeneratorState01 = e->GeneratorState23 = e->GeneratorStateWhite = 1;
  for (auto& plane : e->planes) plane.generator = 1;
  return e;
}

void ResetDiffusionEngine(DiffusionEngine* engine) {
  if (!engine) return;
  for (int32_t k = 0; k < engine->planeCount; ++k) FillResiduals(engine->planes[k]);
}

void SettleDiffusionEngine(DiffusionEngine* engine) {
  if (!engine) return;
  for (int32_t k = 0; k < engine->planeCount; ++k) SettlePlane(engine, k);
}

void DestroyDiffusionEngine(DiffusionEngine* engine) {
  if (!engine) return;
  for (auto& plane : engine->planes) delete[] plane.residuals;
  delete engine;
}

void DiffuseColourPlanes(DiffusionEngine* engine, const uint16_t* const input[5], uint8_t* const output[5],
                         int32_t width) {
  DiffuseGroup(engine, engine->GeneratorState23, 0, 4, input, output, width);
  engine->planes[2].generator = engine->GeneratorState23;
}

void DiffusePlanes01(DiffusionEngine* engine, const uint16_t* const input[5], uint8_t* const output[5], int32_t width) {
  DiffuseGroup(engine, engine->GeneratorState01, 0, 2, input, output, width);
  engine->planes[0].generator = engine->GeneratorState01;
}

void DiffusePlanes23(DiffusionEngine* engine, const uint16_t* const input[5], uint8_t* const output[5], int32_t width) {
  DiffuseGroup(engine, engine->GeneratorState23, 2, 4, input, output, width);
  engine->planes[2].generator = engine->GeneratorState23;
}

void DiffusePlane(DiffusionEngine* engine, int32_t k, const uint16_t* input, uint8_t* output, int32_t width) {
  if (!engine || k < 0 || k >= engine->planeCount) return;
  // Planes 0 and 1 share the first pair's sequence, two draws a line, the
  // first for plane 0; planes 2 and 3 the second pair's; white one draw.
  uint32_t& state = k == 0   ? engine->planes[0].generator
                    : k == 1 ? engine->GeneratorState01
                    : k == 2 ? engine->planes[2].generator
                    : k == 3 ? engine->GeneratorState23
                             : engine->GeneratorStateWhite;
  uint32_t start = DrawStartPosition(state);
  if (k < 4) {
    const uint32_t second = DrawStartPosition(state);
    if (k & 1) start = second;
  }
  PlaneLineStep(engine, k, input, output, width, start);
}

void DiffuseWhitePlane(DiffusionEngine* engine, const uint16_t* const input[5], uint8_t* const output[5],
                       int32_t width) {
  DiffuseGroup(engine, engine->GeneratorStateWhite, 4, 5, input, output, width);
}

void QuantizeLine(bool doubling, const uint16_t* input, uint8_t* output, int32_t width) {
  uint32_t acc = 0;
  if (!doubling) {
    for (int32_t i = 0; i < width; ++i) {
      acc |= static_cast<uint32_t>(input[i] >> 14) << (6 - 2 * (i & 3));
      if ((i & 3) == 3) {
        output[i >> 2] = static_cast<uint8_t>(acc);
        acc = 0;
      }
    }
    if (width > 0 && (width & 3)) output[width >> 2] = static_cast<uint8_t>(acc);
  } else {
    for (int32_t i = 0; i < width; ++i) {
      acc |= static_cast<uint32_t>(input[i] >> 14) * 5u << (4 - 4 * (i & 1));
      if (i & 1) {
        output[i >> 1] = static_cast<uint8_t>(acc);
        acc = 0;
      }
    }
    if (width > 0 && (width & 1)) output[width >> 1] = static_cast<uint8_t>(acc);
  }
}

void QuantizeColourPlanes(bool doubling, const uint16_t* const input[5], uint8_t* const output[5], int32_t width) {
  for (int32_t k = 0; k < 4; ++k) QuantizeLine(doubling, input[k], output[k], width);
}

void QuantizeWhitePlane(bool doubling, const uint16_t* const input[5], uint8_t* const output[5], int32_t width) {
  QuantizeLine(doubling, input[4], output[4], width);
}

}  // namespace qv::img
