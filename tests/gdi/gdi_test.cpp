// The bitmap table, DIB reads and writes, memory DCs and the resampler,
// seeded with small bitmaps and read back pixel by pixel.
#include "platform/gdi.h"

#include <gtest/gtest.h>

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace qv::platform::gdi {
namespace {

// A 24-bit bitmap whose pixel (x, y from the top) is given by f.
template <typename F>
Bitmap Make24(int32_t w, int32_t h, F f) {
  uint8_t* bits = nullptr;
  Bitmap b = CreateDIBSection(w, h, 24, nullptr, &bits);
  const size_t stride = size_t(RowStride(w, 24));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = f(x, y);  // 0xRRGGBB
      uint8_t* p = bits + size_t(h - 1 - y) * stride + size_t(x) * 3;
      p[0] = uint8_t(c);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c >> 16);
    }
  return b;
}

// Pixel (x, y from the top) as 0xRRGGBB, read through GetDIBits.
uint32_t Pixel(Bitmap b, int32_t x, int32_t y) {
  BitmapInfo info;
  EXPECT_TRUE(GetObject(b, &info));
  std::vector<uint8_t> rows(size_t(RowStride(info.width, 24)) * size_t(info.height));
  Dc screen = GetScreenDC();
  EXPECT_EQ(GetDIBits(screen, b, 0, uint32_t(info.height), rows.data(), 24), info.height);
  ReleaseDC(screen);
  const uint8_t* p = rows.data() + size_t(info.height - 1 - y) * size_t(RowStride(info.width, 24)) + size_t(x) * 3;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

uint32_t Grey(uint8_t v) { return uint32_t(v) * 0x010101u; }

TEST(GdiTable, DeadAndForeignHandlesAreRefused) {
  const size_t before = LiveObjectCount();
  Bitmap b = CreateDIBSection(4, 2, 24, nullptr, nullptr);
  Dc dc = CreateCompatibleDC(nullptr);
  BitmapInfo info;
  ASSERT_TRUE(GetObject(b, &info));
  EXPECT_EQ(info.width, 4);
  EXPECT_EQ(info.height, 2);
  EXPECT_EQ(info.bitsPerPixel, 24);
  EXPECT_EQ(info.stride, 12u);
  EXPECT_FALSE(GetObject(dc, &info));  // a DC is no bitmap
  int local = 0;
  EXPECT_FALSE(GetObject(reinterpret_cast<Handle>(&local), &info));  // never dereferenced
  EXPECT_FALSE(GetObject(nullptr, &info));

  // Selected bitmaps stay until they are selected out; the DC gives the stock one back.
  Bitmap stock = SelectObject(dc, b);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(SelectObject(CreateCompatibleDC(nullptr), b), nullptr) << "selected into two DCs";
  EXPECT_FALSE(DeleteObject(b));
  EXPECT_EQ(SelectObject(dc, stock), b);
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_FALSE(GetObject(b, &info));
  EXPECT_FALSE(DeleteObject(b));
  EXPECT_EQ(SelectObject(dc, b), nullptr);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(LiveObjectCount(), before + 1);  // the DC made inside the EXPECT above
}

TEST(GdiTable, FormatsOutsideTheContractAreRefused) {
  const int32_t bad[][3] = {{0, 1, 24}, {1, 0, 24}, {-1, 1, 24}, {1, 1, 16}, {1, 1, 1}, {1, -5, 32}};
  for (const auto& f : bad) EXPECT_EQ(CreateDIBSection(f[0], f[1], f[2], nullptr, nullptr), nullptr) << f[2];
  EXPECT_EQ(CreateDIBSection(INT32_MAX, INT32_MAX, 32, nullptr, nullptr), nullptr);  // does not fit memory
}

TEST(GdiBits, EightBitsReadThroughThePaletteAndRowsArePadded) {
  PaletteEntry palette[kPaletteSize];
  for (int i = 0; i < kPaletteSize; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
  uint8_t* bits = nullptr;
  Bitmap b = CreateDIBSection(3, 2, 8, palette, &bits);
  ASSERT_NE(b, nullptr);
  // Rows of 3 bytes padded to 4; bottom row first.
  const uint8_t indices[8] = {10, 20, 30, 0, 40, 50, 60, 0};
  std::memcpy(bits, indices, 8);
  Dc screen = GetScreenDC();
  std::vector<uint8_t> rgb(12 * 2), rgba(12 * 2);
  ASSERT_EQ(GetDIBits(screen, b, 0, 2, rgb.data(), 24), 2);
  ASSERT_EQ(GetDIBits(screen, b, 0, 2, rgba.data(), 32), 2);
  const uint8_t p = 50;  // bottom-up row 1, column 1
  EXPECT_EQ(rgb[12 + 3], p);
  EXPECT_EQ(rgb[12 + 4], 255 - p);
  EXPECT_EQ(rgb[12 + 5], p / 2);
  EXPECT_EQ(rgba[12 + 4], p);
  EXPECT_EQ(rgba[12 + 7], 0);
  EXPECT_EQ(GetDIBits(screen, b, 1, 5, rgb.data(), 24), 1);  // only the rows there are
  EXPECT_EQ(GetDIBits(screen, b, 2, 1, rgb.data(), 24), 0);
  EXPECT_EQ(GetDIBits(screen, b, 0, 2, rgb.data(), 16), 0);
  EXPECT_EQ(GetDIBits(nullptr, b, 0, 2, rgb.data(), 24), 0);

  // A compatible bitmap carries the format and the palette of the DC's bitmap.
  Dc dc = CreateCompatibleDC(nullptr);
  Bitmap old = SelectObject(dc, b);
  Bitmap c = CreateCompatibleBitmap(dc, 5, 1);
  BitmapInfo info;
  ASSERT_TRUE(GetObject(c, &info));
  EXPECT_EQ(info.bitsPerPixel, 8);
  PaletteEntry got[kPaletteSize];
  ASSERT_TRUE(GetPalette(c, got));
  EXPECT_EQ(std::memcmp(got, palette, sizeof got), 0);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(c);
  DeleteObject(b);
  ReleaseDC(screen);
}

TEST(GdiBits, SetDIBitsWritesBackAndConvertsColourDepths) {
  Bitmap b = Make24(2, 2, [](int32_t, int32_t) { return 0u; });
  Dc screen = GetScreenDC();
  // 32-bit rows into a 24-bit bitmap: alpha is dropped.
  const uint8_t bgra[16] = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99};
  ASSERT_EQ(SetDIBits(screen, b, 0, 2, bgra, 32), 2);
  EXPECT_EQ(Pixel(b, 1, 0), 0x0C0B0Au);  // top row = bottom-up row 1
  EXPECT_EQ(Pixel(b, 0, 1), 0x030201u);
  PaletteEntry grey[kPaletteSize];
  for (int i = 0; i < kPaletteSize; ++i) grey[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  Bitmap g = CreateDIBSection(2, 1, 8, grey, nullptr);
  EXPECT_EQ(SetDIBits(screen, g, 0, 1, bgra, 32), 0) << "colour rows into a palette bitmap";
  const uint8_t idx[4] = {7, 200, 0, 0};
  ASSERT_EQ(SetDIBits(screen, g, 0, 1, idx, 8), 1);
  EXPECT_EQ(Pixel(g, 1, 0), Grey(200));
  DeleteObject(g);
  DeleteObject(b);
  ReleaseDC(screen);
}

TEST(GdiScreen, TestsCanTakeTheScreenAway) {
  SetScreenAvailable(false);
  EXPECT_EQ(GetScreenDC(), nullptr);
  SetScreenAvailable(true);
  Dc s = GetScreenDC();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ReleaseDC(s), 1);
  EXPECT_EQ(ReleaseDC(s), 0);
  Dc memory = CreateCompatibleDC(nullptr);
  EXPECT_EQ(ReleaseDC(memory), 0) << "memory DCs are deleted, not released";
  DeleteDC(memory);
}

// The resampler: a source bitmap stretched into a destination bitmap.
struct StretchCase {
  const char* name;
  int32_t srcW, srcH;  // source filled by SourcePixel
  int32_t dstW, dstH;  // destination, white first
  int32_t x, y, w, h;  // destination rectangle
  int mode;
  // (x, y) of the destination and the expected pixel
  std::vector<std::pair<std::pair<int32_t, int32_t>, uint32_t>> expect;
};

uint32_t SourcePixel(int32_t x, int32_t y) { return Grey(uint8_t(x * 10 + y * 100)); }

TEST(GdiStretch, BoxFilterNearestPixelAndClipping) {
  const StretchCase cases[] = {
      {"1:1 is an exact copy",
       4,
       3,
       4,
       3,
       0,
       0,
       4,
       3,
       kHalftone,
       {{{0, 0}, SourcePixel(0, 0)}, {{3, 2}, SourcePixel(3, 2)}, {{2, 1}, SourcePixel(2, 1)}}},
      {"2:1 averages 2x2 areas",
       4,
       4,
       2,
       2,
       0,
       0,
       2,
       2,
       kHalftone,
       // (0+10+100+110)/4 = 55; (20+30+120+130)/4 = 75; (200+210+300+310)/4 mod 256 per pixel
       {{{0, 0}, Grey(55)}, {{1, 0}, Grey(75)}}},
      {"3:2 weighs partial coverage",
       3,
       1,
       2,
       1,
       0,
       0,
       2,
       1,
       kHalftone,
       // pixel 0 covers source 0 fully and half of 1: (0*2 + 10*1)/3 = 3.33 -> 3; pixel 1: (10 + 20*2)/3 = 16.7 -> 17
       {{{0, 0}, Grey(3)}, {{1, 0}, Grey(17)}}},
      {"1:2 repeats each pixel",
       2,
       2,
       4,
       4,
       0,
       0,
       4,
       4,
       kHalftone,
       {{{0, 0}, SourcePixel(0, 0)},
        {{1, 1}, SourcePixel(0, 0)},
        {{2, 0}, SourcePixel(1, 0)},
        {{3, 3}, SourcePixel(1, 1)}}},
      {"nearest pixel outside halftone",
       4,
       4,
       2,
       2,
       0,
       0,
       2,
       2,
       kColorOnColor,
       {{{0, 0}, SourcePixel(1, 1)}, {{1, 1}, SourcePixel(3, 3)}}},
      {"rows outside the target are not touched",
       2,
       4,
       2,
       2,
       0,
       -2,
       2,
       4,
       kHalftone,
       {{{0, 0}, SourcePixel(0, 2)}, {{1, 1}, SourcePixel(1, 3)}}},
      {"offset placement leaves the rest white",
       1,
       1,
       3,
       3,
       1,
       1,
       1,
       1,
       kHalftone,
       {{{1, 1}, SourcePixel(0, 0)}, {{0, 0}, 0xFFFFFF}, {{2, 2}, 0xFFFFFF}, {{2, 1}, 0xFFFFFF}}},
  };
  for (const StretchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap src = Make24(c.srcW, c.srcH, SourcePixel);
    Bitmap dst = Make24(c.dstW, c.dstH, [](int32_t, int32_t) { return 0u; });
    Dc sdc = CreateCompatibleDC(nullptr), ddc = CreateCompatibleDC(nullptr);
    Bitmap s0 = SelectObject(sdc, src), d0 = SelectObject(ddc, dst);
    ASSERT_TRUE(FillRect(ddc, Rect{0, 0, c.dstW, c.dstH}, kWhite));
    EXPECT_EQ(SetStretchBltMode(ddc, c.mode), kBlackOnWhite);
    ASSERT_TRUE(StretchBlt(ddc, c.x, c.y, c.w, c.h, sdc, 0, 0, c.srcW, c.srcH, kSrcCopy));
    SelectObject(sdc, s0);
    SelectObject(ddc, d0);
    for (const auto& [at, want] : c.expect)
      EXPECT_EQ(Pixel(dst, at.first, at.second), want) << at.first << "," << at.second;
    DeleteDC(sdc);
    DeleteDC(ddc);
    DeleteObject(src);
    DeleteObject(dst);
  }
}

TEST(GdiStretch, BadSizesAndSourcesFail) {
  Bitmap src = Make24(2, 2, SourcePixel), dst = Make24(2, 2, SourcePixel);
  Dc sdc = CreateCompatibleDC(nullptr), ddc = CreateCompatibleDC(nullptr);
  Bitmap s0 = SelectObject(sdc, src), d0 = SelectObject(ddc, dst);
  EXPECT_FALSE(StretchBlt(ddc, 0, 0, 0, 2, sdc, 0, 0, 2, 2, kSrcCopy));
  EXPECT_FALSE(StretchBlt(ddc, 0, 0, 2, -1, sdc, 0, 0, 2, 2, kSrcCopy));
  EXPECT_FALSE(StretchBlt(ddc, 0, 0, 2, 2, sdc, 0, 0, 3, 2, kSrcCopy));  // leaves the source
  EXPECT_FALSE(StretchBlt(ddc, 0, 0, 2, 2, sdc, 0, 0, 2, 2, 0));
  EXPECT_FALSE(StretchBlt(ddc, 0, 0, 2, 2, src, 0, 0, 2, 2, kSrcCopy));  // a bitmap is no DC
  EXPECT_TRUE(StretchBlt(ddc, 5, 5, 2, 2, sdc, 0, 0, 2, 2, kSrcCopy));   // wholly outside: nothing to do
  SelectObject(sdc, s0);
  SelectObject(ddc, d0);
  DeleteDC(sdc);
  DeleteDC(ddc);
  DeleteObject(src);
  DeleteObject(dst);
}

// The halftone stretch against its formula written out in two dimensions:
// destination pixel (dx, dy) of a w x h rectangle covers [dx * sw, (dx + 1) *
// sw) x [dy * sh, (dy + 1) * sh) in units where a source pixel is w x h; each
// source pixel weighs its overlap wx * wy, and a channel is (sum of wx * wy *
// p + total / 2) / total, total = sw * sh. Alpha survives only from a 32-bit
// source into a 32-bit destination; outside the destination nothing changes.
struct Picture {
  int32_t width, height;
  int bpp;
  enum Kind { kStored, kRowSource, kBright } kind;  // kBright: a row source of 252..255
};

PaletteEntry Palette(int i) { return {uint8_t(i * 3), uint8_t(255 - i), uint8_t((i * 5) ^ 0x55), 0}; }

std::array<uint8_t, 4> Colour(const Picture& p, int32_t x, int32_t y) {
  if (p.kind == Picture::kBright)
    return {uint8_t(255 - (x + 2 * y) % 4), uint8_t(252 + (x * y) % 4), 255, uint8_t(253 + (x + y) % 3)};
  if (p.bpp == 8) {
    const PaletteEntry e = Palette((x * 7 + y * 13) & 255);
    return {e.blue, e.green, e.red, 0};
  }
  return {uint8_t(x * 37 + y * 11), uint8_t(x * x + 3 * y), uint8_t(200 - 5 * x + y * y),
          uint8_t(p.bpp == 32 ? x * 5 + y * 29 : 0)};
}

// Row `y` (top-down) of the picture in its own format.
void PictureRow(const Picture& p, int32_t y, uint8_t* out) {
  for (int32_t x = 0; x < p.width; ++x) {
    const auto c = Colour(p, x, y);
    if (p.bpp == 8)
      out[x] = uint8_t((x * 7 + y * 13) & 255);
    else
      std::memcpy(out + size_t(x) * size_t(p.bpp / 8), c.data(), size_t(p.bpp / 8));
  }
}

struct HalftoneCase {
  const char* name;
  Picture src;
  int32_t sx, sy, sw, sh;
  int32_t dstW, dstH, dstBpp;  // 0: the source bitmap itself
  int32_t x, y, w, h;
};

// Source pixels read through `read` so that a stretch within one bitmap reads
// the rows it has already written, as the destination rows are made in order.
template <typename Read>
void FormulaStretch(const HalftoneCase& c, int dstBpp, bool alpha, uint8_t* bits, int32_t dstW, int32_t dstH,
                    Read read) {
  const int64_t total = int64_t(c.sw) * c.sh;
  const size_t stride = size_t(RowStride(dstW, dstBpp)), px = size_t(dstBpp / 8);
  std::vector<uint8_t> row(size_t(c.w) * 4);
  for (int32_t dy = std::max(0, -c.y); dy < c.h && c.y + dy < dstH; ++dy) {
    for (int32_t dx = 0; dx < c.w; ++dx) {
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int64_t py = int64_t(dy) * c.sh / c.h; py * c.h < int64_t(dy + 1) * c.sh; ++py) {
        const int64_t wy = std::min<int64_t>((dy + 1) * int64_t(c.sh), (py + 1) * c.h) -
                           std::max<int64_t>(dy * int64_t(c.sh), py * c.h);
        for (int64_t qx = int64_t(dx) * c.sw / c.w; qx * c.w < int64_t(dx + 1) * c.sw; ++qx) {
          const int64_t wx = std::min<int64_t>((dx + 1) * int64_t(c.sw), (qx + 1) * c.w) -
                             std::max<int64_t>(dx * int64_t(c.sw), qx * c.w);
          if (wx <= 0 || wy <= 0) continue;
          const auto p = read(int32_t(c.sx + qx), int32_t(c.sy + py));
          for (int i = 0; i < 4; ++i) sum[i] += uint64_t(wx * wy) * p[size_t(i)];
        }
      }
      for (int i = 0; i < 4; ++i)
        row[size_t(dx) * 4 + size_t(i)] = uint8_t((sum[i] + uint64_t(total) / 2) / uint64_t(total));
      if (!alpha) row[size_t(dx) * 4 + 3] = 0;
    }
    uint8_t* out = bits + size_t(dstH - 1 - (c.y + dy)) * stride;
    for (int32_t dx = std::max(0, -c.x); dx < c.w && c.x + dx < dstW; ++dx)
      std::memcpy(out + size_t(c.x + dx) * px, &row[size_t(dx) * 4], px);
  }
}

