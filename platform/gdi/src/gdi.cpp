// The bitmap and memory-DC table and the resampler.
#include "platform/gdi.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace qv::platform::gdi {
namespace {

struct BitmapData {
  int32_t width = 0;
  int32_t height = 0;
  int bpp = 0;
  size_t stride = 0;
  std::vector<uint8_t> bits;  // bottom-up rows
  PaletteEntry palette[kPaletteSize];
  bool greyPalette = true;   // palette entry i is i, i, i
  uintptr_t selectedIn = 0;  // the DC it is selected into, 0 for none
  bool stock = false;
  // A row-source bitmap keeps no rows: fill makes one into scratch when it is
  // read, and nothing writes into it.
  RowFill fill = nullptr;
  void* fillContext = nullptr;
  std::vector<uint8_t> scratch;

  bool ReadOnly() const { return stock || fill != nullptr; }
  // A row to write into (never a row-source bitmap's).
  uint8_t* Row(int32_t topDownY) { return bits.data() + size_t(height - 1 - topDownY) * stride; }
  // A row to read: stored, or made by the row source (valid until the next
  // read); a row the source cannot make stops the read (RowUnavailable).
  const uint8_t* ReadTopDown(int32_t topDownY);
  const uint8_t* ReadBottomUp(uint32_t index) { return ReadTopDown(height - 1 - int32_t(index)); }
};

// Thrown by a read of a row-source bitmap whose fill could not make the
// row; the reading call stops and fails.
struct RowUnavailable {};

const uint8_t* BitmapData::ReadTopDown(int32_t topDownY) {
  if (!fill) return Row(topDownY);
  if (!fill(fillContext, topDownY, scratch.data())) throw RowUnavailable{};
  return scratch.data();
}

struct DcData {
  bool screen = false;
  int stretchMode = kBlackOnWhite;
  std::shared_ptr<BitmapData> selected;
  uintptr_t selectedHandle = 0;
};

struct Object {
  std::shared_ptr<BitmapData> bitmap;
  std::shared_ptr<DcData> dc;
};

struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, Object> objects;
  uintptr_t next = 0x6D10;  // handles are numbers of this table, never reused
  std::atomic<bool> screenAvailable{true};
  uintptr_t stockHandle = 0;
};

Table& T() {
  static Table* t = new Table();  // outlives every static destructor
  return *t;
}

Handle Add(Object object) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  t.next += 4;
  t.objects.emplace(t.next, std::move(object));
  return reinterpret_cast<Handle>(t.next);
}

Object Find(Handle h) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  return it == t.objects.end() ? Object{} : it->second;
}

std::shared_ptr<BitmapData> FindBitmap(Handle h) { return Find(h).bitmap; }
std::shared_ptr<DcData> FindDc(Handle h) { return Find(h).dc; }

void SetGreyPalette(BitmapData* b) {
  for (int i = 0; i < kPaletteSize; ++i) b->palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  b->greyPalette = true;
}

