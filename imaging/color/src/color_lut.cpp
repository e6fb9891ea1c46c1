// The 3-D colour lookup. Interpolation is integer throughout: per fraction
// triple a precomputed entry gives the two inner corners of the tetrahedron,
// the four weights and an exact reciprocal of their sum, so a pixel costs
// four node reads and one multiply-shift per channel; runs of equal pixels
// are interpolated once.
#include "color/color_lut.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#define QV_COLOR_SSE41 1
#endif

#include "color/color_files.h"
#include "color/color_math.h"
#include "ink_pixel.h"
#include "line_geometry.h"
#include "platform/paths.h"

namespace qv::img {

// Five tone rows sampled at the 17 node inputs of NodeInput(). Row 0 is the identity (0, 16, ...
// 240, 255) and later rows lift the midtones more, while the ends stay at 0 and 255.
// ApplyBrightnessToLut blends two neighbouring rows.
const double BrightnessTable[5][17] = {
    {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 255},
    {0, 17.0042, 34.0062, 51.006, 68.0123, 85.0273, 101.9922, 118.8986, 135.9983, 153.4912, 170.997, 188.0071, 204.0032,
     218.828, 233.0079, 245.9993, 255},
    {0, 17.8696, 36.0091, 54.5036, 72.9983, 91.1108, 109.0072, 126.876, 144.989, 163.3756, 180.9982, 197.1208, 211.9964,
     225.7853, 238.0073, 248.0046, 255},
    {0, 19.6401, 39.0036, 57.9871, 77.01, 96.425, 116.0137, 135.2952, 153.9921, 171.9275, 188.9949, 205.0208, 218.9901,
     230.6217, 241.0061, 249.9961, 255},
    {0, 20.5316, 41.0033, 61.3864, 82.0066, 103.0908, 123.9924, 144.0399, 163.0126, 180.7877, 196.9919, 211.3919,
     224.0097, 234.8702, 243.9994, 250.9944, 255},
};

namespace {

// floor(n / D) == (n * m) >> 45 for n < 2^28 and m = floor(2^45 / D) + 1:
// the error term n * (m D - 2^45) / 2^45 stays below 1 / D.
constexpr int kMagicShift = 45;

// Everything a pixel needs for one fraction triple. The offsets already include the channel count,
// so the four- and five-channel tables differ only in off1 and off2.
struct TetraStep {
  uint16_t off1;   // offset (in values) of the corner with the largest axis set
  uint16_t off2;   // offset of the corner with the two largest axes set
  uint16_t w[4];   // weights of (0,0,0), the two corners above, (1,1,1)
  uint32_t magic;  // floor(2^45 / divisor) + 1 (below 2^32 for divisors near 43690)
};
static_assert(sizeof(TetraStep) == 16);

// Offset (in values) of corner code 4 R + 2 B + G for a channel count.
constexpr int CornerOffset(int code, int ch) {
  return (((code >> 2) & 1) * 289 + (code & 1) * 17 + ((code >> 1) & 1)) * ch;
}

struct Tables {
  std::array<TetraWeights, kLutNodeCount> weights{};
  std::array<TetraStep, kLutNodeCount> steps4{};
  std::array<TetraStep, kLutNodeCount> steps5{};
  Tables() {
    for (int fr = 0; fr <= 16; ++fr)
      for (int fg = 0; fg <= 16; ++fg)
        for (int fb = 0; fb <= 16; ++fb) Build(fr, fg, fb);
  }
  // Sixteenths become weights by truncation: 16 gives 43690 and 1 gives 2730. Four truncated
  // weights can therefore add up to less than 43690, which is why each entry carries its own
  // divisor.
  static uint16_t Scaled(int delta) { return static_cast<uint16_t>(delta * 8192 / 3); }
  void Build(int fr, int fg, int fb) {
    // Axes 0 R, 1 G, 2 B ordered by fraction, largest first (ties keep R, G, B order).
    int f[3] = {fr, fg, fb};
    int order[3] = {0, 1, 2};
    // Largest fraction first picks the tetrahedron: the path runs from corner 0 along the largest
    // axis, then the middle one, then the smallest to corner 7. With a tie, the corner between the
    // two equal axes gets weight 0, so the tie order cannot change a result.
    std::stable_sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
    const int bit[3] = {4, 1, 2};  // corner code bit of each axis
    const int c1 = bit[order[0]];
    const int c2 = c1 | bit[order[1]];
    const int f1 = f[order[0]], f2 = f[order[1]], f3 = f[order[2]];
    // Fractions (8, 4, 2) leave the steps 8, 4, 2, 2, hence the weights 21845, 10922, 5461, 5461
    // and the divisor 43689. Dividing by 43690 instead would make a flat area come out one too
    // low.
    const uint16_t w[4] = {Scaled(16 - f1), Scaled(f1 - f2), Scaled(f2 - f3), Scaled(f3)};
    const int index = (fr * 17 + fg) * 17 + fb;
    TetraWeights& tw = weights[index];
    tw.corner[0] = static_cast<uint16_t>(tw.corner[0] + w[0]);
    tw.corner[c1] = static_cast<uint16_t>(tw.corner[c1] + w[1]);
    tw.corner[c2] = static_cast<uint16_t>(tw.corner[c2] + w[2]);
    tw.corner[7] = static_cast<uint16_t>(tw.corner[7] + w[3]);
    const uint32_t divisor = w[0] + w[1] + w[2] + w[3];
    tw.divisor = static_cast<uint16_t>(divisor);
    for (int ch : {4, 5}) {
      // off1 and off2 are scaled by the channel count, so a step taken from the wrong table would
      // point into the middle of another node.
      TetraStep& s = ch == 4 ? steps4[index] : steps5[index];
      s.off1 = static_cast<uint16_t>(CornerOffset(c1, ch));
      s.off2 = static_cast<uint16_t>(CornerOffset(c2, ch));
      std::copy(w, w + 4, s.w);
      s.magic = static_cast<uint32_t>(((uint64_t{1} << kMagicShift) / divisor) + 1);
    }
  }
};

const Tables& GetTables() {
  // Built on first use; initialisation of a function-local static is thread-safe, so lines may be
  // converted from several threads without a setup call.
  static const Tables tables;
  return tables;
}

template <int CH>
const TetraStep* Steps() {
  return CH == 4 ? GetTables().steps4.data() : GetTables().steps5.data();
}

// Splits an input into cell 0..15 and fraction in sixteenths. 255 becomes cell 15 with fraction
// 16, not cell 16: it lands exactly on the last node, and the far corner of the cell stays inside
// the 17-node axis. 240 is cell 15 with fraction 0, 254 has fraction 14.
inline void GridPos(uint8_t v, int& n, int& f) {
  n = v == 255 ? 15 : v >> 4;
  f = v == 255 ? 16 : v & 15;
}

// Pointers into the caller's node array and the static step table; valid only while the nodes are
// neither resized nor swapped, as Resample does at its end.
struct Corners {
  const TetraStep* s;
  const uint16_t* p0;
  const uint16_t* p1;
  const uint16_t* p2;
  const uint16_t* p3;
};

template <int CH>
inline Corners Locate(const TetraStep* steps, const uint16_t* nodes, uint8_t r, uint8_t g, uint8_t b) {
  int nr, fr, ng, fg, nb, fb;
  GridPos(r, nr, fr);
  GridPos(g, ng, fg);
  GridPos(b, nb, fb);
  // For (200, 100, 50) the cells are 12, 6, 3 and the fractions 8, 4, 2, so p0 is node 12 * 289 +
  // 6 * 17 + 3 = 3573. p1 adds one R step, p2 adds R and G, and p3 adds all three.
  const TetraStep* s = &steps[(fr * 17 + fg) * 17 + fb];
  const uint16_t* p0 = nodes + (nr * 289 + ng * 17 + nb) * CH;
  return {s, p0, p0 + s->off1, p0 + s->off2, p0 + CornerOffset(7, CH)};
}

inline uint16_t Channel(const Corners& k, int c) {
  // The weights total at most 43690, so even 65535 in all four nodes keeps the sum within 32 bits.
  // The reciprocal is exact only for sums below 2^28, which bounds the node values this may be
  // used with. Four equal nodes of value v sum to v * divisor and give back v.
  const uint32_t sum = k.s->w[0] * uint32_t{k.p0[c]} + k.s->w[1] * uint32_t{k.p1[c]} + k.s->w[2] * uint32_t{k.p2[c]} +
                       k.s->w[3] * uint32_t{k.p3[c]};
  return static_cast<uint16_t>((sum * uint64_t{k.s->magic}) >> kMagicShift);
}

template <int CH>
inline void Interpolate(const TetraStep* steps, const uint16_t* nodes, uint8_t r, uint8_t g, uint8_t b, uint16_t* out) {
  const Corners k = Locate<CH>(steps, nodes, r, g, b);
  for (int c = 0; c < CH; ++c) out[c] = Channel(k, c);
}

template <int CH>
void InterpolateOne(const uint8_t rgb[3], const uint16_t* nodes, uint16_t* out) {
  // Scalar path for single triples, shared by Resample and the public Interpolate calls; it
  // fetches the step table itself, where the line loops are handed one.
  Interpolate<CH>(Steps<CH>(), nodes, rgb[0], rgb[1], rgb[2], out);
}

// The input pixels exist and the line holds where they are written.
bool LineFits(const uint8_t* rgb, const PlaneLine* planes, int32_t planeCount, int32_t width, int32_t x) {
  return detail::LineHolds(planes, planeCount, x, width) && (width == 0 || rgb != nullptr);
}

namespace plain {
// Name and signature must match the Interp in sse41, because the same loop text is included after
// each of them and compiled once per namespace.
template <int CH>
inline void Interp(const TetraStep* steps, const uint16_t* nodes, uint8_t r, uint8_t g, uint8_t b, uint16_t* out) {
  Interpolate<CH>(steps, nodes, r, g, b, out);
}
#include "lut_loops.inc"
}  // namespace plain

#if QV_COLOR_SSE41
// The SSE4.1 functions carry the target attribute (clang does not take the
// GCC target pragma); callers check the processor first.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif
namespace sse41 {
// Channels 0..3 at once: 32-bit products and sums, the exact division by the
// reciprocal in 64-bit lanes. The same values as Channel().
inline void Channels4(const Corners& k, uint16_t* out) {
  const auto load = [](const uint16_t* p) {
    // Loads exactly four 16-bit values, so with four channels the read at the last node ends at
    // the end of the array.
    return _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  };
  __m128i sum = _mm_mullo_epi32(load(k.p0), _mm_set1_epi32(k.s->w[0]));
  sum = _mm_add_epi32(sum, _mm_mullo_epi32(load(k.p1), _mm_set1_epi32(k.s->w[1])));
  sum = _mm_add_epi32(sum, _mm_mullo_epi32(load(k.p2), _mm_set1_epi32(k.s->w[2])));
  sum = _mm_add_epi32(sum, _mm_mullo_epi32(load(k.p3), _mm_set1_epi32(k.s->w[3])));
  // Reinterpreting magic as signed only passes the bits through; _mm_mul_epu32 reads them as
  // unsigned again.
  const __m128i m = _mm_set1_epi32(static_cast<int32_t>(k.s->magic));
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(sum, m), kMagicShift);
  // _mm_mul_epu32 multiplies lanes 0 and 2 only, so lanes 1 and 3 are shifted down for a second
  // multiply. Each quotient fits in the low half of its 64-bit lane, which lets the odd ones be
  // moved back up and merged with an OR.
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(sum, 32), m), kMagicShift);
  const __m128i q = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  // The pack saturates where Channel() truncates. Both agree because a weighted mean never exceeds
  // the largest node value, which is at most 65535. Exactly four values are stored.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi32(q, q));
}