bool FillRowSource(void* context, int32_t row, uint8_t* out) {
  PictureRow(*static_cast<Picture*>(context), row, out);
  return true;
}

TEST(GdiStretch, HalftoneIsTheAreaAverageToTheByte) {
  const size_t live = LiveObjectCount();
  const HalftoneCase cases[] = {
      {"3:1 shrink", {30, 21, 24, Picture::kStored}, 0, 0, 30, 21, 10, 7, 24, 0, 0, 10, 7},
      {"odd shrink of a sub-rectangle keeps alpha",
       {41, 37, 32, Picture::kStored},
       3,
       5,
       29,
       23,
       13,
       11,
       32,
       1,
       2,
       11,
       8},
      {"odd enlargement of a sub-rectangle, 24 into 32 bits",
       {9, 7, 24, Picture::kStored},
       2,
       1,
       5,
       4,
       40,
       30,
       32,
       3,
       2,
       17,
       13},
      {"destination partly outside on every side, 32 into 24 bits",
       {20, 20, 32, Picture::kStored},
       1,
       1,
       17,
       19,
       12,
       10,
       24,
       -5,
       -3,
       20,
       17},
      {"palette source, shrunk across and enlarged down",
       {23, 19, 8, Picture::kStored},
       4,
       2,
       15,
       13,
       9,
       31,
       32,
       1,
       0,
       7,
       30},
      {"palette source enlarged", {5, 4, 8, Picture::kStored}, 0, 0, 5, 4, 16, 13, 24, 0, 0, 16, 13},
      {"one pixel wide", {1, 9, 24, Picture::kStored}, 0, 0, 1, 9, 5, 4, 24, 0, 0, 5, 4},
      {"1:1 across formats", {6, 5, 24, Picture::kStored}, 1, 0, 5, 5, 6, 5, 32, 1, 0, 5, 5},
      {"row source, 32 into 32 bits", {33, 27, 32, Picture::kRowSource}, 2, 3, 31, 22, 15, 12, 32, -1, -2, 15, 17},
      {"within one bitmap, reading rows already written",
       {20, 20, 32, Picture::kStored},
       3,
       5,
       10,
       10,
       0,
       0,
       0,
       0,
       0,
       20,
       16},
      // sw * sh * 255 just below 2^32 - total / 2 (the last size summed in 32 bits), then above 2^32.
      {"4100 x 4100 of bright pixels", {4100, 4100, 32, Picture::kBright}, 0, 0, 4100, 4100, 9, 6, 32, -2, -1, 11, 7},
      {"4200 x 4100 of bright pixels", {4201, 4103, 24, Picture::kBright}, 1, 3, 4200, 4100, 8, 5, 24, 0, 0, 8, 5},
  };
  for (const HalftoneCase& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture = c.src;
    const bool rowSource = picture.kind != Picture::kStored;
    std::vector<PaletteEntry> palette(kPaletteSize);
    for (int i = 0; i < kPaletteSize; ++i) palette[size_t(i)] = Palette(i);
    uint8_t* srcBits = nullptr;
    Bitmap src = rowSource ? CreateRowSourceBitmap(picture.width, picture.height, picture.bpp, &FillRowSource, &picture)
                           : CreateDIBSection(picture.width, picture.height, picture.bpp, palette.data(), &srcBits);
    ASSERT_NE(src, nullptr);
    const size_t srcStride = size_t(RowStride(picture.width, picture.bpp));
    if (srcBits)
      for (int32_t y = 0; y < picture.height; ++y)
        PictureRow(picture, y, srcBits + size_t(picture.height - 1 - y) * srcStride);

    const bool same = c.dstBpp == 0;
    const int dstBpp = same ? picture.bpp : c.dstBpp;
    const int32_t dstW = same ? picture.width : c.dstW, dstH = same ? picture.height : c.dstH;
    uint8_t* dstBits = srcBits;
    Bitmap dst = same ? src : CreateDIBSection(dstW, dstH, dstBpp, nullptr, &dstBits);
    ASSERT_NE(dst, nullptr);
    const size_t dstSize = size_t(RowStride(dstW, dstBpp)) * size_t(dstH);
    if (!same) std::memset(dstBits, 0x5A, dstSize);
    std::vector<uint8_t> want(dstBits, dstBits + dstSize);
    const bool alpha = picture.bpp == 32 && dstBpp == 32;
    if (same)
      FormulaStretch(c, dstBpp, alpha, want.data(), dstW, dstH, [&](int32_t x, int32_t y) {
        const uint8_t* p = want.data() + size_t(dstH - 1 - y) * srcStride + size_t(x) * 4;
        return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
      });
    else
      FormulaStretch(c, dstBpp, alpha, want.data(), dstW, dstH,
                     [&](int32_t x, int32_t y) { return Colour(picture, x, y); });

    Dc sdc = CreateCompatibleDC(nullptr), ddc = same ? sdc : CreateCompatibleDC(nullptr);
    Bitmap s0 = SelectObject(sdc, src), d0 = same ? s0 : SelectObject(ddc, dst);
    SetStretchBltMode(ddc, kHalftone);
    ASSERT_TRUE(StretchBlt(ddc, c.x, c.y, c.w, c.h, sdc, c.sx, c.sy, c.sw, c.sh, kSrcCopy));
    SelectObject(sdc, s0);
    if (!same) SelectObject(ddc, d0);
    const auto [got, expected] = std::mismatch(dstBits, dstBits + dstSize, want.begin());
    EXPECT_EQ(got, dstBits + dstSize) << "first different byte " << (got - dstBits) << ": " << int(*got) << ", not "
                                      << int(*expected);
    DeleteDC(sdc);
    if (!same) DeleteDC(ddc);
    DeleteObject(src);
    if (!same) DeleteObject(dst);
  }
  EXPECT_EQ(LiveObjectCount(), live);
}

