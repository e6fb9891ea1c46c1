// The checked, buffered file writer (see platform/checked_file.h).
#include "platform/checked_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace qv::platform {

namespace {
constexpr size_t kBufferSize = 64 * 1024;

// Every new version of a file is first written beside it under a short name of
// its own, ".qvpart-<pid>-<n>" in the target's folder (a long target name near
// the file system's limit with a suffix would not fit), made exclusively.
constexpr std::string_view kPartPrefix = ".qvpart-";

std::filesystem::path NextPartName(const std::filesystem::path& target) {
  static std::atomic<uint32_t> serial{0};
  return target.parent_path() /
         (std::string(kPartPrefix) + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1)));
}

// Removes the temporaries of writers that were killed before they could place
// or remove them (their process is gone), so none stays for good. A live
// writer's temporary is left alone.
void RemoveDeadWritersParts(const std::filesystem::path& target) {
  std::error_code ec;
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= kPartPrefix.size() || name.compare(0, kPartPrefix.size(), kPartPrefix) != 0) continue;
    const std::string rest = name.substr(kPartPrefix.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789-") != std::string::npos) continue;
    const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
    if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) ::unlink(it->path().c_str());
  }
}
}  // namespace

CheckedFile::CheckedFile(CheckedFile&& other) noexcept { *this = std::move(other); }

CheckedFile& CheckedFile::operator=(CheckedFile&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    own_ = other.own_;
    removable_ = other.removable_;
    written_ = other.written_;
    temporary_ = std::exchange(other.temporary_, {});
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
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool CheckedFile::OpenBeside(const Options& options) {
  struct stat target {};
  mode_t mode = options.mode;
  if (::stat(path_.c_str(), &target) == 0) {
    if (!S_ISREG(target.st_mode)) {
      Fail(S_ISDIR(target.st_mode) ? EISDIR : EINVAL, true);
      return false;
    }
    mode = target.st_mode & 07777;
  } else if (errno != ENOENT) {
    Fail(errno, true);
    return false;
  }
  RemoveDeadWritersParts(path_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path temporary = NextPartName(path_);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      Fail(errno, true);
      return false;
    }
    // The old file's permissions, also those the umask would take away.
    if (target.st_mode != 0) (void)::fchmod(fd, mode);
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
    fd_ = fd;
    temporary_ = std::move(temporary);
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
  const int fd = ::open(path.c_str(), flags, options.mode);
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
    const ssize_t n = at ? ::pwrite(fd_, data, size, off_t(offset)) : ::write(fd_, data, size);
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

bool CheckedFile::Close() {
  if (fd_ < 0) {
    if (error_ == 0) Fail(EBADF);
    return false;
  }
  const bool flushed = Flush();
  if (own_ && ::close(fd_) != 0 && errno != EINTR) Fail(errno);
  fd_ = -1;
  buffer_.clear();
  if (!temporary_.empty()) {
    if (flushed && error_ == 0 && ::rename(temporary_.c_str(), path_.c_str()) != 0) Fail(errno);
    if (error_ != 0) ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  return flushed && error_ == 0;
}

void CheckedFile::Discard() {
  Release();
  if (!removable_) return;
  removable_ = false;
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == device_ && st.st_ino == inode_)
    ::unlink(path_.c_str());
}

std::string CheckedFile::ErrorMessage() const {
  if (error_ == 0) return {};
  return std::string(openFailed_ ? "cannot open " : "cannot write ") + path_.string() + ": " + std::strerror(error_);
}

void ReplacementFile::Fail(int error, bool opening) {
  if (error_ == 0) {
    error_ = error != 0 ? error : EIO;
    openFailed_ = opening;
  }
}

bool ReplacementFile::Open(const std::filesystem::path& target, mode_t mode) {
  Discard();
  target_ = target;
  error_ = 0;
  openFailed_ = false;
  closed_ = false;
  struct stat st {};
  const bool keepBits = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (keepBits) mode = st.st_mode & 07777;
  RemoveDeadWritersParts(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path temp = NextPartName(target);
    CheckedFile::Options options;
    options.exclusive = true;
    options.noFollow = true;
    options.mode = mode;
    if (file_.Open(temp, options)) {
      temp_ = std::move(temp);
      // The umask narrowed a new file's bits: a replacement keeps the old ones.
      if (keepBits) (void)::chmod(temp_.c_str(), mode);
      return true;
    }
    if (file_.error() != EEXIST) break;
  }
  Fail(file_.error(), true);
  return false;
}

bool ReplacementFile::CloseWhole() {
  if (temp_.empty()) {
    Fail(EBADF);
    return false;
  }
  if (!closed_) {
    closed_ = true;
    if (!file_.Close()) {
      Fail(file_.error());
      Discard();
      return false;
    }
  }
  return error_ == 0;
}

bool ReplacementFile::Replace() {
  if (!CloseWhole()) return false;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(errno);
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

int ReplacementFile::LinkAs(const std::filesystem::path& name) {
  if (!CloseWhole()) return error_;
  if (::link(temp_.c_str(), name.c_str()) != 0) {
    const int error = errno;
    if (error == EEXIST) return error;
    target_ = name;
    Fail(error);
    Discard();
    return error;
  }
  target_ = name;
  Discard();
  return 0;
}

void ReplacementFile::Discard() {
  if (temp_.empty()) return;
  if (!closed_) {
    closed_ = true;
    file_.Discard();
  } else {
    ::unlink(temp_.c_str());
  }
  temp_.clear();
}

std::string ReplacementFile::ErrorMessage() const {
  const int error = error_ != 0 ? error_ : file_.error();  // a write that failed before any Replace()
  if (error == 0) return {};
  return std::string(openFailed_ ? "cannot open " : "cannot write ") + target_.string() + ": " + std::strerror(error);
}

bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, std::string* message,
                    const CheckedFile::Options& options) {
  struct stat st {};
  const bool absent = ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
  if (!options.append && !options.exclusive && (absent || S_ISREG(st.st_mode))) {
    ReplacementFile file;
    if (file.Open(path, options.mode) && file.Write(bytes) && file.Replace()) return true;
    if (message) *message = file.ErrorMessage();
    return false;
  }
  CheckedFile file;
  if (file.Open(path, options) && file.Write(bytes) && file.Close()) return true;
  if (message) *message = file.ErrorMessage();
  file.Discard();
  return false;
}

bool AppendRecord(const std::filesystem::path& path, std::string_view record, std::string* message) {
  const auto fail = [&](int error, const char* what) {
    if (message) *message = std::string(what) + path.string() + ": " + std::strerror(error);
    return false;
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
  if (fd < 0) return fail(errno, "cannot open ");
  if (const int status = ::fcntl(fd, F_GETFL); status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
    const int error = errno;
    ::close(fd);
    return fail(error, "cannot open ");
  }
  struct stat st {};
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const off_t start = regular ? st.st_size : 0;
  int error = 0;
  for (size_t done = 0; done < record.size();) {
    const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += size_t(n);
  }
  if (error != 0 && regular) (void)::ftruncate(fd, start);
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error == 0 || fail(error, "cannot write ");
}

}  // namespace qv::platform