template <int CH>
inline void Interp(const TetraStep* steps, const uint16_t* nodes, uint8_t r, uint8_t g, uint8_t b, uint16_t* out) {
  const Corners k = Locate<CH>(steps, nodes, r, g, b);
  Channels4(k, out);
  // The vector part covers channels 0 to 3, so the fifth takes the scalar route with the same
  // corners.
  if (CH == 5) out[4] = Channel(k, 4);
}
#include "lut_loops.inc"
}  // namespace sse41
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

bool HaveSse41() {
  // The processor is asked once. Each call into sse41 has to sit behind this test, since those
  // functions contain instructions an older x86-64 processor cannot run.
  static const bool have = __builtin_cpu_supports("sse4.1");
  return have;
}
#endif

// Picks the implementation once per line, outside the pixel loop. Arguments are not checked here;
// the callers have already run LineFits and matched CH to the LUT's channel count.
template <int CH>
void LutLine(const ColorLut* lut, const uint8_t* rgb, PlaneLine* planes, int32_t width, int32_t x) {
#if QV_COLOR_SSE41
  if (HaveSse41()) return sse41::LutLine<CH>(lut, rgb, planes, width, x);
#endif
  plain::LutLine<CH>(lut, rgb, planes, width, x);
}

void LutCalibratedLine(const ColorLut* lut, const uint8_t* rgb, const uint8_t* mask, PlaneLine* planes, int32_t width,
                       int32_t x, const CalibrationTable& cal, const InkLimit& limit) {
#if QV_COLOR_SSE41
  if (HaveSse41()) return sse41::LutCalibratedLine(lut, rgb, mask, planes, width, x, cal, limit);
#endif
  plain::LutCalibratedLine(lut, rgb, mask, planes, width, x, cal, limit);
}

