// PNG decoding by one set of rules (see png_reader.h), through libpng.
#include "platform/png_reader.h"

#include <png.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/file_door.h"

namespace qv::platform::png {

namespace {

// Deflate codes a run of 258 bytes in two bits at best: no stream inflates to
// more than 1032 times its size (a few bytes more for its block headers).
constexpr uint64_t kMostInflatedPerByte = 1032;
constexpr uint64_t kInflateSlack = 4096;

// The bytes libpng reads: an open regular file or bytes in memory, of a
// known size.
struct Input {
  std::FILE* file = nullptr;
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t at = 0;  // memory only
};

bool ReadAt(Input& in, uint64_t at, uint8_t* out, size_t n) {
  if (at > in.size || n > in.size - at) return false;
  if (!in.file) {
    std::memcpy(out, in.data + at, n);
    return true;
  }
  return ::fseeko(in.file, off_t(at), SEEK_SET) == 0 && std::fread(out, 1, n, in.file) == n;
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The bytes of image data the input really holds: the IDAT chunks' lengths,
// each cut to what lies before the end of the input.
uint64_t ImageDataBytes(Input& in) {
  uint64_t total = 0;
  uint8_t head[8];
  for (uint64_t at = 8; ReadAt(in, at, head, sizeof head);) {
    const uint64_t start = at + 8;
    const uint64_t held = std::min<uint64_t>(Be32(head), in.size - start);
    if (std::memcmp(head + 4, "IDAT", 4) == 0) total += held;
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    at = start + held + 4;
  }
  return total;
}

struct Decode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<png_bytep> rows;
  char message[160] = "not a PNG picture";

  ~Decode() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
  void Say(const char* text) { std::snprintf(message, sizeof message, "%s", text); }
};

void OnError(png_structp png, png_const_charp text) {
  static_cast<Decode*>(png_get_error_ptr(png))->Say(text);
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void ReadInput(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<Input*>(png_get_io_ptr(png));
  if (in->file) {
    if (std::fread(out, 1, length, in->file) != length) png_error(png, "the file is cut short");
    return;
  }
  if (length > in->size - in->at) png_error(png, "the data are cut short");
  std::memcpy(out, in->data + in->at, length);
  in->at += length;
}

// Run calls setjmp: nothing in it is a local that a longjmp out of libpng
// would have to destroy (the row table lives in the caller's Decode).
bool Run(Decode& d, uint64_t imageData, uint32_t maxSide, RowTarget& target) {
  if (setjmp(png_jmpbuf(d.png))) return false;
  png_set_user_limits(d.png, maxSide, maxSide);
  // An ancillary chunk may claim any length: a 41-byte file whose palette
  // suggestion says 1.9 GB made libpng allocate that much. No chunk kept
  // needs more than a few megabytes, nor more than a thousand of them.
  // libpng only warns about such a length, so the chunks no decoding here
  // reads (everything ancillary but the transparency, the colour-space
  // chunks among them) are skipped unread.
  png_set_chunk_malloc_max(d.png, 8u << 20);
  png_set_chunk_cache_max(d.png, 1000);
  static const png_byte kSkipped[] =
      "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
      "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
  png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, kSkipped, int(sizeof kSkipped / 5));
  png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_read_info(d.png, d.info);
  const uint32_t width = png_get_image_width(d.png, d.info), height = png_get_image_height(d.png, d.info);
  if (width == 0 || height == 0 || width > maxSide || height > maxSide) {
    d.Say("a side of the picture is 0 or too large");
    return false;
  }
  // What the header claims, in bytes of samples, against what the data can
  // inflate to: a header that lies is refused before its rows are allocated.
  const uint64_t claimed =
      uint64_t(width) * height * png_get_channels(d.png, d.info) * png_get_bit_depth(d.png, d.info) / 8;
  if (claimed > imageData * kMostInflatedPerByte + kInflateSlack) {
    d.Say("the header claims more pixels than the file holds");
    return false;
  }
  const png_byte colourType = png_get_color_type(d.png, d.info);
  png_set_strip_16(d.png);
  png_set_packing(d.png);
  png_set_expand(d.png);
  png_set_bgr(d.png);
  const bool greyAlpha = (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) ||
                         (colourType == PNG_COLOR_TYPE_GRAY && png_get_valid(d.png, d.info, PNG_INFO_tRNS));
  if (greyAlpha) png_set_gray_to_rgb(d.png);
  png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  Layout layout;
  layout.width = width;
  layout.height = height;
  layout.bitsPerPixel = png_get_channels(d.png, d.info) * png_get_bit_depth(d.png, d.info);
  layout.rowBytes = size_t(width) * size_t(layout.bitsPerPixel / 8);
  if (layout.bitsPerPixel != 8 && layout.bitsPerPixel != 24 && layout.bitsPerPixel != 32) {
    d.Say("an unsupported sample layout");
    return false;
  }
  if (png_get_rowbytes(d.png, d.info) != layout.rowBytes || !target.Begin(layout)) {
    d.Say("no memory for the picture");
    return false;
  }
  d.rows.resize(height);
  for (uint32_t i = 0; i < height; ++i)
    if (!(d.rows[i] = target.Row(i))) {
      d.Say("no memory for the picture");
      return false;
    }
  png_read_image(d.png, d.rows.data());
  png_read_end(d.png, nullptr);
  return true;
}

bool Read(Input& in, uint32_t maxSide, RowTarget& target, std::string* error) {
  Decode d;
  uint8_t head[8] = {};
  const uint64_t imageData = ReadAt(in, 0, head, sizeof head) && HasSignature(head, 8) ? ImageDataBytes(in) : 0;
  bool ok = imageData > 0 && (!in.file || ::fseeko(in.file, 0, SEEK_SET) == 0);
  if (imageData == 0 && HasSignature(head, 8)) d.Say("the file holds no image data");
  if (ok) {
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, &OnError, &OnWarning);
    d.info = d.png ? png_create_info_struct(d.png) : nullptr;
    ok = d.info != nullptr;
  }
  if (ok) {
    png_set_read_fn(d.png, &in, &ReadInput);
    try {
      ok = Run(d, imageData, maxSide, target);
    } catch (const std::bad_alloc&) {
      d.Say("no memory for the picture");
      ok = false;
    }
  }
  if (!ok && error) *error = d.message;
  return ok;
}

}  // namespace

