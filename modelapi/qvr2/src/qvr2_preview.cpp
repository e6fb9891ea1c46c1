// The QVR2 preview colours and their default tables.
#include "qvr2/qvr2_preview.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace qv::modelapi::qvr2 {

namespace {

// Exact n / d for n <= 65025 and 1 <= d <= 255 by one multiplication:
// with m = ceil(2^32 / d), (n * m) >> 32 is floor(n / d) while n * (m * d -
// 2^32) < 2^32, which holds for these ranges.
inline uint32_t Div(uint32_t n, uint32_t d) {
  // The sum needs 64 bits, as 2^32 does not fit in 32. For 10 / 3, m is 1431655766 and the product
  // shifted down by 32 is 3.
  const uint64_t m = ((uint64_t{1} << 32) + d - 1) / d;
  return uint32_t((uint64_t(n) * m) >> 32);
}

// The two colour formulas of the members as byte tables (they depend on two
// bytes only, not on the model's tables), made once:
// overWhite[a][e] = 255 - min(255, (65025 - e * 255) / a), a > 0;
// base[h][e] = 255 - min(255, (255 - e) * 255 / (255 - h)), h < 255.
struct Formulas {
  // The first index is the opacity here and the darkest component in base; the second is a byte of
  // the colour cube.
  uint8_t overWhite[256][256];
  uint8_t base[256][256];
  // x stands for a in one table and for h in the other. The rows that would divide by zero, x = 0
  // and x = 255, are filled with 255 instead.
  Formulas() {
    for (uint32_t x = 0; x < 256; ++x)
      for (uint32_t e = 0; e < 256; ++e) {
        // For a = 128 and e = 200: 14025 / 128 is 109, which leaves 146.
        overWhite[x][e] = x == 0 ? 255 : uint8_t(255 - std::min<uint32_t>(255, Div(65025 - e * 255, x)));
        // For h = 100 and e = 200: 14025 / 155 is 90, which leaves 165.
        base[x][e] = x == 255 ? 255 : uint8_t(255 - std::min<uint32_t>(255, Div((255 - e) * 255, 255 - x)));
      }
  }
};
// Built on the first call, safely under threads, and then shared: 128 KiB that nobody changes.
const Formulas& F() {
  static const Formulas formulas;
  return formulas;
}

// The level tables end at index 64, so larger white samples count as full.
inline uint32_t Cap64(uint8_t v) { return v > 64 ? 64 : v; }

// The shift offset of a sample's byte 3.
inline uint32_t Offset(const uint8_t* shift, uint8_t b3) { return b3 > 64 ? 64 : shift[b3] / 4; }

// Level table value at o + c, or `otherwise` past level 64.
inline uint32_t LevelAt(const uint8_t* table, uint32_t o, uint8_t c, uint32_t otherwise) {
  const uint32_t i = o + c;
  return i > 64 ? otherwise : table[i];
}

// v in 0..255 to a cube level 0..32: trunc(v * 0.125 + 0.5).
inline uint32_t ToCube(uint32_t v) { return (v + 4) / 8; }

// The cube has 33 levels a side and 3 bytes an entry, so the steps are 33 x 33 x 3 = 3267, 33 x 3
// = 99 and 3. Each index must be 0 to 32.
inline const uint8_t* Entry(const uint8_t* cube, uint32_t i0, uint32_t i1, uint32_t i2) {
  return cube + 3267 * i0 + 99 * i1 + 3 * i2;
}

// Writes the bytes in the order given. The members pass a cube entry, which is R, G, B, from back
// to front, so the output is B, G, R, alpha.
inline void Put(uint8_t* out, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t alpha) {
  out[0] = b0;
  out[1] = b1;
  out[2] = b2;
  out[3] = alpha;
}

inline bool NoInk(const uint8_t* ink) { return (ink[0] | ink[1] | ink[2] | ink[3]) == 0; }

// The 1200 lightness step of one table set by level, made once a call: the
// three lightnesses of every level o + c (65: past level 64, full ink).
struct Lightnesses {
  // Points into the tables given to the constructor, which must outlive this object.
  const uint8_t* shift;
  uint8_t light[3][66];
  explicit Lightnesses(const LightnessTables& t) : shift(t.shift) {
    for (int c = 0; c < 3; ++c) {
      for (uint32_t i = 0; i <= 64; ++i) {
        // A weighted mean of bytes cannot pass 255, so the index stays inside the density table.
        // With a = 90 and b = 150, channels 0 and 1 look up entry 130.
        const uint32_t index = c < 2 ? (uint32_t(t.a[i]) + 2 * t.b[i]) / 3 : (uint32_t(t.c[i]) + t.b[i]) / 2;
        light[c][i] = uint8_t(255 - std::min<uint32_t>(255, t.density[index]));
      }
      light[c][65] = 0;
    }
  }
  // The offset plus an ink byte can reach 64 + 255 = 319; the cap sends whatever lies past level
  // 64 to the full-ink slot 65.
  [[gnu::always_inline]] void Of(const uint8_t* ink, uint8_t out[3]) const {
    const uint32_t o = Offset(shift, ink[3]);
    out[0] = light[0][std::min<uint32_t>(o + ink[0], 65)];
    out[1] = light[1][std::min<uint32_t>(o + ink[1], 65)];
    out[2] = light[2][std::min<uint32_t>(o + ink[2], 65)];
  }
};

// 255 - min(255, (65025 - e * 255) / a), a > 0.
inline uint8_t OverWhite(const Formulas& f, uint8_t e, uint32_t a) { return f.overWhite[a][e]; }

// Splits a cube colour into a colour and an opacity that give the cube colour again when laid over
// white. The darkest component h sets the opacity 255 - h. For the entry 200, 100, 150 the opacity
// is 155 and the 200 becomes 165, which over white comes back to about 200.
[[gnu::always_inline]] inline void Base(const Formulas& f, const PreviewResolution& r, const uint8_t* ink,
                                        uint8_t* out) {
  const uint32_t o = Offset(r.levels.shift, ink[3]);
  // Past level 64 the value is 256 and not 255, because this division cuts off: 255 / 8 is 31, and
  // only 256 reaches the last cube level, 32.
  const uint32_t i0 = LevelAt(r.levels.channel[0], o, ink[0], 256) / 8;
  const uint32_t i1 = LevelAt(r.levels.channel[1], o, ink[1], 256) / 8;
  const uint32_t i2 = LevelAt(r.levels.channel[2], o, ink[2], 256) / 8;
  const uint8_t* e = Entry(r.colour, i0, i1, i2);
  const uint32_t h = std::min({e[0], e[1], e[2]});
  // A pure white entry needs no ink and becomes fully transparent.
  if (h == 255) return Put(out, 255, 255, 255, 0);
  const uint8_t* c = f.base[h];
  Put(out, c[e[2]], c[e[1]], c[e[0]], uint8_t(255 - h));
}

// The plain members over cube levels, with white opacity a.
[[gnu::always_inline]] inline void PlainOut(const Formulas& f, const PreviewResolution& r, uint32_t i0, uint32_t i1,
                                            uint32_t i2, uint32_t a, uint8_t* out) {
  // Without opacity there is nothing to divide by, so the pixel is transparent white.
  if (a == 0) return Put(out, 255, 255, 255, 0);
  const uint8_t* e = Entry(r.colour, i0, i1, i2);
  // The same split as in Base, but with the white's opacity given. Where a is too small for the
  // colour, the component stops at 0.
  Put(out, OverWhite(f, e[2], a), OverWhite(f, e[1], a), OverWhite(f, e[0], a), uint8_t(a));
}

[[gnu::always_inline]] inline void Plain600(const Formulas& f, const PreviewTables& t, const uint8_t* ink, uint8_t w,
                                            uint8_t* out) {
  const PreviewResolution& r = t.r600;
  // A pixel without ink takes the white sample as it is, while under ink the curve lifts it first:
  // sample 8 reads level 8 here and level 32 below.
  if (NoInk(ink)) return Put(out, 255, 255, 255, r.white[Cap64(w)]);
  const uint32_t o = Offset(r.levels.shift, ink[3]);
  const uint32_t i0 = ToCube(LevelAt(r.levels.channel[0], o, ink[0], 255));
  const uint32_t i1 = ToCube(LevelAt(r.levels.channel[1], o, ink[1], 255));
  const uint32_t i2 = ToCube(LevelAt(r.levels.channel[2], o, ink[2], 255));
  PlainOut(f, r, i0, i1, i2, r.white[t.curve[w]], out);
}

[[gnu::always_inline]] inline void Plain1200(const Formulas& f, const Lightnesses& l, const PreviewTables& t,
                                             const uint8_t* ink, uint8_t w, uint8_t* out) {
  const PreviewResolution& r = t.r1200;
  uint8_t L[3];
  l.Of(ink, L);
  // The test is on the lightnesses, not on the ink bytes, so ink too faint to darken a channel
  // also counts as none.
  if (L[0] == 255 && L[1] == 255 && L[2] == 255) return Put(out, 255, 255, 255, r.white[Cap64(w)]);
  // 255 - L turns a lightness back into an amount of ink, which is what the cube is indexed by.
  PlainOut(f, r, ToCube(255u - L[0]), ToCube(255u - L[1]), ToCube(255u - L[2]), r.white[t.curve[w]], out);
}

// The ink is measured against the white's opacity a: a channel whose value v reaches a goes to the
// deepest cube level, and each step that v falls short makes it lighter. The cube colour is
// written undivided, with a as its alpha.
template <bool kReduced>
[[gnu::always_inline]] inline void WhiteDrawn600(const PreviewTables& t, const uint8_t* ink, uint8_t w, uint8_t* out) {
  const PreviewResolution& r = t.r600;
  if (NoInk(ink)) return Put(out, 255, 255, 255, r.white[Cap64(w)]);
  const uint32_t a = r.white[t.curve[w]];
  const uint32_t o = Offset(r.levels.shift, ink[3]);
  // level = trunc((255 - max(0, a - v)) x 0.125 + 0.5), without a branch.
  auto level = [&](int c) {
    uint32_t v = LevelAt(r.levels.channel[c], o, ink[c], 255);
    // The reduced form takes channels 1 and 2 down to nine tenths, so 200 counts as 180; channel 0
    // keeps its value.
    if (kReduced && c > 0) v = v * 9 / 10;
    // With a = 255 and v = 100 the shortfall is 155, which leaves 100 and cube level 13. Taking
    // the smaller of a and v keeps the unsigned subtraction from going below 0.
    return ToCube(255 - (a - std::min(a, v)));
  };
  const uint8_t* e = Entry(r.colour, level(0), level(1), level(2));
  Put(out, e[2], e[1], e[0], uint8_t(a));
}

[[gnu::always_inline]] inline void WhiteDrawn1200(const Lightnesses& l, const PreviewTables& t, const uint8_t* ink,
                                                  uint8_t w, uint8_t* out) {
  const PreviewResolution& r = t.r1200;
  uint8_t L[3];
  l.Of(ink, L);
  if (L[0] == 255 && L[1] == 255 && L[2] == 255) return Put(out, 255, 255, 255, r.white[Cap64(w)]);
  const uint32_t a = r.white[t.curve[w]];
  auto level = [&](int c) {
    // The rule of WhiteDrawn600 with v = 255 - L. For L = 155 and a = 255 the sum is 410, the
    // excess 155 and the level again 13.
    const uint32_t sum = L[c] + a;
    return ToCube(255 - (sum - std::min<uint32_t>(sum, 255)));  // max(0, L + a - 255)
  };
  const uint8_t* e = Entry(r.colour, level(0), level(1), level(2));
  Put(out, e[2], e[1], e[0], uint8_t(a));
}

// What the background member takes from the white sample alone, made once a
// call: g and a by level, and the background bytes lifted by g.
struct BackgroundWhite {
  uint8_t g[65], a[65];
  uint8_t lifted[65][3];
  BackgroundWhite(const PreviewTables& t, uint32_t background) {
    for (uint32_t k = 0; k < 65; ++k) {
      // The mean of two bytes, rounded down. The sum is made in 32 bits, so it cannot overflow.
      g[k] = uint8_t((uint32_t(t.backgroundWhite[0][k]) + t.backgroundWhite[1][k]) / 2);
      a[k] = g[k];  // the same mean, looked up at the curved sample
      for (int j = 0; j < 3; ++j) {
        // The background's lowest byte goes to index 0, which is later paired with the cube's R.
        const uint32_t b = (background >> (8 * j)) & 0xFF;
        // Moves the byte towards 255 in proportion to g: 100 with g = 51 becomes 131.
        lifted[k][j] = uint8_t(b + g[k] * (255 - b) / 255);
      }
    }
  }
};

// Lays the ink over the background colour already lightened by the white. The plain white sample
// picks g and the lifted background, and the curved one picks the alpha.
[[gnu::always_inline]] inline void WhiteDrawn1200Background(const Formulas& f, const BackgroundWhite& bw,
                                                            const PreviewTables& t, const uint8_t* ink, uint8_t w,
                                                            uint8_t* out) {
  const PreviewLevels& p = t.backgroundLevels[0];
  const PreviewLevels& q = t.backgroundLevels[1];
  const uint32_t op = Offset(p.shift, ink[3]), oq = Offset(q.shift, ink[3]);
  // channels 0 and 2: (T' + T'') / 16 x 0.9; channel 1: (T' + 2 T'') / 24 x 0.8; 32 past level 64.
  auto level = [&](int c) -> uint32_t {
    // One of the two table sets running past level 64 is enough to give the channel full ink.
    if (op + ink[c] > 64 || oq + ink[c] > 64) return 32;
    const uint32_t x = p.channel[c][op + ink[c]], y = q.channel[c][oq + ink[c]];
    // The factors are folded into whole numbers: 16 / 0.9 is 160 / 9 and 24 / 0.8 is 30. With x =
    // 100 and y = 60, channels 0 and 2 get level 9 and channel 1 gets 7.
    return c == 1 ? (x + 2 * y) / 30 : (x + y) * 9 / 160;
  };
  const uint8_t* e = Entry(t.r1200.colour, level(0), level(1), level(2));
  const uint32_t raw = Cap64(w);
  const uint32_t g = bw.g[raw];
  // No visible ink: white, at the opacity of the uncurved sample.
  if (e[0] == 255 && e[1] == 255 && e[2] == 255) return Put(out, 255, 255, 255, uint8_t(g));
  const uint32_t a = bw.a[t.curve[w]];
  const uint8_t* bg = bw.lifted[raw];
  auto byte = [&](int j) {
    // v is what the ink takes away at this opacity, 0 when there is none. The index 2 - j turns
    // the cube entry and the background round together, so their components stay matched.
    const uint32_t v = a == 0 ? 0 : 255u - f.overWhite[a][e[2 - j]];
    // Scales the background by the light left: 255 - v = 128 over a background byte of 200 gives
    // 100.
    return uint8_t(((255 - v) * bg[2 - j] * 2 + 255) / 510);  // trunc(x / 255 + 0.5)
  };
  Put(out, byte(0), byte(1), byte(2), uint8_t(a));
}

// The member is a template argument, so the loop holds only the code of that member and makes no
// choice per pixel.
template <PreviewMember M>
void Run(const PreviewTables& t, const uint8_t* ink, const uint8_t* white, int32_t count, uint32_t background,
         uint8_t* out) {
  const Formulas& f = F();
  constexpr bool k1200 = M == PreviewMember::kPlain1200 || M == PreviewMember::kWhiteDrawn1200;
  // Made once for the whole call and only for the two members that use it; for the others the
  // pointer stays null and is not read.
  std::unique_ptr<Lightnesses> lightness(k1200 ? new Lightnesses(t.lightness) : nullptr);
  std::unique_ptr<BackgroundWhite> backgroundWhite(
      M == PreviewMember::kWhiteDrawn1200Background ? new BackgroundWhite(t, background) : nullptr);
  for (int32_t i = 0; i < count; ++i, ink += 4, out += 4) {
    // Without white samples each pixel counts as having white 0.
    const uint8_t w = white ? white[i] : 0;
    if constexpr (M == PreviewMember::kBase600)
      Base(f, t.r600, ink, out);
    else if constexpr (M == PreviewMember::kBase1200)
      Base(f, t.r1200, ink, out);
    else if constexpr (M == PreviewMember::kPlain600)
      Plain600(f, t, ink, w, out);
    else if constexpr (M == PreviewMember::kPlain1200)
      Plain1200(f, *lightness, t, ink, w, out);
    else if constexpr (M == PreviewMember::kWhiteDrawn600)
      WhiteDrawn600<false>(t, ink, w, out);
    else if constexpr (M == PreviewMember::kWhiteDrawn600Reduced)
      WhiteDrawn600<true>(t, ink, w, out);
    else if constexpr (M == PreviewMember::kWhiteDrawn1200)
      WhiteDrawn1200(*lightness, t, ink, w, out);
    else
      WhiteDrawn1200Background(f, *backgroundWhite, t, ink, w, out);
  }
}

// ---- The default tables ------------------------------------------------------

uint8_t Round255(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// A monotone rising curve over the levels: 1 - (1 - k/64)^g.
void Curve(uint8_t (&out)[kPreviewLevels], double g) {
  // Starts at 0 and ends at 255 for a positive g; a larger g rises faster. With g = 2, level 32
  // gives 191.
  for (int k = 0; k < kPreviewLevels; ++k) out[k] = Round255(1.0 - std::pow(1.0 - k / 64.0, g));
}

void Levels(PreviewLevels& l, double g0, double g1, double g2) {
  // A straight line, which Offset divides by 4: byte 3 at 32 reads 128 and shifts by 32, at 64 it
  // reads 255 and shifts by 63.
  for (int k = 0; k < kPreviewLevels; ++k) l.shift[k] = Round255(k / 64.0);
  Curve(l.channel[0], g0);
  Curve(l.channel[1], g1);
  Curve(l.channel[2], g2);
}

// A subtractive cube: each ink takes most of its own light and a little of
// its neighbours'; more ink never lightens a channel. Entries are R, G, B.
void Cube(uint8_t* cube, double density) {
  static constexpr double kAbsorb[3][3] = {{0.88, 0.20, 0.05}, {0.10, 0.85, 0.25}, {0.03, 0.08, 0.90}};
  for (int i0 = 0; i0 < kCubeSide; ++i0)
    for (int i1 = 0; i1 < kCubeSide; ++i1)
      for (int i2 = 0; i2 < kCubeSide; ++i2) {
        const double amount[3] = {i0 / 32.0 * density, i1 / 32.0 * density, i2 / 32.0 * density};
        // Must step through the cube exactly as Entry does.
        uint8_t* e = cube + 3267 * i0 + 99 * i1 + 3 * i2;
        for (int rgb = 0; rgb < 3; ++rgb) {
          double light = 1.0;
          // The inks multiply, each leaving part of the light. Full ink 0 alone at density 1
          // leaves 0.12, 0.80 and 0.95, stored as 31, 204 and 242. The cap keeps a factor from
          // turning negative at higher densities.
          for (int ink = 0; ink < 3; ++ink) light *= 1.0 - std::min(1.0, kAbsorb[ink][rgb] * amount[ink]);
          e[rgb] = Round255(light);
        }
      }
}

// Fills a complete set from formulas. The numbers given to Levels and Curve are exponents, and
// those of the 1200 set are the larger, so it darkens sooner than the 600 set.
std::unique_ptr<PreviewTables> Generate() {
  auto t = std::make_unique<PreviewTables>();
  Levels(t->r600.levels, 1.6, 1.5, 1.4);
  Levels(t->r1200.levels, 1.8, 1.7, 1.6);
  Curve(t->r600.white, 2.0);
  Curve(t->r1200.white, 2.2);
  Cube(t->r600.colour, 1.0);
  Cube(t->r1200.colour, 1.05);
  for (int k = 0; k < kPreviewLevels; ++k) t->lightness.shift[k] = Round255(k / 64.0);
  Curve(t->lightness.a, 1.7);
  Curve(t->lightness.b, 1.3);
  Curve(t->lightness.c, 1.5);
  for (int v = 0; v < 256; ++v) t->lightness.density[v] = Round255(std::pow(v / 255.0, 0.9));
  Levels(t->backgroundLevels[0], 1.6, 1.5, 1.4);
  Levels(t->backgroundLevels[1], 1.3, 1.2, 1.1);
  Curve(t->backgroundWhite[0], 2.0);
  Curve(t->backgroundWhite[1], 1.6);
  MakeCurveTable(t->curve);
  return t;
}

}  // namespace

// Roughly a cube root, which lifts faint white strongly: sample 1 becomes 16, 8 becomes 32 and 64
// stays 64. The cap at 64 is needed because the results index tables that end there.
void MakeCurveTable(uint8_t (&curve)[256]) {
  for (int w = 0; w < 256; ++w) curve[w] = uint8_t(std::min(int(std::pow(w / 64.0, 0.333) * 64.0), 64));
}

// The first call generates the tables; later calls get the same ones, which live until the program
// ends.
const PreviewTables& DefaultPreviewTables() {
  static const std::unique_ptr<PreviewTables> tables = Generate();
  return *tables;
}

// A white-drawn member needs all three: ink mode 2, white samples and whiteAware. Otherwise the
// settings bit has no effect and only the resolution decides.
PreviewMember ChoosePreviewMember(bool inkMode2, bool whiteSamples, bool whiteAware, bool resolution1200,
                                  bool settings12Bit0) {
  if (inkMode2 && whiteSamples && whiteAware) {
    if (resolution1200)
      return settings12Bit0 ? PreviewMember::kWhiteDrawn1200Background : PreviewMember::kWhiteDrawn1200;
    return settings12Bit0 ? PreviewMember::kWhiteDrawn600Reduced : PreviewMember::kWhiteDrawn600;
  }
  return resolution1200 ? PreviewMember::kPlain1200 : PreviewMember::kPlain600;
}

// Builds the whole level set for one sample, so it suits single lookups; Run builds it once for
// many pixels.
void Lightness1200(const LightnessTables& t, const uint8_t* ink, uint8_t out[3]) { Lightnesses(t).Of(ink, out); }

// ink and out take 4 bytes a pixel, and white takes one or is null. A count of 0 or less writes
// nothing. The switch turns the run-time member into the template argument of Run.
void ConvertPreviewPixels(PreviewMember member, const PreviewTables& t, const uint8_t* ink, const uint8_t* white,
                          int32_t count, uint32_t background, uint8_t* out) {
  // A plain member without white samples is its resolution's base member.
  if (!white && member == PreviewMember::kPlain600) member = PreviewMember::kBase600;
  if (!white && member == PreviewMember::kPlain1200) member = PreviewMember::kBase1200;
  switch (member) {
    case PreviewMember::kBase600: return Run<PreviewMember::kBase600>(t, ink, white, count, background, out);
    case PreviewMember::kBase1200: return Run<PreviewMember::kBase1200>(t, ink, white, count, background, out);
    case PreviewMember::kPlain600: return Run<PreviewMember::kPlain600>(t, ink, white, count, background, out);
    case PreviewMember::kPlain1200: return Run<PreviewMember::kPlain1200>(t, ink, white, count, background, out);
    case PreviewMember::kWhiteDrawn600:
      return Run<PreviewMember::kWhiteDrawn600>(t, ink, white, count, background, out);
    case PreviewMember::kWhiteDrawn600Reduced:
      return Run<PreviewMember::kWhiteDrawn600Reduced>(t, ink, white, count, background, out);
    case PreviewMember::kWhiteDrawn1200:
      return Run<PreviewMember::kWhiteDrawn1200>(t, ink, white, count, background, out);
    case PreviewMember::kWhiteDrawn1200Background:
      return Run<PreviewMember::kWhiteDrawn1200Background>(t, ink, white, count, background, out);
  }
}

void RenderPreviewLayerWith(const PreviewTables& t, const CTvpFile& file, const TvpLayer& layer, uint32_t background,
                            uint8_t* preview) {
  const int32_t w = file.width(), h = file.height();
  // An empty picture or a missing buffer is left alone; otherwise preview must hold width x height
  // x 4 bytes.
  if (w <= 0 || h <= 0 || !preview) return;
  const bool inkMode2 = file.inkKind() == 2;
  // For other ink kinds a white plane in the layer is ignored.
  const uint16_t* whiteBuffer = inkMode2 ? layer.white.get() : nullptr;
  const PreviewMember member = ChoosePreviewMember(inkMode2, whiteBuffer != nullptr, file.Settings(11) == 0,
                                                   file.resolutionMode() != 0, (file.Settings(12) & 1) != 0);
  const size_t ch = file.model().channels;
  // The pixels of a row that both picture and layer have. A layer without colour gives 0, and its
  // rows are drawn without ink.
  const int32_t have = layer.colour ? std::min(w, layer.width) : 0;
  // 8-bit samples of one row: (v + 128) >> 8, at most 255.
  auto byte = [](uint16_t v) { return uint8_t(std::min<uint32_t>(255, (uint32_t(v) + 128) >> 8)); };
  // Zeroed once and reused for each row: pixels to the right of a narrower layer are not written
  // and so stay without ink.
  std::unique_ptr<uint8_t[]> ink(new uint8_t[size_t(w) * 4]());
  std::unique_ptr<uint8_t[]> white(whiteBuffer ? new uint8_t[size_t(w)]() : nullptr);
  for (int32_t y = 0; y < h; ++y) {
    // Rows are stepped by the layer's own width, which may differ from the picture's. The layer
    // must hold a row for each line of the picture.
    const uint16_t* c = have ? layer.colour.get() + size_t(y) * size_t(layer.width) * ch : nullptr;
    // Channels the model lacks are set to 0, and those past the fourth are not read. A sample of
    // 0xFFFF rounds to 256 and is capped at 255.
    for (int32_t x = 0; x < have; ++x)
      for (size_t k = 0; k < 4; ++k) ink[size_t(x) * 4 + k] = k < ch ? byte(c[size_t(x) * ch + k]) : 0;
    if (white) {
      const int32_t wh = std::min(w, layer.width);
      const uint16_t* wr = whiteBuffer + size_t(y) * size_t(layer.width);
      for (int32_t x = 0; x < wh; ++x) white[size_t(x)] = byte(wr[x]);
    }
    ConvertPreviewPixels(member, t, ink.get(), white.get(), w, background, preview + size_t(y) * size_t(w) * 4);
  }
}

void RenderPreviewLayer(const CTvpFile& file, const TvpLayer& layer, uint32_t background, uint8_t* preview) {
  RenderPreviewLayerWith(DefaultPreviewTables(), file, layer, background, preview);
}

}  // namespace qv::modelapi::qvr2
