// The checked, buffered file writer (see platform/checked_file.h).
#include "platform/checked_file.h"
#include "platform/file_door.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "platform/file_lock.h"
#include "platform/held_file.h"
#include "platform/internal/sys_calls.h"

namespace qv::platform {

namespace {
constexpr size_t kBufferSize = 64 * 1024;

// Every new version of a file is first written beside it under the door's
// one short temporary name, ".qvpart-" and 16 hex digits in the target's
// folder (a target near the file system's name limit still has one), made
// exclusively and held (platform/held_file.h) for as long as it exists.
constexpr std::string_view kPartPrefix = ".qvpart-";
constexpr size_t kPartDigits = 16;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Random digits: the process id mixed in only keeps a forked child's names
// apart from its parent's; nothing judges liveness by it.
std::filesystem::path NextPartName(const std::filesystem::path& folder) {
  static const uint64_t seed = (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
  static std::atomic<uint64_t> serial{0};
  char digits[kPartDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(Mix(seed ^ uint64_t(::getpid()) << 40 ^ serial.fetch_add(1))));
  return folder / (std::string(kPartPrefix) + digits);
}

bool IsPartName(std::string_view name) {
  if (name.size() != kPartPrefix.size() + kPartDigits || name.substr(0, kPartPrefix.size()) != kPartPrefix)
    return false;
  return name.substr(kPartPrefix.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// Removes the temporaries no live writer holds (a writer killed before it
// could place or remove its own): their lock went with the last descriptor,
// in whatever process or pid namespace it was. A held one is left alone.
void RemoveUnheldParts(const std::filesystem::path& folder) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (IsPartName(it->path().filename().native())) (void)RemoveIfUnheld(it->path());
}

// The file a target names: links followed to the name they end at (which may
// not exist yet). 0, or the errno of a link that cannot be read (ELOOP: too
// many).
int FollowLinks(const std::filesystem::path& target, std::filesystem::path* out) {
  std::filesystem::path at = target;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *out = at;
      return 0;
    }
    std::string link(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (size_t(n) >= link.size()) return ENAMETOOLONG;
    link.resize(size_t(n));
    const std::filesystem::path next(link);
    at = next.is_absolute() ? next : FolderOf(at) / next;
  }
  return ELOOP;
}

bool MayWrite(const std::filesystem::path& file, const struct stat& st) {
  // The owner's write bit, as the host's read-only attribute (root ignores
  // permission bits, so the bit is asked for itself), and the caller's own
  // right to write it.
  return (st.st_mode & S_IWUSR) != 0 && ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
}

bool SyncFolder(const std::filesystem::path& folder) {
  const int fd = sys::Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = sys::Sync(fd) == 0;
  ::close(fd);
  return ok;
}
}  // namespace

std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

CheckedFile::CheckedFile(CheckedFile&& other) noexcept { *this = std::move(other); }

CheckedFile& CheckedFile::operator=(CheckedFile&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    own_ = other.own_;
    removable_ = other.removable_;
    written_ = other.written_;
    temporary_ = std::exchange(other.temporary_, {});
    renameTo_ = std::exchange(other.renameTo_, {});
    holdFd_ = std::exchange(other.holdFd_, -1);
    durable_ = other.durable_;
    refusal_ = other.refusal_;
    openFailed_ = other.openFailed_;
    device_ = other.device_;
    inode_ = other.inode_;
    error_ = std::exchange(other.error_, 0);
    path_ = std::move(other.path_);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

CheckedFile::~CheckedFile() { Release(); }

void CheckedFile::Release() {
  if (fd_ >= 0 && own_) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  // A replacement never finished is not left beside its target.
  DropTemporary();
}

void CheckedFile::DropTemporary() {
  // Removed while still held, so no sweeper meets it unheld first.
  if (!temporary_.empty()) sys::Unlink(temporary_.c_str());
  temporary_.clear();
  if (holdFd_ >= 0) ::close(holdFd_);
  holdFd_ = -1;
}

void CheckedFile::Refuse(Refusal why) {
  Fail(why == Refusal::kReadOnly ? EACCES : EINVAL, true);
  refusal_ = why;
}

bool CheckedFile::OpenBeside(const Options& options) {
  std::filesystem::path target = path_;
  if (options.noFollow) {
    struct stat link {};
    if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      Fail(ELOOP, true);
      return false;
    }
  } else if (const int error = FollowLinks(path_, &target); error != 0) {
    Fail(error, true);
    return false;
  }
  struct stat st {};
  mode_t mode = options.mode;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) {
    Fail(errno, true);
    return false;
  }
  if (exists) {
    for (const FileIdentity& input : options.inputs)
      if (input.inode != 0 && input.device == st.st_dev && input.inode == st.st_ino) {
        Refuse(Refusal::kNamesInput);
        return false;
      }
    if (!S_ISREG(st.st_mode)) {
      if (options.inPlace && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        Options inPlace;
        inPlace.noFollow = options.noFollow;
        inPlace.mode = options.mode;
        return Open(target, inPlace);
      }
      Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, true);
      return false;
    }
    if (!MayWrite(target, st)) {
      Refuse(Refusal::kReadOnly);
      return false;
    }
    mode = st.st_mode & 07777;
  }
  const std::filesystem::path folder = FolderOf(target);
  RemoveUnheldParts(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path temporary = NextPartName(folder);
    const int fd = sys::Open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      Fail(errno, true);
      return false;
    }
    // The hold is a second descriptor of the same open file, so the writer's
    // own close (where a late write error shows) leaves the lock in place
    // until the temporary has taken its name or is gone.
    const int hold = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    HeldFile held;
    if (hold < 0 || !held.Hold(hold, temporary)) {
      const int error = errno;
      if (hold >= 0) ::close(hold);
      ::close(fd);
      if (error == ENOENT) continue;  // a sweeper took it before the lock: make another
      sys::Unlink(temporary.c_str());
      Fail(error, true);
      return false;
    }
    held.Close();  // the descriptor stays ours: the lock lives with it
    // The old file's permissions, also those the umask would take away.
    if (exists) (void)::fchmod(fd, mode);
    struct stat made {};
    if (::fstat(fd, &made) == 0) {
      device_ = made.st_dev;
      inode_ = made.st_ino;
    }
    fd_ = fd;
    holdFd_ = hold;
    temporary_ = temporary;
    renameTo_ = std::move(target);
    durable_ = options.durable;
    return true;
  }
  Fail(EEXIST, true);
  return false;
}

