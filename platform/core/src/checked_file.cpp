// The checked, buffered file writer (see platform/checked_file.h).
#include "platform/checked_file.h"
#include "platform/file_door.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/file_lock.h"
#include "platform/held_file.h"
#include "platform/internal/sys_calls.h"

namespace qv::platform {

namespace {
constexpr size_t kBufferSize = 64 * 1024;

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// Where a target's links end, as a replacement takes them.
struct Reached {
  std::filesystem::path name;  // the name the links end at (it may not exist yet)
  // The name reaches a device or a pipe only as the kernel opens it (a
  // descriptor's entry under /proc, whose link text "pipe:[N]" names nothing):
  // `name` is the target itself, to be written in place.
  bool throughKernel = false;
  bool foreignLink = false;  // refused: a link another user made in a folder anyone may write
};

// The kernel's rule for protected links: in a folder others may write that
// has its sticky bit (/tmp), a link is followed only when the caller or the
// folder's owner made it, so another user cannot choose which of the
// caller's files a write lands in.
bool MayFollow(const std::filesystem::path& link, const struct stat& linkSt) {
  struct stat folder {};
  if (::stat(FolderOf(link).c_str(), &folder) != 0) return false;
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return linkSt.st_uid == ::geteuid() || linkSt.st_uid == folder.st_uid;
}

// Follows a target's links to the name they end at. 0, or the errno of a
// link that cannot be read (ELOOP: too many), that may not be followed
// (EACCES, foreignLink) or that reaches, as the kernel opens it, a regular
// file its text does not name (EINVAL: a deleted file behind a descriptor).
int FollowLinks(const std::filesystem::path& target, Reached* out) {
  std::filesystem::path at = target;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      out->name = at;
      if (hops == 0) return 0;
      // The kernel's own view of the target: where it differs from the
      // name the link texts spell, a magic link stood on the way.
      struct stat reached {
      }, named{};
      if (::stat(target.c_str(), &reached) != 0) return 0;  // a dangling link: the file is made where it points
      if (::stat(at.c_str(), &named) == 0 && named.st_dev == reached.st_dev && named.st_ino == reached.st_ino) return 0;
      if (!S_ISCHR(reached.st_mode) && !S_ISFIFO(reached.st_mode)) return EINVAL;
      out->name = target;
      out->throughKernel = true;
      return 0;
    }
    if (!MayFollow(at, st)) {
      out->foreignLink = true;
      return EACCES;
    }
    std::string text(size_t(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), text.data(), text.size());
    if (n < 0) return errno;
    if (size_t(n) >= text.size()) return ENAMETOOLONG;
    text.resize(size_t(n));
    const std::filesystem::path next(text);
    at = next.is_absolute() ? next : FolderOf(at) / next;
  }
  return ELOOP;
}

// A replacement keeps the replaced file's group (any group the writer
// belongs to) and, for a writer that may give it (root), its owner. A group
// the writer is not in is not its to give: the new file keeps the writer's.
// False with errno set when the change itself failed.
bool KeepOwner(int fd, const struct stat& old) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  const bool root = ::geteuid() == 0;
  const bool owner = root && made.st_uid != old.st_uid;
  if (!owner && made.st_gid == old.st_gid) return true;
  if (sys::ChangeOwner(fd, owner ? old.st_uid : uid_t(-1), old.st_gid) == 0) return true;
  return errno == EPERM || errno == EINVAL;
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
    temporary_ = std::move(other.temporary_);
    renameTo_ = std::exchange(other.renameTo_, {});
    refusedAt_ = std::exchange(other.refusedAt_, {});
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
  temporary_.Remove();
}

void CheckedFile::Refuse(Refusal why) {
  Fail(why == Refusal::kNamesInput ? EINVAL : EACCES, true);
  refusal_ = why;
}

