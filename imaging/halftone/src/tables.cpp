// The halftoning tables. The fixed parts (the first threshold entries, the
// zero residuals, the first rank/noise entries, the tile rows) are written
// out here; the rest is generated once, deterministically, to a fixed
// make-up: value counts, run lengths and clustered tile ordering.
#include "halftone/tables.h"

#include <algorithm>
#include <array>
#include <vector>

namespace qv::img {

// clang-format off
const int16_t ZeroResidualTable[256] = {
    1,   4,   -3,  -10, -15, -36, -15, -26, 3,   0,   3,   -12, -25, -25, -25, -13,
    3,   -6,  5,   -9,  -35, -12, -29, -13, -10, -6,  5,   -4,  -26, -18, -35, -20,
    -8,  -8,  5,   2,   -20, -27, -24, -25, -9,  -4,  4,   4,   -14, -36, -16, -27,
    -7,  -11, 1,   5,   -14, -26, -15, -23, -4,  -10, -12, 4,   -25, -20, -28, -15,
    0,   -6,  1,   2,   -29, -13, -45, -15, 2,   -3,  -9,  -3,  -36, -24, -41, -18,
    2,   -3,  -3,  -9,  -25, -31, -34, -18, 0,   -6,  -1,  -9,  -19, -36, -26, -17,
    -4,  -8,  -1,  -2,  -15, -25, -22, -16, -10, -10, -3,  4,   -18, -19, -20, -14,
    -12, -9,  -7,  6,   -18, -12, -18, -21, -10, -10, -6,  5,   -18, -20, -16, -36,
    -10, -6,  0,   2,   -17, -33, -21, -29, -12, -1,  2,   -7,  -16, -23, -35, -19,
    -12, 1,   3,   -12, -13, -21, -27, -15, -8,  0,   3,   -7,  -17, -35, -17, -16,
    -1,  -7,  3,   -3,  -18, -27, -14, -16, 4,   -11, 3,   -2,  -18, -17, -16, -22,
    6,   -3,  2,   -9,  -17, -14, -17, -35, 6,   -8,  1,   -11, -17, -17, -17, -25,
    5,   -12, 0,   -11, -15, -17, -16, -13, 4,   -5,  -2,  1,   -25, -18, -14, -22,
    4,   -8,  -4,  5,   -30, -18, -16, -35, 4,   -11, -5,  5,   -36, -19, -26, -25,
    4,   -6,  -3,  3,   -25, -18, -33, -19, 5,   -9,  -1,  1,   -17, -18, -21, -28,
    5,   -12, -1,  -2,  -14, -17, -23, -36, 5,   -9,  -5,  -12, -25, -17, -36, -23,
};
// clang-format on

namespace {

// Fixed-seed generator for building the tables (not the engines' generators).
class TableRandom {
 public:
  // The whole sequence follows from the seed, so the same seed and the same order of draws rebuild
  // the same table. One extra, missing or reordered draw changes every later value taken from that
  // instance.
  explicit TableRandom(uint64_t seed) : s_(seed) {}
  // This is the SplitMix64 step: the state advances by a fixed odd constant, and a mixed copy of
  // it gives the output, of which the upper 32 bits are returned. All arithmetic wraps modulo
  // 2^64, so the types must stay unsigned 64-bit.
  uint32_t Next() {
    s_ += 0x9E3779B97F4A7C15ull;
    uint64_t z = s_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  // Scales a 32-bit draw to 0..n-1 by a multiply and a shift instead of a remainder: with n = 10,
  // a draw of 0x80000000 gives 5. The product needs 64 bits, hence the widening before the
  // multiply. n = 0 yields 0.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((uint64_t(Next()) * n) >> 32); }
  // Fisher-Yates from the back. It is written out because the result of std::shuffle may differ
  // between standard libraries, while these tables must come out the same everywhere.
  template <typename T>
  void Shuffle(std::vector<T>& v) {
    // Below(i) can return i - 1, which leaves the element in place. Vectors of zero or one element
    // draw nothing.
    for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[Below(static_cast<uint32_t>(i))]);
  }

