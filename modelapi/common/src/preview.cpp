// Rendering tables, the converters, scaling, the preview PNG and ExtractData.
#include "modelapi/preview.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/checked_file.h"
#include "platform/code_page.h"

namespace qv::modelapi {

namespace {

// One point of a curve. Knots must be listed with strictly rising x, since the differences of x
// are divisors.
struct Knot {
  double x, y;
};

// A monotone piecewise-cubic curve through the knots (Fritsch-Carlson),
// sampled at 0..n-1 and rounded; knots are met exactly.
void MonotoneCurve(std::initializer_list<Knot> knots, int32_t* out, int n) {
  // At least two knots are needed: the end slopes read the first and last of the m - 1 intervals.
  const std::vector<Knot> k(knots);
  const size_t m = k.size();
  std::vector<double> d(m - 1), t(m);
  for (size_t i = 0; i + 1 < m; ++i) d[i] = (k[i + 1].y - k[i].y) / (k[i + 1].x - k[i].x);
  // The end knots have one neighbour each and take the slope of that interval.
  t[0] = d[0];
  t[m - 1] = d[m - 2];
  for (size_t i = 1; i + 1 < m; ++i) {
    // Where the slope changes sign or is flat, a zero tangent keeps the curve from overshooting
    // the knot.
    if (d[i - 1] * d[i] <= 0) {
      t[i] = 0;
    } else {
      // A weighted harmonic mean, which leans to the smaller slope. With equal spacing and slopes
      // 1 and 3 it gives 6 / (3 + 1) = 1.5, where a plain mean would give 2.
      const double w1 = 2 * (k[i + 1].x - k[i].x) + (k[i].x - k[i - 1].x);
      const double w2 = (k[i + 1].x - k[i].x) + 2 * (k[i].x - k[i - 1].x);
      t[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i]);
    }
  }
  // The segment only moves forward, as x rises, and stops at the last one. An x lying on an inner
  // knot is still taken as the end of the segment before it, where s is 1 and the result is that
  // knot's y.
  size_t seg = 0;
  for (int x = 0; x < n; ++x) {
    while (seg + 2 < m && x > k[seg + 1].x) ++seg;
    const double h = k[seg + 1].x - k[seg].x, s = (x - k[seg].x) / h;
    // Cubic Hermite weights: h00 and h01 weigh the two end values, h10 and h11 the two end
    // tangents, which are multiplied by h because s runs from 0 to 1 across the segment.
    const double h00 = (1 + 2 * s) * (1 - s) * (1 - s), h10 = s * (1 - s) * (1 - s);
    const double h01 = s * s * (3 - 2 * s), h11 = s * s * (s - 1);
    const double v = h00 * k[seg].y + h10 * h * t[seg] + h01 * k[seg + 1].y + h11 * h * t[seg + 1];
    out[x] = int32_t(std::clamp(std::lround(v), 0L, 255L));
  }
}

// The colour model of the lookup table: each ink filters every channel
// towards its full-strength colour (linear in its coordinate), and the part
// the three inks have in common darkens further, per channel, so that equal
// coordinates of 16 give the grey 63 and of 32 give black. Every factor falls
// with more ink, so no channel ever lightens when ink is added.
void BuildLookup(uint8_t* lut) {
  // Rows are the inks in the order c, m, y; columns are red, green and blue of that ink at full
  // strength.
  static constexpr double kFull[3][3] = {{75, 210, 255}, {250, 15, 255}, {255, 255, 42}};
  // The factor is 1 without ink and kFull / 255 at coordinate 32. The first ink at 16 lets through
  // 1 - (1 - 75 / 255) / 2, about 0.647, of red.
  auto filter = [](int ink, int ch, int v) { return 1.0 - (1.0 - kFull[ink][ch] / 255.0) * (v / 32.0); };
  double gamma[3];
  for (int ch = 0; ch < 3; ++ch) {
    double half = 1.0;
    for (int ink = 0; ink < 3; ++ink) half *= filter(ink, ch, 16);
    // Solves 255 * half * 0.5^gamma = 63, the grey wanted when all three coordinates are 16. For
    // red, half is about 0.641 and gamma about 1.37.
    gamma[ch] = std::log(63.0 / (255.0 * half)) / std::log(0.5);
  }
  for (int c = 0; c <= 32; ++c)
    for (int m = 0; m <= 32; ++m)
      for (int y = 0; y <= 32; ++y) {
        // The smallest coordinate is the share all three inks have in common. At 32 the power
        // below becomes 0, and with it the whole entry.
        const int k = std::min({c, m, y});
        // Entries are three bytes, red first, with y running fastest: c = 1, m = 0, y = 0 starts
        // at byte 33 * 33 * 3 = 3267. Whoever reads the table must use the same order.
        uint8_t* e = lut + ((c * 33 + m) * 33 + y) * 3;
        for (int ch = 0; ch < 3; ++ch) {
          double v = 255.0 * std::pow(1.0 - k / 32.0, gamma[ch]);
          v *= filter(0, ch, c) * filter(1, ch, m) * filter(2, ch, y);
          e[ch] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
        }
      }
}

// The caller owns the result; GetRenderingTables holds the one shared copy. The row numbers used
// here are those that Build picks per form, so a row cannot be moved in one place alone.
RenderingTables* MakeTables() {
  auto* t = new RenderingTables{};
  // Densities run from 0 to 64 inclusive, hence 65 entries a row.
  constexpr int n = 65;
  // Colour-only curves, the same in both sets.
  MonotoneCurve({{0, 0},
                 {1, 9},
                 {2, 18},
                 {3, 27},
                 {4, 36},
                 {5, 45},
                 {6, 54},
                 {7, 63},
                 {60, 251},
                 {61, 252},
                 {62, 253},
                 {63, 254},
                 {64, 255}},
                t->set1[0], n);
  MonotoneCurve({{0, 0}, {8, 60}, {24, 150}, {48, 230}, {64, 255}}, t->set1[1], n);
  MonotoneCurve({{0, 0}, {8, 50}, {24, 135}, {48, 220}, {64, 255}}, t->set1[2], n);
  // Row 3 gives the black offset of the base and mixed forms. It climbs by 4 a step, so the
  // quarter taken in Build returns the density itself: 3 gives 12 / 4 = 3. Only the last entry is
  // capped, 255 / 4 = 63.
  MonotoneCurve({{0, 0}, {1, 4}, {2, 8}, {3, 12}, {62, 248}, {63, 252}, {64, 255}}, t->set1[3], n);
  // Set 1 with white: cyan, magenta, yellow, black, white.
  MonotoneCurve({{0, 0}, {8, 56}, {24, 145}, {48, 228}, {64, 255}}, t->set1[4], n);
  MonotoneCurve({{0, 0}, {8, 52}, {24, 140}, {48, 225}, {64, 255}}, t->set1[5], n);
  MonotoneCurve({{0, 0}, {8, 46}, {24, 128}, {48, 215}, {64, 255}}, t->set1[6], n);
  // Black offset for the set 1 forms with white. It is steeper than row 3 at the start: density 8
  // gives 40 / 4 = 10.
  MonotoneCurve({{0, 0}, {8, 40}, {32, 150}, {64, 255}}, t->set1[7], n);
  MonotoneCurve({{0, 0}, {1, 17}, {2, 33}, {3, 47}, {4, 60}, {5, 71}, {6, 81}, {7, 91}, {32, 200}, {64, 255}},
                t->set1[8], n);
  // Must follow the filling of rows 0 to 3 of set 1. The size is that of a set 2 row, so both sets
  // need rows of the same length.
  for (int r = 0; r < 4; ++r) std::memcpy(t->set2[r], t->set1[r], sizeof t->set2[r]);
  // Set 2 with white: black, white, second white, three mixing curves.
  MonotoneCurve({{0, 0},
                 {1, 2},
                 {2, 4},
                 {3, 7},
                 {4, 9},
                 {5, 11},
                 {6, 13},
                 {7, 16},
                 {60, 214},
                 {61, 224},
                 {62, 235},
                 {63, 246},
                 {64, 255}},
                t->set2[4], n);
  // The white curve of set 2; the mixed form averages it with the row after it.
  MonotoneCurve({{0, 0}, {4, 50}, {16, 140}, {40, 220}, {64, 255}}, t->set2[5], n);
  MonotoneCurve({{0, 0}, {4, 40}, {16, 120}, {40, 210}, {64, 255}}, t->set2[6], n);
  // Rows 7 to 9 do not belong to one ink each: Build mixes them in pairs into the ink curves, and
  // rows 8 and 9 also into the mixed form's coordinates.
  MonotoneCurve({{0, 0}, {16, 90}, {40, 190}, {64, 255}}, t->set2[7], n);
  MonotoneCurve({{0, 0}, {16, 80}, {40, 180}, {64, 255}}, t->set2[8], n);
  MonotoneCurve({{0, 0}, {16, 100}, {40, 200}, {64, 255}}, t->set2[9], n);
  // Applied to the mixed ink curves of set 2 and so indexed by a curve value, not a density, which
  // is why it has 256 entries. It lowers the middle a little, 128 to 123, and keeps both ends.
  MonotoneCurve({{0, 0}, {64, 59}, {128, 123}, {192, 189}, {255, 255}}, t->remap, 256);
  BuildLookup(t->lut);
  // Close to a cube root, which lifts small amounts of white strongly: 8 becomes 32, while 0 and
  // 64 stay.
  for (int wd = 0; wd <= 64; ++wd) t->pw[wd] = uint8_t(std::min(64, int(std::pow(wd / 64.0, 0.333) * 64)));
  return t;
}

// t = min(255, u * 255 / a) for a = 1..255 (row 0 unused): un-premultiplying
// without a division per pixel.
struct Unpremultiply {
  uint8_t t[256][256];
  Unpremultiply() {
    // A value above its alpha would exceed 255 and is capped. For a = 128, u = 64 gives 127.
    for (int a = 0; a < 256; ++a)
      for (int u = 0; u < 256; ++u) t[a][u] = uint8_t(a == 0 ? 0 : std::min(255, u * 255 / a));
  }
};
// Built on the first call and shared from then on.
const Unpremultiply& Unpremult() {
  static const Unpremultiply table;
  return table;
}

// Rounds a density with 8 fraction bits to a whole one: 383 gives 1, 384 gives 2, and 64 * 256
// gives 64. The cap is needed at the top, where 65535 would round to 256, one past the 256-entry
// tables.
inline int Byte8(uint16_t d) { return std::min(255, (int(d) + 128) >> 8); }

// trunc(64 x (d / 64)^(2/3)) for the densities 0..64.
struct ExtraInkCurve {
  uint8_t t[65];
  ExtraInkCurve() {
    for (int d = 0; d <= 64; ++d) t[d] = uint8_t(64.0 * std::pow(d / 64.0, 2.0 / 3.0));
  }
};
const ExtraInkCurve kExtraInkCurve;

// The per-render lookups of one form: every index a pixel can make
// (densities up to 255, plus the black offset up to 64) maps directly.
struct FormTables {
  // The largest index is a density of 255 plus an offset of 64, which is 319.
  static constexpr int kIdx = 256 + 64;
  uint8_t kc[256];          // black offset by K
  uint8_t coord[3][kIdx];   // lookup coordinates (base, mixed)
  uint8_t curve[3][kIdx];   // curve values cv, mv, yv (plain, blend)
  uint8_t whiteCurve[256];  // white curve by Wd (more than full counts as full)
  uint8_t alpha[256];       // white curve at pw(Wd); mixed: mean of rows 6 and 5 at pw
  uint8_t wv[256];          // mixed: mean of rows 6 and 5 at Wd
  uint8_t q[256];           // int(v * 0.125 + 0.5)
  bool set2 = false;
};

// Works out everything that depends on the form once per render, so that Convert is left with
// table reads. Densities above 64 are settled here too and need no test per pixel.
void Build(PreviewForm form, FormTables& f) {
  const RenderingTables& t = GetRenderingTables();
  const bool set2 = form == PreviewForm::kPlain2 || form == PreviewForm::kBlend2 || form == PreviewForm::kMixed;
  // Row 9 is read only in the branches for set 2; set 1 is filled up to row 8.
  const auto& rows = set2 ? t.set2 : t.set1;
  f.set2 = set2;
  // The base and mixed forms take the near-linear row 3, the other set 2 forms row 4, the other
  // set 1 forms row 7.
  const int k = form == PreviewForm::kBase || form == PreviewForm::kMixed ? 3 : set2 ? 4 : 7;
  const int32_t* krow = set2 ? t.set2[k] : t.set1[k];
  // A K of 64 gives 255 / 4 = 63 and anything above gives 64, so the offset never passes the room
  // left in kIdx.
  for (int K = 0; K < 256; ++K) f.kc[K] = uint8_t(K <= 64 ? krow[K] / 4 : 64);
  // Brings a curve value of 0 to 255 to a lookup coordinate: 255 gives int(32.375) = 32, the last
  // one.
  for (int v = 0; v < 256; ++v) f.q[v] = uint8_t(int(v * 0.125 + 0.5));
  for (int i = 0; i < FormTables::kIdx; ++i) {
    // Ink and black offset together can pass 64; from there on the coordinate is 32 and the curve
    // full.
    const bool full = i > 64;
    for (int ch = 0; ch < 3; ++ch) {
      uint8_t coord = 32, curve = 255;
      if (!full) {
        if (form == PreviewForm::kMixed) {
          const int32_t a = rows[8][i], b = rows[9][i];
          // The divisions are whole-number ones and come before the factor. At index 64 both rows
          // hold 255, which gives int(0.8 * 31) = 24 for the middle ink and int(0.9 * 31) = 27 for
          // the others.
          coord = ch == 1 ? uint8_t(0.8 * ((a + 2 * b) / 24)) : uint8_t(0.9 * ((a + b) / 16));
        } else {
          // 255 / 8 is 31, so coordinate 32 is met only past index 64.
          coord = uint8_t(rows[ch][i] / 8);
        }
        if (set2) {
          // In set 2 the first two inks share one mix, two parts of row 7 to one of row 9; the
          // third is the mean of rows 7 and 8.
          const int32_t r = ch == 2 ? (rows[8][i] + rows[7][i]) / 2 : (rows[9][i] + 2 * rows[7][i]) / 3;
          curve = uint8_t(std::min(255, t.remap[std::clamp(r, 0, 255)]));
        } else {
          curve = uint8_t(std::min<int32_t>(255, rows[4 + ch][i]));
        }
        // The soft form weakens the second and third ink to nine tenths. The branch for full ink
        // does the same, so both end at 229 and the curve has no jump at 64.
        if (form == PreviewForm::kBlend1Soft && ch > 0) curve = uint8_t(0.9 * curve);
      } else if (form == PreviewForm::kBlend1Soft && ch > 0) {
        curve = uint8_t(0.9 * 255);
      }
      f.coord[ch][i] = coord;
      f.curve[ch][i] = curve;
    }
  }
  const int32_t* wc = set2 ? t.set2[5] : t.set1[8];
  for (int wd = 0; wd < 256; ++wd) {
    const int w = std::min(wd, 64);
    // Alpha reads the white curve at the lifted density, so a little white already covers well: in
    // set 1 a density of 8 reads entry 32 and gives alpha 200. The plain white curve is kept apart
    // for pixels without ink.
    const int p = t.pw[w];
    f.whiteCurve[wd] = uint8_t(wc[w]);
    if (form == PreviewForm::kMixed) {
      f.wv[wd] = uint8_t((t.set2[6][w] + t.set2[5][w]) / 2);
      f.alpha[wd] = uint8_t((t.set2[6][p] + t.set2[5][p]) / 2);
    } else {
      f.wv[wd] = f.whiteCurve[wd];
      f.alpha[wd] = uint8_t(wc[p]);
    }
  }
}

// The paper behind the picture, with red in the lowest byte of the colour value. The table holds
// it after white of strength v is laid on: v = 0 leaves it, 255 gives pure white, and a channel of
// 100 with v = 51 becomes 100 + 31 = 131.
struct Background {
  int c[3];              // red, green, blue
  uint8_t over[3][256];  // wb(v) = bg + (255 - bg) * v / 255 per channel
  explicit Background(uint32_t bg) : c{int(bg & 0xFF), int(bg >> 8 & 0xFF), int(bg >> 16 & 0xFF)} {
    for (int ch = 0; ch < 3; ++ch)
      for (int v = 0; v < 256; ++v) over[ch][v] = uint8_t(c[ch] + (255 - c[ch]) * v / 255);
  }
  int Over(int ch, int v) const { return over[ch][v]; }
};

// The output rules: e is red, green, blue; pixels are written blue first.
struct BgraOut {
  // This output keeps transparency in a fourth byte, so its rules leave the background out, except
  // where Mixed receives it already worked into wb.
  static constexpr int kBytes = 4;
  static void Put(uint8_t* o, int r, int g, int b, int a) {
    o[0] = uint8_t(b);
    o[1] = uint8_t(g);
    o[2] = uint8_t(r);
    o[3] = uint8_t(a);
  }
  // Takes e as the colour seen over white and finds the colour that shows as e when laid over
  // white with alpha a. For e = 191 and a = 128, the 64 missing from white become 127, so 128 is
  // stored.
  static void Unpre(uint8_t* o, const uint8_t* e, int a) {
    // Nothing shows at alpha 0, and row 0 of the table holds no usable values.
    if (a == 0) return Put(o, 255, 255, 255, 0);
    const auto& t = Unpremult().t[a];
    Put(o, 255 - t[255 - e[0]], 255 - t[255 - e[1]], 255 - t[255 - e[2]], a);
  }
  // Alpha is the distance of the darkest channel from white, the smallest that can still give e.
  // For 55, 155, 255 it is 200, and the stored colour is 0, 128, 255.
  static void Base(uint8_t* o, const uint8_t* e, const Background&) { Unpre(o, e, 255 - std::min({e[0], e[1], e[2]})); }
  static void White(uint8_t* o, int v, const Background&) { Put(o, 255, 255, 255, v); }
  static void Plain(uint8_t* o, const uint8_t* e, int a, const Background&) { Unpre(o, e, a); }
  static void Blend(uint8_t* o, const uint8_t* e, int a, const Background&) { Put(o, e[0], e[1], e[2], a); }
  static void Mixed(uint8_t* o, const uint8_t* e, int a, const int* wb, const Background&) {
    int v[3];
    for (int ch = 0; ch < 3; ++ch) {
      const int t = a ? Unpremult().t[a][255 - e[ch]] : 0;
      // Multiplies by wb / 255 and rounds to nearest in whole numbers. Without alpha t is 0 and
      // the result is wb itself.
      v[ch] = (2 * (255 - t) * wb[ch] + 255) / 510;
    }
    Put(o, v[0], v[1], v[2], a);
  }
};

struct BgrOut {
  // Three bytes have no room for transparency, so these rules lay the pixel onto the background
  // themselves.
  static constexpr int kBytes = 3;
  static void Put(uint8_t* o, int r, int g, int b) {
    o[0] = uint8_t(b);
    o[1] = uint8_t(g);
    o[2] = uint8_t(r);
  }
  static void Base(uint8_t* o, const uint8_t* e, const Background& bg) {
    int v[3];
    // Takes what the ink removes from white away from the background, down to 0 at least:
    // background 200 with e = 155 gives 100.
    for (int ch = 0; ch < 3; ++ch) v[ch] = std::max(0, bg.c[ch] + e[ch] - 255);
    Put(o, v[0], v[1], v[2]);
  }
  static void White(uint8_t* o, int v, const Background& bg) { Put(o, bg.Over(0, v), bg.Over(1, v), bg.Over(2, v)); }
  static void Plain(uint8_t* o, const uint8_t* e, int a, const Background& bg) {
    int v[3];
    // Like Base, but the background is first lightened by white of strength a.
    for (int ch = 0; ch < 3; ++ch) v[ch] = std::max(0, bg.Over(ch, a) + e[ch] - 255);
    Put(o, v[0], v[1], v[2]);
  }
  static void Blend(uint8_t* o, const uint8_t* e, int a, const Background& bg) {
    int v[3];
    // Ordinary alpha blending; at a = 0 or 255 one of the two colours remains unchanged.
    for (int ch = 0; ch < 3; ++ch) v[ch] = e[ch] * a / 255 + bg.c[ch] * (255 - a) / 255;
    Put(o, v[0], v[1], v[2]);
  }
  static void Mixed(uint8_t* o, const uint8_t* e, int a, const int* wb, const Background& bg) {
    int v[3];
    for (int ch = 0; ch < 3; ++ch) {
      // The ink darkens the background already lightened by a; the result is then filtered by wb,
      // rounded as in the four-byte output.
      const int t = std::max(0, bg.Over(ch, a) - 255 + e[ch]);
      v[ch] = (2 * t * wb[ch] + 255) / 510;
    }
    Put(o, v[0], v[1], v[2]);
  }
};

// Form and output are template parameters, so their tests are settled at compile time and cost
// nothing per pixel. With whiteOnly the inks stay 0 and colour is not read; otherwise every pixel
// needs at least four channels, or six when fold is set.
template <PreviewForm F, class Out>
void Convert(const FormTables& f, const uint16_t* colour, size_t channels, uint8_t fold, const uint16_t* white,
             int32_t count, bool whiteOnly, const Background& bg, uint8_t* out) {
  const RenderingTables& t = GetRenderingTables();
  for (int32_t i = 0; i < count; ++i, colour += channels, out += Out::kBytes) {
    int C = 0, M = 0, Y = 0, K = 0;
    if (!whiteOnly) {
      C = Byte8(colour[0]);
      M = Byte8(colour[1]);
      Y = Byte8(colour[2]);
      K = Byte8(colour[3]);
      if (fold) FoldExtraInks(fold, Byte8(colour[4]), Byte8(colour[5]), &C, &M, &Y);
    }
    // Black has no coordinate of its own: it moves the other three inks up their curves by the
    // same offset.
    const int kc = f.kc[K];
    if constexpr (F == PreviewForm::kBase) {
      Out::Base(out, t.Lookup(f.coord[0][C + kc], f.coord[1][M + kc], f.coord[2][Y + kc]), bg);
    } else {
      // Without a white plane the density is 0, and the pixel still goes through the same rules.
      const int wd = white ? Byte8(white[i]) : 0;
      if constexpr (F == PreviewForm::kMixed) {
        const int wv = f.wv[wd];
        const uint8_t* e = t.Lookup(f.coord[0][C + kc], f.coord[1][M + kc], f.coord[2][Y + kc]);
        // A lookup result of pure white means no visible ink, so the white ink alone decides the
        // pixel.
        if (e[0] == 255 && e[1] == 255 && e[2] == 255) {
          Out::White(out, wv, bg);
        } else {
          const int wb[3] = {bg.Over(0, wv), bg.Over(1, wv), bg.Over(2, wv)};
          Out::Mixed(out, e, f.alpha[wd], wb, bg);
        }
      } else {
        const int cv = f.curve[0][C + kc], mv = f.curve[1][M + kc], yv = f.curve[2][Y + kc];
        // The bitwise or is 0 only when all three are, which means that there is no ink to draw
        // over the white.
        if ((cv | mv | yv) == 0) {
          Out::White(out, f.whiteCurve[wd], bg);
        } else {
          const int a = f.alpha[wd];
          if constexpr (F == PreviewForm::kPlain1 || F == PreviewForm::kPlain2) {
            Out::Plain(out, t.Lookup(f.q[cv], f.q[mv], f.q[yv]), a, bg);
          } else {
            // The coordinate grows as the curve value nears alpha. With a = 200 and cv = 50 it is
            // q[105] = 13; once cv reaches a, it is the full 32.
            const uint8_t* e = t.Lookup(f.q[255 - std::max(0, a - cv)], f.q[255 - std::max(0, a - mv)],
                                        f.q[255 - std::max(0, a - yv)]);
            Out::Blend(out, e, a, bg);
          }
        }
      }
    }
  }
}

// Turns the form known at run time into the matching instance. A new form needs a case here, or
// its pixels are left unwritten.
template <class Out>
void ConvertAs(PreviewForm form, const FormTables& f, const uint16_t* colour, size_t channels, uint8_t fold,
               const uint16_t* white, int32_t count, bool whiteOnly, const Background& bg, uint8_t* out) {
  switch (form) {
    case PreviewForm::kBase:
      return Convert<PreviewForm::kBase, Out>(f, colour, channels, fold, white, count, whiteOnly, bg, out);
    case PreviewForm::kPlain1:
      return Convert<PreviewForm::kPlain1, Out>(f, colour, channels, fold, white, count, whiteOnly, bg, out);
    case PreviewForm::kPlain2:
      return Convert<PreviewForm::kPlain2, Out>(f, colour, channels, fold, white, count, whiteOnly, bg, out);
    case PreviewForm::kBlend1:
      return Convert<PreviewForm::kBlend1, Out>(f, colour, channels, fold, white, count, whiteOnly, bg, out);
    case PreviewForm::kBlend1Soft:
      return Convert<PreviewForm::kBlend1Soft, Out>(f, colour, channels, fold, white, count, whiteOnly, bg, out);
    case PreviewForm::kBlend2:
      return Convert<PreviewForm::kBlend2, Out>(f, colour, channels, fold, white, count, whiteOnly, bg, out);
    case PreviewForm::kMixed:
      return Convert<PreviewForm::kMixed, Out>(f, colour, channels, fold, white, count, whiteOnly, bg, out);
  }
}

void RenderRows(PreviewForm form, PreviewOutput output, const CTvpFile& file, const TvpLayer& layer, uint8_t extraMode,
                bool whiteOnly, uint32_t background, uint8_t* out) {
  FormTables f;
  Build(form, f);
  const Background bg(background);
  const size_t ch = file.channels();
  // Folding reads channels 4 and 5, so it needs six of them, as well as a model that asks for it
  // and one of the two known modes.
  const uint8_t fold =
      file.model().previewFoldsExtraInks && ch >= 6 && (extraMode == 2 || extraMode == 3) ? extraMode : 0;
  const int32_t w = file.width(), h = file.height();
  // A layer wider than the file is cut on the right. Its rows are still stepped by the layer's own
  // width below.
  const int32_t have = std::min(w, layer.width);
  const uint16_t* white = form == PreviewForm::kBase ? nullptr : layer.white.get();
  // Stands in for a pixel without ink. It goes through the same conversion, so the margin looks
  // like any empty spot of the layer in that form.
  static constexpr uint16_t kZeros[8] = {};
  const int bytes = output == PreviewOutput::kBgra ? 4 : 3;
  for (int32_t y = 0; y < h; ++y) {
    // Output rows follow each other without padding, so out must hold width * height * bytes.
    uint8_t* row = out + size_t(y) * size_t(w) * bytes;
    const uint16_t* c = layer.colour.get() + size_t(y) * size_t(layer.width) * ch;
    const uint16_t* wrow = white ? white + size_t(y) * size_t(layer.width) : nullptr;
    if (output == PreviewOutput::kBgra) {
      ConvertAs<BgraOut>(form, f, c, ch, fold, wrow, have, whiteOnly, bg, row);
      for (int32_t x = have; x < w; ++x)  // beyond a narrower layer: no ink
        ConvertAs<BgraOut>(form, f, kZeros, 0, 0, nullptr, 1, whiteOnly, bg, row + size_t(x) * 4);
    } else {
      ConvertAs<BgrOut>(form, f, c, ch, fold, wrow, have, whiteOnly, bg, row);
      for (int32_t x = have; x < w; ++x)
        ConvertAs<BgrOut>(form, f, kZeros, 0, 0, nullptr, 1, whiteOnly, bg, row + size_t(x) * 3);
    }
  }
}

}  // namespace

