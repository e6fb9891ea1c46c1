// The calling thread's last-error value, with the system error numbers of
// platform/host_constants.h.
#pragma once

#include <cstdint>

#include "platform/host_constants.h"

namespace qv::platform {

void SetLastError(uint32_t code);
uint32_t GetLastError();

}  // namespace qv::platform