bool HasSignature(const uint8_t* head, size_t size) { return head && size >= 8 && png_sig_cmp(head, 0, 8) == 0; }

bool ReadFile(const std::filesystem::path& path, uint32_t maxSide, RowTarget& target, std::string* error) {
  // Through the file door: opened without waiting, and only a regular file
  // is read: a named pipe nobody writes would hold the caller for ever, a
  // device such as /dev/zero never ends.
  InputFile picture;
  if (!picture.Open(path, InputKind::kPicture)) {
    if (error)
      *error = picture.error() == EINVAL || picture.error() == EISDIR ? "not a regular file"
               : picture.error() == EFBIG                             ? "larger than a picture can be"
                                                                      : "the file cannot be opened";
    return false;
  }
  const uint64_t size = picture.size();
  std::FILE* f = picture.ReleaseStream("rb");
  if (!f) {
    if (error) *error = "the file cannot be opened";
    return false;
  }
  Input in;
  in.file = f;
  in.size = size;
  const bool ok = Read(in, maxSide, target, error);
  std::fclose(f);
  return ok;
}

bool ReadMemory(const uint8_t* data, size_t size, uint32_t maxSide, RowTarget& target, std::string* error) {
  Input in;
  in.data = data;
  in.size = data ? size : 0;
  return Read(in, maxSide, target, error);
}

}  // namespace qv::platform::png