const RenderingTables& GetRenderingTables() {
  // Made on the first call and kept until the program ends, so references to it stay valid between
  // renders.
  static const std::unique_ptr<RenderingTables> tables(MakeTables());
  return *tables;
}

// Settings(11) separates the blended forms from the plain ones, and bit 0 of Settings(12) matters
// only for the blended. Without white ink neither is looked at.
PreviewForm ChoosePreviewForm(const CTvpFile& file) {
  const bool white = file.inkKind() == 2 || file.inkKind() == 3;
  if (!white) return PreviewForm::kBase;
  const bool set2 = file.resolutionMode() != 0;
  const bool bit0 = file.Settings(12) & 1;
  if (file.Settings(11) == 0) {
    if (set2) return bit0 ? PreviewForm::kMixed : PreviewForm::kBlend2;
    return bit0 ? PreviewForm::kBlend1Soft : PreviewForm::kBlend1;
  }
  return set2 ? PreviewForm::kPlain2 : PreviewForm::kPlain1;
}

// The same conversion for loose pixels, without folding of extra inks. The tables are built anew
// in each call, so pass many pixels at once rather than one by one.
void RenderPixels(PreviewForm form, PreviewOutput output, const uint16_t* colour, size_t channels,
                  const uint16_t* white, int32_t count, bool whiteOnly, uint32_t background, uint8_t* out) {
  FormTables f;
  Build(form, f);
  const Background bg(background);
  if (output == PreviewOutput::kBgra)
    ConvertAs<BgraOut>(form, f, colour, channels, 0, white, count, whiteOnly, bg, out);
  else
    ConvertAs<BgrOut>(form, f, colour, channels, 0, white, count, whiteOnly, bg, out);
}

