// Page preview accumulation, rendering and PNG encoding (libpng into memory).
#include "stage/page_preview.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include "color/ink_corrections.h"

namespace qv::img {

// Shrinks a page to a small RGB picture as its bands pass, then packs that picture as a PNG.
// Creation fixes the output size, by exact platen match or the default row, and a coarser grid of
// cells. Each band adds sampled pixels to four running sums per cell: red, green, blue and alpha.
// Rendering averages the cells, interpolates between them and composes the result for the ink
// mode; encoding and the record builder work from that. The sums and the line counter in
// PagePreview carry over between bands, so bands must arrive from top to bottom; rendering only
// reads them.
PreviewSizeRow LookupPreviewSize(int32_t platenWidth, int32_t platenHeight) {
  for (const PreviewSizeRow& r : kPreviewSizeTable) {
    if (r.platenWidth == platenWidth && r.platenHeight == platenHeight) return r;
  }
  return kPreviewSizeDefault;
}

// Picks a step whose square divides a, the platen pixels per cell, so a cell gets a whole number
// of samples. The largest square is tried first: 144 gives step 4 and 9 samples, 36 gives step 3
// and 4 samples.
int32_t PreviewSampleStep(int32_t a) {
  if (a % 16 == 0) return 4;
  if (a % 9 == 0) return 3;
  if (a % 4 == 0) return 2;
  return 1;
}

std::unique_ptr<PagePreview> CreatePagePreview(const PreviewSetup& s) {
  auto p = std::make_unique<PagePreview>();
  const PreviewSizeRow size = LookupPreviewSize(s.platenWidth, s.platenHeight);
  p->bandWidth = std::max(s.bandWidth, 0);
  p->platenWidth = s.platenWidth;
  p->platenHeight = s.platenHeight;
  p->imageWidth = size.imageWidth;
  p->imageHeight = size.imageHeight;
  p->flip = s.printMethod != 0;
  p->inkMode = s.ink;
  p->transOn = s.transOn;
  // The colour is packed with red in the lowest byte: 0x0000FF is pure red.
  p->transR = static_cast<int32_t>(s.colorTrans & 0xFF);
  p->transG = static_cast<int32_t>((s.colorTrans >> 8) & 0xFF);
  p->transB = static_cast<int32_t>((s.colorTrans >> 16) & 0xFF);
  // Squared in 64 bits and capped, so that RenderPreview can compare squared distances without
  // taking a root.
  const int64_t tol = s.tolerance;
  p->toleranceSquared = static_cast<int32_t>(std::min<int64_t>(tol * tol, INT32_MAX));
  p->fadeTable = TransFadeTable;
  if (s.platenWidth <= 0 || s.platenHeight <= 0) return p;
  p->gridWidth = static_cast<int32_t>(int64_t{s.platenWidth} * size.density / 600);
  p->gridHeight = static_cast<int32_t>(int64_t{s.platenHeight} * size.density / 600);
  if (p->gridWidth < 2 || p->gridHeight < 2) return p;
  const int64_t a = (int64_t{s.platenWidth} * s.platenHeight) / (int64_t{p->gridWidth} * p->gridHeight);
  p->step = PreviewSampleStep(static_cast<int32_t>(a));
  // RenderPreview divides by this count, so it must not be 0.
  p->samplesPerCell = std::max<int32_t>(1, static_cast<int32_t>(a / (p->step * p->step)));
  p->sums.assign(static_cast<size_t>(p->gridWidth) * p->gridHeight * 4, 0);
  return p;
}

std::unique_ptr<PagePreview> CreatePagePreview(const PrintAreaParam& area, const ImgProcessParam& param,
                                               int32_t pageWidth) {
  PreviewSetup s;
  s.bandWidth = pageWidth;
  s.platenWidth = area.platen.width;
  s.platenHeight = area.platen.height;
  s.printMethod = area.iPrintMethod;
  s.ink = area.iInk;
  s.transOn = param.bTransColor;
  s.colorTrans = param.colorTrans;
  s.tolerance = param.iTolerance;
  return CreatePagePreview(s);
}

int32_t AccumulatePreviewBand(PagePreview* p, const uint8_t* rgb, const uint8_t* alpha, int32_t bandTop,
                              int32_t lineCount) {
  if (p == nullptr || rgb == nullptr || !p->enabled() || lineCount <= 0 || bandTop < 0) return 0;
  const int32_t s = p->step;
  const int32_t xEnd = std::min(p->platenWidth, p->bandWidth);
  for (int32_t k = 0; k < lineCount; ++k) {
    const int64_t y = int64_t{bandTop} + k;
    // Rows use the horizontal scale too, so cells stay square on the platen; lines that fall below
    // the last grid row are dropped.
    const int64_t gy = y * p->gridWidth / p->platenWidth;
    if (gy >= p->gridHeight) continue;
    p->lineLimit = static_cast<int32_t>(std::max<int64_t>(p->lineLimit, y + 1));
    if (p->lineLimit % s != 0) continue;
    const uint8_t* line = rgb + static_cast<size_t>(k) * 3 * p->bandWidth;
    const uint8_t* mask = alpha ? alpha + static_cast<size_t>(k) * p->bandWidth : nullptr;
    int32_t* row = p->sums.data() + static_cast<size_t>(gy) * p->gridWidth * 4;
    for (int32_t x = 0; x < xEnd; x += s) {
      const uint8_t* px = line + static_cast<size_t>(x) * 3;
      // Pure white adds neither colour nor alpha, yet the cell is still divided by its full sample
      // count, so white paper thins the cell out. Two opaque red samples out of 4 average to 127,
      // 0, 0 with alpha 127.
      if (px[0] == 255 && px[1] == 255 && px[2] == 255) continue;
      int32_t* cell = row + (int64_t{x} * p->gridWidth / p->platenWidth) * 4;
      cell[0] += px[0];
      cell[1] += px[1];
      cell[2] += px[2];
      cell[3] += mask ? mask[x] : 255;
    }
  }
  return 0;
}

namespace {

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

std::vector<uint8_t> RenderPreview(const PagePreview& p) {
  if (!p.enabled() || p.imageWidth <= 0 || p.imageHeight <= 0) return {};
  const int32_t gw = p.gridWidth, gh = p.gridHeight, iw = p.imageWidth, ih = p.imageHeight;
  // Cell averages. A cell can receive a few more samples than the nominal
  // count on platens whose width is not a whole number of cells; the
  // averages are held at 255.
  std::vector<uint8_t> cells(static_cast<size_t>(gw) * gh * 4);
  for (size_t n = 0; n < cells.size(); ++n) cells[n] = Clamp255(p.sums[n] / p.samplesPerCell);

  std::vector<uint8_t> out(static_cast<size_t>(iw) * ih * 3);
  const double scaleX = static_cast<double>(iw) / gw;
  const double scaleY = static_cast<double>(ih) / gh;
  for (int32_t i = 0; i < ih; ++i) {
    const double sy = i / scaleY;
    int32_t fy = static_cast<int32_t>(sy);
    double dy = sy - fy;
    if (fy >= gh - 1) {  // last row: taken from the edge cells
      fy = gh - 1;
      dy = 0.0;
    }
    const int32_t fy1 = std::min(fy + 1, gh - 1);
    // Only the output row is mirrored; sampling and the checkerboard keep following i.
    const int32_t outRow = p.flip ? ih - 1 - i : i;
    for (int32_t j = 0; j < iw; ++j) {
      const double sx = j / scaleX;
      int32_t fx = static_cast<int32_t>(sx);
      double dx = sx - fx;
      if (fx >= gw - 1) {
        fx = gw - 1;
        dx = 0.0;
      }
      const int32_t fx1 = std::min(fx + 1, gw - 1);
      const uint8_t* c00 = &cells[(static_cast<size_t>(fy) * gw + fx) * 4];
      const uint8_t* c01 = &cells[(static_cast<size_t>(fy) * gw + fx1) * 4];
      const uint8_t* c10 = &cells[(static_cast<size_t>(fy1) * gw + fx) * 4];
      const uint8_t* c11 = &cells[(static_cast<size_t>(fy1) * gw + fx1) * 4];
      int32_t v[4];
      for (int ch = 0; ch < 4; ++ch) {
        // The four weights add up to 1, so each value stays within 0 to 255; the 0.5 rounds to
        // nearest.
        v[ch] = static_cast<int32_t>(c00[ch] * (1 - dx) * (1 - dy) + c01[ch] * dx * (1 - dy) + c10[ch] * (1 - dx) * dy +
                                     c11[ch] * dx * dy + 0.5);
      }
      int32_t a = v[3];
      // Fades alpha for colours near the transparent one, leaving the colour itself alone. With
      // tolerance 30 the limit is 900; a difference of 15 in one channel gives 225 and index 63.
      // As d is below the limit, the index stays at 254 or less.
      if (p.transOn && p.toleranceSquared > 0 && p.fadeTable != nullptr) {
        const int32_t d0 = v[0] - p.transR, d1 = v[1] - p.transG, d2 = v[2] - p.transB;
        const int32_t d = d0 * d0 + d1 * d1 + d2 * d2;
        if (d < p.toleranceSquared) {
          const int32_t idx = static_cast<int32_t>(int64_t{d} * 255 / p.toleranceSquared);
          a = a * p.fadeTable[idx] / 254;
        }
      }
      uint8_t* o = &out[(static_cast<size_t>(outRow) * iw + j) * 3];
      // Checkerboard of 3 by 3 pixel squares, standing in for the background where ink is absent.
      const bool odd = ((i / 3) & 1) != ((j / 3) & 1);
      switch (p.inkMode) {
        case kPreviewColourOnly:
          // Over white; held at 255 where a channel exceeds its alpha.
          for (int ch = 0; ch < 3; ++ch) o[ch] = Clamp255(v[ch] + 255 - a);
          break;
        case kPreviewBlackOnly: {
          // Integer luma; the weights add up to 256, so white stays 255.
          const int32_t l = (77 * v[0] + 150 * v[1] + 29 * v[2]) >> 8;
          // Blends grey over white: alpha 0 gives 255, alpha 255 gives l.
          o[0] = o[1] = o[2] = Clamp255(((l - 255) * a + 65025) / 255);
          break;
        }
        case kPreviewWhiteOnly: {
          const int32_t g = ((77 * v[0] + 150 * v[1] + 29 * v[2]) >> 8) * a / 255;
          // Lightens the squares from 190 or 240 towards 255 as g grows; 48450 is 190 * 255 and
          // 61200 is 240 * 255.
          o[0] = o[1] = o[2] = Clamp255(odd ? (65 * g + 48450) / 255 : (15 * g + 61200) / 255);
          break;
        }
        default: {
          // The square's grey times (255 - a), so the sum below is ordinary alpha blending over
          // the checkerboard.
          const int32_t t = odd ? 48450 - 190 * a : 61200 - 240 * a;
          for (int ch = 0; ch < 3; ++ch) o[ch] = Clamp255((t + v[ch] * a) / 255);
          break;
        }
      }
    }
  }
  return out;
}

namespace {

struct PngBuffer {
  std::vector<uint8_t> bytes;
  size_t used = 0;
};

constexpr size_t kPngChunk = 64 * 1024;

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* buf = static_cast<PngBuffer*>(png_get_io_ptr(png));
  bool ok = true;
  if (buf->used + length > buf->bytes.size()) {
    const size_t need = buf->used + length;
    try {
      // Grows in whole chunks: a need of 65537 bytes gives 131072.
      buf->bytes.resize((need + kPngChunk - 1) / kPngChunk * kPngChunk);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  // Raised outside the catch block because png_error leaves by longjmp, which must not jump out of
  // an active handler.
  if (!ok) png_error(png, "out of memory");
  std::memcpy(buf->bytes.data() + buf->used, data, length);
  buf->used += length;
}

// Must exist although it does nothing: given a null flush function, libpng falls back to its stdio
// one, which would take the PngBuffer for a FILE.
void PngFlush(png_structp) {}

void PngWarning(png_structp, png_const_charp) {}
// Leaves for the setjmp point in WritePngRows without printing anything.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Kept free of objects with destructors: libpng leaves by longjmp on errors.
bool WritePngRows(png_structp png, png_infop info, png_bytepp rows, int32_t w, int32_t h, PngBuffer* buf) {
  // PngError lands here with 1, so a failure in any libpng call below returns false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, buf, PngWrite, PngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

}  // namespace

// Returns 0 with png empty when there is nothing to render; an error code also leaves png empty.
// Pixels, row pointers and buffer live in this frame, so a longjmp inside WritePngRows skips none
// of their destructors.
int32_t EncodePreviewPng(const PagePreview& preview, std::vector<uint8_t>& png) {
  png.clear();
  const std::vector<uint8_t> pixels = RenderPreview(preview);
  if (pixels.empty()) return 0;
  const int32_t w = preview.imageWidth, h = preview.imageHeight;
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int32_t i = 0; i < h; ++i)
    rows[static_cast<size_t>(i)] = const_cast<png_bytep>(&pixels[static_cast<size_t>(i) * w * 3]);
  png_structp ps = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (ps == nullptr) return kErrPreviewPng;
  png_infop info = png_create_info_struct(ps);
  if (info == nullptr) {
    png_destroy_write_struct(&ps, nullptr);
    return kErrPreviewPng;
  }
  PngBuffer buf;
  buf.bytes.resize(kPngChunk);
  const bool ok = WritePngRows(ps, info, rows.data(), w, h, &buf);
  png_destroy_write_struct(&ps, &info);
  if (!ok) return kErrPreviewPng;
  // Cuts the unused rest of the last chunk.
  buf.bytes.resize(buf.used);
  png = std::move(buf.bytes);
  return 0;
}

// Lays out an 8-byte head and then the PNG. A failed encoding still yields a record, with length
// 0.
std::vector<uint8_t> BuildPreviewRecord(const PagePreview& preview) {
  std::vector<uint8_t> payload;
  if (EncodePreviewPng(preview, payload) != 0) payload.clear();
  const uint32_t n = static_cast<uint32_t>(payload.size());
  std::vector<uint8_t> rec(8 + payload.size());
  rec[0] = '#';
  rec[1] = '#';
  rec[2] = 0x00;
  rec[3] = 0x65;
  // Length goes big-endian: 70000 becomes 00 01 11 70.
  for (int k = 0; k < 4; ++k) rec[4 + k] = static_cast<uint8_t>(n >> (24 - 8 * k));
  if (n != 0) std::memcpy(rec.data() + 8, payload.data(), n);
  return rec;
}

}  // namespace qv::img
