// The calling thread's last-error value, with the Windows numbers callers test.
#pragma once

#include <cstdint>

namespace qv::platform {

inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorInsufficientBuffer = 122;

void SetLastError(uint32_t code);
uint32_t GetLastError();

}  // namespace qv::platform