// Spreads two further inks over the three, in place. In mode 2 d4 goes evenly to the first and
// third ink, and d5 to the second and third by its curve; in mode 3 d4 goes mostly to the third
// and d5 mostly to the second. Other modes change nothing.
void FoldExtraInks(uint8_t mode, int d4, int d5, int* c, int* m, int* y) {
  if (mode == 2) {
    // The curve has entries for 0 to 64 only, while d5 can be as high as 255.
    const int t = kExtraInkCurve.t[std::clamp(d5, 0, 64)];
    // With d5 = 32 the curve gives 40 and mm is 32; starting from no ink and d4 = 0, m becomes
    // int(9.6) = 9 and y int(22.4) = 22.
    const int mm = int(0.8 * t);
    *c = int(*c + 0.4 * d4);
    *m = int(0.3 * mm + *m);
    *y = int(0.7 * mm + 0.4 * d4 + *y);
  } else if (mode == 3) {
    *c = int(0.03 * d4 + *c);
    *m = int(0.9 * d5 + *m);
    *y = int(0.1 * d5 + d4 + *y);
  } else {
    return;
  }
  // Beyond full ink every lookup gives its overflow value.
  *c = std::min(*c, 255);
  *m = std::min(*m, 255);
  *y = std::min(*y, 255);
}