 private:
  uint64_t s_;
};

// clang-format off
constexpr uint8_t kThresholdHead[64] = {
    2, 2,   2, 2, 2,   2,   2,   221, 2,   2, 2,   2, 111, 2, 160, 171, 2,   2, 2, 108, 2,   2,
    201, 2, 2, 175, 2, 2,   164, 2,   2,   2, 2,   2, 141, 209, 145, 2, 2, 213, 104, 175, 2,   143,
    2, 147, 2, 2,   2, 2,   2,   175, 2,   2, 181, 2, 2,   2, 2,   2,   2,   144, 120, 2};

// clang-format on
constexpr int32_t kTwos = 2869;
// Both ends are inclusive. Every entry of kThresholdHead other than 2 has to lie in this range:
// one outside it would not be deducted from the pool below, and the fill would then run past the
// end of the table.
constexpr int32_t kLowValue = 94, kHighValue = 222;

// Spreads `extra` units over `runs` runs of length >= 1, none above `cap`.
std::vector<int32_t> RunLengths(int32_t runs, int32_t total, int32_t cap, TableRandom& rnd) {
  // Every run starts at length 1, so the result has no empty run and two neighbouring runs of the
  // other kind cannot merge. This needs total >= runs; with less, the lengths add up to runs
  // instead of total.
  std::vector<int32_t> len(static_cast<size_t>(runs), 1);
  // A unit is spent only when the drawn run is still below the cap; a full run costs a draw and
  // the loop tries again. It therefore ends only if runs * cap >= total.
  for (int32_t extra = total - runs; extra > 0;) {
    int32_t i = static_cast<int32_t>(rnd.Below(static_cast<uint32_t>(runs)));
    if (len[static_cast<size_t>(i)] < cap) {
      ++len[static_cast<size_t>(i)];
      --extra;
    }
  }
  return len;
}

// Copies the head, then builds the remaining entries from exact value counts, so that head and
// generated part together hold kTwos entries of 2 and 1227 others. The pool shuffle, the runs of
// 2s and the runs of others draw from one generator in that order, and swapping them changes the
// table.
std::array<uint8_t, kThresholdEntries> MakeThresholdTable() {
  std::array<uint8_t, kThresholdEntries> t{};
  int32_t headTwos = 0;
  std::array<int32_t, 256> count{};
  for (int32_t i = 0; i < 64; ++i) {
    t[static_cast<size_t>(i)] = kThresholdHead[i];
    if (kThresholdHead[i] == 2) ++headTwos;
    ++count[kThresholdHead[i]];
  }
  const int32_t others = kThresholdEntries - kTwos;   // 1227
  const int32_t values = kHighValue - kLowValue + 1;  // 129
  std::vector<uint8_t> pool;
  // Of the 129 values, 1227 % 129 = 66 occur ten times. The difference of two rounded-down
  // products places them: i = 0 gives 0 - 0 and nine occurrences, i = 1 gives 132 / 129 - 0 = 1
  // and ten. The differences sum to exactly 66 over the range.
  for (int32_t i = 0; i < values; ++i) {
    // 9 or 10 occurrences each, the tens spread evenly over the range.
    int32_t want = others / values + ((i + 1) * (others % values) / values - i * (others % values) / values);
    int32_t v = kLowValue + i;
    // Occurrences already in the head count towards the total: 175 is there three times and wants
    // nine, so six go into the pool.
    for (int32_t k = count[static_cast<size_t>(v)]; k < want; ++k) pool.push_back(static_cast<uint8_t>(v));
  }
  TableRandom rnd(0x7468726573686F6Cull);
  rnd.Shuffle(pool);
  // The head holds 44 twos, which leaves 2825 to place, and 1207 others remain in the pool. With
  // the 64 head entries that makes 4096.
  const int32_t twos = kTwos - headTwos;
  const int32_t nx = static_cast<int32_t>(pool.size());
  // After the head (which ends in a 2) and up to the wrap (which meets the
  // head's run of 2s): runs of others and of 2s alternate, others first and last.
  const int32_t twoRuns = (twos * 10 + 16) / 33;  // mean run of 2s about 3.3
  // 856 runs share the 2825 twos. The line below uses one run more, 857, for the 1207 others. Both
  // caps leave ample room, so the draws finish.
  std::vector<int32_t> twoLen = RunLengths(twoRuns, twos, 18, rnd);
  std::vector<int32_t> otherLen = RunLengths(twoRuns + 1, nx, 6, rnd);
  size_t pos = 64, next = 0;
  // pos reaches the table end and next the pool end together, because both sets of run lengths add
  // up to exactly what is left to place.
  for (int32_t r = 0; r <= twoRuns; ++r) {
    for (int32_t k = 0; k < otherLen[static_cast<size_t>(r)]; ++k) t[pos++] = pool[next++];
    // twoLen has one entry fewer than otherLen, so the last round must stop before reading it.
    if (r == twoRuns) break;
    for (int32_t k = 0; k < twoLen[static_cast<size_t>(r)]; ++k) t[pos++] = 2;
  }
  return t;
}

// One entry for each 16-bit level, so any uint16_t can index it without a range check. Levels from
// kFullLevel upward all give 1023. The largest product, 65535 * 1023, is about 67 million and fits
// in 32 bits.
std::vector<int16_t> MakeToneTable() {
  std::vector<int16_t> t(65536);
  for (int32_t level = 0; level < 65536; ++level)
    t[static_cast<size_t>(level)] =
        static_cast<int16_t>(level >= kFullLevel ? 1023 : (level * 1023 + 32640) / kFullLevel);
  return t;
}

// Places the given row beginnings, then fills the other cells with the rest
// of the multiset in a fixed pseudo-random order.
std::vector<int16_t> FillTable(std::vector<int16_t> pool, const int16_t (&row0)[12], const int16_t (&row1)[12],
                               uint64_t seed) {
  // The table is 256 rows of 256 cells, which is why the second given beginning lands at index
  // 256. The pool must arrive with 65536 values and contain the given ones.
  std::vector<int16_t> t(65536);
  std::vector<bool> fixed(65536, false);
  // Removes a single occurrence, so a value that is fixed twice is also taken out twice and the
  // counts over the whole table stay as the caller set them. A value not in the pool is passed
  // over.
  auto take = [&pool](int16_t v) {
    auto it = std::find(pool.begin(), pool.end(), v);
    if (it != pool.end()) {
      *it = pool.back();
      // Filling the gap from the back avoids shifting the pool but disturbs its order, which the
      // sort further down restores.
      pool.pop_back();
    }
  };
  for (int32_t c = 0; c < 12; ++c) {
    t[static_cast<size_t>(c)] = row0[c];
    t[static_cast<size_t>(256 + c)] = row1[c];
    fixed[static_cast<size_t>(c)] = fixed[static_cast<size_t>(256 + c)] = true;
    take(row0[c]);
    take(row1[c]);
  }
  // Sorting makes the shuffle's input depend only on which values remain, not on the order in
  // which they were added or taken out.
  std::sort(pool.begin(), pool.end());
  TableRandom rnd(seed);
  rnd.Shuffle(pool);
  size_t next = 0;
  // The 24 fixed cells leave 65512 free ones, the number of values left in the pool.
  for (size_t i = 0; i < t.size(); ++i)
    if (!fixed[i]) t[i] = pool[next++];
  return t;
}

// The counts fill the table exactly: 2 * 128 for ranks 0 and 1, 512 for rank 2 and 253 * 256 for
// ranks 3 to 255 make 65536. A changed count has to be balanced by another.
std::vector<int16_t> MakeRankTable() {
  std::vector<int16_t> pool;
  pool.reserve(65536);
  for (int32_t v = 0; v < 256; ++v) {
    int32_t n = v <= 1 ? 128 : (v == 2 ? 512 : 256);
    pool.insert(pool.end(), static_cast<size_t>(n), static_cast<int16_t>(v));
  }
  static constexpr int16_t r0[12] = {122, 251, 26, 224, 122, 219, 145, 104, 149, 92, 10, 180};
  static constexpr int16_t r1[12] = {15, 130, 166, 124, 1, 123, 36, 227, 33, 130, 237, 92};
  return FillTable(std::move(pool), r0, r1, 0x72616E6B7461626Cull);
}

// Values run from -256 to 255, with the two extremes at about half the frequency of the others. 2
// * 65 + 65406 gives the 65536 entries that FillTable needs.
std::vector<int16_t> MakeNoiseTable() {
  std::vector<int16_t> pool;
  pool.reserve(65536);
  pool.insert(pool.end(), 65, int16_t{-256});
  pool.insert(pool.end(), 65, int16_t{255});
  // The 510 inner values share 65406 entries: 126 of them 129 times, spread evenly.
  for (int32_t i = 0; i < 510; ++i) {
    // The same even spreading as in the threshold table: i = 4 is the first with 129 entries,
    // since 5 * 126 / 510 is 1 while 4 * 126 / 510 is 0.
    int32_t n = 128 + ((i + 1) * 126 / 510 - i * 126 / 510);
    pool.insert(pool.end(), static_cast<size_t>(n), static_cast<int16_t>(i - 255));
  }
  static constexpr int16_t r0[12] = {-92, 85, -47, -1, -12, -230, 222, -104, 55, -121, -150, 194};
  static constexpr int16_t r1[12] = {96, -96, 47, 36, 203, 98, -243, 170, -77, 221, -42, -19};
  return FillTable(std::move(pool), r0, r1, 0x6E6F6973657461ull);
}

// ---- dither tiles ----

// clang-format off
constexpr uint8_t kTileY[16 * 16] = {
    239, 207, 159, 95,  111, 167, 215, 247, 241, 209, 161, 97,  113, 169, 217, 249,
    223, 191, 127, 63,  71,  135, 199, 231, 225, 193, 129, 65,  73,  137, 201, 233,
    175, 143, 47,  15,  23,  55,  151, 183, 177, 145, 49,  17,  25,  57,  153, 185,
    103, 79,  31,  0,   7,   39,  87,  107, 105, 81,  33,  1,   9,   41,  89,  109,
    119, 91,  43,  3,   11,  35,  83,  123, 121, 93,  45,  5,   13,  37,  85,  125,
    187, 155, 59,  27,  19,  51,  147, 179, 189, 157, 61,  29,  21,  53,  149, 181,
    235, 203, 139, 75,  67,  131, 195, 227, 237, 205, 141, 77,  69,  133, 197, 229,
    251, 219, 171, 99,  115, 163, 211, 243, 253, 221, 173, 101, 117, 165, 213, 245,
    242, 210, 162, 98,  114, 170, 218, 250, 240, 208, 160, 96,  112, 168, 216, 248,
    226, 194, 130, 66,  74,  138, 202, 234, 224, 192, 128, 64,  72,  136, 200, 232,
    178, 146, 50,  18,  26,  58,  154, 186, 176, 144, 48,  16,  24,  56,  152, 184,
    106, 82,  34,  2,   10,  42,  90,  110, 104, 80,  32,  0,   8,   40,  88,  108,
    122, 94,  46,  6,   14,  38,  86,  126, 120, 92,  44,  4,   12,  36,  84,  124,
    190, 158, 62,  30,  22,  54,  150, 182, 188, 156, 60,  28,  20,  52,  148, 180,
    238, 206, 142, 78,  70,  134, 198, 230, 236, 204, 140, 76,  68,  132, 196, 228,
    254, 222, 174, 102, 118, 166, 214, 246, 252, 220, 172, 100, 116, 164, 212, 244,
};

// Each given row holds two dots half a width apart, and CompleteTile takes the lowest entry of the
// first half as the centre. Here that is 5 at column 6, with its partner 4 at column 18.
constexpr uint8_t kRowK[24] = {248, 247, 211, 151, 51, 9,   5,   12,  55,  154, 204, 240,
                               249, 246, 210, 150, 51, 8,   4,   11,  54,  154, 203, 239};
// The centre is the 2 at column 20, and its partner is the 0 at column 54, 34 columns on.
constexpr uint8_t kRowC[68] = {240, 210, 171, 126, 111, 141, 201, 231, 222, 207, 162, 56,  19,  34,
                               49,  102, 132, 115, 85,  24,  2,   9,   39,  62,  145, 173, 181, 150,
                               68,  75,  90,  188, 233, 248, 243, 213, 168, 123, 108, 138, 198, 229,
                               223, 208, 163, 57,  20,  35,  50,  103, 133, 112, 82,  22,  0,   7,
                               37,  59,  142, 174, 182, 151, 69,  76,  91,  189, 234, 249};
// The centre is the 0 at column 13, and its partner is the 1 at column 47.
constexpr uint8_t kRowM[68] = {240, 250, 235, 182, 92,  62,  70,  160, 190, 167, 142, 74,  33,  0,
                               7,   22,  78,  104, 134, 100, 58,  43,  21,  51,  164, 209, 224, 229,
                               198, 138, 108, 123, 168, 212, 242, 248, 233, 181, 90,  60,  68,  158,
                               188, 166, 144, 76,  35,  1,   8,   23,  80,  106, 132, 98,  56,  41,
                               19,  49,  162, 207, 222, 230, 200, 140, 110, 125, 170, 210};

// clang-format on
// Completes a clustered-dot tile from its given first row. The dot centres of
// row 0 (one per half width) repeat every H rows moved left by W - A, as the
// staggered start column shows them on the page; the cells of rows 1..H-1 are
// ordered by distance to the nearest centre and take, in that order, every
// value 0..254 missing from row 0 plus evenly spread repeats.
std::vector<uint8_t> CompleteTile(const uint8_t* row0, int32_t w, int32_t h, int32_t a) {
  // row0 must hold w entries, as only a pointer arrives here. It is copied unchanged into the
  // tile, and only the rows below it are computed.
  std::vector<uint8_t> cells(static_cast<size_t>(w * h));
  std::copy(row0, row0 + w, cells.begin());
  const int32_t period = w / 2;
  // Only the first half is searched; the other centres of the row follow by adding multiples of
  // the period.
  int32_t cx = static_cast<int32_t>(std::min_element(row0, row0 + period) - row0);
  struct Cell {
    int64_t score;
    int32_t index;
  };
  std::vector<Cell> order;
  for (int32_t r = 1; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      int64_t best = INT64_MAX;
      for (int32_t j = -1; j <= 1; ++j)
        for (int32_t k = -6; k <= 8; ++k) {
          // j picks the row of centres at -h, 0 or h, and k steps along it. For w = 68, a = 16 and
          // cx = 20, the row at h has centres at 20 - 52 + 34k, which puts them at columns 2 and
          // 36 inside the tile.
          int64_t dy = r - j * h, dx = c - (cx - j * (w - a) + k * period);
          best = std::min(best, dy * dy + dx * dx);
        }
      // The squared distance sits above the low 16 bits and the cell index within them, so no two
      // scores are equal and the unstable std::sort still gives one definite order. This holds
      // while a tile has at most 65536 cells.
      order.push_back({best * 65536 + r * w + c, r * w + c});  // ties in cell order
    }
  std::sort(order.begin(), order.end(), [](const Cell& x, const Cell& y) { return x.score < y.score; });
  std::array<bool, 256> present{};
  for (int32_t c = 0; c < w; ++c) present[row0[c]] = true;
  std::vector<int32_t> values;
  // 255 is left out, so a generated cell is at most 254.
  for (int32_t v = 0; v < 255; ++v)
    if (!present[static_cast<size_t>(v)]) values.push_back(v);
  // For the 24 by 12 tile, row 0 has 22 distinct values, so 233 are missing for 264 cells and 31
  // repeats are added. They run from 255 / 62 = 4 to 61 * 255 / 62 = 250.
  const int32_t extra = static_cast<int32_t>(order.size()) - static_cast<int32_t>(values.size());
  for (int32_t i = 0; i < extra; ++i) values.push_back(std::min(254, (2 * i + 1) * 255 / (2 * extra)));
  std::sort(values.begin(), values.end());
  // Both lists ascend, so the cell closest to a centre gets the smallest value and values grow
  // outwards from each dot.
  for (size_t i = 0; i < order.size(); ++i)
    cells[static_cast<size_t>(order[i].index)] = static_cast<uint8_t>(values[i]);
  return cells;
}

// Holds all generated tables, each built by its member initialiser. Members initialise in
// declaration order, and tileW reads tileK, so tileK must stay above it.
struct Tables {
  std::array<uint8_t, kThresholdEntries> threshold = MakeThresholdTable();
  std::vector<int16_t> tone = MakeToneTable();
  std::vector<int16_t> rank = MakeRankTable();
  std::vector<int16_t> noise = MakeNoiseTable();
  // The width must equal the length of the row array, and the last argument must match the third
  // field that BuiltinDitherTile returns for the same tile, or the dots would not line up across
  // repeats.
  std::vector<uint8_t> tileK = CompleteTile(kRowK, 24, 12, 12);
  std::vector<uint8_t> tileC = CompleteTile(kRowC, 68, 4, 16);
  std::vector<uint8_t> tileM = CompleteTile(kRowM, 68, 4, 52);
  std::vector<uint8_t> tileW = RotateRows(tileK, 24, 12, 6);

