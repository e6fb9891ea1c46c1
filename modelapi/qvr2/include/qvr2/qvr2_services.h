// QVR2's service data: the 696-byte status block and its tables (QVRmax's
// without their last rows), the status port's exchanges, the service command,
// the log model, and the QVR2 build of the communication library plugged in.
#pragma once

#include "modelapi/printer_log.h"
#include "modelapi/services.h"

namespace qv::modelapi::qvr2 {

// Bytes a printer name may take as UTF-8, its terminator included; a longer
// name fails the open and is never cut.
inline constexpr size_t kPrinterNameBuffer = 260;

const log::LogModel& LogModel();
const service::ServiceModel& ServiceModel();
// The library's opens and fetches the services call.
const service::BidiLibrary& Library();

}  // namespace qv::modelapi::qvr2
