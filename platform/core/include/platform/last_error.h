// The calling thread's last-error value, with the system error numbers of
// platform/host_constants.h.
#pragma once

#include <cstdint>

#include "platform/host_constants.h"

namespace qv::platform {

void SetLastError(uint32_t code);
uint32_t GetLastError();

// The host's error number for a failed file call's errno, the one the host
// gives for the same cause: a full disk and a file-size limit (ENOSPC, EDQUOT,
// EFBIG) are 112, a missing file 2, a refused one 5; a cause the host has no
// number for is 31. Every number it gives has a text in the system message
// table.
uint32_t ErrorFromErrno(int error);

}  // namespace qv::platform