  // Row r of the result is row (r + by) % h of the source. With by = 6 of 12 rows, the given row
  // of tileK ends up as row 6 of tileW, half a tile away.
  static std::vector<uint8_t> RotateRows(const std::vector<uint8_t>& t, int32_t w, int32_t h, int32_t by) {
    std::vector<uint8_t> out(t.size());
    for (int32_t r = 0; r < h; ++r) std::copy_n(t.begin() + ((r + by) % h) * w, w, out.begin() + r * w);
    return out;
  }
};

// Built on first use; the static's initialisation is thread-safe.
const Tables& Get() {
  // The first call of any accessor builds every table, so it costs far more than later ones.
  static const Tables tables;
  return tables;
}

}  // namespace

// This and the next three accessors lend pointers into the shared tables. They stay valid until
// static destruction at process exit, and the caller must not free them.
const uint8_t* ThresholdTable() { return Get().threshold.data(); }
const int16_t* ToneTable() { return Get().tone.data(); }
const int16_t* RankTable() { return Get().rank.data(); }
const int16_t* NoiseTable() { return Get().noise.data(); }

DitherTile BuiltinDitherTile(int32_t plane) {
  const Tables& t = Get();
  switch (plane) {
    case 0: return {24, 12, 12, t.tileK.data()};
    case 1: return {16, 16, 0, kTileY};
    case 2: return {68, 4, 16, t.tileC.data()};
    case 3: return {68, 4, 52, t.tileM.data()};
    case 4: return {24, 12, 12, t.tileW.data()};
    default: return {0, 0, 0, nullptr};
  }
}

}  // namespace qv::img