// The inverse of GridPos at the nodes: each result has fraction 0 in cell t, or fraction 16 in
// cell 15 for t = 16. An identity mapping in Resample therefore reproduces the nodes exactly.
int NodeInput(int t) { return t < 16 ? 16 * t : 255; }

// Replaces every node by the interpolation of the unchanged LUT at the input
// triple that input(i, j, k) gives.
template <typename InputFn>
int32_t Resample(ColorLut* lut, InputFn input) {
  std::vector<uint16_t> fresh;
  try {
    // Results go to a second buffer because interpolation reads up to four old nodes for each new
    // one; writing in place would mix adjusted nodes into later reads. If the allocation fails the
    // LUT is unchanged, and the error code is the contrast one, which other callers replace with
    // their own.
    fresh.resize(lut->nodes.size());
  } catch (const std::bad_alloc&) {
    return kErrContrastLut;
  }
  const int ch = lut->channels;
  for (int i = 0; i < 17; ++i)
    for (int j = 0; j < 17; ++j)
      for (int k = 0; k < 17; ++k) {
        uint8_t rgb[3];
        input(i, j, k, rgb);
        uint16_t* out = fresh.data() + (i * 289 + j * 17 + k) * ch;
        if (ch == 5)
          InterpolateOne<5>(rgb, lut->nodes.data(), out);
        else
          InterpolateOne<4>(rgb, lut->nodes.data(), out);
      }
  lut->nodes.swap(fresh);
  return kColorOk;
}

