// The image-processing job: one printed page from open through bands, end of
// page and close, written as print-data records through the host's output
// function on stream 0 and one stream per print layer. The exported C
// interface (job/imgprcs_api.h) is a thin shell over these functions.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/codes.h"
#include "job/band_pipeline.h"
#include "job/trans_layer.h"
#include "params/param_records.h"
#include "records/plane_line.h"
#include "records/print_mode.h"
#include "records/write_callback.h"
#include "records/writer.h"
#include "stage/page_preview.h"

namespace qv::img {

struct ImgProcessJob {
  BandPipeline* pipeline = nullptr;
  std::unique_ptr<PagePreview> preview;
  int32_t layerCount = 0;
  int32_t passCounts[kMaxLayers] = {};
  int32_t whiteFactorIndex[kMaxLayers] = {};
  LayerWriter* layerWriters[kMaxLayers] = {};
  PrintDataWriter* streamWriters[kMaxLayers] = {};
  TransMaskReader* transMask = nullptr;
  ImgProcessParam param;
  PrintAreaParam area;
  int32_t previewBytes = 0;
  int32_t failed = 0;
  int32_t failure = 0;     // the code of the first failure
  bool pageEnded = false;  // the page end ran whole: only then does the close write the end record
  std::vector<uint8_t> rgbCopy;
  std::vector<uint8_t> mask;
  std::vector<uint8_t> cmykLine;
  bool cmykInput = false;

  // Derived at set-up.
  int32_t width = 0;
  int32_t streamCount = 0;    // n + H writers were made
  int32_t headerStreams = 0;  // H: 1 when bFileOutput is 1
  int32_t bytesPerLine = 0;   // B
  LayerPlan plan;
};

// A band call passes its lines to the pipeline in pieces of at most this
// many lines; the band buffers are sized by the piece, never by the band.
inline constexpr int32_t kBandPieceLines = 128;

struct JobOptions {
  EngineFactory engines;          // null: the colour and halftone libraries
  uint32_t (*clock)() = nullptr;  // time stamps of the records; null: the system clock
  // Asked before each pipeline worker starts; false fails it (tests).
  std::function<bool(int32_t worker)> workerStart;
};

// All-bits-set on failure with *rc set; *rc 0 on success.
ImgProcessJob* OpenImgProcessJob(const PrintAreaParam& area, const ImgProcessParam& param, int32_t width, void* user,
                                 WriteDataCallback output, int32_t* rc, const JobOptions& options = {});
// The JSON road: null with *rc set when the text is not one JSON object
// (kJobJsonNotObject) or the settings fail their check.
ImgProcessJob* OpenImgProcessJobJson(const char* utf8, int32_t width, void* user, WriteDataCallback output, int32_t* rc,
                                     const JobOptions& options = {});

// bandHeader: the 40-byte bitmap information header (width at 4, height at 8).
int32_t ProcessBand(ImgProcessJob* job, const uint8_t* band, const void* bandHeader, int32_t bandTop,
                    int32_t colourAsWhite, int32_t simpleConversion);
int32_t ProcessBandRgba(ImgProcessJob* job, const uint8_t* band, const void* bandHeader, int32_t bandTop,
                        int32_t colourAsWhite, int32_t simpleConversion);
int32_t EndPage(ImgProcessJob* job, int32_t colourAsWhite);
int32_t CloseImgProcessJob(ImgProcessJob* job);

TransLayerWriter* OpenTransWriter(ImgProcessJob* job, int32_t width, int32_t hostByte, int32_t platenSize, int32_t* rc);
int32_t MakeTransFileBand(TransLayerWriter* writer, const uint8_t* band, const void* bandHeader, int32_t bandTop);
int32_t CloseTransWriter(TransLayerWriter* writer);

}  // namespace qv::img