// Draws one entry into the file's preview buffer, which must have room for the chosen output.
// Returns 1 when done and 0 when there is nothing to draw, including an index out of range.
int32_t RenderLayerByIndex(CTvpFile& file, int32_t entry, bool whiteOnly, uint32_t background, PreviewOutput output) {
  const auto& entries = file.entries();
  if (entry < 0 || size_t(entry) >= entries.size()) return 0;
  const TvpLayer* layer = file.Layer(entries[size_t(entry)].layer);
  // A model with its own renderer bypasses the forms, output and whiteOnly. It can return 1
  // without a preview buffer, so callers must check the buffer before using it.
  if (auto render = file.model().renderLayer) {
    if (!file.preview() && (!layer || !layer->colour)) return 0;
    if (file.preview() && layer && layer->colour) render(file, *layer, background, file.preview());
    return 1;
  }
  if (!file.preview() || !layer || !layer->colour || file.width() <= 0 || file.height() <= 0) return 0;
  const bool white = file.inkKind() == 2 || file.inkKind() == 3;
  // Files without white ink are shown on white paper, whatever the caller asked for.
  if (!white) {
    background = 0xFFFFFF;
    whiteOnly = false;
  }
  // The upper four bits of the entry type choose the folding: 0x23 gives mode 2.
  const uint8_t extraMode = uint8_t(entries[size_t(entry)].type >> 4);
  RenderRows(ChoosePreviewForm(file), output, file, *layer, extraMode, whiteOnly, background, file.preview());
  return 1;
}

