// PNG files into bitmaps, then the alpha split and the white replacement on
// what was decoded. Options: none; the PNG bytes are the whole input. Sides
// are bounded to 2048 pixels here so one input stays small.
#include <cstddef>
#include <cstdint>

#include "modelapi/bitmap_job.h"
#include "platform/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace gdi = qv::platform::gdi;
  namespace ma = qv::modelapi;
  const size_t live = gdi::LiveObjectCount();
  gdi::Bitmap b = ma::LoadPngBitmapFromMemory(data, size, 2048);
  if (b) {
    const int bits = ma::GetBitmapBitsPerPixel(b);
    if (bits != 8 && bits != 24 && bits != 32) __builtin_trap();
    gdi::Bitmap colour = nullptr, alpha = nullptr;
    if (bits == 32 && ma::SplitAlphaBitmap(b, &colour, &alpha)) {
      if (ma::GetBitmapBitsPerPixel(colour) != 24 || ma::GetBitmapBitsPerPixel(alpha) != 8) __builtin_trap();
      ma::ReplacePureWhite(colour);
      gdi::DeleteObject(colour);
      gdi::DeleteObject(alpha);
    } else if (bits != 32) {
      ma::ReplacePureWhite(b);
    }
    gdi::DeleteObject(b);
  }
  if (gdi::LiveObjectCount() != live) __builtin_trap();  // every bitmap given back
  return 0;
}