void CheckedFile::Fail(int error, bool opening) {
  if (error_ == 0) {
    error_ = error != 0 ? error : EIO;
    openFailed_ = opening;
  }
}

bool CheckedFile::Open(const std::filesystem::path& path, const Options& options) {
  Release();
  error_ = 0;
  openFailed_ = false;
  refusal_ = Refusal::kNone;
  removable_ = false;
  written_ = 0;
  own_ = true;
  path_ = path;
  if (options.replace) {
    if (!OpenBeside(options)) return false;
    buffer_.reserve(kBufferSize);
    return true;
  }
  // Opened without waiting: a named pipe nobody reads fails here (ENXIO)
  // rather than holding the caller forever; the writes then block as usual.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (options.append ? O_APPEND : O_TRUNC);
  if (options.exclusive) flags |= O_EXCL;
  if (options.noFollow) flags |= O_NOFOLLOW;
  const int fd = sys::Open(path.c_str(), flags, options.mode);
  if (fd < 0) {
    Fail(errno, true);
    return false;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    Fail(errno, true);
    ::close(fd);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !options.append) {
    removable_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  fd_ = fd;
  buffer_.reserve(kBufferSize);
  return true;
}

void CheckedFile::Attach(int fd, bool own, std::filesystem::path name) {
  Release();
  error_ = 0;
  openFailed_ = false;
  removable_ = false;
  written_ = 0;
  fd_ = fd;
  own_ = own;
  path_ = std::move(name);
  if (fd < 0) Fail(EBADF, true);
}

bool CheckedFile::WriteOut(const uint8_t* data, size_t size, const uint64_t* at) {
  uint64_t offset = at ? *at : 0;
  while (size > 0) {
    const ssize_t n = at ? sys::WriteAt(fd_, data, size, off_t(offset)) : sys::Write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : ENOSPC);
      return false;
    }
    data += n;
    size -= size_t(n);
    if (at)
      offset += uint64_t(n);
    else
      written_ += uint64_t(n);
  }
  return true;
}

