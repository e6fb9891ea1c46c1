// Bitmaps as bands of a job, and one-call printing of a whole page from a
// bitmap or a PNG file, over the platform's bitmap table.
#pragma once

#include <cstdint>
#include <string>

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
// A PNG file printed as PrintBitmapJob; with an alpha channel as two jobs,
// a transfer layer made from the alpha and the colours masked by it.
int32_t PrintPngJob(const ModelModule& m, const std::u16string& printer, const uint8_t* record,
                    const Placement& placement, const std::u16string& pngPath, int32_t replaceWhite);

// Tests only: called between the two passes of the alpha road with the
// transfer file's path (UTF-8); null for none.
using TransferPassHook = void (*)(const std::string& path);
void SetTransferPassHookForTesting(TransferPassHook hook);

// PNG helpers (also used by the sister models).
bool IsPngFile(const std::u16string& path);
// A bottom-up bitmap of 8 (grey palette), 24 (BGR) or 32 (BGRA) bits by the
// rules of platform/png_reader.h; grey with alpha becomes 32-bit BGRA. Null
// when the file cannot be decoded, is more than kMaxPngSide pixels a side or
// its header claims more than its data hold.
inline constexpr uint32_t kMaxPngSide = platform::png::kMaxSide;
platform::gdi::Bitmap LoadPngBitmap(const std::u16string& path);
// The same from bytes in memory (the fuzz target's entry).
platform::gdi::Bitmap LoadPngBitmapFromMemory(const uint8_t* data, size_t size, uint32_t maxSide = kMaxPngSide);
int GetBitmapBitsPerPixel(platform::gdi::Bitmap bitmap);
bool SplitAlphaBitmap(platform::gdi::Bitmap bitmap, platform::gdi::Bitmap* colour, platform::gdi::Bitmap* alpha);
bool ReplacePureWhite(platform::gdi::Bitmap bitmap);

}  // namespace qv::modelapi
