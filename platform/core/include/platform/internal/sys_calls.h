// The system calls of the file door, the lock piece and the socket piece,
// each behind the fault seam ("platform/fault_seam.h"): every call the seam
// picks is not made and answers -1 with the plan's errno, exactly as the
// kernel answers a failed call, so the caller's own failure road runs. Only
// the platform's own pieces use these; the rest of the tree goes through the
// door, the lock and the socket.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fault_seam.h"
#include "platform/host_constants.h"

namespace qv::platform::sys {

// -1 with errno set when the seam fails this call, else 0.
inline int Seam(fault::Call call) noexcept {
  if (const int error = fault::Hit(call)) {
    errno = error;
    return kCallFailed;
  }
  return 0;
}

inline int Open(const char* path, int flags, mode_t mode = 0) noexcept {
  return Seam(fault::Call::kOpen) != 0 ? kNoDescriptor : ::open(path, flags, mode);
}
inline int OpenAt(int folder, const char* path, int flags, mode_t mode = 0) noexcept {
  return Seam(fault::Call::kOpen) != 0 ? kNoDescriptor : ::openat(folder, path, flags, mode);
}
inline int MakeFolder(const char* path, mode_t mode) noexcept {
  return Seam(fault::Call::kOpen) != 0 ? kCallFailed : ::mkdir(path, mode);
}
inline ssize_t Read(int fd, void* data, size_t size) noexcept {
  return Seam(fault::Call::kRead) != 0 ? kCallFailed : ::read(fd, data, size);
}
inline ssize_t ReadAt(int fd, void* data, size_t size, off_t offset) noexcept {
  return Seam(fault::Call::kRead) != 0 ? kCallFailed : ::pread(fd, data, size, offset);
}
inline ssize_t Write(int fd, const void* data, size_t size) noexcept {
  return Seam(fault::Call::kWrite) != 0 ? kCallFailed : ::write(fd, data, size);
}
inline ssize_t WriteAt(int fd, const void* data, size_t size, off_t offset) noexcept {
  return Seam(fault::Call::kWrite) != 0 ? kCallFailed : ::pwrite(fd, data, size, offset);
}
inline int Truncate(int fd, off_t size) noexcept {
  return Seam(fault::Call::kWrite) != 0 ? kCallFailed : ::ftruncate(fd, size);
}
// fchown: counted as a write (it changes the file's metadata, as the write of
// a file's bytes changes its data).
inline int ChangeOwner(int fd, uid_t owner, gid_t group) noexcept {
  return Seam(fault::Call::kWrite) != 0 ? kCallFailed : ::fchown(fd, owner, group);
}
inline int Sync(int fd) noexcept { return Seam(fault::Call::kSync) != 0 ? kCallFailed : ::fsync(fd); }
inline int Rename(const char* from, const char* to) noexcept {
  return Seam(fault::Call::kRename) != 0 ? kCallFailed : ::rename(from, to);
}
inline int RenameAt(int fromFolder, const char* from, int toFolder, const char* to) noexcept {
  return Seam(fault::Call::kRename) != 0 ? kCallFailed : ::renameat(fromFolder, from, toFolder, to);
}
inline int Link(const char* existing, const char* name) noexcept {
  return Seam(fault::Call::kLink) != 0 ? kCallFailed : ::link(existing, name);
}
inline int LinkAt(int fromFolder, const char* existing, int toFolder, const char* name, int flags) noexcept {
  return Seam(fault::Call::kLink) != 0 ? kCallFailed : ::linkat(fromFolder, existing, toFolder, name, flags);
}
inline int Unlink(const char* path) noexcept { return Seam(fault::Call::kUnlink) != 0 ? kCallFailed : ::unlink(path); }
inline int UnlinkAt(int folder, const char* path, int flags) noexcept {
  return Seam(fault::Call::kUnlink) != 0 ? kCallFailed : ::unlinkat(folder, path, flags);
}
// One flock call (LOCK_NB or a wait): the seam counts it as a lock wait.
inline int Flock(int fd, int operation) noexcept {
  return Seam(fault::Call::kLockWait) != 0 ? kCallFailed : ::flock(fd, operation);
}
inline int Connect(int fd, const sockaddr* address, socklen_t size) noexcept {
  return Seam(fault::Call::kConnect) != 0 ? kCallFailed : ::connect(fd, address, size);
}
inline ssize_t Send(int fd, const void* data, size_t size, int flags) noexcept {
  return Seam(fault::Call::kSend) != 0 ? kCallFailed : ::send(fd, data, size, flags);
}
// A wait for a socket (a connect's end, room to send, bytes to receive),
// counted as the call it waits for: a plan with ETIMEDOUT makes the wait run
// out (0, as the kernel answers a time-out), any other error fails it.
inline int Poll(pollfd* fds, nfds_t count, int timeoutMs, fault::Call waitsFor) noexcept {
  if (const int error = fault::Hit(waitsFor)) {
    if (error == ETIMEDOUT) return 0;
    errno = error;
    return kCallFailed;
  }
  return ::poll(fds, count, timeoutMs);
}
inline ssize_t Receive(int fd, void* data, size_t size, int flags) noexcept {
  return Seam(fault::Call::kReceive) != 0 ? kCallFailed : ::recv(fd, data, size, flags);
}
// The shutdown of a socket's write side ends a send: the seam counts it as one.
inline int Shutdown(int fd, int how) noexcept {
  return Seam(fault::Call::kSend) != 0 ? kCallFailed : ::shutdown(fd, how);
}
// The same wait for a caller that counts its own deadline across many short
// waits (the end of a send): a planned failure, ETIMEDOUT included, answers
// -1 with the plan's errno, so the caller's own time-out road runs. `fds` may
// be empty: a plain pause between looks at a socket.
inline int PollOrFail(pollfd* fds, nfds_t count, int timeoutMs, fault::Call call) noexcept {
  return Seam(call) != 0 ? kCallFailed : ::poll(fds, count, timeoutMs);
}

}  // namespace qv::platform::sys
