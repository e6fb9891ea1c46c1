// PNG files as bottom-up bitmaps, through libpng.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "modelapi/bitmap_job.h"
#include "platform/text_file.h"
#include "platform/paths.h"

namespace qv::modelapi {
namespace gdi = qv::platform::gdi;

namespace {

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

struct MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void ReadMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (length > in->size - in->at) png_error(png, "truncated");
  std::memcpy(out, in->data + in->at, length);
  in->at += length;
}

// The decode proper; everything it allocates outside libpng is released by
// the caller's objects, so a longjmp out of libpng leaks nothing.
struct Decode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  gdi::Bitmap bitmap = nullptr;
  std::vector<png_bytep> rows;

  ~Decode() {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (bitmap) gdi::DeleteObject(bitmap);
  }
};

// Kept out of the function that calls setjmp: nothing here is a local that
// setjmp could clobber.
bool Run(Decode& d, uint32_t maxSide) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_user_limits(d.png, maxSide, maxSide);
  // An ancillary chunk may claim any length: a 41-byte file whose palette
  // suggestion says 1.9 GB made libpng allocate that much. No chunk we keep
  // needs more than a few megabytes, nor more than a thousand of them.
  // libpng only warns about such a length, so the chunks no decoding here
  // reads (everything ancillary but the transparency) are skipped unread.
  png_set_chunk_malloc_max(d.png, 8u << 20);
  png_set_chunk_cache_max(d.png, 1000);
  static const png_byte kSkipped[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
      "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
  png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_read_info(d.png, d.info);
  const png_byte colourType = png_get_color_type(d.png, d.info);
  // 16 to 8 bits, low depths unpacked, palettes and transparency expanded,
  // colours in blue, green, red order; grey with alpha gets its grey in all
  // three colours.
  png_set_strip_16(d.png);
  png_set_packing(d.png);
  png_set_expand(d.png);
  png_set_bgr(d.png);
  const bool greyAlpha = (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) ||
                         (colourType == PNG_COLOR_TYPE_GRAY && png_get_valid(d.png, d.info, PNG_INFO_tRNS));
  if (greyAlpha) png_set_gray_to_rgb(d.png);
  png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  const uint32_t width = png_get_image_width(d.png, d.info), height = png_get_image_height(d.png, d.info);
  const int bits = png_get_channels(d.png, d.info) * png_get_bit_depth(d.png, d.info);
  if (width == 0 || height == 0 || width > maxSide || height > maxSide) return false;
  if (bits != 8 && bits != 24 && bits != 32) return false;
  if (png_get_rowbytes(d.png, d.info) > gdi::RowStride(width, bits)) return false;
  uint8_t* out = nullptr;
  d.bitmap = gdi::CreateDIBSection(int32_t(width), int32_t(height), bits, nullptr, &out);
  if (!d.bitmap) return false;
  // Image row i lands in bitmap row height - 1 - i: the bitmap is bottom-up.
  const size_t stride = size_t(gdi::RowStride(width, bits));
  d.rows.resize(height);
  for (uint32_t i = 0; i < height; ++i) d.rows[i] = out + size_t(height - 1 - i) * stride;
  png_read_image(d.png, d.rows.data());
  png_read_end(d.png, nullptr);
  return true;
}

gdi::Bitmap Load(std::FILE* file, const uint8_t* data, size_t size, uint32_t maxSide) {
  Decode d;
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnError, &OnWarning);
  if (!d.png) return nullptr;
  d.info = png_create_info_struct(d.png);
  if (!d.info) return nullptr;
  MemoryInput memory{data, size, 0};
  if (file)
    png_init_io(d.png, file);
  else
    png_set_read_fn(d.png, &memory, &ReadMemory);
  try {
    if (!Run(d, maxSide)) return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  gdi::Bitmap b = d.bitmap;
  d.bitmap = nullptr;
  return b;
}

bool HasSignature(const uint8_t* head, size_t n) { return n >= 8 && png_sig_cmp(head, 0, 8) == 0; }

}  // namespace

bool IsPngFile(const std::u16string& path) {
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos) return false;
  const std::u16string_view ext = std::u16string_view(path).substr(dot);
  const char16_t* want = u".png";
  if (ext.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = ext[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c != want[i]) return false;
  }
  std::FILE* f = qv::platform::OpenRegularFile(qv::platform::PathFromWide(path));
  if (!f) return false;
  uint8_t head[4] = {};
  const size_t n = std::fread(head, 1, 4, f);
  std::fclose(f);
  static constexpr uint8_t kStart[4] = {0x89, 'P', 'N', 'G'};
  return n == 4 && std::memcmp(head, kStart, 4) == 0;
}

gdi::Bitmap LoadPngBitmap(const std::u16string& path) {
  std::FILE* f = qv::platform::OpenRegularFile(qv::platform::PathFromWide(path));
  if (!f) return nullptr;
  uint8_t head[8] = {};
  const size_t n = std::fread(head, 1, 8, f);
  gdi::Bitmap b = nullptr;
  if (HasSignature(head, n) && std::fseek(f, 0, SEEK_SET) == 0) b = Load(f, nullptr, 0, kMaxPngSide);
  std::fclose(f);
  return b;
}

gdi::Bitmap LoadPngBitmapFromMemory(const uint8_t* data, size_t size, uint32_t maxSide) {
  if (!data || !HasSignature(data, size)) return nullptr;
  return Load(nullptr, data, size, maxSide);
}

}  // namespace qv::modelapi