// A row-source bitmap reads as the stored bitmap of the same pixels, through
// GetDIBits and as the source of both stretch roads; only the rows a band
// covers are made, and nothing draws into it.
struct RowSource {
  int32_t width = 0;
  std::vector<int32_t> asked;
  int32_t unavailableFrom = INT32_MAX;  // rows from this one cannot be made
  static bool Fill(void* context, int32_t row, uint8_t* out) {
    auto* self = static_cast<RowSource*>(context);
    self->asked.push_back(row);
    if (row >= self->unavailableFrom) return false;
    for (int32_t x = 0; x < self->width; ++x) {
      const uint32_t c = SourcePixel(x, row);
      out[3 * x] = uint8_t(c);
      out[3 * x + 1] = uint8_t(c >> 8);
      out[3 * x + 2] = uint8_t(c >> 16);
    }
    return true;
  }
};

TEST(GdiRowSource, ReadsAsTheStoredBitmapAndRefusesDrawing) {
  RowSource rows{5, {}};
  Bitmap made = CreateRowSourceBitmap(5, 6, 24, &RowSource::Fill, &rows);
  Bitmap stored = Make24(5, 6, SourcePixel);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(CreateRowSourceBitmap(5, 6, 24, nullptr, &rows), nullptr);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Pixel(made, x, y), Pixel(stored, x, y)) << x << "," << y;

  struct Case {
    const char* name;
    int32_t y, w, h, mode;
  };
  for (const Case& c : {Case{"1:1 rows", -2, 5, 6, kHalftone}, Case{"box filter 5x6 -> 3x4", -1, 3, 4, kHalftone},
                        Case{"nearest pixel", 0, 4, 3, kColorOnColor}}) {
    SCOPED_TRACE(c.name);
    Bitmap a = Make24(5, 2, [](int32_t, int32_t) { return 0u; });
    Bitmap b = Make24(5, 2, [](int32_t, int32_t) { return 0u; });
    Dc mdc = CreateCompatibleDC(nullptr), sdc = CreateCompatibleDC(nullptr);
    Dc adc = CreateCompatibleDC(nullptr), bdc = CreateCompatibleDC(nullptr);
    Bitmap m0 = SelectObject(mdc, made), s0 = SelectObject(sdc, stored);
    Bitmap a0 = SelectObject(adc, a), b0 = SelectObject(bdc, b);
    SetStretchBltMode(adc, c.mode);
    SetStretchBltMode(bdc, c.mode);
    rows.asked.clear();
    ASSERT_TRUE(StretchBlt(adc, 0, c.y, c.w, c.h, mdc, 0, 0, 5, 6, kSrcCopy));
    ASSERT_TRUE(StretchBlt(bdc, 0, c.y, c.w, c.h, sdc, 0, 0, 5, 6, kSrcCopy));
    // A band of two destination rows asks for the source rows under them only.
    EXPECT_LE(rows.asked.size(), 4u);
    // Drawing into a row-source bitmap fails and leaves it as it was.
    EXPECT_FALSE(FillRect(mdc, Rect{0, 0, 5, 6}, kWhite));
    EXPECT_FALSE(StretchBlt(mdc, 0, 0, 5, 2, adc, 0, 0, 5, 2, kSrcCopy));
    SelectObject(mdc, m0);
    SelectObject(sdc, s0);
    SelectObject(adc, a0);
    SelectObject(bdc, b0);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Pixel(a, x, y), Pixel(b, x, y)) << x << "," << y;
    for (Handle h : {mdc, sdc, adc, bdc}) DeleteDC(h);
    DeleteObject(a);
    DeleteObject(b);
  }
  std::vector<uint8_t> row(size_t(RowStride(5, 24)), 7);
  Dc screen = GetScreenDC();
  EXPECT_EQ(SetDIBits(screen, made, 0, 1, row.data(), 24), 0);
  ReleaseDC(screen);
  EXPECT_EQ(Pixel(made, 0, 5), SourcePixel(0, 5));
  EXPECT_TRUE(DeleteObject(made));
  DeleteObject(stored);
}

