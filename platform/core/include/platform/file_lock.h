// The one lock piece of the system: every lock a process takes on a file
// (a state folder's lock file, a claim, a device, a shared log) is taken
// here, and either it is held or the call fails. No other code of the
// product calls flock, fcntl's record locks or lockf (the ctest
// conventions.file_lock refuses them).
//
// Contract:
// - A wait is bounded: it lasts at most `bound` (LockWaitBound() unless the
//   caller gives one; 0 is one try), then answers kBusy. A holder that is
//   stopped (Ctrl-Z, a debugger) or that never lets go therefore costs the
//   others the bound and a code, never their whole call.
// - A signal that lands during the wait (a handler installed without
//   SA_RESTART, as host languages install them) does not end it: the wait
//   goes on until the lock is held or the bound ran out.
// - A lock file that cannot be opened or locked (a folder, a named pipe or a
//   link in its place, an I/O error) answers kBroken: the caller fails with
//   its damaged-store code and never goes on unlocked.
// - Every attempt goes through the fault seam as a lock wait
//   ("platform/fault_seam.h"): a test fails the Nth with EINTR (retried),
//   ETIMEDOUT (the bound ran out: kBusy) or any other errno (kBroken).
// - Locks are the kernel's flock locks: a lock belongs to the open file, so a
//   forked child that inherited the descriptor holds it too, and the kernel
//   drops it at the last holder's death.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace qv::platform {

enum class LockKind : uint8_t {
  kExclusive,  // one holder
  kShared,     // any number of shared holders, no exclusive one
};

enum class LockResult : uint8_t {
  kHeld,    // the lock is the caller's
  kBusy,    // another holder kept it past the bound (at once, for a try): the caller's busy or time-out code
  kBroken,  // the lock file cannot be opened or locked: the caller's damaged-store code
};

// How long a wait lasts unless its caller says otherwise: the setting
// QVR_LOCK_WAIT_SECONDS (whole seconds, read once), else 10 s; a process may
// set its own (SetLockWaitBound, for a host or a test).
std::chrono::milliseconds LockWaitBound();
void SetLockWaitBound(std::chrono::milliseconds bound);
inline constexpr const char* kLockWaitVariable = "QVR_LOCK_WAIT_SECONDS";
inline constexpr std::chrono::milliseconds kDefaultLockWait{10000};

// Locks a descriptor the caller keeps open (a claim, a device, a log): the
// lock lives with the open file and ends when it is closed or unlocked.
// errno is set when the answer is not kHeld.
LockResult LockDescriptor(int fd, LockKind kind, std::chrono::milliseconds bound);
LockResult LockDescriptor(int fd, LockKind kind);  // bound: LockWaitBound()
// One try, no wait.
inline LockResult TryLockDescriptor(int fd, LockKind kind) {
  return LockDescriptor(fd, kind, std::chrono::milliseconds(0));
}
void UnlockDescriptor(int fd);

// A lock file of a state folder, opened through the file door (made 0600
// when missing, a regular file only, never through a link) and held for the
// object's life.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock() { Release(); }

  LockResult Take(const std::filesystem::path& path, LockKind kind = LockKind::kExclusive);
  LockResult Take(const std::filesystem::path& path, LockKind kind, std::chrono::milliseconds bound);
  // The lock file `name` in a folder the caller opened and checked.
  LockResult TakeAt(int folderFd, const std::filesystem::path& name, LockKind kind, std::chrono::milliseconds bound);
  void Release();

  bool held() const { return fd_ >= 0; }
  // The errno of the last take that failed (ETIMEDOUT, EWOULDBLOCK for a try that met a holder, EISDIR...).
  int error() const { return error_; }
  LockResult result() const { return result_; }

 private:
  LockResult Finish(int fd, LockKind kind, std::chrono::milliseconds bound);

  int fd_ = -1;
  int error_ = 0;
  LockResult result_ = LockResult::kBroken;
};

}  // namespace qv::platform