// Bilinear scaling that maps corner pixels onto corner pixels. Both images are packed without row
// padding, and the target must have the source's channel count, as only the source's is read.
int32_t ScalePreviewImage(const PreviewImageDesc& s, PreviewImageDesc& t) {
  const int32_t ws = s.width, hs = s.height, wt = t.width, ht = t.height, n = s.channels;
  if (ws <= 0 || hs <= 0 || wt <= 0 || ht <= 0 || !s.pixels || !t.pixels) return 0;
  auto src = [&](int32_t x, int32_t y) { return s.pixels + (size_t(y) * size_t(ws) + size_t(x)) * n; };
  auto pick = [&](double pos, int32_t size, int32_t* i0, int32_t* i1, double* frac) {
    *i0 = std::min(int32_t(pos), size - 1);
    *i1 = std::min(*i0 + 1, size - 1);
    *frac = pos - *i0;
  };
  // A one-pixel side is the last row or column itself: no division by zero.
  const double sx = wt > 1 ? double(ws - 1) / (wt - 1) : 0, sy = ht > 1 ? double(hs - 1) / (ht - 1) : 0;
  for (int32_t y = 0; y < ht; ++y) {
    // The last row and column are taken straight from the source's edge, so rounding in y * sy or
    // x * sx cannot shift them.
    const bool lastRow = y == ht - 1;
    int32_t y0, y1;
    double fy;
    pick(y * sy, hs, &y0, &y1, &fy);
    uint8_t* out = t.pixels + size_t(y) * size_t(wt) * n;
    for (int32_t x = 0; x < wt; ++x, out += n) {
      const bool lastCol = x == wt - 1;
      if (lastRow && lastCol) {
        std::memcpy(out, src(ws - 1, hs - 1), size_t(n));
        continue;
      }
      if (lastCol) {
        const uint8_t *a = src(ws - 1, y0), *b = src(ws - 1, y1);
        // The fraction is not negative, so adding 0.5 before the cast rounds to nearest.
        for (int c = 0; c < n; ++c) out[c] = uint8_t(a[c] * (1 - fy) + b[c] * fy + 0.5);
        continue;
      }
      int32_t x0, x1;
      double fx;
      // Going from 4 to 7 columns the step is 3 / 6 = 0.5, so x = 3 falls at 1.5 and mixes columns
      // 1 and 2 equally.
      pick(x * sx, ws, &x0, &x1, &fx);
      if (lastRow) {
        const uint8_t *a = src(x0, hs - 1), *b = src(x1, hs - 1);
        for (int c = 0; c < n; ++c) out[c] = uint8_t(a[c] * (1 - fx) + b[c] * fx + 0.5);
        continue;
      }
      const uint8_t *p00 = src(x0, y0), *p10 = src(x1, y0), *p01 = src(x0, y1), *p11 = src(x1, y1);
      const double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
      // The four weights add up to 1 but for rounding; dividing by their sum removes that
      // remainder.
      const double sum = w00 + w10 + w01 + w11;
      for (int c = 0; c < n; ++c)
        out[c] = uint8_t((p00[c] * w00 + p10[c] * w10 + p01[c] * w01 + p11[c] * w11) / sum + 0.5);
    }
  }
  return 1;
}

