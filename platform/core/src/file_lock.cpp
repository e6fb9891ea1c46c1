// The lock piece (see platform/file_lock.h).
//
// flock has no time-out of its own, and a blocking flock ends with EINTR when
// a signal whose handler lacks SA_RESTART lands. So a wait is a series of
// tries: each try asks for the lock without blocking, and between tries the
// waiter sleeps a little longer each time, up to 1 ms, until the bound runs
// out. A sleep a signal cuts short is slept on; nothing ends the wait but the
// lock or the bound.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/file_door.h"
#include "platform/internal/sys_calls.h"

namespace qv::platform {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::microseconds kFirstPause{50};
constexpr std::chrono::microseconds kLongestPause{1000};
constexpr long kLongestSettingSeconds = 24L * 60 * 60;

milliseconds BoundFromEnvironment() {
  const char* text = std::getenv(kLockWaitVariable);
  if (!text || !*text) return kDefaultLockWait;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  // A setting that is no whole number of seconds keeps the default.
  if (*end != '\0' || seconds < 0 || seconds > kLongestSettingSeconds) return kDefaultLockWait;
  return milliseconds(seconds * 1000);
}

// -1: not set by the process, the environment's (or the default) holds.
std::atomic<int64_t> g_bound{-1};

}  // namespace

milliseconds LockWaitBound() {
  const int64_t set = g_bound.load(std::memory_order_relaxed);
  if (set >= 0) return milliseconds(set);
  static const milliseconds fromEnvironment = BoundFromEnvironment();
  return fromEnvironment;
}

void SetLockWaitBound(milliseconds bound) {
  g_bound.store(std::max<int64_t>(0, bound.count()), std::memory_order_relaxed);
}

LockResult LockDescriptor(int fd, LockKind kind, milliseconds bound) {
  const int operation = (kind == LockKind::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const Clock::time_point deadline = Clock::now() + std::max(bound, milliseconds(0));
  std::chrono::microseconds pause = kFirstPause;
  for (;;) {
    if (sys::Flock(fd, operation) == 0) return LockResult::kHeld;
    const int error = errno;
    // ETIMEDOUT comes only from the fault seam: the bound ran out there.
    if (error == ETIMEDOUT) {
      errno = ETIMEDOUT;
      return LockResult::kBusy;
    }
    if (error != EWOULDBLOCK && error != EINTR) {
      errno = error;
      return LockResult::kBroken;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      errno = bound.count() <= 0 ? EWOULDBLOCK : ETIMEDOUT;
      return LockResult::kBusy;
    }
    if (error == EINTR) continue;  // tried again at once
    // sleep_for sleeps on through a signal that cuts it short.
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kLongestPause);
  }
}

LockResult LockDescriptor(int fd, LockKind kind) { return LockDescriptor(fd, kind, LockWaitBound()); }

void UnlockDescriptor(int fd) {
  // Unlocking never waits; a failure leaves the lock to the descriptor's close.
  (void)sys::Flock(fd, LOCK_UN);
}

FileLock::FileLock(FileLock&& other) noexcept { *this = std::move(other); }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    error_ = std::exchange(other.error_, 0);
    result_ = std::exchange(other.result_, LockResult::kBroken);
  }
  return *this;
}

LockResult FileLock::Take(const std::filesystem::path& path, LockKind kind) {
  return Take(path, kind, LockWaitBound());
}

LockResult FileLock::Take(const std::filesystem::path& path, LockKind kind, milliseconds bound) {
  Release();
  return Finish(OpenStateLock(path), kind, bound);
}

LockResult FileLock::TakeAt(int folderFd, const std::filesystem::path& name, LockKind kind, milliseconds bound) {
  Release();
  return Finish(OpenStateLock(folderFd, name), kind, bound);
}

LockResult FileLock::Finish(int fd, LockKind kind, milliseconds bound) {
  if (fd < 0) {
    // A lock file that cannot be opened (a folder, a pipe, a link in its
    // place, no right to make it) is a damaged store, never a free one.
    error_ = errno;
    result_ = LockResult::kBroken;
    return result_;
  }
  result_ = LockDescriptor(fd, kind, bound);
  if (result_ != LockResult::kHeld) {
    error_ = errno;
    ::close(fd);
    errno = error_;
    return result_;
  }
  error_ = 0;
  fd_ = fd;
  return result_;
}

void FileLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // the close drops the lock
  fd_ = -1;
}

}  // namespace qv::platform
