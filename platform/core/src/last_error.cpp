// Per-thread last-error value.
#include "platform/last_error.h"

namespace qv::platform {

namespace {
thread_local uint32_t lastError = kErrorSuccess;
}

void SetLastError(uint32_t code) { lastError = code; }
uint32_t GetLastError() { return lastError; }

}  // namespace qv::platform
