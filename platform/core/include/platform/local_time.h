// Local time as the host's runtime gives it: a time before 1970 or after the
// last second of the year 3000 (32535244799) has no local time, so callers
// print a placeholder instead. The zone is the process's (TZ).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace qv::platform {

inline constexpr int64_t kLastLocalTime = 32535244799;

// False when the time has no local time.
bool LocalTime(int64_t seconds, std::tm* out);
// strftime text of the local time; nullopt when there is none.
std::optional<std::string> FormatLocalTime(int64_t seconds, const char* format);

}  // namespace qv::platform
