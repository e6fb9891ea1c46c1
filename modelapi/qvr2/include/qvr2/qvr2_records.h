// The QVR2 print-data file operations: the shared record-file cores with the
// QVR2 entries (2048-byte padding and the switches where QVR2 differs).
#pragma once

#include "modelapi/record_ops.h"

namespace qv::modelapi::qvr2 {

extern const RecordOpsModel kRecordOps;

}  // namespace qv::modelapi::qvr2
