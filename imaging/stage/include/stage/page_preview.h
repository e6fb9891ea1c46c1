// Page preview: the page's RGB bands are sampled into a coarse grid while
// they pass; at page end the grid is scaled to a small picture, composed over
// the background of the job's ink set, turned upside down for film jobs and
// encoded as a PNG file in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/codes.h"
#include "params/param_records.h"

namespace qv::img {

struct PrintDataWriter;

struct PreviewSizeRow {
  int32_t platenWidth;   // 1/600 inch
  int32_t platenHeight;  // 1/600 inch
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t density;  // grid cells per inch
};

// Searched from the top for an exact platen match.
inline constexpr PreviewSizeRow kPreviewSizeTable[] = {
    {4200, 4800, 200, 230, 30}, {6000, 7200, 200, 240, 20},  {8400, 9600, 200, 230, 15},
    {8400, 9924, 200, 236, 15}, {9600, 10800, 200, 225, 15}, {9600, 12600, 200, 262, 15},
};
inline constexpr PreviewSizeRow kPreviewSizeDefault = {0, 0, 200, 236, 15};

PreviewSizeRow LookupPreviewSize(int32_t platenWidth, int32_t platenHeight);

// 4 when a is a multiple of 16, else 3 for 9, 2 for 4, else 1.
int32_t PreviewSampleStep(int32_t a);

// Ink modes that choose the background.
enum PreviewInk : int32_t {
  kPreviewColourOnly = 0,
  kPreviewWhiteOnly = 1,
  kPreviewColourAndWhite = 2,
  kPreviewBlackOnly = 3,
};

struct PreviewSetup {
  int32_t bandWidth = 0;
  int32_t platenWidth = 0;  // one band pixel per unit
  int32_t platenHeight = 0;
  int32_t printMethod = 0;  // non-zero (film) turns the picture upside down
  int32_t ink = 0;          // PreviewInk
  int32_t transOn = 0;
  uint32_t colorTrans = 0;  // bytes 0, 1, 2: the transparent colour in band byte order
  int32_t tolerance = 0;
};

struct PagePreview {
  int32_t bandWidth = 0;
  int32_t platenWidth = 0;
  int32_t platenHeight = 0;
  int32_t gridWidth = 0;
  int32_t gridHeight = 0;
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
  int32_t flip = 0;
  int32_t inkMode = 0;
  int32_t transOn = 0;
  int32_t transR = 0, transG = 0, transB = 0;
  int32_t toleranceSquared = 0;
  const int32_t* fadeTable = nullptr;  // 256 shares (of 255) by relative distance to the key colour
  int32_t lineLimit = 0;
  int32_t step = 1;  // sample step
  int32_t samplesPerCell = 1;
  std::vector<int32_t> sums;  // gridWidth x gridHeight x {b0, b1, b2, alpha}

  // A platen without area, or one too small for a 2 x 2 grid, has no
  // preview: bands are ignored and the picture is empty.
  bool enabled() const { return !sums.empty(); }
};

// Throws std::bad_alloc when the grid cannot be had.
std::unique_ptr<PagePreview> CreatePagePreview(const PreviewSetup& setup);
// The job's preview: page width, the print-area record's platen, print
// method and ink, and the transparent colour of the image-process record.
std::unique_ptr<PagePreview> CreatePagePreview(const PrintAreaParam& area, const ImgProcessParam& param,
                                               int32_t pageWidth);

// `rgb`: lineCount lines of 3 x bandWidth packed bytes; `alpha`: lineCount
// lines of bandWidth bytes, or null for opaque. Always 0.
int32_t AccumulatePreviewBand(PagePreview* preview, const uint8_t* rgb, const uint8_t* alpha, int32_t bandTop,
                              int32_t lineCount);

// imageWidth x imageHeight RGB pixels, rows top to bottom; empty when the
// preview is disabled.
std::vector<uint8_t> RenderPreview(const PagePreview& preview);

// The picture as a PNG file. 0, or kErrPreviewPng when libpng fails (the
// output is then empty). A disabled preview gives 0 and no bytes.
int32_t EncodePreviewPng(const PagePreview& preview, std::vector<uint8_t>& png);

// The 0x65 record: "##", 00 65, big-endian 32-bit length, the PNG bytes. An
// encoding failure or a disabled preview gives the record with no payload.
std::vector<uint8_t> BuildPreviewRecord(const PagePreview& preview);

// Encodes the preview and writes record 0x65 through `writer` (padded to 4
// bytes, accounted by the writer). 0, kErrPreviewWriter for an invalid
// writer, kErrPreviewOutput when the output fails, or the writer's
// accounting code. `recordBytes` receives the record's length rounded up to
// a multiple of 4 (also when nothing could be written: the end record counts
// it either way).
int32_t WritePreviewRecord(PrintDataWriter* writer, const PagePreview* preview, int32_t* recordBytes);

}  // namespace qv::img
