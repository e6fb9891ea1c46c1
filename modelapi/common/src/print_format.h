// printf-style text into a std::string (at most `Max` - 1 bytes).
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace qv::modelapi {

std::string PrintFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string PrintFormat(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return {};
  return std::string(text, std::min<size_t>(size_t(n), sizeof text - 1));
}

}  // namespace qv::modelapi