namespace {

// Cleans up on every way out of WritePreviewPng. A file still open at this point was not closed
// with success and is discarded.
struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  platform::CheckedFile file;
  ~PngWrite() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file.is_open()) file.Discard();
  }
};

// libpng's output into the checked writer; a failed write stops the encoder.
void PngWriteData(png_structp png, png_bytep data, png_size_t size) {
  auto* file = static_cast<platform::CheckedFile*>(png_get_io_ptr(png));
  // png_error does not return: it reaches PngError, which jumps back into EncodePng.
  if (!file->Write(data, size)) png_error(png, "write failed");
}
// Empty but needed: given a null flush function, libpng falls back to its own, which takes the io
// pointer for a FILE.
void PngFlush(png_structp) {}

// Must not return to libpng. The message is dropped, and the caller learns of the failure from
// EncodePng's false.
void PngError(png_structp png, png_const_charp) { std::longjmp(png_jmpbuf(png), 1); }
void PngWarning(png_structp, png_const_charp) {}

// The libpng calls, apart so that nothing with a destructor lives across setjmp.
bool EncodePng(png_structp png, png_infop info, platform::CheckedFile* file, const PreviewImageDesc& picture,
               png_bytep* rows) {
  // Comes before the other calls, so that an error in one of them lands here and ends the
  // encoding.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, file, PngWriteData, PngFlush);
  // PNG stores pixels per metre, so dots per inch are divided by 0.0254: 600 becomes 23622.
  if (picture.unitFlag == 1)
    png_set_pHYs(png, info, png_uint_32(picture.resolutionX / 0.0254 + 0.5),
                 png_uint_32(picture.resolutionY / 0.0254 + 0.5), PNG_RESOLUTION_METER);
  else
    png_set_pHYs(png, info, 0, 0, PNG_RESOLUTION_UNKNOWN);
  const int n = picture.channels;
  const int type = n == 1   ? PNG_COLOR_TYPE_GRAY
                   : n == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA
                   : n == 3 ? PNG_COLOR_TYPE_RGB
                            : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.bitsPerChannel, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  // Writes header, rows and end in one call. The picture has blue first and PNG wants red first,
  // hence the swap.
  png_write_png(png, info, PNG_TRANSFORM_BGR, nullptr);
  return true;
}

}  // namespace