// A row the source cannot make stops the read there: GetDIBits answers the
// rows before it, every stretch road fails at once and asks for no row past it.
TEST(GdiRowSource, ARowThatCannotBeMadeStopsTheRead) {
  RowSource rows{5, {}};
  rows.unavailableFrom = 3;
  Bitmap made = CreateRowSourceBitmap(5, 6, 24, &RowSource::Fill, &rows);
  ASSERT_NE(made, nullptr);
  Dc screen = GetScreenDC();
  std::vector<uint8_t> bits(size_t(RowStride(5, 24)) * 6);
  EXPECT_EQ(GetDIBits(screen, made, 3, 3, bits.data(), 24), 3);  // top-down rows 2, 1, 0
  EXPECT_EQ(GetDIBits(screen, made, 0, 6, bits.data(), 24), 0);  // the bottom row first
  ReleaseDC(screen);
  for (int mode : {kHalftone, kColorOnColor}) {
    for (int32_t h : {6, 3}) {  // 1:1 rows and a shrink
      SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(h));
      Bitmap band = Make24(5, h, [](int32_t, int32_t) { return 0u; });
      Dc src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
      Bitmap s0 = SelectObject(src, made), d0 = SelectObject(dst, band);
      SetStretchBltMode(dst, mode);
      rows.asked.clear();
      EXPECT_FALSE(StretchBlt(dst, 0, 0, 5, h, src, 0, 0, 5, 6, kSrcCopy));
      ASSERT_FALSE(rows.asked.empty());
      EXPECT_EQ(*std::max_element(rows.asked.begin(), rows.asked.end()), 3);
      SelectObject(src, s0);
      SelectObject(dst, d0);
      DeleteDC(src);
      DeleteDC(dst);
      DeleteObject(band);
    }
  }
  EXPECT_TRUE(DeleteObject(made));
}

}  // namespace
}  // namespace qv::platform::gdi