std::shared_ptr<BitmapData> MakeBitmap(int32_t width, int32_t height, int bpp, const PaletteEntry* palette,
                                       RowFill fill = nullptr, void* fillContext = nullptr) {
  if (width < 1 || height < 1 || (bpp != 8 && bpp != 24 && bpp != 32)) return nullptr;
  const uint64_t stride = RowStride(width, bpp);
  const uint64_t size = stride * uint64_t(height);
  if (size / uint64_t(height) != stride || size > uint64_t(PTRDIFF_MAX)) return nullptr;
  try {
    auto b = std::make_shared<BitmapData>();
    b->width = width;
    b->height = height;
    b->bpp = bpp;
    b->stride = size_t(stride);
    b->fill = fill;
    b->fillContext = fillContext;
    if (fill)
      b->scratch.assign(size_t(stride), 0);
    else
      b->bits.assign(size_t(size), 0);
    SetGreyPalette(b.get());
    if (palette && bpp == 8) {
      std::memcpy(b->palette, palette, sizeof b->palette);
      for (int i = 0; i < kPaletteSize; ++i)
        b->greyPalette = b->greyPalette && palette[i].blue == i && palette[i].green == i && palette[i].red == i;
    }
    return b;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Pixels of any depth as blue, green, red, alpha.
struct Bgra {
  uint8_t b, g, r, a;
};

void ReadRow(const BitmapData& b, const uint8_t* row, Bgra* out) {
  switch (b.bpp) {
    case 8:
      for (int32_t x = 0; x < b.width; ++x) {
        const PaletteEntry& p = b.palette[row[x]];
        out[x] = {p.blue, p.green, p.red, 0};
      }
      break;
    case 24:
      for (int32_t x = 0; x < b.width; ++x) out[x] = {row[3 * x], row[3 * x + 1], row[3 * x + 2], 0};
      break;
    default: std::memcpy(out, row, size_t(b.width) * 4);
  }
}

uint8_t PaletteIndex(const BitmapData& b, Bgra c) {
  if (b.greyPalette && c.b == c.g && c.g == c.r) return c.g;
  int best = 0;
  int bestDistance = 1 << 30;
  for (int i = 0; i < kPaletteSize; ++i) {
    const PaletteEntry& p = b.palette[i];
    const int d = (p.blue - c.b) * (p.blue - c.b) + (p.green - c.g) * (p.green - c.g) + (p.red - c.r) * (p.red - c.r);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return uint8_t(best);
}

void WritePixel(const BitmapData& b, uint8_t* row, int32_t x, Bgra c) {
  switch (b.bpp) {
    case 8: row[x] = PaletteIndex(b, c); break;
    case 24:
      row[3 * x] = c.b;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.r;
      break;
    default: std::memcpy(row + 4 * size_t(x), &c, 4);
  }
}

// One row of a bitmap converted into rows of 24 or 32 bits.
void ConvertRow(const BitmapData& b, const uint8_t* row, uint8_t* out, int bpp, std::vector<Bgra>& scratch) {
  if (b.bpp == bpp) {
    std::memcpy(out, row, size_t(RowStride(b.width, bpp)));
    return;
  }
  scratch.resize(size_t(b.width));
  ReadRow(b, row, scratch.data());
  for (int32_t x = 0; x < b.width; ++x) {
    const Bgra c = scratch[size_t(x)];
    if (bpp == 24) {
      out[3 * x] = c.b;
      out[3 * x + 1] = c.g;
      out[3 * x + 2] = c.r;
    } else {
      out[4 * x] = c.b;
      out[4 * x + 1] = c.g;
      out[4 * x + 2] = c.r;
      out[4 * x + 3] = b.bpp == 32 ? c.a : 0;
    }
  }
}

// The source columns (or rows) one destination column covers, with their
// coverage in units of 1/destination size of a source pixel.
struct Span {
  int32_t first = 0;
  uint32_t weightsAt = 0;
  uint32_t count = 0;
};
struct Coverage {
  std::vector<Span> spans;
  std::vector<uint32_t> weights;
};

// Destination d of [0, dstSize) covers [d * srcSize, (d + 1) * srcSize) in
// units where a source pixel is dstSize wide.
Coverage Cover(int32_t from, int32_t to, int64_t srcSize, int64_t dstSize) {
  Coverage c;
  c.spans.reserve(size_t(to - from));
  for (int64_t d = from; d < to; ++d) {
    const int64_t lo = d * srcSize, hi = (d + 1) * srcSize;
    Span s;
    s.first = int32_t(lo / dstSize);
    s.weightsAt = uint32_t(c.weights.size());
    for (int64_t p = s.first; p * dstSize < hi; ++p) {
      const int64_t w = std::min(hi, (p + 1) * dstSize) - std::max(lo, p * dstSize);
      if (w <= 0) continue;
      c.weights.push_back(uint32_t(w));
      ++s.count;
    }
    c.spans.push_back(s);
  }
  return c;
}

// The box filter, separable: each source row is summed into the destination
// columns with the column weights (its horizontal sums), then a destination
// row adds the horizontal sums of its source rows with the row weights.
// Integer sums are exact, so each pixel is (sum of wx * wy * p + total / 2) /
// total to the byte, in whatever order it is added. Acc is uint32_t when the
// largest value fits: a horizontal sum is at most 255 * sw (the weights of a
// span add up to the source size), a vertical one 255 * sw * sh, plus half
// the total to round.
template <typename Acc>
class BoxFilter {
 public:
  BoxFilter(BitmapData& dst, BitmapData& src, int32_t sx, int32_t sw, int32_t sh, int32_t w, int32_t h, int32_t dx0,
            int32_t dx1, int32_t dy0, int32_t dy1)
      : dst_(dst),
        src_(src),
        cols_(Cover(dx0, dx1, sw, w)),
        rows_(Cover(dy0, dy1, sh, h)),
        total_(Acc(uint64_t(sw) * uint64_t(sh))),
        // Only a 32-bit source has alpha, and only a 32-bit destination keeps it.
        channels_(src.bpp == 32 && dst.bpp == 32 ? 4 : 3),
        // A stretch within one bitmap may read rows it has written: each read
        // takes the row as it is then.
        reuseRows_(&src != &dst) {
    first_ = sx + cols_.spans.front().first;
    const Span& last = cols_.spans.back();
    const int32_t end = sx + last.first + int32_t(last.count);
    for (Span& s : cols_.spans) s.first -= first_ - sx;
    const size_t sums = cols_.spans.size() * size_t(channels_);
    for (auto& r : rowSums_) r.assign(sums, 0);
    vertical_.assign(sums, 0);
    if (src.bpp == 8) palettePixels_.resize(size_t(end - first_));
  }

  // Destination rows dy0 .. dy1 - 1 of the rectangle at (x + dx0, y).
  void Run(int32_t sy, int32_t x, int32_t y, int32_t dx0, int32_t dy0, int32_t dy1) {
    for (int32_t dy = dy0; dy < dy1; ++dy) {
      const Span& rs = rows_.spans[size_t(dy - dy0)];
      Acc* __restrict v = vertical_.data();
      const size_t n = vertical_.size();
      for (uint32_t k = 0; k < rs.count; ++k) {
        const Acc wy = Acc(rows_.weights[rs.weightsAt + k]);
        const Acc* __restrict hs = RowSums(sy + rs.first + int32_t(k));
        if (k == 0)
          for (size_t i = 0; i < n; ++i) v[i] = wy * hs[i];
        else
          for (size_t i = 0; i < n; ++i) v[i] += wy * hs[i];
      }
      Write(dst_.Row(y + dy), x + dx0);
    }
  }

 private:
  // The horizontal sums of top-down source row `row`; the two rows used last
  // are kept, as neighbouring destination rows share source rows.
  const Acc* RowSums(int32_t row) {
    if (reuseRows_)
      for (int i = 0; i < 2; ++i)
        if (tag_[i] == row) {
          recent_ = i;
          return rowSums_[i].data();
        }
    recent_ ^= 1;
    tag_[recent_] = row;
    Acc* out = rowSums_[recent_].data();
    const uint8_t* r = src_.ReadTopDown(row);
    switch (src_.bpp) {
      case 24: Sum<3, 3>(r + size_t(first_) * 3, out); break;
      case 32:
        if (channels_ == 4)
          Sum<4, 4>(r + size_t(first_) * 4, out);
        else
          Sum<4, 3>(r + size_t(first_) * 4, out);
        break;
      default:  // palette indexes: the columns used as blue, green, red, 0
        for (size_t c = 0; c < palettePixels_.size(); ++c) {
          const PaletteEntry& p = src_.palette[r[size_t(first_) + c]];
          palettePixels_[c] = {p.blue, p.green, p.red, 0};
        }
        Sum<4, 3>(reinterpret_cast<const uint8_t*>(palettePixels_.data()), out);
    }
    return out;
  }

  // Pixels of Bytes bytes from the first column used: their first Channels
  // bytes summed into each destination column.
  template <int Bytes, int Channels>
  void Sum(const uint8_t* pixels, Acc* out) const {
    const uint32_t* weights = cols_.weights.data();
    for (const Span& s : cols_.spans) {
      Acc b = 0, g = 0, r = 0, a = 0;
      const uint8_t* p = pixels + size_t(s.first) * Bytes;
      const uint32_t* wx = weights + s.weightsAt;
      for (uint32_t k = 0; k < s.count; ++k, p += Bytes) {
        const Acc weight = wx[k];
        b += weight * p[0];
        g += weight * p[1];
        r += weight * p[2];
        if constexpr (Channels == 4) a += weight * p[3];
      }
      out[0] = b;
      out[1] = g;
      out[2] = r;
      if constexpr (Channels == 4) out[3] = a;
      out += Channels;
    }
  }

  // (s + total / 2) / total of each channel.
  uint8_t Average(Acc s) const {
    if constexpr (sizeof(Acc) == 4) {
      // n / total as the high half of n * ceil(2^64 / total), exact for every
      // 32-bit n and total >= 2; the product taken in two halves.
      const uint64_t n = uint64_t(s) + total_ / 2;
      return total_ == 1 ? uint8_t(n) : uint8_t((reciprocalHigh_ * n + ((reciprocalLow_ * n) >> 32)) >> 32);
    } else {
      return uint8_t((s + total_ / 2) / total_);
    }
  }

  void Write(uint8_t* row, int32_t x) const {
    const Acc* v = vertical_.data();
    const size_t n = cols_.spans.size();
    for (size_t i = 0; i < n; ++i, v += channels_) {
      const Bgra c{Average(v[0]), Average(v[1]), Average(v[2]), channels_ == 4 ? Average(v[3]) : uint8_t(0)};
      WritePixel(dst_, row, x + int32_t(i), c);
    }
  }

  BitmapData& dst_;
  BitmapData& src_;
  Coverage cols_;  // span starts counted from first_
  Coverage rows_;
  const Acc total_;
  const uint64_t reciprocal_ = total_ > 1 ? UINT64_MAX / total_ + 1 : 0;  // ceil(2^64 / total)
  const uint64_t reciprocalHigh_ = reciprocal_ >> 32, reciprocalLow_ = reciprocal_ & UINT32_MAX;
  const int channels_;
  const bool reuseRows_;
  int32_t first_ = 0;  // the first source column used
  std::vector<Acc> rowSums_[2];
  int32_t tag_[2] = {-1, -1};  // the source row of each, -1 for none
  int recent_ = 0;
  std::vector<Acc> vertical_;
  std::vector<Bgra> palettePixels_;
};

bool Stretch(BitmapData& dst, int32_t x, int32_t y, int32_t w, int32_t h, BitmapData& src, int32_t sx, int32_t sy,
             int32_t sw, int32_t sh, bool halftone) {
  // The destination pixels inside the bitmap.
  const int32_t dx0 = int32_t(std::max<int64_t>(0, -int64_t(x)));
  const int32_t dx1 = int32_t(std::min<int64_t>(w, int64_t(dst.width) - x));
  const int32_t dy0 = int32_t(std::max<int64_t>(0, -int64_t(y)));
  const int32_t dy1 = int32_t(std::min<int64_t>(h, int64_t(dst.height) - y));
  if (dx0 >= dx1 || dy0 >= dy1) return true;

  // A 1:1 copy between bitmaps of one format: rows as they are.
  const bool samePalette = dst.bpp != 8 || std::memcmp(dst.palette, src.palette, sizeof dst.palette) == 0;
  if (w == sw && h == sh && dst.bpp == src.bpp && samePalette) {
    const size_t px = size_t(dst.bpp / 8);
    for (int32_t dy = dy0; dy < dy1; ++dy)
      std::memcpy(dst.Row(y + dy) + size_t(x + dx0) * px, src.ReadTopDown(sy + dy) + size_t(sx + dx0) * px,
                  size_t(dx1 - dx0) * px);
    return true;
  }

  if (!halftone) {
    std::vector<Bgra> in(size_t(src.width));
    for (int32_t dy = dy0; dy < dy1; ++dy) {
      const int32_t srow = sy + int32_t((int64_t(2 * dy + 1) * sh) / (2 * int64_t(h)));
      ReadRow(src, src.ReadTopDown(srow), in.data());
      uint8_t* out = dst.Row(y + dy);
      for (int32_t dx = dx0; dx < dx1; ++dx) {
        const int32_t scol = sx + int32_t((int64_t(2 * dx + 1) * sw) / (2 * int64_t(w)));
        WritePixel(dst, out, x + dx, in[size_t(scol)]);
      }
    }
    return true;
  }

  const uint64_t total = uint64_t(sw) * uint64_t(sh);
  if (total <= (uint64_t(UINT32_MAX) - total / 2) / 255)
    BoxFilter<uint32_t>(dst, src, sx, sw, sh, w, h, dx0, dx1, dy0, dy1).Run(sy, x, y, dx0, dy0, dy1);
  else
    BoxFilter<uint64_t>(dst, src, sx, sw, sh, w, h, dx0, dx1, dy0, dy1).Run(sy, x, y, dx0, dy0, dy1);
  return true;
}

std::shared_ptr<BitmapData> Stock() {
  static const std::shared_ptr<BitmapData> stock = [&] {
    auto b = MakeBitmap(1, 1, 32, nullptr);
    b->stock = true;
    return b;
  }();
  return stock;
}

}  // namespace

Bitmap CreateDIBSection(int32_t width, int32_t height, int bitsPerPixel, const PaletteEntry* palette, uint8_t** bits) {
  auto b = MakeBitmap(width, height, bitsPerPixel, palette);
  if (!b) return nullptr;
  if (bits) *bits = b->bits.data();
  return Add(Object{std::move(b), nullptr});
}

Bitmap CreateRowSourceBitmap(int32_t width, int32_t height, int bitsPerPixel, RowFill fill, void* context) {
  if (!fill) return nullptr;
  auto b = MakeBitmap(width, height, bitsPerPixel, nullptr, fill, context);
  if (!b) return nullptr;
  return Add(Object{std::move(b), nullptr});
}

bool GetObject(Handle object, BitmapInfo* info) {
  auto b = FindBitmap(object);
  if (!b || !info) return false;
  *info = BitmapInfo{b->width, b->height, uint16_t(b->bpp), uint32_t(b->stride)};
  return true;
}

bool GetPalette(Bitmap bitmap, PaletteEntry out[kPaletteSize]) {
  auto b = FindBitmap(bitmap);
  if (!b || b->bpp != 8 || !out) return false;
  std::memcpy(out, b->palette, sizeof b->palette);
  return true;
}

int GetDIBits(Dc dc, Bitmap bitmap, uint32_t start, uint32_t lines, uint8_t* out, int bitsPerPixel) {
  auto d = FindDc(dc);
  auto b = FindBitmap(bitmap);
  if (!d || !b || !out || (bitsPerPixel != 24 && bitsPerPixel != 32)) return 0;
  if (start >= uint32_t(b->height)) return 0;
  const uint32_t n = std::min<uint32_t>(lines, uint32_t(b->height) - start);
  const size_t outStride = size_t(RowStride(b->width, bitsPerPixel));
  std::vector<Bgra> scratch;
  uint32_t i = 0;
  try {
    for (; i < n; ++i) ConvertRow(*b, b->ReadBottomUp(start + i), out + size_t(i) * outStride, bitsPerPixel, scratch);
  } catch (const RowUnavailable&) {
    // The rows before it stand.
  }
  return int(i);
}

int SetDIBits(Dc dc, Bitmap bitmap, uint32_t start, uint32_t lines, const uint8_t* in, int bitsPerPixel) {
  auto d = FindDc(dc);
  auto b = FindBitmap(bitmap);
  if (!d || !b || !in || b->ReadOnly()) return 0;
  const bool same = bitsPerPixel == b->bpp;
  const bool colour = (bitsPerPixel == 24 || bitsPerPixel == 32) && b->bpp != 8;
  if (!same && !colour) return 0;
  if (start >= uint32_t(b->height)) return 0;
  const uint32_t n = std::min<uint32_t>(lines, uint32_t(b->height) - start);
  const size_t inStride = size_t(RowStride(b->width, bitsPerPixel));
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* row = b->bits.data() + size_t(start + i) * b->stride;
    const uint8_t* src = in + size_t(i) * inStride;
    if (same) {
      std::memcpy(row, src, b->stride);
      continue;
    }
    const size_t sp = size_t(bitsPerPixel / 8);
    for (int32_t x = 0; x < b->width; ++x) {
      const uint8_t* p = src + size_t(x) * sp;
      WritePixel(*b, row, x, Bgra{p[0], p[1], p[2], sp == 4 ? p[3] : uint8_t(0)});
    }
  }
  return int(n);
}

Dc GetScreenDC() {
  if (!T().screenAvailable.load()) return nullptr;
  auto d = std::make_shared<DcData>();
  d->screen = true;
  return Add(Object{nullptr, std::move(d)});
}

int ReleaseDC(Dc dc) {
  auto d = FindDc(dc);
  if (!d || !d->screen) return 0;
  return DeleteDC(dc) ? 1 : 0;
}

void SetScreenAvailable(bool available) { T().screenAvailable.store(available); }

Dc CreateCompatibleDC(Dc dc) {
  if (dc && !FindDc(dc)) return nullptr;
  try {
    auto d = std::make_shared<DcData>();
    d->selected = Stock();
    return Add(Object{nullptr, std::move(d)});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Bitmap CreateCompatibleBitmap(Dc dc, int32_t width, int32_t height) {
  auto d = FindDc(dc);
  if (!d) return nullptr;
  const BitmapData* model = d->selected.get();
  auto b = model ? MakeBitmap(width, height, model->bpp, model->palette) : MakeBitmap(width, height, 32, nullptr);
  if (!b) return nullptr;
  return Add(Object{std::move(b), nullptr});
}

Bitmap SelectObject(Dc dc, Bitmap bitmap) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  auto di = t.objects.find(reinterpret_cast<uintptr_t>(dc));
  auto bi = t.objects.find(reinterpret_cast<uintptr_t>(bitmap));
  const bool stock = reinterpret_cast<uintptr_t>(bitmap) == t.stockHandle && t.stockHandle != 0;
  if (di == t.objects.end() || !di->second.dc || di->second.dc->screen) return nullptr;
  DcData& d = *di->second.dc;
  std::shared_ptr<BitmapData> next;
  uintptr_t nextHandle = 0;
  if (stock) {
    next = Stock();
    nextHandle = t.stockHandle;
  } else {
    if (bi == t.objects.end() || !bi->second.bitmap) return nullptr;
    next = bi->second.bitmap;
    nextHandle = bi->first;
    if (next->selectedIn != 0 && next->selectedIn != di->first) return nullptr;
  }
  // The previous bitmap; the stock one gets a handle of its own the first time.
  uintptr_t previous = d.selectedHandle;
  if (previous == 0) {
    if (t.stockHandle == 0) {
      t.next += 4;
      t.stockHandle = t.next;
      t.objects.emplace(t.stockHandle, Object{Stock(), nullptr});
    }
    previous = t.stockHandle;
  } else if (d.selected) {
    d.selected->selectedIn = 0;
  }
  d.selected = next;
  d.selectedHandle = nextHandle == t.stockHandle ? 0 : nextHandle;
  if (!next->stock) next->selectedIn = di->first;
  return reinterpret_cast<Bitmap>(previous);
}

bool DeleteObject(Handle object) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(object));
  if (it == t.objects.end() || !it->second.bitmap) return false;
  if (it->second.bitmap->stock) return true;  // stock objects stay
  if (it->second.bitmap->selectedIn != 0) return false;
  t.objects.erase(it);
  return true;
}

