// The system's temporaries, made, held and swept in one place (see
// platform/temp_file.h).
#include "platform/temp_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

#include "platform/checked_file.h"
#include "platform/file_lock.h"
#include "platform/held_file.h"
#include "platform/internal/sys_calls.h"

namespace qv::platform {

namespace {

constexpr size_t kPartDigits = 16;
constexpr uint64_t kHostNumbers = 0xFFFF;  // 1..0xFFFF: "%X" in at most 4 digits
constexpr uint64_t kWindowFull = (uint64_t{1} << kSweepWindow) - 1;
constexpr int kAttempts = 100;

bool IsHex(std::string_view digits, bool upper) {
  const char* allowed = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  return !digits.empty() && digits.find_first_not_of(allowed) == std::string_view::npos;
}

// A number beyond the window, drawn at random: the process id mixed in keeps
// a forked child's draws apart from its parent's; nothing judges liveness by
// it.
uint64_t RandomNumber(const TempForm& form) {
  static const uint64_t seed = (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
  static std::atomic<uint64_t> serial{0};
  uint64_t x = seed ^ uint64_t(::getpid()) << 40 ^ serial.fetch_add(1);
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  const uint64_t above = form.hostForm ? kHostNumbers - kSweepWindow : ~uint64_t{0} - kSweepWindow;
  return kSweepWindow + 1 + x % above;
}

// The name under the folder as calls take it: relative to a folder
// descriptor, or the whole path.
std::filesystem::path At(int folderFd, const std::filesystem::path& folder, const std::string& name) {
  return folderFd == AT_FDCWD ? folder / name : std::filesystem::path(name);
}

// Every name of the form in the folder, read in full: only when the window
// is full, so the random numbers the dead drew are found too.
void SweepWholeFolder(int folderFd, const std::filesystem::path& folder, const TempForm& form) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (IsTempName(form, name)) (void)RemoveIfUnheld(folderFd, At(folderFd, folder, name));
  }
}

// The next number to try: the lowest of the window not taken or tried yet,
// then random ones.
uint64_t NextNumber(const TempForm& form, uint64_t* taken) {
  for (unsigned n = 1; n <= kSweepWindow; ++n)
    if ((*taken & (uint64_t{1} << (n - 1))) == 0) {
      *taken |= uint64_t{1} << (n - 1);
      return n;
    }
  return RandomNumber(form);
}

}  // namespace

std::string TempName(const TempForm& form, uint64_t n) {
  char digits[kPartDigits + 1];
  if (form.hostForm)
    std::snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(n & kHostNumbers));
  else
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(n));
  return std::string(form.prefix) + digits + (form.hostForm ? ".tmp" : "");
}

bool IsTempName(const TempForm& form, std::string_view name) {
  if (name.substr(0, form.prefix.size()) != form.prefix) return false;
  std::string_view digits = name.substr(form.prefix.size());
  if (!form.hostForm) return digits.size() == kPartDigits && IsHex(digits, false);
  constexpr std::string_view kSuffix = ".tmp";
  if (digits.size() <= kSuffix.size() || digits.substr(digits.size() - kSuffix.size()) != kSuffix) return false;
  digits.remove_suffix(kSuffix.size());
  return digits.size() <= 4 && IsHex(digits, true) && digits.find_first_not_of('0') != std::string_view::npos;
}

uint64_t SweepTemporaries(int folderFd, const std::filesystem::path& folder, const TempForm& form) {
  uint64_t taken = 0;
  for (unsigned n = 1; n <= kSweepWindow; ++n) {
    const std::filesystem::path at = At(folderFd, folder, TempName(form, n));
    struct stat st {};
    if (::fstatat(folderFd, at.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) continue;
    if (!RemoveIfUnheld(folderFd, at)) taken |= uint64_t{1} << (n - 1);
  }
  if (taken == kWindowFull) SweepWholeFolder(folderFd, folder, form);
  return taken;
}

HeldTemporary::HeldTemporary(HeldTemporary&& other) noexcept { *this = std::move(other); }

HeldTemporary& HeldTemporary::operator=(HeldTemporary&& other) noexcept {
  if (this != &other) {
    Remove();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

bool HeldTemporary::Take(int fd, const std::filesystem::path& path) {
  fd_ = fd;
  path_ = path;
  return true;  // for the makers' returns
}

bool HeldTemporary::Make(int folderFd, const std::filesystem::path& folder, const TempForm& form, mode_t mode) {
  Remove();
  uint64_t taken = SweepTemporaries(folderFd, folder, form);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string name = TempName(form, NextNumber(form, &taken));
    const std::filesystem::path at = At(folderFd, folder, name);
    const int fd =
        sys::OpenAt(folderFd, at.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    // Held at once: a sweeper that met it in the moment before the lock has
    // removed it, and the name is simply made again.
    HeldFile hold;
    if (!hold.Hold(fd, folderFd, at)) {
      const int error = errno;
      ::close(fd);
      if (error == ENOENT) continue;
      sys::UnlinkAt(folderFd, at.c_str(), 0);
      errno = error;
      return false;
    }
    hold.Close();  // the descriptor stays this object's: the lock lives with it
    return Take(fd, folder / name);
  }
  errno = EEXIST;
  return false;
}

bool HeldTemporary::Link(const std::filesystem::path& existing, const std::filesystem::path& folder,
                         const TempForm& form) {
  Remove();
  uint64_t taken = SweepTemporaries(AT_FDCWD, folder, form);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path temporary = folder / TempName(form, NextNumber(form, &taken));
    if (sys::Link(existing.c_str(), temporary.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // The lock is the file's own, so one somebody else holds on it (never
    // waited for) leaves the caller to copy instead.
    const int fd = sys::Open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const bool held =
        fd >= 0 && TryLockDescriptor(fd, LockKind::kExclusive) == LockResult::kHeld && NameStillNames(fd, temporary);
    if (held) return Take(fd, temporary);
    const int error = errno == EWOULDBLOCK ? EBUSY : (errno != 0 ? errno : EBUSY);
    if (fd >= 0) ::close(fd);
    // Only a name that still is the link made here is taken back.
    struct stat named {};
    if (::lstat(temporary.c_str(), &named) == 0 && IdentityOf(existing) == FileIdentity{named.st_dev, named.st_ino})
      sys::Unlink(temporary.c_str());
    errno = error;
    return false;
  }
  errno = EEXIST;
  return false;
}

bool HeldTemporary::Rehold() {
  if (path_.empty()) return false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  const int fd = sys::Open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat open {};
  if (fd >= 0 && ::fstat(fd, &open) == 0 && S_ISREG(open.st_mode) &&
      TryLockDescriptor(fd, LockKind::kExclusive) == LockResult::kHeld && NameStillNames(fd, path_)) {
    fd_ = fd;
    return true;
  }
  if (fd >= 0) ::close(fd);
  return false;  // the name stays known for RemoveName, never removed by Remove
}

int HeldTemporary::RenameOver(const std::filesystem::path& target) {
  if (fd_ < 0 || path_.empty()) return EBADF;
  if (sys::Rename(path_.c_str(), target.c_str()) != 0) return errno;
  Forget();
  return 0;
}

void HeldTemporary::Forget() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

void HeldTemporary::Remove() {
  if (fd_ >= 0 && !path_.empty() && NameStillNames(fd_, path_)) sys::Unlink(path_.c_str());
  Forget();
}

void HeldTemporary::RemoveName() {
  const std::filesystem::path name = path_;
  Remove();
  struct stat st {};
  if (name.empty() || ::lstat(name.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode))
    sys::Unlink(name.c_str());
  else
    (void)RemoveIfUnheld(name);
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
