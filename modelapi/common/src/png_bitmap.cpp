// PNG files as bottom-up bitmaps, by the platform's one PNG decoding.
#include <cstdio>
#include <cstring>
#include <new>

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
    // Rows are spaced by RowStride and not by the pixel bytes alone, so Row must use this value to
    // hit the row starts.
    stride_ = size_t(gdi::RowStride(layout.width, layout.bitsPerPixel));
    height_ = layout.height;
    return bitmap_ != nullptr;
  }
  // With a height of 10, image row 0 goes to bitmap row 9. The subtraction is unsigned, so row
  // must stay below height_.
  uint8_t* Row(uint32_t row) override { return bits_ + size_t(height_ - 1 - row) * stride_; }
  // Ownership passes to the caller. Clearing bitmap_ keeps the destructor from deleting the
  // handle; a decoding that fails after Begin leaves it set, to be freed there.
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

// The name is tested before the content, so a file with another extension is never opened; both
// must fit.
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
  // A file shorter than four bytes fails here. Four matching bytes do not promise that the rest
  // decodes.
  return n == 4 && std::memcmp(head, kStart, 4) == 0;
}

PngBitmap::~PngBitmap() {
  ahead_.reset();  // the decoding stops before the bitmap it fills goes
  if (bitmap_) gdi::DeleteObject(bitmap_);
}

bool PngBitmap::Open(const std::u16string& path) {
  const bool ok = reader_.Open(qv::platform::PathFromWide(path), kMaxPngSide);
  // A failed Open leaves a layout of height 0, which Start refuses.
  layout_ = ok ? reader_.layout() : qv::platform::png::Layout{};
  return ok;
}

// Works once per object, as a bitmap already made is refused. Colour and alpha can be split only
// from 32-bit pixels.
bool PngBitmap::Start(Part part, bool replaceWhite) {
  const qv::platform::png::Layout& l = layout_;
  if (l.height == 0 || bitmap_ || (part != Part::kPicture && l.bitsPerPixel != 32)) return false;
  const int bits = part == Part::kPicture ? l.bitsPerPixel : part == Part::kColour ? 24 : 8;
  part_ = part;
  replaceWhite_ = replaceWhite;
  outBytes_ = size_t(l.width) * size_t(bits / 8);
  try {
    // A ring of rows: image row r sits in slot r % kKeptRows, unpadded.
    kept_.assign(outBytes_ * kKeptRows, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Rows are pulled through Fill with this object as context, so it must keep its address while
  // the bitmap can ask for rows.
  bitmap_ = gdi::CreateRowSourceBitmap(int32_t(l.width), int32_t(l.height), bits, &PngBitmap::Fill, this);
  if (!bitmap_) return false;
  // The decoding moves out of reader_ here; layout_ is the copy that later calls use. Give reads
  // ahead_ unchecked, so no row may be asked for earlier.
  ahead_ = std::make_unique<qv::platform::png::AheadReader>(std::move(reader_), kAheadBytes);
  return true;
}

bool PngBitmap::Fill(void* context, int32_t row, uint8_t* out) {
  return static_cast<PngBitmap*>(context)->Give(uint32_t(row), out);
}

// Row `row` from the kept rows, taking rows from the decoding up to it; the
// rows passed over on the way are not converted.
bool PngBitmap::Give(uint32_t row, uint8_t* out) {
  if (!failed_ && row + kKeptRows < taken_) failed_ = true;  // behind the kept rows: the decoding is past it
  while (!failed_ && taken_ <= row) {
    const uint8_t* in = ahead_->NextRow();
    if (!in) {
      failed_ = true;
      break;
    }
    // Just the rows that will still be in the ring are converted. With 8 slots and a jump from row
    // 0 to row 20, rows 0 to 12 are passed over and 13 to 20 kept.
    if (row - taken_ < kKeptRows) Convert(in, kept_.data() + size_t(taken_ % kKeptRows) * outBytes_);
    ++taken_;
  }
  if (failed_) return false;
  std::memcpy(out, kept_.data() + size_t(row % kKeptRows) * outBytes_, outBytes_);
  return true;
}

void PngBitmap::Convert(const uint8_t* in, uint8_t* out) const {
  const size_t width = layout_.width;
  switch (part_) {
    case Part::kPicture:
      std::memcpy(out, in, outBytes_);
      // The row size tells the depth: 100 pixels in 100 bytes are 8-bit, in 300 bytes 24-bit. A
      // 32-bit row is copied unchanged even when white is to be replaced.
      if (replaceWhite_ && outBytes_ == width) {
        for (size_t x = 0; x < width; ++x)
          if (out[x] == 255) out[x] = 254;
      } else if (replaceWhite_ && outBytes_ == 3 * width) {
        for (size_t x = 0; x < outBytes_; x += 3)
          if (out[x] == 255 && out[x + 1] == 255 && out[x + 2] == 255) out[x] = out[x + 1] = out[x + 2] = 254;
      }
      break;
    case Part::kColour:
      for (size_t x = 0; x < width; ++x, in += 4, out += 3) {
        // White means all three channels at 255; 255, 255, 0 stays as it is.
        const bool white = replaceWhite_ && in[0] == 255 && in[1] == 255 && in[2] == 255;
        out[0] = white ? 254 : in[0];
        out[1] = white ? 254 : in[1];
        out[2] = white ? 254 : in[2];
      }
      break;
    case Part::kAlpha:
      for (size_t x = 0; x < width; ++x) out[x] = in[4 * x + 3];
      break;
  }
}

// Runs the decoding to its last row, so damage below the rows drawn is still reported. Call it
// after drawing: these rows are counted in taken_ but not put into the ring.
bool PngBitmap::Finish() {
  if (!ahead_) return false;
  while (!failed_ && taken_ < layout_.height) {
    if (!ahead_->NextRow()) failed_ = true;
    ++taken_;
  }
  return !failed_;
}

// The caller owns the result. On failure it is null, and target frees a half-filled bitmap.
gdi::Bitmap LoadPngBitmapFromMemory(const uint8_t* data, size_t size, uint32_t maxSide) {
  BitmapTarget target;
  return qv::platform::png::ReadMemory(data, size, maxSide, target) ? target.Take() : nullptr;
}

}  // namespace qv::modelapi
