// PNG files as bottom-up bitmaps, by the platform's one PNG decoding.
#include <cstdio>
#include <cstring>

#include "modelapi/bitmap_job.h"
#include "platform/text_file.h"
#include "platform/paths.h"
#include "platform/png_reader.h"

namespace qv::modelapi {
namespace gdi = qv::platform::gdi;

namespace {

// The decoded rows straight into a bottom-up bitmap: image row i lands in
// bitmap row height - 1 - i.
class BitmapTarget final : public qv::platform::png::RowTarget {
 public:
  ~BitmapTarget() {
    if (bitmap_) gdi::DeleteObject(bitmap_);
  }
  bool Begin(const qv::platform::png::Layout& layout) override {
    bitmap_ =
        gdi::CreateDIBSection(int32_t(layout.width), int32_t(layout.height), layout.bitsPerPixel, nullptr, &bits_);
    stride_ = size_t(gdi::RowStride(layout.width, layout.bitsPerPixel));
    height_ = layout.height;
    return bitmap_ != nullptr;
  }
  uint8_t* Row(uint32_t row) override { return bits_ + size_t(height_ - 1 - row) * stride_; }
  gdi::Bitmap Take() {
    gdi::Bitmap b = bitmap_;
    bitmap_ = nullptr;
    return b;
  }

 private:
  gdi::Bitmap bitmap_ = nullptr;
  uint8_t* bits_ = nullptr;
  size_t stride_ = 0;
  uint32_t height_ = 0;
};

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
  BitmapTarget target;
  return qv::platform::png::ReadFile(qv::platform::PathFromWide(path), kMaxPngSide, target) ? target.Take() : nullptr;
}

gdi::Bitmap LoadPngBitmapFromMemory(const uint8_t* data, size_t size, uint32_t maxSide) {
  BitmapTarget target;
  return qv::platform::png::ReadMemory(data, size, maxSide, target) ? target.Take() : nullptr;
}

}  // namespace qv::modelapi
