// Byte images of the records of the print-data stream: the escape records and
// the fixed-size "##" records, each written into a caller buffer. Every
// function writes the whole record, head included (sizes below).
#pragma once

#include <cstdint>

#include "records/record_settings.h"
#include "records/stream_format.h"

namespace qv::img {

// Ink set byte of the start record: 0x04, 0x10 or 0x14.
uint8_t InkSetByte(const RecordSettings& s);
// 32 bytes.
void BuildStartRecord(uint8_t* out, const RecordSettings& s, int32_t layers, int32_t passes, uint32_t startTime);
// 16 bytes.
void BuildEndRecord(uint8_t* out, uint32_t startTime, uint32_t trailerDistance);
// Trailer distance of the end record: 32 n + 152, plus the preview record
// rounded up to 4 when it follows the dot-count record.
constexpr uint32_t TrailerDistance(int32_t layers, uint32_t previewBytesAfter) {
  return kIndexEntrySize * static_cast<uint32_t>(layers) + kSharpHeadSize + kDotCountRecordSize +
         RoundUp4(previewBytesAfter);
}

// Fixed-payload "##" records; out holds head and payload.
void BuildOutputKind(uint8_t out[12], const RecordSettings& s);                      // 0x6F
void BuildCallerInfo(uint8_t out[24], const RecordSettings& s);                      // 0x70
void BuildPcInfo(uint8_t out[72], const RecordSettings& s);                          // 0x71
void BuildJobOptions(uint8_t out[40], const RecordSettings& s, int32_t optionFlag);  // 0x33
void BuildDriverSettings(uint8_t out[40], const RecordSettings& s, uint32_t now);    // 0x2D
void BuildDriverSettings2(uint8_t out[40], const RecordSettings& s);                 // 0x2C
void BuildPlaten(uint8_t out[40], const RecordSettings& s);                          // 0x04
void BuildWithRoll(uint8_t out[16]);                                                 // 0x2B
void BuildJobOptionPair(uint8_t out[12], const RecordSettings& s);                   // 0x24 (8 + 2, padded)
void BuildPrintCount(uint8_t out[16], const RecordSettings& s);                      // 0x05
void BuildFastMode(uint8_t out[16], const RecordSettings& s);                        // 0x90
// 0x08; false (nothing built) when iHeadMove is neither 0 nor 1.
bool BuildHeadMove(uint8_t out[16], const RecordSettings& s);
void BuildCompress(uint8_t out[16], int32_t mode);                     // 0x0B
void BuildLineFeed(uint8_t out[16], int32_t line);                     // 0x56
void BuildGraphicsEnd(uint8_t out[24], int32_t firstLine);             // 0x51
void BuildChecksum(uint8_t out[16], uint32_t sequence, uint32_t sum);  // 0x31

// Payload of the graphics start record (16 bytes). layerIndex is the layer's
// position in the job (stream id minus 1 with bFileOutput 1).
void BuildGraphicsStartPayload(uint8_t out[16], const LayerDesc& d, const RecordSettings& s, int32_t layerIndex);
// White arrangement w of the graphics start.
int32_t WhiteArrangement(const LayerDesc& d, const RecordSettings& s);

// 12-byte head of a raster record for d data bytes; margins in pixels.
void BuildRasterHead(uint8_t out[12], uint16_t id, uint32_t d, int32_t leftPixels, int32_t rightPixels);

// One 32-byte layer index entry.
void BuildIndexEntry(uint8_t out[32], const uint8_t graphicsStart[16], uint32_t blockBytes, int32_t firstLine,
                     uint32_t lineCount);

// Dot count record (144 bytes) from the page's dot summary (24 counts, plane
// major: K, Y, C, M, white 1..4 times large, medium, small) and the eight
// weighted totals.
void BuildDotCount(uint8_t out[kDotCountRecordSize], const int32_t summary[24], const float totals[8], int32_t asWhite);

}  // namespace qv::img
