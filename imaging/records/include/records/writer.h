// The print-data record writer: one PrintDataWriter per output stream of a
// job (the host's output function with a stream id, byte accounting, record
// checksums and the optional debug copy) and one LayerWriter per print layer
// (plane selection, trimming, line coding, dot counters, line range).
// Handles follow the library's rule: null and all-bits-set are invalid.
#pragma once

#include <cstdint>
#include <string_view>

#include "imaging/codes.h"
#include "records/handle.h"
#include "records/line_coding.h"
#include "records/plane_line.h"
#include "records/print_mode.h"
#include "records/record_settings.h"
#include "records/stream_format.h"
#include "records/write_callback.h"

namespace qv::img {

struct PrintDataWriter {
  void* user = nullptr;
  WriteDataCallback output = nullptr;
  int32_t checksumSequence = 0;
  int32_t debugFlag = 0;
  int32_t optionFlag = 0;
  int32_t streamId = 0;
  int32_t blockBytes = 0;
  int32_t totalBytes = 0;
  int32_t lineCount = 0;
  int32_t captureFirstLine = 0;
  int32_t firstLine = 0;
  uint32_t startTime = 0;
  uint8_t graphicsStart[16] = {};
  // Seconds since 1970 for the start record and record 0x2D (tests inject one).
  uint32_t (*clock)() = nullptr;
};

// All-bits-set when memory runs out.
PrintDataWriter* CreatePrintDataWriter(void* user, WriteDataCallback output, int32_t debugFlag, int32_t optionFlag,
                                       int32_t streamId);
int32_t FreePrintDataWriter(PrintDataWriter* w);

int32_t WriteJobHeader(PrintDataWriter* w, const LayerDesc& desc, const RecordSettings& s, int32_t layers,
                       int32_t passes);
int32_t WriteGraphicsEnd(PrintDataWriter* w);
int32_t WriteLayerIndexHead(PrintDataWriter* w, int32_t layers);
int32_t WriteLayerIndexEntry(PrintDataWriter* w);
int32_t WriteDotCountRecord(PrintDataWriter* w, const DotSummary* summary, const WeightedDotTotals* totals,
                            int32_t asWhite);
int32_t FinishStream(PrintDataWriter* w);

// A record with a data part, handed out as head (padFlag 0) and data
// (padFlag 1) and accounted as one record; `failCode` is returned when either
// piece fails (after a failing head nothing more is handed out). For records
// of other parts of the library (such as the page preview).
int32_t WriteRecordWithData(PrintDataWriter* w, uint16_t id, const uint8_t* data, uint32_t n, int32_t failCode);

// The close of a job: end record on writers[0], then the job-end padding for
// the bytes of all writers. Result: the end record's code, else the padding's.
int32_t WriteJobEnd(PrintDataWriter* const* writers, int32_t count, int32_t layers, uint32_t previewBytesAfter);

struct LayerWriter {
  uint32_t dots[8][3] = {};
  int32_t lineNumber = 0;
  PrintDataWriter* writer = nullptr;
  int32_t dotMode = 0;
  int32_t compression = 0;
  int32_t ratio = 0;
  uint8_t* codeBuffer = nullptr;  // width + 1 bytes
  int32_t coded = 1;
  int32_t planeMask = 0;
  int32_t levelMask = 0;
  LayerDesc desc;
  int32_t firstWritten = INT32_MAX;
  int32_t lastWritten = INT32_MIN;
  int32_t width = 0;  // byte width B of the halftoned lines
  ZlibLineCoder* zlib = nullptr;
};

// All-bits-set on bad arguments (width < 0) or when memory runs out.
LayerWriter* CreateLayerWriter(const LayerDesc& desc, int32_t width, int32_t binarizationType, int32_t compression,
                               int32_t ratio, int32_t colorType, int32_t colorSize, PrintDataWriter* writer);
int32_t FreeLayerWriter(LayerWriter* lw);
// line: the halftoned line (8-bit planes, byte width == the writer's width,
// enough planes for the layer's white planes).
int32_t WriteLayerLine(LayerWriter* lw, PlaneLine* line, int32_t asWhite);
int32_t WriteBlankLayerLine(LayerWriter* lw, PlaneLine* line, int32_t asWhite);
// The layer's counters in the DotSummary order (slot-major, 24 values).
void CopyDotCounters(const LayerWriter* lw, LayerDotCounters out);

}  // namespace qv::img
