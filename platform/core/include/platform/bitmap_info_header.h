// The one C++ layout of a bitmap information header (40 bytes, packed): the
// host's band header, the model interfaces' band header and the image
// libraries' band header are this layout. A fresh header describes one plane
// of 24-bit pixels. The C interfaces spell the same layout in C
// (modelapi/abi/imgprcs_common.h, job/imgprcs_api.h); SameBitmapInfoLayout
// checks such a struct against this one, field by field.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::platform {

#pragma pack(push, 1)
struct BitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 24;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(BitmapInfoHeader) == 40);
static_assert(offsetof(BitmapInfoHeader, biWidth) == 4 && offsetof(BitmapInfoHeader, biHeight) == 8);
static_assert(offsetof(BitmapInfoHeader, biPlanes) == 12 && offsetof(BitmapInfoHeader, biBitCount) == 14);
static_assert(offsetof(BitmapInfoHeader, biCompression) == 16 && offsetof(BitmapInfoHeader, biSizeImage) == 20);
static_assert(offsetof(BitmapInfoHeader, biXPelsPerMeter) == 24 && offsetof(BitmapInfoHeader, biClrUsed) == 32);
static_assert(offsetof(BitmapInfoHeader, biClrImportant) == 36);

// Whether a C spelling T of the header has this layout: the size and every
// field's offset and size.
template <typename T>
constexpr bool SameBitmapInfoLayout() {
#define QV_SAME(f) (offsetof(T, f) == offsetof(BitmapInfoHeader, f) && sizeof(T::f) == sizeof(BitmapInfoHeader::f))
  return sizeof(T) == sizeof(BitmapInfoHeader) && QV_SAME(biSize) && QV_SAME(biWidth) && QV_SAME(biHeight) &&
         QV_SAME(biPlanes) && QV_SAME(biBitCount) && QV_SAME(biCompression) && QV_SAME(biSizeImage) &&
         QV_SAME(biXPelsPerMeter) && QV_SAME(biYPelsPerMeter) && QV_SAME(biClrUsed) && QV_SAME(biClrImportant);
#undef QV_SAME
}

}  // namespace qv::platform