bool DeleteDC(Dc dc) {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(dc));
  if (it == t.objects.end() || !it->second.dc) return false;
  if (it->second.dc->selected) it->second.dc->selected->selectedIn = 0;
  t.objects.erase(it);
  return true;
}

bool FillRect(Dc dc, const Rect& rect, ColorRef color) {
  auto d = FindDc(dc);
  if (!d || !d->selected || d->selected->ReadOnly()) return false;
  BitmapData& b = *d->selected;
  const int32_t x0 = std::max(rect.left, 0), x1 = std::min(rect.right, b.width);
  const int32_t y0 = std::max(rect.top, 0), y1 = std::min(rect.bottom, b.height);
  const Bgra c{uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), 0};
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* row = b.Row(y);
    if (x0 == 0 && x1 == b.width && (b.bpp == 8 || (c.b == c.g && c.g == c.r && b.bpp == 24))) {
      std::memset(row, b.bpp == 8 ? PaletteIndex(b, c) : c.b, size_t(x1) * size_t(b.bpp / 8));
      continue;
    }
    for (int32_t x = x0; x < x1; ++x) WritePixel(b, row, x, c);
  }
  return true;
}

int SetStretchBltMode(Dc dc, int mode) {
  auto d = FindDc(dc);
  if (!d || mode < kBlackOnWhite || mode > kHalftone) return 0;
  const int previous = d->stretchMode;
  d->stretchMode = mode;
  return previous;
}

