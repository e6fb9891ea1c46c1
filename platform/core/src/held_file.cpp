// Claims that live as long as their holders (see platform/held_file.h).
#include "platform/held_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_door.h"
#include "platform/file_lock.h"
#include "platform/host_constants.h"
#include "platform/internal/sys_calls.h"

namespace qv::platform {

namespace {

// A claim's own lock: a claimant waits (bounded, as every lock) for a
// sweeper that looks at its new file for a moment; a prober or a sweeper only
// tries.
bool LockExclusive(int fd, bool wait) {
  return (wait ? LockDescriptor(fd, LockKind::kExclusive) : TryLockDescriptor(fd, LockKind::kExclusive)) ==
         LockResult::kHeld;
}

// Opens an existing regular file without waiting on it (a named pipe or a
// device in its place is never opened for real) and without following a link.
int OpenExisting(int folderFd, const std::filesystem::path& name) {
  const int fd = OpenRegularAt(folderFd, name, O_RDONLY | O_NOFOLLOW);
  if (fd < 0 && errno == EISDIR) errno = EINVAL;  // anything but a regular file is judged unheld
  return fd;
}

}  // namespace

bool NameStillNames(int fd, int folderFd, const std::filesystem::path& name) {
  // A swept file has no name left, or the name now names another file.
  struct stat open {
  }, named{};
  if (::fstat(fd, &open) != 0 || open.st_nlink == 0) return false;
  if (::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

HeldFile::HeldFile(HeldFile&& other) noexcept { *this = std::move(other); }

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    own_ = std::exchange(other.own_, false);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

HeldFile::~HeldFile() { Close(); }

bool HeldFile::Claim(const std::filesystem::path& path, mode_t mode) {
  Close();
  // A sweeper that found the new file before it was locked removes it; the
  // name is free again then, so the claim is simply made again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = sys::Open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    if (!LockExclusive(fd, true)) {
      const int error = errno;
      ::close(fd);
      sys::Unlink(path.c_str());
      errno = error;
      return false;
    }
    if (NameStillNames(fd, path)) {
      fd_ = fd;
      own_ = true;
      path_ = path;
      return true;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return false;
}

bool HeldFile::Hold(int fd, const std::filesystem::path& path) { return Hold(fd, AT_FDCWD, path); }

bool HeldFile::Hold(int fd, int folderFd, const std::filesystem::path& path) {
  Close();
  if (!LockExclusive(fd, true)) return false;
  if (!NameStillNames(fd, folderFd, path)) {
    errno = ENOENT;
    return false;
  }
  fd_ = fd;
  own_ = false;
  path_ = path;
  return true;
}

bool HeldFile::TakeOver(const std::filesystem::path& path) {
  Close();
  const int fd = OpenExisting(AT_FDCWD, path);
  if (fd < 0) return false;
  const bool locked = LockExclusive(fd, false);
  if (!locked || !NameStillNames(fd, path)) {
    const int error = locked ? ENOENT : errno;  // taken by another, or swept meanwhile
    ::close(fd);
    errno = error;
    return false;
  }
  fd_ = fd;
  own_ = true;
  path_ = path;
  return true;
}

void HeldFile::Release() {
  // Removed while still held, so no sweeper can meet it unheld first.
  if (fd_ >= 0 && NameStillNames(fd_, path_)) sys::Unlink(path_.c_str());
  Close();
}

void HeldFile::Close() {
  if (fd_ >= 0 && own_) ::close(fd_);
  fd_ = -1;
  own_ = false;
  path_.clear();
}

HolderState ProbeHolder(const std::filesystem::path& path) {
  const int fd = OpenExisting(AT_FDCWD, path);
  if (fd < 0) {
    if (errno == ENOENT) return HolderState::kMissing;
    // A file this process may not open cannot be judged: it counts as held,
    // so nothing removes it on a guess.
    return errno == EINVAL ? HolderState::kUnheld : HolderState::kHeld;
  }
  const bool held = !LockExclusive(fd, false);
  ::close(fd);
  return held ? HolderState::kHeld : HolderState::kUnheld;
}

bool RemoveIfUnheld(const std::filesystem::path& path) { return RemoveIfUnheld(AT_FDCWD, path); }

bool RemoveIfUnheld(int folderFd, const std::filesystem::path& name) {
  const int fd = OpenExisting(folderFd, name);
  if (fd < 0) return false;
  bool removed = false;
  if (LockExclusive(fd, false) && NameStillNames(fd, folderFd, name))
    removed = sys::UnlinkAt(folderFd, name.c_str(), 0) == 0;
  ::close(fd);
  return removed;
}

}  // namespace qv::platform
