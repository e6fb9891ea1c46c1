// Liveness by a held lock: a file that stands for a piece of work (a job, a
// file being written) is claimed with an exclusive flock, and the work counts
// as alive exactly as long as some descriptor of that claim is open. The
// kernel drops the lock when the last holder closes it or dies, so a claim
// lives on in a forked child that inherited it after its parent ended, and
// holds across pid namespaces, where process ids mean nothing. Nobody judges
// liveness by a process id.
//
// The protocol, for the claimant and for whoever sweeps what the dead left:
// - HeldFile::Claim makes the file exclusively, locks it and checks that the
//   name still names the locked file (a sweeper may have taken the file in
//   the moment between making and locking it; then the claim is made again).
// - RemoveIfUnheld removes a file only while it holds the file's lock itself,
//   and only when the name still names the file it locked, so a live claim is
//   never removed and a dead one is removed once.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <filesystem>

namespace qv::platform {

class HeldFile {
 public:
  HeldFile() = default;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&& other) noexcept;
  // Closes this process's descriptor; the file stays (Release removes it).
  ~HeldFile();

  // Makes `path` (it must not exist yet) and holds it. The descriptor is
  // opened read-write and close-on-exec, so a forked child holds the claim
  // too. False with errno set (EEXIST when the name is taken).
  bool Claim(const std::filesystem::path& path, mode_t mode = 0600);
  // Holds a file this process has just made exclusively and still has open
  // (the descriptor stays the caller's; it must outlive this object's use).
  // False with errno set when the lock cannot be taken or the name no longer
  // names that file (ENOENT: it was swept; make another).
  bool Hold(int fd, const std::filesystem::path& path);
  // The same for a name in a folder the caller opened (AT_FDCWD: a path);
  // path() is then that name, so only Close() ends such a hold.
  bool Hold(int fd, int folderFd, const std::filesystem::path& name);

  // Takes over an existing claim file that nobody holds (work its dead
  // holder left, which the caller carries on): false with errno set when it
  // is held (EWOULDBLOCK), missing (ENOENT) or not a regular file (EINVAL).
  bool TakeOver(const std::filesystem::path& path);

  // Removes the file and drops the claim.
  void Release();
  // Drops this process's claim and leaves the file (a sweeper removes it).
  void Close();

  bool held() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  int fd_ = -1;
  bool own_ = false;
  std::filesystem::path path_;
};

enum class HolderState {
  kHeld,     // some live process holds the file's claim
  kUnheld,   // the file is there and nobody holds it
  kMissing,  // no such file
};

// What holds `path` now (a regular file; anything else in its place is
// kUnheld). It takes and drops the lock for a moment.
HolderState ProbeHolder(const std::filesystem::path& path);

// True when the name (relative to folderFd, never through a link) still names
// the file open as fd: false once it was removed, or the name now names
// another file.
bool NameStillNames(int fd, int folderFd, const std::filesystem::path& name);
inline bool NameStillNames(int fd, const std::filesystem::path& path) { return NameStillNames(fd, AT_FDCWD, path); }

// Removes `path` when nobody holds it: true when this call removed it. A held
// file, a missing one and anything that is not a regular file are left.
bool RemoveIfUnheld(const std::filesystem::path& path);
// The same for a name in a folder the caller opened (AT_FDCWD: a path).
bool RemoveIfUnheld(int folderFd, const std::filesystem::path& name);

}  // namespace qv::platform
