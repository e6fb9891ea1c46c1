// The record writer's single records and steps, for the writer's own sources
// and its tests; other parts of the library write whole jobs, layers and
// streams through records/writer.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/writer.h"

namespace qv::img {

int32_t WriteZeroBytes(PrintDataWriter* w, uint32_t n);
// Bookkeeping after a record (given as up to two pieces) was handed out.
int32_t AccountRecord(PrintDataWriter* w, const uint8_t* head, uint32_t headLength, const uint8_t* data = nullptr,
                      uint32_t dataLength = 0);
int32_t WriteChecksumRecord(PrintDataWriter* w, uint32_t sum);
int32_t AppendDebugCopy(PrintDataWriter* w, const uint8_t* bytes, uint32_t n);
void DeleteDebugCopy(PrintDataWriter* w);
int32_t WriteStartRecord(PrintDataWriter* w, const RecordSettings& s, int32_t layers, int32_t passes);
int32_t WriteGraphicsStart(PrintDataWriter* w, const LayerDesc& desc, const RecordSettings& s);
int32_t WriteCompressRecord(PrintDataWriter* w, int32_t mode);
int32_t WriteLineFeed(PrintDataWriter* w, int32_t line);
// left and right are byte margins; the record carries them in pixels.
int32_t WriteRasterRecord(PrintDataWriter* w, const uint8_t* data, uint32_t d, int32_t slot, int32_t left,
                          int32_t right, int32_t dotMode, int32_t asWhite);
// name is ANSI (the system's code page); the record carries it as UTF-8, cut
// to at most 127 bytes on a character boundary.
int32_t WriteJobName(PrintDataWriter* w, std::string_view name);
int32_t WritePlatenName(PrintDataWriter* w, std::string_view name);
int32_t WriteEndRecord(PrintDataWriter* w, int32_t layers, uint32_t extra);
int32_t WriteJobEndPadding(PrintDataWriter* w, uint64_t total);
// The debug copy: "<common app data>\Velmora\<uid>\prndata.dat" (see
// debug_copy.cpp for how the file is opened).
std::string DebugCopyPath();
int32_t WritePlaneLine(LayerWriter* lw, int32_t* lineStarted, const uint8_t* data, int32_t width, int32_t slot,
                       int32_t left, int32_t right, int32_t asWhite);
int32_t CodeLine(LayerWriter* lw, const uint8_t* segment, uint32_t n, const uint8_t** bytes, uint32_t* length);
void CountDots(LayerWriter* lw, uint8_t* const* planes, int32_t planeCount, int32_t width);

}  // namespace qv::img
