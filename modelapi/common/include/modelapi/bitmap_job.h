// Bitmaps as bands of a job, and one-call printing of a whole page from a
// bitmap or a PNG file, over the platform's bitmap table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modelapi/model_description.h"
#include "modelapi/module.h"
#include "modelapi/print_job.h"
#include "platform/gdi.h"
#include "platform/png_reader.h"

namespace qv::modelapi {

// The placement of a bitmap on the canvas, in canvas pixels; right and
// bottom are the last column and line it covers.
struct Placement {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

inline constexpr int32_t kBitmapBandLines = 600;

// A bitmap as one band at canvas line top.
int32_t ProcessBitmapJob(const ModelModule& m, PrinterJob* job, platform::gdi::Bitmap bitmap, int32_t top);

// The canvas of one-call printing for a platen size; false outside the table.
bool BitmapCanvas(const ModelDescription& d, uint32_t platenSize, Canvas* out);

// The bitmap stretched into the placement and printed as one job in bands of
// 600 lines. record is the model's options record (optionsSize bytes).
int32_t PrintBitmapJob(const ModelModule& m, const std::u16string& printer, const uint8_t* record,
                       const Placement& placement, platform::gdi::Bitmap bitmap);
// A PNG file printed as PrintBitmapJob, decoded while it prints (PngBitmap);
// with an alpha channel as two jobs, a transfer layer made from the alpha and
// the colours masked by it, each decoding the file again. -2002 when the file
// cannot be decoded: before any job when its header is refused, else its job
// is abandoned (nothing delivered) when its rows break.
int32_t PrintPngJob(const ModelModule& m, const std::u16string& printer, const uint8_t* record,
                    const Placement& placement, const std::u16string& pngPath, int32_t replaceWhite);

// Tests only: called between the two passes of the alpha road with the
// transfer file's path (UTF-8); null for none.
using TransferPassHook = void (*)(const std::string& path);
void SetTransferPassHookForTesting(TransferPassHook hook);

// PNG helpers (also used by the sister models).
bool IsPngFile(const std::u16string& path);
inline constexpr uint32_t kMaxPngSide = platform::png::kMaxSide;

// A PNG file as the bitmap the one-call road prints, decoded while it is
// printed: a read-only row-source bitmap (platform/gdi.h) whose rows a thread
// of its own decodes ahead (platform::png::AheadReader, a bounded queue of
// rows), taken in order as a stretch reads them. The last rows taken are kept,
// as the next band's stretch may start on the row the band before ended on.
// So a picture costs a queue of rows, whatever its size or its header says.
class PngBitmap {
 public:
  // What the bitmap shows: the picture as decoded (8 bits grey with the grey
  // palette, 24 bits BGR, 32 bits BGRA, by the rules of platform/png_reader.h;
  // grey with alpha is BGRA), or of a picture with alpha its colours (24
  // bits) or its alpha (8 bits, grey).
  enum class Part { kPicture, kColour, kAlpha };
  // The rows decoded and waiting, at most (about).
  static constexpr size_t kAheadBytes = size_t(32) << 20;

  PngBitmap() = default;
  ~PngBitmap();
  PngBitmap(const PngBitmap&) = delete;
  PngBitmap& operator=(const PngBitmap&) = delete;

  // Opens the file and reads its header: false when it is no picture the
  // decoding takes (more than kMaxPngSide pixels a side, a header claiming
  // more than its data hold, cut before its rows...).
  bool Open(const std::u16string& path);
  const platform::png::Layout& layout() const { return layout_; }
  // Makes the bitmap and starts decoding; replaceWhite makes pure white
  // (255, 255, 255, or grey 255) 254 in the colours. False when the part is
  // not the picture's (colours or alpha of a picture below 32 bits) or the
  // bitmap cannot be made.
  bool Start(Part part, bool replaceWhite);
  platform::gdi::Bitmap bitmap() const { return bitmap_; }
  // True once a row could not be decoded (or was read again after the kept
  // rows): the bitmap makes no row from then on, so the read that asked for
  // it (a stretch, GetDIBits) fails.
  bool failed() const { return failed_; }
  // Decodes the rows nothing read; false when the picture failed anywhere.
  bool Finish();

 private:
  static bool Fill(void* context, int32_t row, uint8_t* out);
  bool Give(uint32_t row, uint8_t* out);
  void Convert(const uint8_t* in, uint8_t* out) const;

  static constexpr uint32_t kKeptRows = 4;
  platform::png::RowReader reader_;
  platform::png::Layout layout_;
  std::unique_ptr<platform::png::AheadReader> ahead_;
  platform::gdi::Bitmap bitmap_ = nullptr;
  Part part_ = Part::kPicture;
  bool replaceWhite_ = false;
  bool failed_ = false;
  size_t outBytes_ = 0;        // bytes of one row of the bitmap (no padding)
  uint32_t taken_ = 0;         // rows taken from the decoding
  std::vector<uint8_t> kept_;  // the last kKeptRows rows taken, in the bitmap's format
};

// A bottom-up bitmap of 8 (grey palette), 24 (BGR) or 32 (BGRA) bits of a
// whole picture in memory, for pictures small enough to hold (the fuzz
// target's entry); null when the bytes cannot be decoded or a side is above
// maxSide.
platform::gdi::Bitmap LoadPngBitmapFromMemory(const uint8_t* data, size_t size, uint32_t maxSide);
int GetBitmapBitsPerPixel(platform::gdi::Bitmap bitmap);
bool SplitAlphaBitmap(platform::gdi::Bitmap bitmap, platform::gdi::Bitmap* colour, platform::gdi::Bitmap* alpha);
bool ReplacePureWhite(platform::gdi::Bitmap bitmap);

}  // namespace qv::modelapi