int32_t ContrastLut(ColorLut* lut, const ToneCurve& curve) {
  if (!IsValidHandle(lut)) return kErrContrastLut;
  return Resample(lut, [&](int i, int j, int k, uint8_t rgb[3]) {
    // Curve entries are on a 10-bit scale and LUT inputs are 8-bit: 514 >> 2 gives 128. The
    // minimum catches entries above 1023, which would otherwise wrap in the cast.
    rgb[0] = static_cast<uint8_t>(std::min<int>(curve.v[NodeInput(i)] >> 2, 255));
    rgb[1] = static_cast<uint8_t>(std::min<int>(curve.v[NodeInput(j)] >> 2, 255));
    rgb[2] = static_cast<uint8_t>(std::min<int>(curve.v[NodeInput(k)] >> 2, 255));
  });
}

int32_t ChromaPass(ColorLut* lut, const ToneCurve& curve) {
  return Resample(lut, [&](int i, int j, int k, uint8_t rgb[3]) {
    const int in[3] = {NodeInput(i), NodeInput(j), NodeInput(k)};
    const Rgb10 adj = AdjustChroma(in[0], in[1], in[2], curve);
    int v[3] = {adj.r, adj.g, adj.b};
    for (int c = 0; c < 3; ++c) {
      // A channel that enters at 255 is pinned to full, whatever the chroma step made of it, so
      // nodes on the outer faces of the cube stay on those faces.
      if (in[c] == 255) v[c] = kCurve10Full;
      rgb[c] = static_cast<uint8_t>(std::clamp(v[c] / 4, 0, 255));
    }
  });
}

// The last entry serves as the presence flag. A curve that ends in 0 is treated as not set, and
// GreyToBlackLine then skips it.
bool CurvePresent(const ToneCurve& c) { return c.v[255] != 0; }

}  // namespace

