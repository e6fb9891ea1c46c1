// Exclusive creation of unique temporary files.
#include "platform/temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace qv::platform {

std::optional<std::filesystem::path> CreateTempFile(const std::filesystem::path& directory, std::string_view prefix,
                                                    std::error_code& ec) {
  ec.clear();
  const std::string head(prefix.substr(0, 3));
  std::random_device seed;
  const uint32_t start = seed() & 0xFFFF;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    const uint32_t unique = (start + i) & 0xFFFF;
    if (unique == 0) continue;  // 0 is not a unique number for this call
    char name[16];
    std::snprintf(name, sizeof name, "%X.tmp", unique);
    const std::filesystem::path path = directory / (head + name);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) {
      ec.assign(errno, std::generic_category());
      return std::nullopt;
    }
  }
  ec = std::make_error_code(std::errc::file_exists);
  return std::nullopt;
}

}  // namespace qv::platform
