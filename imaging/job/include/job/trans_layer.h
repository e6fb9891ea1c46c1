// Transfer-layer files (".tvtr"): a grey mask of a page written by one job in
// the print-data record framing (a 16-byte head, then a line-feed and a raster
// record for every line that is not all white) and read back line by line by
// a later job, which scales its ink by the mask (255 keeps, 0 removes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "imaging/codes.h"
#include "records/writer.h"

namespace qv::img {

inline constexpr uint32_t kTransHeadSize = 16;
inline constexpr int32_t kTransMaxWidth = 65535;
inline constexpr int32_t kTransCodeRatio = 99;

// Grey of one pixel from its three bytes in band order.
constexpr uint8_t TransGrey(uint8_t b0, uint8_t b1, uint8_t b2) {
  return static_cast<uint8_t>((3u * b0 + 6u * b1 + b2) / 10u);
}

// The 16-byte head record.
void BuildTransHead(uint8_t out[16], int32_t width, int32_t hostByte, int32_t platenSize);

struct TransLayerWriter {
  PrintDataWriter* writer = nullptr;  // stream writer 0 of the making job
  std::vector<uint8_t> line;          // one grey line
  std::vector<uint8_t> code;          // PackBits output, width + 1 bytes
  int32_t width = 0;
};

// Writes the head record through `writer`. Sets *code to 0 or a
// transfer-layer code (kErrTrans..., imaging/codes.h); all-bits-set on failure.
TransLayerWriter* CreateTransLayerWriter(PrintDataWriter* writer, int32_t width, int32_t hostByte, int32_t platenSize,
                                         int32_t* code);
int32_t FreeTransLayerWriter(TransLayerWriter* tw);

// One grey line (tw->width bytes, changed by the call) as page line `pageLine`.
// 0, or kErrTransLineOutput when the host refuses a record.
int32_t WriteTransLine(TransLayerWriter* tw, uint8_t* grey, int32_t pageLine);

// `band`: lineCount RGB rows of 3 x width bytes rounded up to 4, or null for
// a white band. 0 or a transfer-layer code (kErrTrans..., imaging/codes.h).
int32_t MakeTransBand(TransLayerWriter* tw, const uint8_t* band, int32_t bandWidth, int32_t lineCount,
                      int32_t firstLine);

struct TransMaskReader {
  std::FILE* file = nullptr;
  int32_t currentLine = -1;  // INT32_MAX after the end of the file
  int32_t whiteFlag = 0;
  int32_t width = 0;
  int32_t error = 0;          // first read failure; every later read returns it
  std::vector<uint8_t> line;  // width bytes
  std::vector<uint8_t> code;  // raw record data, at most width bytes
};

// Opens and checks the head: 0, kErrTransOpen or kErrTransHead (*out null).
int32_t OpenTransMaskReader(const char* path, int32_t whiteFlag, TransMaskReader** out);
void CloseTransMaskReader(TransMaskReader* reader);

// Reads the next line record into reader->line. 0 or a transfer-layer code
// (kErrTrans..., imaging/codes.h).
int32_t ReadMaskLine(TransMaskReader* reader);
// Fills lineCount rows of `width` bytes with the mask of page lines
// firstLine.. (255 where the file has no line). 0 or a transfer-layer code
// (kErrTrans..., imaging/codes.h).
int32_t ReadMaskBand(TransMaskReader* reader, int32_t width, int32_t firstLine, int32_t lineCount, uint8_t* rows);

}  // namespace qv::img