// Nodes start at zero and the caller owns the result. Failure is reported as the invalid handle,
// not null, so test it with IsValidHandle.
ColorLut* CreateColorLut(LutKind kind) {
  auto* lut = new (std::nothrow) ColorLut;
  if (lut == nullptr) return InvalidHandle<ColorLut>();
  lut->kind = kind;
  lut->channels = kind == LutKind::FourInk ? 4 : 5;
  try {
    lut->nodes.assign(static_cast<size_t>(kLutNodeCount) * lut->channels, 0);
  } catch (const std::bad_alloc&) {
    delete lut;
    return InvalidHandle<ColorLut>();
  }
  return lut;
}

int32_t DeleteColorLut(ColorLut* lut) {
  if (!IsValidHandle(lut)) return kErrLutDelete;
  delete lut;
  return kColorOk;
}

// Out-of-range fractions are clamped to 0..16 instead of being rejected. The reference points into
// the static table and stays valid.
const TetraWeights& TetraWeightTable(int32_t fR, int32_t fG, int32_t fB) {
  fR = std::clamp(fR, 0, 16);
  fG = std::clamp(fG, 0, 16);
  fB = std::clamp(fB, 0, 16);
  return GetTables().weights[(fR * 17 + fG) * 17 + fB];
}

// No checks here: nodes must hold 17 * 17 * 17 * 4 values in R, G, B order with the channels
// adjacent.
void InterpolateCmyk(const uint8_t rgb[3], const uint16_t* nodes, uint16_t out[4]) {
  InterpolateOne<4>(rgb, nodes, out);
}
void InterpolateWcmyk(const uint8_t rgb[3], const uint16_t* nodes, uint16_t out[5]) {
  InterpolateOne<5>(rgb, nodes, out);
}

int32_t LutToCmykLine(const ColorLut* lut, const uint8_t* rgb, PlaneLine* planes, int32_t width, int32_t x) {
  // The channel count is tested as well as the handle because it is the node stride; a
  // five-channel LUT read with stride 4 would mix up nodes and channels.
  if (!IsValidHandle(lut) || lut->channels != 4) return kErrCmykLut;
  if (!LineFits(rgb, planes, 4, width, x)) return kErrLineGeometry;
  LutLine<4>(lut, rgb, planes, width, x);
  return kColorOk;
}

int32_t LutToWcmykLine(const ColorLut* lut, const uint8_t* rgb, PlaneLine* planes, int32_t width, int32_t x) {
  if (!IsValidHandle(lut) || lut->channels != 5) return kErrWcmykLut;
  if (!LineFits(rgb, planes, 5, width, x)) return kErrLineGeometry;
  LutLine<5>(lut, rgb, planes, width, x);
  return kColorOk;
}

// Takes only the two curves from the LUT, never its nodes, so either channel count will do. It
// overwrites K, Y, C and M and leaves a white plane alone, which lets ConvertRgbLine run it after
// LutToWcmykLine and keep that white.
int32_t GreyToBlackLine(const ColorLut* lut, const uint8_t* rgb, PlaneLine* planes, int32_t width, int32_t x) {
  if (!IsValidHandle(lut)) return kErrWcmykLut;
  if (!LineFits(rgb, planes, 4, width, x)) return kErrLineGeometry;
  const bool contrast = CurvePresent(lut->contrastCurve);
  const bool brightness = CurvePresent(lut->brightnessCurve);
  uint16_t* const* pl = planes->wordPlanes;
  for (int32_t i = 0; i < width; ++i) {
    int v[3] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    for (int c = 0; c < 3; ++c) {
      // Contrast first, then brightness on its result. 255 bypasses both curves, so paper white
      // stays free of ink even if a curve ends below full.
      if (contrast && v[c] != 255) v[c] = std::min(lut->contrastCurve.v[v[c]] >> 2, 255);
      if (brightness && v[c] != 255) v[c] = std::min(lut->brightnessCurve.v[v[c]] >> 2, 255);
    }
    // (200, 100, 50) gives (600 + 600 + 50) / 10 = 125, and so black (255 - 125) * 16 = 2080. Full
    // black is 4080.
    const int grey = (3 * v[0] + 6 * v[1] + v[2]) / 10;
    pl[kPlaneK][x + i] = static_cast<uint16_t>((255 - grey) * 16);
    pl[kPlaneY][x + i] = pl[kPlaneC][x + i] = pl[kPlaneM][x + i] = 0;
  }
  return kColorOk;
}