// Returns 1 only when the whole file was written and closed, otherwise 0.
int32_t WritePreviewPng(const char16_t* path, const PreviewImageDesc& picture) {
  if (!path || !picture.pixels || picture.width <= 0 || picture.height <= 0) return 0;
  PngWrite w;
  // Created for the libpng this program runs with.
  w.png = png_create_write_struct(png_get_libpng_ver(nullptr), nullptr, PngError, PngWarning);
  if (!w.png) return 0;
  w.info = png_create_info_struct(w.png);
  if (!w.info) return 0;
  const int n = picture.channels;
  // The buffer holds the bottom row first and PNG the top row, so the pointers run backwards: with
  // height 3, rows[0] points at buffer row 2. The vector lives here and not in EncodePng because a
  // longjmp would skip its destructor.
  std::vector<png_bytep> rows(size_t(picture.height));
  const size_t stride = size_t(picture.width) * size_t(n);
  for (int32_t y = 0; y < picture.height; ++y)
    rows[size_t(y)] = picture.pixels + size_t(picture.height - 1 - y) * stride;
  // Written beside the name and put in its place only whole: a pipe or a
  // device is no preview file, and a full disk leaves the old file.
  platform::CheckedFile::Options options;
  options.replace = true;
  if (!w.file.Open(platform::Utf16ToUtf8(path), options)) return 0;
  if (!EncodePng(w.png, w.info, &w.file, picture, rows.data())) return 0;
  // Closing can still fail, so success is decided here and not after the encoding.
  return w.file.Close() ? 1 : 0;
}