int GetStretchBltMode(Dc dc) {
  auto d = FindDc(dc);
  return d ? d->stretchMode : 0;
}

bool StretchBlt(Dc dst, int32_t x, int32_t y, int32_t width, int32_t height, Dc src, int32_t sx, int32_t sy,
                int32_t sourceWidth, int32_t sourceHeight, uint32_t operation) {
  if (operation != kSrcCopy || width < 1 || height < 1 || sourceWidth < 1 || sourceHeight < 1) return false;
  auto d = FindDc(dst);
  auto s = FindDc(src);
  if (!d || !s || !d->selected || !s->selected) return false;
  BitmapData& to = *d->selected;
  BitmapData& from = *s->selected;
  if (to.ReadOnly()) return false;
  if (sx < 0 || sy < 0 || int64_t(sx) + sourceWidth > from.width || int64_t(sy) + sourceHeight > from.height)
    return false;
  try {
    return Stretch(to, x, y, width, height, from, sx, sy, sourceWidth, sourceHeight, d->stretchMode == kHalftone);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const RowUnavailable&) {
    return false;
  }
}

size_t LiveObjectCount() {
  Table& t = T();
  std::lock_guard lock(t.mutex);
  return t.objects.size() - (t.stockHandle != 0 ? 1 : 0);
}

}  // namespace qv::platform::gdi
