// Exclusive creation of unique temporary files.
#include "platform/temp_file.h"
#include "platform/internal/sys_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace qv::platform {

std::optional<OpenTempFile> CreateOpenTempFile(int dirFd, const std::filesystem::path& directory,
                                               std::string_view prefix, std::error_code& ec) {
  ec.clear();
  const std::string head(prefix.substr(0, 3));
  std::random_device seed;
  const uint32_t start = seed() & 0xFFFF;
  for (uint32_t i = 0; i < 0x10000; ++i) {
    const uint32_t unique = (start + i) & 0xFFFF;
    if (unique == 0) continue;  // 0 is not a unique number for this call
    char name[16];
    std::snprintf(name, sizeof name, "%X.tmp", unique);
    const std::string file = head + name;
    const std::filesystem::path at = dirFd == AT_FDCWD ? directory / file : std::filesystem::path(file);
    int fd = sys::OpenAt(dirFd, at.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return OpenTempFile{directory / file, fd};
    if (errno != EEXIST) {
      ec.assign(errno, std::generic_category());
      return std::nullopt;
    }
  }
  ec = std::make_error_code(std::errc::file_exists);
  return std::nullopt;
}

std::optional<std::filesystem::path> CreateTempFile(const std::filesystem::path& directory, std::string_view prefix,
                                                    std::error_code& ec) {
  std::optional<OpenTempFile> file = CreateOpenTempFile(AT_FDCWD, directory, prefix, ec);
  if (!file) return std::nullopt;
  ::close(file->fd);
  return file->path;
}

bool WriteAllToDescriptor(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t k = sys::Write(fd, p, size);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += k;
    size -= size_t(k);
  }
  return true;
}

int OpenPrivateFolder(const std::filesystem::path& folder, bool create, std::error_code& ec) {
  ec.clear();
  if (create && sys::MakeFolder(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    ec.assign(errno, std::generic_category());
    return kNoDescriptor;
  }
  const int fd = sys::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ec.assign(errno, std::generic_category());
    return kNoDescriptor;
  }
  // A folder the user made by hand (0755) is private enough: its files are
  // 0600 and made exclusively, so only a folder another user owns or others
  // can write to (where names could be swapped) is refused.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    ::close(fd);
    ec = std::make_error_code(std::errc::permission_denied);
    return kNoDescriptor;
  }
  return fd;
}

}  // namespace qv::platform