int32_t ApplyContrastToLut4(ColorLut* lut, const ToneCurve& curve) {
  const int32_t rc = ContrastLut(lut, curve);
  if (rc == kColorOk) {
    // The curve is kept only after the nodes have changed, so GreyToBlackLine applies the same
    // contrast that the LUT contains. Entries are capped at kCurve10Full on the way in.
    lut->contrastCurve = curve;
    for (uint16_t& v : lut->contrastCurve.v) v = std::min(v, kCurve10Full);
  }
  return rc;
}

// Changes the nodes only; unlike the four-channel call it leaves contrastCurve as it was.
int32_t ApplyContrastToLut5(ColorLut* lut, const ToneCurve& curve) { return ContrastLut(lut, curve); }

int32_t ApplyBrightnessToLut(ColorLut* lut, int32_t /*white*/, int32_t level) {
  if (!IsValidHandle(lut) || level < 1 || level > 40) return kErrBrightness;
  // Levels 1..40 run through the four gaps between the five rows in tenths. Level 25 gives d = 2,
  // e = 5, f = 5, halfway between rows 2 and 3; level 10 is exactly row 1, and level 40 is row 4,
  // so d + 1 never passes the table. Level 0 is refused, and CreateColorTables treats it as no
  // adjustment.
  const int d = (level - 1) / 10, e = (level - 1) % 10 + 1, f = 10 - e;
  const double* lo = BrightnessTable[d];
  const double* hi = BrightnessTable[d + 1];
  uint8_t g[17];
  // Each blend is rounded to an 8-bit LUT input. At level 25, node 8 gets (5 * 153.9921 + 5 *
  // 144.989) / 10 = 149.49, so it takes the colour the old LUT had at 149.
  for (int t = 0; t < 17; ++t)
    g[t] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::floor((e * hi[t] + f * lo[t]) / 10.0 + 0.5)), 0, 255));
  if (const int32_t rc = Resample(lut,
                                  [&](int i, int j, int k, uint8_t rgb[3]) {
                                    rgb[0] = g[i];
                                    rgb[1] = g[j];
                                    rgb[2] = g[k];
                                  });
      rc != kColorOk)
    return kErrBrightness;
  for (int c = 0; c < 256; ++c) {
    // The same row blend for all 256 inputs, kept on the 10-bit scale for GreyToBlackLine. A and B
    // are ten times the node values, hence the division by 10 after the interpolation in
    // sixteenths. At level 25, input 128 gives A = 1494.9 and a stored 600.
    const int j = c >> 4, q = c & 15;
    const double A = f * lo[j] + e * hi[j];
    const double B = f * lo[j + 1] + e * hi[j + 1];
    const double v = std::floor((((A * (16 - q) + B * q + 8) * 0.0625 + 5) / 10) * 4);
    lut->brightnessCurve.v[c] = static_cast<uint16_t>(std::clamp(v, 0.0, 1023.0));
  }
  return kColorOk;
}

int32_t ApplyChromaToLut(ColorLut* lut, const ToneCurve& curve) {
  if (!IsValidHandle(lut)) return kErrSaturation;
  // This kind gets an extra pass with chroma level 15 before the requested one. If the second pass
  // fails the nodes already hold the first, so the LUT should be discarded on error, as
  // CreateColorTables does.
  if (lut->kind == LutKind::FiveInkColorOff) {
    ToneCurve first;
    if (const int32_t rc = LoadChromaCurve(&first, 15); rc != kColorOk) return rc;
    if (const int32_t rc = ChromaPass(lut, first); rc != kColorOk) return kErrSaturation;
  }
  return ChromaPass(lut, curve) == kColorOk ? kColorOk : kErrSaturation;
}

