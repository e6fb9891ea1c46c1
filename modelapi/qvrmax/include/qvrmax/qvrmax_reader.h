// The QVRmax print-data reader's description and its ExtractDataInfo.
#pragma once

#include "QVRmaxApi.h"
#include "modelapi/tvp_reader.h"

namespace qv::modelapi::qvrmax {

extern const TvpReaderModel kReaderModel;

// The 244-byte record of a loaded file.
void FillExtractDataInfo(const CTvpFile& file, QVRmaxExtractDataInfo* info);

}  // namespace qv::modelapi::qvrmax
