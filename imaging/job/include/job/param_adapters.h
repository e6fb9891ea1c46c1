// The record writer and the print-mode lookup on the job's parameter
// records: the fields they read, taken from the print-area and image-process
// records, and the lookup that writes its white levels back. The one place
// that knows both sides: the parameter records own the host's byte layout,
// RecordSettings and PrintModeQuery what the records library reads.
#pragma once

#include <cstdint>

#include "params/param_records.h"
#include "records/print_mode.h"
#include "records/record_settings.h"
#include "records/writer.h"

namespace qv::img {

RecordSettings MakeRecordSettings(const PrintAreaParam& area, const ImgProcessParam& param);
PrintModeQuery MakePrintModeQuery(const PrintAreaParam& area, const ImgProcessParam& param);

// Looks up the print mode, writes iMinWhiteLevel, iWhiteLevel,
// iEnhancedWhiteness, iWhitePasses and iWhiteCapacity into param and returns
// the layer plan. 0, or kErrNoPrintMode with param unchanged.
int32_t LookupPrintMode(ImgProcessParam& param, const PrintAreaParam& area, int32_t* layerCount,
                        LayerDesc layers[kMaxLayers], uint8_t* totalPasses);

int32_t WriteJobHeader(PrintDataWriter* w, const LayerDesc& desc, const PrintAreaParam& area,
                       const ImgProcessParam& param, int32_t layers, int32_t passes);

}  // namespace qv::img