// Loads the LUT, then applies contrast, saturation and brightness in that order; each step
// resamples the result of the one before, so the order affects the output. A setting of 0 skips
// its step, and the first negative status stops the chain. The result owns its LUT and is released
// with DeleteColorTables.
ColorTables* CreateColorTables(const ColorTablesSetup& setup, int32_t* status) {
  int32_t st = kColorOk;
  auto* tables = new (std::nothrow) ColorTables;
  if (tables == nullptr) {
    if (status) *status = kErrLutData;
    return InvalidHandle<ColorTables>();
  }
  tables->colorOff = setup.colorOff ? 1 : 0;
  tables->white = setup.white ? 1 : 0;
  tables->blackOnly = setup.blackOnly ? 1 : 0;
  tables->lut = LoadColorLut(setup.profilePath, tables->white, tables->colorOff, &st);
  ColorLut* lut = tables->lut;
  if (st >= 0 && setup.contrast != 0) {
    ToneCurve curve;
    st = LoadImproveCurve(setup.improvePath, setup.contrast, &curve);
    if (st >= 0) st = tables->white ? ApplyContrastToLut5(lut, curve) : ApplyContrastToLut4(lut, curve);
  }
  if (st >= 0 && setup.saturation != 0) {
    if (!IsValidHandle(lut) || setup.saturation < 0 || setup.saturation > 40) {
      st = kErrSaturation;
    } else {
      ToneCurve curve;
      st = LoadChromaCurve(&curve, setup.saturation);
      if (st >= 0) st = ApplyChromaToLut(lut, curve);
    }
  }
  if (st >= 0 && setup.brightness != 0) st = ApplyBrightnessToLut(lut, tables->white, setup.brightness);
  if (st < 0) {
    // lut may be an invalid handle when loading failed; DeleteColorLut tests for that, and its
    // return value is not needed here.
    DeleteColorLut(lut);
    delete tables;
    if (status) *status = st;
    return InvalidHandle<ColorTables>();
  }
  if (status) *status = kColorOk;
  return tables;
}

ColorTablesSetup MakeColorTablesSetup(const ImgProcessParam& param, const PrintAreaParam& area) {
  // Taking the field as a reference to a 260-byte array keeps sizeof at the full field length; a
  // pointer parameter would yield the size of a pointer.
  auto path = [](const char(&field)[260]) { return platform::PathFromAnsiField(field, sizeof field); };
  ColorTablesSetup s;
  s.profilePath = path(param.cProfileFilePath);
  s.improvePath = path(param.cImproveFilePath);
  s.white = param.white.bWhite != 0;
  s.colorOff = param.bColorOff != 0 || param.white.iWhiteMode == 3;
  s.blackOnly = area.iInk == 3;
  s.contrast = param.iContrast;
  s.saturation = param.iSaturation;
  s.brightness = param.iBrightness;
  return s;
}

ColorTables* CreateColorTables(const ImgProcessParam& param, const PrintAreaParam& area, int32_t* status) {
  return CreateColorTables(MakeColorTablesSetup(param, area), status);
}

int32_t DeleteColorTables(ColorTables* tables) {
  if (!IsValidHandle(tables)) return kErrTablesDelete;
  // The LUT goes first because it is reachable only through tables.
  DeleteColorLut(tables->lut);
  delete tables;
  return kColorOk;
}

int32_t SimpleConvertLine(const uint8_t* rgb, PlaneLine* planes, int32_t width, int32_t x, int32_t white) {
  const int32_t need = white ? 5 : 4;
  if (!LineFits(rgb, planes, need, width, x)) return kErrLineGeometry;
  uint16_t* const* pl = planes->wordPlanes;
  // Two-level output: after the common part k is moved to black, each ink is either full or
  // absent. (200, 100, 50) gives k = 55, c = 0, m = 100, y = 150, so only yellow prints.
  auto level = [](int v) -> uint16_t { return v >= 128 ? kInk12Full : 0; };
  for (int32_t i = 0; i < width; ++i) {
    int c = 255 - rgb[3 * i], m = 255 - rgb[3 * i + 1], y = 255 - rgb[3 * i + 2];
    const int k = std::min({c, m, y});
    c -= k;
    m -= k;
    y -= k;
    const int32_t at = x + i;
    pl[kPlaneK][at] = level(k);
    pl[kPlaneY][at] = level(y);
    pl[kPlaneC][at] = level(c);
    pl[kPlaneM][at] = level(m);
    // White is laid down wherever black is not, which includes paper-white pixels.
    if (white) pl[kPlaneW][at] = k < 128 ? kInk12Full : 0;
  }
  return kColorOk;
}