bool CheckedFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (offset > Offset() || size > Offset() - offset) Fail(EINVAL);
  if (!Flush()) return false;
  return WriteOut(static_cast<const uint8_t*>(data), size, &offset);
}

bool CheckedFile::Write(const void* data, size_t size) {
  if (fd_ < 0) Fail(EBADF);
  if (error_ != 0) return false;
  if (size == 0) return true;
  if (!data) {
    Fail(EINVAL);
    return false;
  }
  const auto* p = static_cast<const uint8_t*>(data);
  if (buffer_.size() + size <= kBufferSize) {
    buffer_.insert(buffer_.end(), p, p + size);
    return true;
  }
  if (!Flush()) return false;
  if (size >= kBufferSize) return WriteOut(p, size);
  buffer_.insert(buffer_.end(), p, p + size);
  return true;
}

bool CheckedFile::Flush() {
  if (fd_ < 0) Fail(EBADF);
  if (error_ != 0) return false;
  const bool ok = WriteOut(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool CheckedFile::FinishTemporary() {
  if (fd_ < 0) {
    if (error_ == 0) Fail(EBADF);
    return false;
  }
  const bool flushed = Flush();
  if (flushed && durable_ && sys::Sync(fd_) != 0) Fail(errno);
  if (own_ && ::close(fd_) != 0 && errno != EINTR) Fail(errno);
  fd_ = -1;
  buffer_.clear();
  return flushed && error_ == 0;
}

int CheckedFile::PlaceTemporary(const std::filesystem::path* name) {
  if (temporary_.empty()) return EBADF;
  if (name) {
    if (sys::Link(temporary_.c_str(), name->c_str()) != 0) return errno;
  } else if (sys::Rename(temporary_.c_str(), renameTo_.c_str()) != 0) {
    return errno;
  } else {
    temporary_.clear();  // it is the target now
  }
  if (durable_ && !SyncFolder(FolderOf(name ? *name : renameTo_))) return errno != 0 ? errno : EIO;
  return 0;
}

bool CheckedFile::Close() {
  if (temporary_.empty()) {
    if (fd_ < 0) {
      if (error_ == 0) Fail(EBADF);
      return false;
    }
    const bool flushed = Flush();
    if (own_ && ::close(fd_) != 0 && errno != EINTR) Fail(errno);
    fd_ = -1;
    buffer_.clear();
    return flushed && error_ == 0;
  }
  if (FinishTemporary())
    if (const int error = PlaceTemporary(nullptr); error != 0) Fail(error);
  DropTemporary();
  return error_ == 0;
}

void CheckedFile::Discard() {
  Release();
  if (!removable_) return;
  removable_ = false;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_)
    sys::Unlink(path_.c_str());
}

std::string CheckedFile::ErrorMessage() const {
  if (error_ == 0) return {};
  if (refusal_ == Refusal::kReadOnly) return "cannot write " + path_.string() + ": the file is read-only";
  if (refusal_ == Refusal::kNamesInput)
    return "cannot write " + path_.string() + ": it is a file this call reads (an output cannot replace its input)";
  return std::string(openFailed_ ? "cannot open " : "cannot write ") + path_.string() + ": " + std::strerror(error_);
}

bool ReplacementFile::Open(const std::filesystem::path& target, mode_t mode) {
  CheckedFile::Options options;
  options.mode = mode;
  return Open(target, options);
}

bool ReplacementFile::Open(const std::filesystem::path& target, const CheckedFile::Options& options) {
  Discard();
  target_ = target;
  error_ = 0;
  finished_ = false;
  CheckedFile::Options replace = options;
  replace.replace = true;
  replace.inPlace = false;
  if (file_.Open(target, replace)) return true;
  error_ = file_.error();
  return false;
}

bool ReplacementFile::Replace() {
  if (!finished_ && !file_.FinishTemporary()) {
    error_ = file_.error();
    Discard();
    return false;
  }
  finished_ = true;
  if (const int error = file_.PlaceTemporary(nullptr); error != 0) {
    error_ = error;
    Discard();
    return false;
  }
  file_.DropTemporary();
  return true;
}

int ReplacementFile::LinkAs(const std::filesystem::path& name) {
  if (!finished_ && !file_.FinishTemporary()) {
    error_ = file_.error();
    Discard();
    return error_;
  }
  finished_ = true;
  const int error = file_.PlaceTemporary(&name);
  if (error == EEXIST) return error;
  target_ = name;
  if (error != 0) error_ = error;
  Discard();
  return error;
}

void ReplacementFile::Discard() {
  file_.Release();
  finished_ = false;
}

std::string ReplacementFile::ErrorMessage() const {
  if (file_.refusal_ != CheckedFile::Refusal::kNone) return file_.ErrorMessage();
  const int error = error_ != 0 ? error_ : file_.error();  // a write that failed before any Replace()
  if (error == 0) return {};
  return std::string(file_.openFailed_ ? "cannot open " : "cannot write ") + target_.string() + ": " +
         std::strerror(error);
}

bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, std::string* message,
                    const CheckedFile::Options& options) {
  CheckedFile file;
  CheckedFile::Options writing = options;
  if (!options.append && !options.exclusive) {
    writing.replace = true;
    writing.inPlace = true;
  }
  if (file.Open(path, writing) && file.Write(bytes) && file.Close()) return true;
  if (message) *message = file.ErrorMessage();
  file.Discard();
  return false;
}

