// The door's inputs and state locks (see platform/file_door.h).
#include "platform/file_door.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/host_constants.h"
#include "platform/temp_file.h"
#include "platform/internal/sys_calls.h"

namespace qv::platform {

uint64_t InputBound(InputKind kind) {
  constexpr uint64_t kMiB = uint64_t(1) << 20;
  switch (kind) {
    case InputKind::kModelText: return kMiB;
    case InputKind::kModelData: return 256 * kMiB;
    case InputKind::kStateFile: return 64 * kMiB;
    case InputKind::kPicture: return 2048 * kMiB;
    case InputKind::kPrintData: return 4096 * kMiB;
    case InputKind::kSystemText: return kMiB;
    case InputKind::kModule: return 1024 * kMiB;
  }
  return kMiB;
}

InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    kind_ = other.kind_;
    size_ = other.size_;
    identity_ = other.identity_;
    error_ = std::exchange(other.error_, 0);
    path_ = std::move(other.path_);
  }
  return *this;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool InputFile::Open(const std::filesystem::path& path, InputKind kind, bool followLinks) {
  Close();
  path_ = path;
  kind_ = kind;
  size_ = 0;
  identity_ = {};
  error_ = 0;
  const int fd = OpenRegularAt(AT_FDCWD, path, O_RDONLY | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  // Reads then block as usual.
  struct stat st {};
  const int flags = ::fstat(fd, &st) == 0 ? ::fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error_ = errno;
    ::close(fd);
    errno = error_;
    return false;
  }
  // A file that claims more than its kind can hold is no file of that kind
  // (a sparse tail costs nothing to claim): refused before a byte is read.
  if (uint64_t(st.st_size) > InputBound(kind)) {
    error_ = EFBIG;
    ::close(fd);
    errno = error_;
    return false;
  }
  fd_ = fd;
  size_ = uint64_t(st.st_size);
  identity_ = {st.st_dev, st.st_ino};
  return true;
}

ssize_t InputFile::Read(void* data, size_t size) {
  if (fd_ < 0) {
    error_ = EBADF;
    return kReadFailed;
  }
  for (;;) {
    const ssize_t n = sys::Read(fd_, data, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error_ = errno;
    return kReadFailed;
  }
}

bool InputFile::ReadAt(uint64_t offset, void* data, size_t size) {
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = sys::ReadAt(fd_, p, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) error_ = errno;
      return false;
    }
    p += n;
    size -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

std::optional<std::string> InputFile::ReadRest() {
  // The bound is the kind's, never the size the file claims: a sparse file
  // or one that grows while it is read is cut off at the bound and refused,
  // and a file that claims little but holds more is read as it really is.
  const uint64_t bound = InputBound(kind_);
  std::string bytes;
  if (size_ <= bound) bytes.reserve(size_t(size_));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = Read(chunk, sizeof chunk);
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    if (bytes.size() + size_t(n) > bound) {
      error_ = EFBIG;
      errno = EFBIG;
      return std::nullopt;
    }
    bytes.append(chunk, size_t(n));
  }
}

std::FILE* InputFile::ReleaseStream(const char* mode) {
  if (fd_ < 0) return nullptr;
  std::FILE* f = ::fdopen(fd_, mode ? mode : "rb");
  if (f == nullptr) {
    error_ = errno;
    Close();
    errno = error_;
    return nullptr;
  }
  fd_ = -1;
  return f;
}

int InputFile::ReleaseDescriptor() { return std::exchange(fd_, -1); }

std::string InputFile::ErrorMessage() const {
  if (error_ == 0) return {};
  if (error_ == EFBIG) return "cannot read " + path_.string() + ": it holds more than a file of its kind can";
  if (error_ == EINVAL) return "cannot read " + path_.string() + ": it is not a regular file";
  return "cannot read " + path_.string() + ": " + std::strerror(error_);
}

std::optional<std::string> ReadInput(const std::filesystem::path& path, InputKind kind, int* error) {
  InputFile in;
  std::optional<std::string> bytes;
  if (in.Open(path, kind)) bytes = in.ReadRest();
  if (error) *error = bytes ? 0 : in.error();
  return bytes;
}

int OpenUnnamedFile(const std::filesystem::path& folder) {
  const int fd = sys::Open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Held for the moment it has a name, like every temporary, so a maker
  // killed in that moment leaves a name the next one sweeps.
  HeldTemporary made;
  if (!made.Make(AT_FDCWD, folder, HostForm("qvu"), 0600)) return kNoDescriptor;
  const int unnamed = ::fcntl(made.fd(), F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  made.Remove();
  errno = error;
  return unnamed;
}

ssize_t ReadAtOffset(int fd, void* data, size_t size, uint64_t offset) {
  return sys::ReadAt(fd, data, size, static_cast<off_t>(offset));
}

ssize_t WriteAtOffset(int fd, const void* data, size_t size, uint64_t offset) {
  return sys::WriteAt(fd, data, size, static_cast<off_t>(offset));
}

int OpenRegularAt(int folderFd, const std::filesystem::path& name, int flags, mode_t mode) {
  // O_NONBLOCK keeps the open of a named pipe without a writer from waiting;
  // the check below then refuses it before anything is read or written.
  const int fd = sys::OpenAt(folderFd, name.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  if (fd < 0) return kNoDescriptor;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return kNoDescriptor;
  }
  return fd;
}

int OpenStateLock(const std::filesystem::path& path) { return OpenStateLock(AT_FDCWD, path); }

int OpenStateLock(int folderFd, const std::filesystem::path& name) {
  return OpenRegularAt(folderFd, name, O_RDWR | O_CREAT | O_NOFOLLOW);
}

bool MakeFolders(const std::filesystem::path& folder, mode_t mode) {
  std::filesystem::path made;
  for (const auto& part : folder) {
    made /= part;
    if (part.empty() || part == made.root_path()) continue;
    if (sys::MakeFolder(made.c_str(), mode) == 0) continue;
    const int error = errno;
    struct stat st {};
    if (error == EEXIST && ::stat(made.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    errno = error == EEXIST ? ENOTDIR : error;
    return false;
  }
  return true;
}

bool RemoveFile(const std::filesystem::path& path) { return sys::Unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace qv::platform
