// A plug-in that a test host loads: it reaches the platform's per-process state
// only through libqvplatform.so, as the driver plug-ins do.
#include <cstdint>

#include "platform/export.h"
#include "platform/last_error.h"

QV_EXTERN_C QV_EXPORT void qvprobe_set_last_error(uint32_t code) { qv::platform::SetLastError(code); }
QV_EXTERN_C QV_EXPORT uint32_t qvprobe_last_error() { return qv::platform::GetLastError(); }