bool LinkOver(const std::filesystem::path& existing, const std::filesystem::path& target) {
  std::filesystem::path resolved;
  if (const int error = FollowLinks(target, &resolved); error != 0) {
    errno = error;
    return false;
  }
  struct stat st {};
  if (::stat(resolved.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || !MayWrite(resolved, st)) {
      errno = S_ISREG(st.st_mode) ? EACCES : EINVAL;
      return false;
    }
  } else if (errno != ENOENT) {
    return false;
  }
  const std::filesystem::path folder = FolderOf(resolved);
  RemoveUnheldParts(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path temporary = NextPartName(folder);
    if (sys::Link(existing.c_str(), temporary.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // Held like every temporary of the door: a linker killed before the
    // rename leaves a name the next replacement in the folder sweeps. The
    // lock is the file's own, so one somebody else holds on it (never waited
    // for) leaves the caller to copy instead.
    const int fd = sys::Open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat open {
    }, named{};
    const bool held = fd >= 0 && TryLockDescriptor(fd, LockKind::kExclusive) == LockResult::kHeld &&
                      ::fstat(fd, &open) == 0 && ::lstat(temporary.c_str(), &named) == 0 &&
                      open.st_ino == named.st_ino && open.st_dev == named.st_dev;
    int error = held ? 0 : (errno != 0 ? errno : EBUSY);
    if (held && sys::Rename(temporary.c_str(), resolved.c_str()) != 0) error = errno;
    if (error != 0) sys::Unlink(temporary.c_str());
    if (fd >= 0) ::close(fd);
    errno = error;
    return error == 0;
  }
  errno = EEXIST;
  return false;
}

bool AppendRecord(const std::filesystem::path& path, std::string_view record, std::string* message) {
  const auto fail = [&](int error, const char* what) {
    if (message) *message = std::string(what) + path.string() + ": " + std::strerror(error);
    return false;
  };
  const int fd = sys::Open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return fail(errno, "cannot open ");
  if (const int status = ::fcntl(fd, F_GETFL); status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    const int error = errno;
    ::close(fd);
    return fail(error, "cannot open ");
  }
  // The append waits for the other appenders, as every lock, for a bounded
  // time; a line that cannot have the file to itself is not written.
  if (LockDescriptor(fd, LockKind::kExclusive) != LockResult::kHeld) {
    const int error = errno;
    ::close(fd);
    return fail(error, "cannot lock ");
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t start = regular ? st.st_size : 0;
  int error = 0;
  for (size_t done = 0; done < record.size();) {
    const ssize_t n = sys::Write(fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(n);
  }
  if (error != 0 && regular) (void)sys::Truncate(fd, start);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error == 0 || fail(error, "cannot write ");
}

}  // namespace qv::platform
