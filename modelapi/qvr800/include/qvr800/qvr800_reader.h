// The QVR800 print-data reader's description and its ExtractDataInfo.
#pragma once

#include "QVR800Api.h"
#include "modelapi/tvp_reader.h"

namespace qv::modelapi::qvr800 {

extern const TvpReaderModel kReaderModel;

// The 246-byte record of a loaded file.
void FillExtractDataInfo(const CTvpFile& file, QVR800ExtractDataInfo* info);

}  // namespace qv::modelapi::qvr800
