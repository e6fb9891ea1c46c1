// The QVR2 print-data reader: the shared reader core with the QVR2 entries,
// and the 236-byte ExtractDataInfo it fills.
#pragma once

#include "QVR2Api.h"
#include "modelapi/tvp_reader.h"

namespace qv::modelapi::qvr2 {

extern const TvpReaderModel kReaderModel;

// The record of a loaded file (zeroed by the caller).
void FillExtractDataInfo(const CTvpFile& file, QVR2ExtractDataInfo* info);

}  // namespace qv::modelapi::qvr2
