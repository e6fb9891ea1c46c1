// The log models of the QVR-5 models: a 500-byte payload area, the extra-ink
// log form, their maintenance codes and head groups, and the print-history
// columns with (QVR5SP) and without (QVR5) the orange and green inks.
#pragma once

#include "modelapi/printer_log.h"

namespace qv::modelapi::dtg5 {

extern const log::LogModel kQvr5SpLog;
extern const log::LogModel kQvr5Log;

}  // namespace qv::modelapi::dtg5
