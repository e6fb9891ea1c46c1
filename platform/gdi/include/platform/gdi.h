// Bitmaps and memory device contexts, without windows: device-independent
// bitmaps of 8 (with a 256-entry palette), 24 or 32 bits per pixel, bottom-up,
// rows padded to 4 bytes; memory DCs that select a bitmap and draw into it;
// and our own stretch (a box-filter resampler in halftone mode, the nearest
// pixel otherwise).
//
// Every object lives in one handle table: a handle is a number, never a
// pointer, so a deleted or foreign handle is recognised and refused. The
// calls are safe from several threads; one object is used by one thread at a
// time (as the callers' jobs are).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::platform::gdi {

struct GdiObjectTag;
using Handle = GdiObjectTag*;  // a bitmap or a device context
using Bitmap = Handle;
using Dc = Handle;

using ColorRef = uint32_t;  // 0x00BBGGRR
inline constexpr ColorRef kWhite = 0x00FFFFFF;

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// What GetObject tells about a bitmap.
struct BitmapInfo {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bitsPerPixel = 0;
  uint32_t stride = 0;  // bytes from one row to the next
};

// Bytes of one row: ((width * bits + 31) / 32) * 4, in 64 bits.
inline constexpr uint64_t RowStride(int64_t width, int bitsPerPixel) {
  return uint64_t((width * bitsPerPixel + 31) / 32) * 4u;
}

// A palette entry: blue, green, red, reserved (the byte order of the bits).
struct PaletteEntry {
  uint8_t blue = 0, green = 0, red = 0, reserved = 0;
};
inline constexpr int kPaletteSize = 256;

// A DIB section of width x height (both >= 1) and 8, 24 or 32 bits; the
// palette (256 entries, 8 bits only; null gives the grey ramp i, i, i). Bits
// start zero; *bits (when given) receives them. Null when the format is
// refused or memory runs out.
Bitmap CreateDIBSection(int32_t width, int32_t height, int bitsPerPixel, const PaletteEntry* palette, uint8_t** bits);
// A read-only bitmap whose rows are made when they are read: fill(context,
// row, out) writes top-down row `row` (0 is the top) as one row of the
// format into out (stride bytes), or answers false when it cannot make it.
// Reading (GetDIBits, the source of StretchBlt) asks for each row it uses,
// one at a time, and stops at a row that cannot be made (GetDIBits answers
// the rows copied before it, StretchBlt fails); drawing into it (FillRect,
// SetDIBits, the destination of StretchBlt) fails. For sources too large to
// hold, such as a synthetic page in a benchmark or a picture decoded as it
// is read. context must outlive the bitmap. Null when the format is refused
// or fill is null.
using RowFill = bool (*)(void* context, int32_t row, uint8_t* out);
Bitmap CreateRowSourceBitmap(int32_t width, int32_t height, int bitsPerPixel, RowFill fill, void* context);
// False when the handle is not a live bitmap.
bool GetObject(Handle object, BitmapInfo* info);
// The bitmap's palette (8 bits); false for other depths or handles.
bool GetPalette(Bitmap bitmap, PaletteEntry out[kPaletteSize]);

// Rows start .. start + lines - 1 (counted from the bottom row, 0) of the
// bitmap into out as bottom-up rows of bitsPerPixel 24 or 32 (8-bit sources
// through their palette; the fourth byte of 32-bit rows from a 24- or 8-bit
// source is 0). dc must be a live device context. The number of rows copied,
// 0 on failure.
int GetDIBits(Dc dc, Bitmap bitmap, uint32_t start, uint32_t lines, uint8_t* out, int bitsPerPixel);
// The reverse: rows of bitsPerPixel (the bitmap's own depth, or 24 or 32 into
// a 24- or 32-bit bitmap). The number of rows written, 0 on failure.
int SetDIBits(Dc dc, Bitmap bitmap, uint32_t start, uint32_t lines, const uint8_t* in, int bitsPerPixel);

// The screen DC; null while tests make it unavailable. Released with ReleaseDC.
Dc GetScreenDC();
int ReleaseDC(Dc dc);
void SetScreenAvailable(bool available);  // for tests

// A memory DC (dc may be null or any live DC); it starts with a 1x1 32-bit
// stock bitmap selected.
Dc CreateCompatibleDC(Dc dc);
// A bitmap of the format and palette of the DC's selected bitmap (32 bits
// for the screen DC).
Bitmap CreateCompatibleBitmap(Dc dc, int32_t width, int32_t height);
// Selects a bitmap into a memory DC; the previously selected one, or null
// when the DC or the bitmap is not live, or the bitmap is selected elsewhere.
Bitmap SelectObject(Dc dc, Bitmap bitmap);
// A bitmap still selected into a DC is not deleted (false).
bool DeleteObject(Handle object);
bool DeleteDC(Dc dc);

// Fills the rectangle (clipped to the selected bitmap) with the colour.
bool FillRect(Dc dc, const Rect& rect, ColorRef color);

inline constexpr int kBlackOnWhite = 1;
inline constexpr int kWhiteOnBlack = 2;
inline constexpr int kColorOnColor = 3;
inline constexpr int kHalftone = 4;
// The previous mode, 0 on failure.
int SetStretchBltMode(Dc dc, int mode);
int GetStretchBltMode(Dc dc);

inline constexpr uint32_t kSrcCopy = 0x00CC0020;
// Copies the source rectangle of src's bitmap onto the destination rectangle
// of dst's bitmap (y downwards from the top row). In halftone mode a
// destination pixel is the rounded area average of the source area it covers
// (a 1:1 copy is exact); other modes take the nearest source pixel. Only the
// destination pixels inside dst's bitmap are computed. False when a size is
// below 1, the source rectangle leaves the source bitmap, a handle is not a
// live DC or the operation is not kSrcCopy.
bool StretchBlt(Dc dst, int32_t x, int32_t y, int32_t width, int32_t height, Dc src, int32_t sx, int32_t sy,
                int32_t sourceWidth, int32_t sourceHeight, uint32_t operation);

// Live objects of the table (bitmaps and DCs, stock objects excluded): tests
// check that nothing leaks.
size_t LiveObjectCount();

}  // namespace qv::platform::gdi
