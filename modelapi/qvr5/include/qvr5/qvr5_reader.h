// The QVR5 print-data reader's description (the QVR-5 entries without the
// extra inks) and its 244-byte ExtractDataInfo.
#pragma once

#include "modelapi/tvp_reader.h"

namespace qv::modelapi::qvr5 {
extern const TvpReaderModel kReaderModel;
}  // namespace qv::modelapi::qvr5
