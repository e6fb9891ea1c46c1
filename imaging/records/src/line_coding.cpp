// Masks, trimming, dot counting and zlib coding of halftoned plane lines.
#include "records/line_coding.h"

#include <zlib.h>

#include <bit>
#include <cstring>
#include <new>

namespace qv::img {
namespace {

// Works on single plane lines for the layer writer: it filters planes by mask, finds the zero
// margins, counts dots and deflates segments. Masking rewrites the plane, so it has to run before
// trimming and counting. Scans and counts go through 8-byte words loaded with memcpy, which spares
// the planes any alignment rule. Dot counting picks a hardware or a portable popcount at run time,
// and both share the same macro bodies. ZlibLineCoder keeps one deflate state and resets it for
// every line.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Selects the low bit of each pixel pair; after a shift right by one it selects the high bits in
// the same positions.
constexpr uint64_t kLowBits = 0x5555555555555555ull;

}  // namespace

// Returns 1 when the plane was cleared, else 0. A non-zero planeMask decides alone and levelMask
// is then ignored. A level filter that empties the plane still returns 0, and TrimMargins finds it
// empty.
int32_t ApplyPlaneMasks(int32_t slot, int32_t planeMask, int32_t levelMask, uint8_t* plane, int32_t W) {
  if (slot < 0 || slot > 3 || W <= 0) return 0;
  // Bit of planeMask per slot: a mask of 5 keeps slots 1 and 2 and clears slots 0 and 3.
  static constexpr int32_t kSlotBit[4] = {8, 4, 1, 2};
  if (planeMask) {
    if (planeMask & kSlotBit[slot]) return 0;
    std::memset(plane, 0, static_cast<size_t>(W));
    return 1;
  }
  if (levelMask) {
    // Per pixel pair: keep value v when bit (1 << (v - 1)) of levelMask is set.
    uint8_t keepPair[4] = {0, static_cast<uint8_t>((levelMask & 1) ? 1 : 0),
                           static_cast<uint8_t>((levelMask & 2) ? 2 : 0),
                           static_cast<uint8_t>((levelMask & 4) ? 3 : 0)};
    // The table filters four pairs in one lookup. With levelMask 5, which drops value 2, byte E4
    // (pairs 3, 2, 1, 0) becomes C4.
    uint8_t table[256];
    for (int b = 0; b < 256; ++b)
      table[b] = static_cast<uint8_t>((keepPair[(b >> 6) & 3] << 6) | (keepPair[(b >> 4) & 3] << 4) |
                                      (keepPair[(b >> 2) & 3] << 2) | keepPair[b & 3]);
    for (int32_t x = 0; x < W; ++x) plane[x] = table[plane[x]];
  }
  return 0;
}

// Margins are counts of zero bytes at either end. With W 12 and dots in bytes 3 to 9, left is 3
// and right is 2; a two-bit plane gets 2 and 2.
int32_t TrimMargins(int32_t planeNumber, const uint8_t* plane, int32_t W, int32_t dotMode, int32_t* left,
                    int32_t* right) {
  if (W <= 0) {
    *left = W > 0 ? W : 0;
    *right = 0;
    return 0;
  }
  const size_t n = static_cast<size_t>(W);
  size_t l = 0;
  while (l + 8 <= n && Load64(plane + l) == 0) l += 8;
  while (l < n && plane[l] == 0) ++l;
  if (l == n) {
    *left = W;
    *right = 0;
    return 0;
  }
  // Byte l is known to be non-zero, so the byte loop from the right stops there without a bound of
  // its own.
  size_t r = 0;
  while (r + 8 <= n - l && Load64(plane + n - r - 8) == 0) r += 8;
  while (plane[n - r - 1] == 0) ++r;
  // Margins of two-bit planes are kept even. Rounding down can only leave an extra zero byte in
  // the segment, never cut off a dot.
  if (IsTwoBitPlane(dotMode, planeNumber)) {
    l &= ~size_t{1};
    r &= ~size_t{1};
  }
  *left = static_cast<int32_t>(l);
  *right = static_cast<int32_t>(r);
  return 0;
}

namespace {

// The counters run on hardware popcount where the processor has it (every
// x86-64 of the last decade); the baseline build would use a slow bit trick.
#if defined(__x86_64__) || defined(__i386__)
#define QV_POPCNT_TARGET __attribute__((target("popcnt")))
#else
#define QV_POPCNT_TARGET
#endif

// One loop body for both builds; POP is the popcount of the build.
#define QV_ONE_BIT_BODY(POP)                              \
  uint64_t a = 0, b = 0, c = 0, d = 0;                    \
  size_t x = 0;                                           \
  for (; x + 32 <= W; x += 32) {                          \
    a += POP(Load64(plane + x));                          \
    b += POP(Load64(plane + x + 8));                      \
    c += POP(Load64(plane + x + 16));                     \
    d += POP(Load64(plane + x + 24));                     \
  }                                                       \
  for (; x + 8 <= W; x += 8) a += POP(Load64(plane + x)); \
  if (x < W) {                                            \
    uint8_t tail[8] = {};                                 \
    std::memcpy(tail, plane + x, W - x);                  \
    a += POP(Load64(tail));                               \
  }                                                       \
  counts[0] += static_cast<uint32_t>(a + b + c + d);

// Per pixel pair: hi = bit 1, lo = bit 0; value 3 = hi & lo, 2 = hi only, 1 = lo only.
#define QV_TWO_BIT_STEP(POP, v)                \
  {                                            \
    const uint64_t w_ = (v);                   \
    const uint64_t hi_ = (w_ >> 1) & kLowBits; \
    const uint64_t lo_ = w_ & kLowBits;        \
    c3 += POP(hi_ & lo_);                      \
    hiTotal += POP(hi_);                       \
    loTotal += POP(lo_);                       \
  }
// Value 3 sets both bits, so it is subtracted from the high and low totals to leave values 2 and
// 1. Byte E4 has two high bits, two low bits and one pair with both, adding 1 to each counter. The
// tail is copied into a zeroed word, so nothing past W is read and the filler adds no dots.
#define QV_TWO_BIT_BODY(POP)                                         \
  uint64_t c3 = 0, hiTotal = 0, loTotal = 0;                         \
  size_t x = 0;                                                      \
  for (; x + 16 <= W; x += 16) {                                     \
    QV_TWO_BIT_STEP(POP, Load64(plane + x))                          \
    QV_TWO_BIT_STEP(POP, Load64(plane + x + 8))                      \
  }                                                                  \
  for (; x + 8 <= W; x += 8) QV_TWO_BIT_STEP(POP, Load64(plane + x)) \
  if (x < W) {                                                       \
    uint8_t tail[8] = {};                                            \
    std::memcpy(tail, plane + x, W - x);                             \
    QV_TWO_BIT_STEP(POP, Load64(tail))                               \
  }                                                                  \
  counts[0] += static_cast<uint32_t>(c3);                            \
  counts[1] += static_cast<uint32_t>(hiTotal - c3);                  \
  counts[2] += static_cast<uint32_t>(loTotal - c3);

#define QV_HW_POP(v) static_cast<uint64_t>(__builtin_popcountll(v))
#define QV_SW_POP(v) static_cast<uint64_t>(std::popcount(static_cast<uint64_t>(v)))

// Built with popcnt instructions on x86, so it may run only after HavePopcnt has returned true.
QV_POPCNT_TARGET void OneBitHw(const uint8_t* plane, size_t W, uint32_t counts[3]){
    QV_ONE_BIT_BODY(QV_HW_POP)} QV_POPCNT_TARGET void TwoBitHw(const uint8_t* plane, size_t W, uint32_t counts[3]) {
  QV_TWO_BIT_BODY(QV_HW_POP)
}
void OneBitSw(const uint8_t* plane, size_t W, uint32_t counts[3]) { QV_ONE_BIT_BODY(QV_SW_POP) }
void TwoBitSw(const uint8_t* plane, size_t W, uint32_t counts[3]) { QV_TWO_BIT_BODY(QV_SW_POP) }

bool HavePopcnt() {
#if defined(__x86_64__) || defined(__i386__)
  // The static asks the processor once; later calls reuse the answer.
  static const bool have = __builtin_cpu_supports("popcnt");
  return have;
#else
  return false;
#endif
}

}  // namespace

// Adds to counts[0] and leaves the other two alone. Nothing is reset, so totals build up over the
// lines of a layer.
void CountOneBitDots(const uint8_t* plane, size_t W, uint32_t counts[3]) {
  if (HavePopcnt()) return OneBitHw(plane, W, counts);
  OneBitSw(plane, W, counts);
}

// Adds pixels of value 3, 2 and 1 to counts[0], counts[1] and counts[2], in that order.
void CountTwoBitDots(const uint8_t* plane, size_t W, uint32_t counts[3]) {
  if (HavePopcnt()) return TwoBitHw(plane, W, counts);
  TwoBitSw(plane, W, counts);
}

ZlibLineCoder::ZlibLineCoder(int level, int strategy) {
  auto* z = new (std::nothrow) z_stream{};
  if (!z) return;
  // 15 window bits select the zlib format with a 32 KB window.
  if (deflateInit2(z, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) {
    delete z;
    return;
  }
  stream_ = z;
  ok_ = true;
}

ZlibLineCoder::~ZlibLineCoder() {
  if (stream_) {
    auto* z = static_cast<z_stream*>(stream_);
    // deflateEnd frees what zlib allocated behind the stream and so has to come before the delete.
    deflateEnd(z);
    delete z;
  }
}

bool ZlibLineCoder::Encode(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t capacity, uint32_t* length) {
  *length = 0;
  if (!ok_) return false;
  auto* z = static_cast<z_stream*>(stream_);
  // The reset keeps the allocated state but starts a new stream, so each line can be inflated
  // without the ones before it.
  if (deflateReset(z) != Z_OK) return false;
  static const uint8_t kNothing = 0;
  // An empty segment may come with a null pointer; the dummy byte gives zlib a valid address that
  // is never read.
  z->next_in = const_cast<Bytef*>(n ? in : &kNothing);
  z->avail_in = n;
  z->next_out = out;
  z->avail_out = capacity;
  const int rc = deflate(z, Z_FINISH);
  // Anything but Z_STREAM_END means the code did not fit or failed. *length stays 0 and out may
  // hold a partial stream. Capacity 0 always ends here, since even empty input produces some
  // bytes.
  if (rc != Z_STREAM_END) return false;
  *length = capacity - z->avail_out;
  return true;
}

// Sets up and frees a whole deflate state per call; for many lines a kept ZlibLineCoder avoids
// that cost.
bool ZlibEncodeLine(const uint8_t* in, uint32_t n, uint8_t* out, uint32_t capacity, uint32_t* length) {
  ZlibLineCoder coder;
  return coder.Encode(in, n, out, capacity, length);
}

}  // namespace qv::img
