// Rendering of a print layer into a picture, its scaling and the preview PNG,
// and ExtractDataFile, the body of every model's ExtractData export.
//
// The rendering tables (19 density curves in two sets, the remap table and
// the 33 x 33 x 33 colour lookup table) are computed once from a few anchor
// values each (monotone curves through them, a colour model through the
// anchor colours); nothing of them is typed in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modelapi/codes.h"
#include "modelapi/tvp_reader.h"

namespace qv::modelapi {

struct RenderingTables {
  static constexpr int kRow = 68;  // 65 entries for the densities 0..64, then three zeros
  int32_t set1[9][kRow];
  int32_t set2[10][kRow];
  int32_t remap[256];
  uint8_t lut[33 * 33 * 33 * 3];  // red, green, blue at ((c * 33 + m) * 33 + y) * 3
  uint8_t pw[65];                 // min(64, int(pow(Wd / 64, 0.333) * 64))
  const uint8_t* Lookup(int c, int m, int y) const { return lut + ((c * 33 + m) * 33 + y) * 3; }
};
const RenderingTables& GetRenderingTables();

// The converter forms a layer is rendered with.
enum class PreviewForm : uint8_t {
  kBase,    // no white bytes (either set: rows 0..3)
  kPlain1,  // white bytes without the colour-and-white permission
  kPlain2,
  kBlend1,      // colour and white, curve set 1
  kBlend1Soft,  // the same with the 0.9 factor on magenta and yellow
  kBlend2,      // colour and white, curve set 2
  kMixed,       // colour and white, curve set 2, the mixing form
};

// How a converter's result becomes pixels: blue, green, red, alpha
// un-premultiplied (ExtractData), or blue, green, red laid over the
// background (the viewer).
enum class PreviewOutput : uint8_t { kBgra, kBgrOverBackground };

// The form a loaded file renders with (white bytes: ink kind 2 or 3).
PreviewForm ChoosePreviewForm(const CTvpFile& file);

// Renders layer list entry `entry` into the file's preview image (W x H
// pixels of 4 or 3 bytes). 1 when rendered; 0 when there is no preview
// image, no colour buffer for the layer or the picture is empty.
int32_t RenderLayerByIndex(CTvpFile& file, int32_t entry, bool whiteOnly, uint32_t background,
                           PreviewOutput output = PreviewOutput::kBgra);

// One form over densities: `colour` channels densities a pixel (the first
// four are C, M, Y, K), `white` one a pixel or null; pixels of `width`
// starting at the pointers (colour stride `channels`).
void RenderPixels(PreviewForm form, PreviewOutput output, const uint16_t* colour, size_t channels,
                  const uint16_t* white, int32_t count, bool whiteOnly, uint32_t background, uint8_t* out);

// The extra inks of a six-value cell folded into its cyan, magenta and
// yellow densities (0..64 a full dot) for the layer's extra-ink mode 2 or 3;
// other modes change nothing.
void FoldExtraInks(uint8_t mode, int d4, int d5, int* c, int* m, int* y);

// Bilinear, corners aligned. 1; 0 when a side is not positive.
int32_t ScalePreviewImage(const PreviewImageDesc& source, PreviewImageDesc& target);

// libpng; rows from the last to the first, blue and red swapped. 1 when written.
int32_t WritePreviewPng(const char16_t* path, const PreviewImageDesc& picture);

// ExtractData codes: rows of the model interfaces' table (modelapi/codes.h).
namespace extract {
using namespace code::extract;
inline constexpr int32_t kMaxSide = 32768;  // larger scaled pictures are not made
}  // namespace extract

// Loads path, renders its total layer, fills `info` (model.infoSize bytes,
// zeroed first, through model.fillInfo) and, with a PNG path, writes the
// preview fitted into maxWidth x maxHeight (0 or negative: no limit).
// allocationLimit bounds the reader's buffers together (CTvpFile::SetAllocationLimit).
int32_t ExtractDataFile(const TvpReaderModel& model, const char16_t* path, uint8_t* info, const char16_t* pngPath,
                        int32_t maxWidth, int32_t maxHeight, size_t allocationLimit = tvp::kFileMemoryLimit);

}  // namespace qv::modelapi