bool CheckedFile::OpenBeside(const Options& options) {
  Reached reached;
  reached.name = path_;
  if (options.noFollow) {
    struct stat link {};
    if (::lstat(path_.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      Fail(ELOOP, true);
      return false;
    }
  } else if (const int error = FollowLinks(path_, &reached); error != 0) {
    if (reached.foreignLink)
      Refuse(Refusal::kForeignLink);
    else
      Fail(error, true);
    return false;
  }
  std::filesystem::path& target = reached.name;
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
      // A device or a pipe, also one the name reaches only as the kernel
      // opens it (/dev/stdout on a pipe), takes the bytes in place.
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
      Refuse((st.st_mode & S_IWUSR) == 0 ? Refusal::kReadOnly : Refusal::kNoAccess);
      return false;
    }
    mode = st.st_mode & 07777;
  }
  const std::filesystem::path folder = FolderOf(target);
  if (!temporary_.Make(AT_FDCWD, folder, kPartForm, mode)) {
    // Writing beside needs the folder: a writable file in a folder the
    // caller may not write is refused, naming the folder.
    if (errno == EACCES) {
      refusedAt_ = folder;
      Refuse(Refusal::kFolderNoAccess);
    } else {
      Fail(errno, true);
    }
    return false;
  }
  // The replaced file's group and owner as far as the writer may give them,
  // then its permissions, also those the umask or the change of owner took.
  if (exists && (!KeepOwner(temporary_.fd(), st) || ::fchmod(temporary_.fd(), mode) != 0)) {
    Fail(errno, true);
    temporary_.Remove();
    return false;
  }
  // The writer's descriptor is a second one of the same open file, so its
  // own close (where a late write error shows) leaves the lock in place
  // until the temporary has taken its name or is gone.
  const int fd = ::fcntl(temporary_.fd(), F_DUPFD_CLOEXEC, 3);
  struct stat made {};
  if (fd < 0 || ::fstat(fd, &made) != 0) {
    Fail(errno, true);
    if (fd >= 0) ::close(fd);
    temporary_.Remove();
    return false;
  }
  device_ = made.st_dev;
  inode_ = made.st_ino;
  fd_ = fd;
  renameTo_ = std::move(target);
  durable_ = options.durable;
  return true;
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
  if (!temporary_.held()) return EBADF;
  if (name) {
    if (sys::Link(temporary_.path().c_str(), name->c_str()) != 0) return errno;
  } else if (const int error = temporary_.RenameOver(renameTo_); error != 0) {
    return error;  // it is the target now otherwise
  }
  if (durable_ && !SyncFolder(FolderOf(name ? *name : renameTo_))) return errno != 0 ? errno : EIO;
  return 0;
}

bool CheckedFile::Close() {
  if (!temporary_.held()) {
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
  if (refusal_ == Refusal::kNoAccess) return "cannot write " + path_.string() + ": this user may not write the file";
  if (refusal_ == Refusal::kFolderNoAccess)
    return "cannot write " + path_.string() + ": this user may not write its folder " + refusedAt_.string() +
           " (the new version is written beside the file)";
  if (refusal_ == Refusal::kForeignLink)
    return "cannot open " + path_.string() +
           ": it is a link another user made in a folder anyone may write, and such a link is not followed";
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

namespace {
// The port file's group, permissions and (for root) owner on the file linked
// in its place; false with errno set when the linker may not give them.
bool GiveAttributes(int fd, const struct stat& port, const struct stat& linked) {
  const bool owner = ::geteuid() == 0 && linked.st_uid != port.st_uid;
  if ((owner || linked.st_gid != port.st_gid) &&
      sys::ChangeOwner(fd, owner ? port.st_uid : uid_t(-1), port.st_gid) != 0)
    return false;
  return (linked.st_mode & 07777) == (port.st_mode & 07777) || ::fchmod(fd, port.st_mode & 07777) == 0;
}
}  // namespace

bool LinkOver(const std::filesystem::path& existing, const std::filesystem::path& target) {
  Reached reached;
  if (const int error = FollowLinks(target, &reached); error != 0) {
    errno = error;
    return false;
  }
  if (reached.throughKernel) {
    errno = EINVAL;  // a device or a pipe: the caller writes it in place
    return false;
  }
  const std::filesystem::path& resolved = reached.name;
  struct stat st {};
  const bool exists = ::stat(resolved.c_str(), &st) == 0;
  if (exists) {
    if (!S_ISREG(st.st_mode) || !MayWrite(resolved, st)) {
      errno = S_ISREG(st.st_mode) ? EACCES : EINVAL;
      return false;
    }
  } else if (errno != ENOENT) {
    return false;
  }
  // Held like every temporary of the door: a linker killed before the
  // rename leaves a name the next replacement in the folder sweeps.
  HeldTemporary temporary;
  if (!temporary.Link(existing, FolderOf(resolved), kPartForm)) return false;
  // The port file keeps what it had: the linked file takes its group and
  // permissions (and for root its owner), or nothing is linked and the
  // caller copies instead.
  struct stat was {};
  int error = ::fstat(temporary.fd(), &was) == 0 ? 0 : errno;
  if (error == 0 && exists && !GiveAttributes(temporary.fd(), st, was)) error = errno;
  if (error == 0) error = temporary.RenameOver(resolved);
  if (error == 0) return true;
  // The file linked stays as it was.
  if (exists && temporary.held()) {
    (void)sys::ChangeOwner(temporary.fd(), ::geteuid() == 0 ? was.st_uid : uid_t(-1), was.st_gid);
    (void)::fchmod(temporary.fd(), was.st_mode & 07777);
  }
  temporary.Remove();
  errno = error;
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