// Converts one line into the ink planes, clearing what lies outside x .. x + width - 1. Complete
// four-ink jobs take the combined path; the rest convert first and are then finished by the
// converter or by calibration, mask and ink limit in turn.
int32_t ConvertRgbLine(const ColorTables* tables, const uint8_t* rgb, const uint8_t* mask, int32_t width,
                       PlaneLine* planes, int32_t x, int32_t /*reserved*/, int32_t simpleConversion,
                       ColorLineFinisher* converter, int32_t slot) {
  if (!IsValidHandle(tables)) return kErrTablesInvalid;
  const int32_t need = tables->white ? 5 : 4;
  if (!LineFits(rgb, planes, need, width, x)) return kErrLineGeometry;
  // A missing LUT, converter, calibration or limit is not reported here. Such a line falls through
  // to the separate steps below, and their own checks return the specific error code.
  if (!tables->white && !simpleConversion && !tables->blackOnly && IsValidHandle(tables->lut) &&
      tables->lut->channels == 4 && IsValidHandle(converter) && IsValidHandle(converter->LineCalibration()) &&
      IsValidHandle(converter->LineInkLimit())) {
    // Every pixel of x .. x + width - 1 is written, so only the rest is cleared.
    for (int32_t p = 0; p < planes->planeCount; ++p) {
      uint16_t* plane = planes->wordPlanes[p];
      if (plane == nullptr) continue;
      // Planes after the first four receive no ink on this path, so they are cleared over their
      // full width.
      if (p >= 4) {
        std::memset(plane, 0, static_cast<size_t>(planes->width) * sizeof(uint16_t));
        continue;
      }
      std::memset(plane, 0, static_cast<size_t>(x) * sizeof(uint16_t));
      std::memset(plane + x + width, 0, static_cast<size_t>(planes->width - x - width) * sizeof(uint16_t));
    }
    LutCalibratedLine(tables->lut, rgb, mask, planes, width, x, *converter->LineCalibration(),
                      *converter->LineInkLimit());
    return kColorOk;
  }
  for (int32_t p = 0; p < planes->planeCount; ++p)
    if (planes->wordPlanes[p] != nullptr)
      std::memset(planes->wordPlanes[p], 0, static_cast<size_t>(planes->width) * sizeof(uint16_t));

  int32_t st;
  if (tables->white) {
    if (!simpleConversion) {
      st = LutToWcmykLine(tables->lut, rgb, planes, width, x);
      if (st >= 0 && tables->blackOnly) st = GreyToBlackLine(tables->lut, rgb, planes, width, x);
    } else {
      st = SimpleConvertLine(rgb, planes, width, x, 1);
    }
    if (st < 0) return st;
    // Checked only after the conversion, so the planes may already hold unfinished ink when this
    // error is returned.
    if (!IsValidHandle(converter)) return kErrConverterInvalid;
    return converter->FinishWcmykLine(rgb, mask, width, planes, x, simpleConversion, slot);
  }

  if (!simpleConversion)
    st = tables->blackOnly ? GreyToBlackLine(tables->lut, rgb, planes, width, x)
                           : LutToCmykLine(tables->lut, rgb, planes, width, x);
  else
    st = SimpleConvertLine(rgb, planes, width, x, 0);
  // The simple path is calibrated too (no ink limit): calibration is what
  // lifts the 12-bit values onto the 16-bit ink scale the halftoners read.
  if (st < 0) return st;
  if (!IsValidHandle(converter)) return kErrConverterInvalid;
  st = ApplyCalibration4(converter->LineCalibration(), planes, width, x);
  if (st < 0) return st;
  if (mask != nullptr) {
    uint16_t* const* pl = planes->wordPlanes;
    for (int32_t i = 0; i < width; ++i) {
      // The mask scales the calibrated ink: 255 keeps it, 0 removes it, and 128 turns 1000 into
      // 1000 * 128 / 255 = 501. It has to come before the limit, which should see the ink that is
      // really printed.
      const uint32_t m = mask[i];
      if (m == 255) continue;
      for (int p = 0; p < 4; ++p) pl[p][x + i] = static_cast<uint16_t>(pl[p][x + i] * m / 255u);
    }
  }
  if (simpleConversion) return st;
  // The limit runs over the whole plane width; pixels outside the span were cleared above and hold
  // no ink.
  return ApplyInkLimit(converter->LineInkLimit(), planes, planes->width);
}

}  // namespace qv::img