namespace {

// Looks at the name alone, ignoring the case of ASCII letters; the file need not exist yet.
bool EndsInPng(std::u16string_view path) {
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  std::u16string_view ext = path.substr(dot);
  if (ext.size() != 4) return false;
  static constexpr char16_t kPng[] = u".png";
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = ext[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c != kPng[i]) return false;
  }
  return true;
}

}  // namespace

// Loads the file, draws its last entry, fills info, then fits the picture to the limits and writes
// it. Returns 0 on success. info is filled before the picture steps, so it holds data even when
// one of those fails.
int32_t ExtractDataFile(const TvpReaderModel& model, const char16_t* path, uint8_t* info, const char16_t* pngPath,
                        int32_t maxWidth, int32_t maxHeight, size_t allocationLimit) {
  CTvpFile file(model, path ? std::u16string_view(path) : std::u16string_view());
  file.SetAllocationLimit(allocationLimit);
  char16_t text[64] = {};
  uint32_t background = 0;
  if (file.Load({text, std::size(text)}, 0, &background, false, false) < 0) return extract::kLoadFailed;
  if ((file.inkSet() & 0x0F) != 0 && file.Settings(16) != 0) background = file.transparentColour();
  // With no entries this is -1, which RenderLayerByIndex refuses.
  const int32_t last = int32_t(file.entries().size()) - 1;
  if (!RenderLayerByIndex(file, last, false, background)) return extract::kNothingToRender;
  if (info) {
    // The caller's buffer must hold at least infoSize bytes, as all of them are cleared.
    std::memset(info, 0, model.infoSize);
    model.fillInfo(file, info);
  }
  // Without a PNG path the call ends well after the info.
  if (!pngPath) return 0;

  const int32_t w = file.width(), h = file.height();
  // A file whose layers made no picture (a renderer that goes on without
  // one): nothing to scale or write.
  if (w <= 0 || h <= 0 || !file.preview()) return extract::kWriteFailed;
  const bool twoBit = file.colourDotMode() != 0 || file.whiteDotMode() != 0;
  // In a two-bit file the width counts double against the height, so the proportions are worked
  // out from half of it. A width of 1 would give 0 and later a division by zero, hence the
  // minimum.
  const int32_t aspectW = std::max(1, twoBit ? w / 2 : w);
  // A limit of zero or less means the picture's own size. The 64-bit type keeps the products below
  // from overflowing.
  const int64_t limitW = maxWidth > 0 ? maxWidth : aspectW, limitH = maxHeight > 0 ? maxHeight : h;
  PreviewImageDesc source;
  source.width = w;
  source.height = h;
  source.pixels = file.preview();
  PreviewImageDesc target = source;
  std::unique_ptr<uint8_t[]> scaled;
  if (!(aspectW <= limitW && h <= limitH && !twoBit)) {
    int64_t tw, th;
    // Compares limitH / h with limitW / aspectW without dividing, to find the side that binds. For
    // 400 by 200 within 100 by 100, 40000 > 20000, so the width binds and the result is 100 by 50.
    if (limitH * aspectW > int64_t(h) * limitW) {
      tw = limitW;
      th = int64_t(h) * limitW / aspectW;
    } else {
      th = limitH;
      tw = limitH * aspectW / h;
    }
    // A very long, thin picture can round to a side of 0, which cannot be scaled.
    if (tw <= 0 || th <= 0 || tw > extract::kMaxSide || th > extract::kMaxSide) return extract::kScaleFailed;
    // A fitted size that is the picture's own needs no resampling.
    if (tw != w || th != h) {
      scaled.reset(new (std::nothrow) uint8_t[size_t(tw) * size_t(th) * 4]);
      if (!scaled) return extract::kScaleFailed;
      target.width = int32_t(tw);
      target.height = int32_t(th);
      target.pixels = scaled.get();
      if (!ScalePreviewImage(source, target)) return extract::kScaleFailed;
    }
  }
  // The resolution shrinks with the pixel count, so the printed size stays about the same: half
  // the pixels, half the dots per inch. The two directions are scaled apart, as their factors can
  // differ.
  target.resolutionX = int32_t(int64_t(file.resolutionX() / 8) * target.width / w);
  target.resolutionY = int32_t(int64_t(file.resolutionY() / 8) * target.height / h);
  target.unitFlag = 1;
  // The name is checked this late, so a wrong extension still leaves info filled.
  if (!EndsInPng(pngPath)) return extract::kNotPng;
  if (!WritePreviewPng(pngPath, target)) return extract::kWriteFailed;
  return 0;
}

}  // namespace qv::modelapi