namespace qv::platform {
namespace {

// A visible 50 x 50 static window to draw into.
WindowHandle VisibleStatic() {
  WindowCreate create;
  create.kind = WindowKind::kStatic;
  create.rect = {0, 0, 50, 50};
  create.style = kWsVisible;
  return CreateWindow(create);
}

// A memory DC's bitmap drawn into a window of the dialog model: one bitmap
// layer for both, the drawn pixels kept in the window's record.
TEST(GdiWindows, BitmapsDrawIntoWindowDcs) {
  WindowHandle window = VisibleStatic();
  ASSERT_NE(window, nullptr);
  uint8_t* bits = nullptr;
  gdi::Bitmap b = gdi::CreateDIBSection(2, 1, 24, nullptr, &bits);
  const uint8_t row[8] = {10, 20, 30, 40, 50, 60, 0, 0};  // B, G, R of two pixels
  std::memcpy(bits, row, 8);
  gdi::Dc memory = gdi::CreateCompatibleDC(nullptr);
  gdi::Bitmap old = gdi::SelectObject(memory, b);
  DcHandle dc = GetDC(window);
  EXPECT_EQ(StretchBlt(dc, Rect{3, 4, 7, 5}, memory, gdi::Rect{0, 0, 2, 1}), 1);  // 2:1 wide
  EXPECT_EQ(StretchBlt(dc, Rect{3, 4, 3, 5}, memory, gdi::Rect{0, 0, 2, 1}), 0);  // empty
  EXPECT_EQ(StretchBlt(dc, Rect{3, 4, 7, 5}, b, gdi::Rect{0, 0, 2, 1}), 0);       // a bitmap is no DC
  ReleaseDC(window, dc);
  gdi::SelectObject(memory, old);
  gdi::DeleteDC(memory);
  gdi::DeleteObject(b);
  const auto drawn = RecordedDrawing(window);
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(drawn[0].calls.size(), 1u);
  const GdiCall& c = drawn[0].calls[0];
  EXPECT_EQ(c.op, GdiCall::kStretchBlt);
  EXPECT_EQ(c.rect, (Rect{3, 4, 7, 5}));
  EXPECT_EQ(c.pixels, (std::vector<uint8_t>{10, 20, 30, 0, 10, 20, 30, 0, 40, 50, 60, 0, 40, 50, 60, 0}));
  DestroyWindow(window);
  ClearRecordedDrawing();
}

// StretchDIBits reads its source rectangle of a bottom-up picture with padded
// rows in place: each mode draws what the stretch of a bitmap holding just
// that rectangle draws.
TEST(GdiWindows, StretchDIBitsDrawsTheSourceRectangle) {
  WindowHandle window = VisibleStatic();
  ASSERT_NE(window, nullptr);
  const int width = 7, height = 5;
  const size_t stride = 24;  // 21 bytes of pixels, then padding
  std::vector<uint8_t> picture(stride * height);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 29 + 7);
  // Columns 2..5 of rows 1..3 counted from the bottom.
  uint8_t* bits = nullptr;
  gdi::Bitmap part = gdi::CreateDIBSection(4, 3, 24, nullptr, &bits);
  for (size_t y = 0; y < 3; ++y) std::memcpy(bits + y * gdi::RowStride(4, 24), &picture[(1 + y) * stride + 2 * 3], 12);
  gdi::Dc memory = gdi::CreateCompatibleDC(nullptr);
  gdi::Bitmap old = gdi::SelectObject(memory, part);
  DcHandle dc = GetDC(window);
  for (int mode : {gdi::kHalftone, gdi::kBlackOnWhite}) {
    EXPECT_EQ(StretchDIBits(dc, Rect{1, 2, 10, 8}, 2, 1, 4, 3, picture.data(), width, height, stride, mode), 1);
    EXPECT_EQ(StretchBlt(dc, Rect{1, 2, 10, 8}, memory, gdi::Rect{0, 0, 4, 3}, mode), 1);
  }
  EXPECT_EQ(StretchDIBits(dc, Rect{1, 2, 10, 8}, 4, 3, 4, 3, picture.data(), width, height, stride, gdi::kHalftone), 0)
      << "the rectangle leaves the picture";
  ReleaseDC(window, dc);
  gdi::SelectObject(memory, old);
  gdi::DeleteDC(memory);
  gdi::DeleteObject(part);
  const auto drawn = RecordedDrawing(window);
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(drawn[0].calls.size(), 4u);
  for (size_t i = 0; i < 4; i += 2) {
    EXPECT_EQ(drawn[0].calls[i].rect, (Rect{1, 2, 10, 8}));
    EXPECT_EQ(drawn[0].calls[i].pixels.size(), 9u * 6u * 4u);
    EXPECT_EQ(drawn[0].calls[i].pixels, drawn[0].calls[i + 1].pixels) << "call " << i;
  }
  DestroyWindow(window);
  ClearRecordedDrawing();
}

}  // namespace
}  // namespace qv::platform
