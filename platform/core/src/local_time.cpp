// Local time over localtime_r with the host runtime's range.
#include "platform/local_time.h"

namespace qv::platform {

bool LocalTime(int64_t seconds, std::tm* out) {
  if (seconds < 0 || seconds > kLastLocalTime) return false;
  const std::time_t t = static_cast<std::time_t>(seconds);
  tzset();  // a changed TZ counts from the next call on
  return localtime_r(&t, out) != nullptr;
}

std::optional<std::string> FormatLocalTime(int64_t seconds, const char* format) {
  std::tm tm{};
  if (!LocalTime(seconds, &tm)) return std::nullopt;
  char text[128];
  const size_t n = std::strftime(text, sizeof text, format, &tm);
  return std::string(text, n);
}

}  // namespace qv::platform
