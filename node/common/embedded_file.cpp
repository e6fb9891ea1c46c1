// Deployment of embedded files and the checked load (see embedded_file.h).
#include "node/common/embedded_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/checked_file.h"
#include "platform/dynlib.h"
#include "platform/file_door.h"
#include "platform/host_constants.h"
#include "platform/last_error.h"
#include "platform/temp_file.h"

namespace qv::node {
namespace {

using namespace qv::platform;  // the host's error numbers

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

bool Fail(DeployFailure* failure, uint32_t code, std::string message) {
  if (failure != nullptr) {
    failure->code = code;
    failure->message = std::move(message);
  }
  return false;
}

std::string ErrnoText(int error) {
  return std::string(std::strerror(error)) + " (error " + std::to_string(WindowsErrorFromErrno(error)) + ")";
}

// mkdir -p: every missing level is made; an existing directory (or a link to one) is fine.
int MakeDirectories(const std::string& dir) {
  std::string partial;
  size_t pos = 0;
  while (pos <= dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    partial = dir.substr(0, next);
    pos = next + 1;
    if (partial.empty() || partial == "." || partial == "..") continue;
    if (::mkdir(partial.c_str(), 0755) != 0) {
      int error = errno;
      struct stat st {};
      if (error != EEXIST || ::stat(partial.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return error == EEXIST ? ENOTDIR : error;
      }
    }
  }
  return 0;
}

// True when the regular file behind `fd` holds exactly `bytes`. The file is
// mapped, not copied: the library is megabytes and this runs at every first load.
bool SameBytes(int fd, std::span<const uint8_t> bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != bytes.size()) {
    return false;
  }
  if (bytes.empty()) return true;
  void* map = ::mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return false;
  const bool same = std::memcmp(map, bytes.data(), bytes.size()) == 0;
  ::munmap(map, bytes.size());
  return same;
}

// The owner of a file may rewrite it whatever its mode, also in place under
// a process that has it mapped: a file neither this process's user nor root
// owns is one another user may write.
bool OwnedByAnotherUser(const struct stat& st) { return st.st_uid != ::geteuid() && st.st_uid != 0; }

// A file whose bytes someone else than this process's user (or root) may change.
bool OthersMayWrite(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || OwnedByAnotherUser(st); }

}  // namespace

uint32_t WindowsErrorFromErrno(int error) {
  // A folder that exists is the folder call's 183; the rest as every file call.
  return error == EEXIST ? platform::kErrorAlreadyExists : platform::ErrorFromErrno(error);
}

bool WriteEmbeddedFile(std::string_view fileName, std::string_view outputDir, bool overwrite,
                       std::span<const uint8_t> bytes, DeployedFile* out, DeployFailure* failure) {
  if (outputDir.empty()) return Fail(failure, 0, std::string(kOutputDirNotSet));
  const std::string dir(outputDir);
  if (int error = MakeDirectories(dir); error != 0) {
    return Fail(failure, WindowsErrorFromErrno(error),
                "cannot create the output directory " + dir + ": " + ErrnoText(error));
  }
  std::string path = dir;
  if (path.back() != '/' && path.back() != '\\') path += '/';
  path += fileName;

  if (overwrite) {
    platform::InputFile existing;
    struct stat st {};
    // A differing file goes, and so does an identical one that the load would
    // refuse (others may write it: by its mode, or as its owner): it is
    // replaced by a copy of this process's own.
    if (existing.Open(path, platform::InputKind::kModule, false) && ::fstat(existing.fd(), &st) == 0 &&
        (OthersMayWrite(st) || !SameBytes(existing.fd(), bytes))) {
      ::unlink(path.c_str());  // a failed delete is ignored: the load refuses what stays
    }
  }

  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    // A deployer that linked its file in but could not remove its temporary's
    // name left that name behind; no later deployment writes here, so the
    // one that finds the file in place sweeps it.
    (void)platform::SweepTemporaries(AT_FDCWD, dir, platform::kPartForm);
    if (out != nullptr) *out = DeployedFile{path, false};
    return true;
  }

  // Through the file door: written whole beside the name under its held
  // temporary, then linked in only while the name is free (a deployer that
  // came first keeps its file).
  platform::ReplacementFile copy;
  if (!copy.Open(path, 0644)) {
    return Fail(failure, WindowsErrorFromErrno(copy.error()), "cannot create " + path + ": " + ErrnoText(copy.error()));
  }
  const int placed = copy.Write(bytes.data(), bytes.size()) ? copy.LinkAs(path) : EIO;
  if (placed == EEXIST) {
    copy.Discard();
    if (out != nullptr) *out = DeployedFile{path, false};
    return true;
  }
  if (placed != 0) {
    copy.Discard();
    return Fail(failure, WindowsErrorFromErrno(placed), "cannot write " + path + ": " + ErrnoText(placed));
  }
  if (out != nullptr) *out = DeployedFile{path, true};
  return true;
}

void* LoadVerifiedLibrary(const std::string& path, const std::span<const uint8_t>* expected, DeployFailure* failure,
                          int* descriptor) {
  platform::InputFile library;
  (void)library.Open(path, platform::InputKind::kModule, false);
  Descriptor fd(library.ReleaseDescriptor());
  if (fd.get() < 0) {
    const int error = library.error();
    if (error == EINVAL || error == EISDIR) {
      Fail(failure, kErrorAccessDenied, "refused to load " + path + ": not a regular file");
    } else if (error == ELOOP) {
      Fail(failure, kErrorAccessDenied, "refused to load " + path + ": it is a symbolic link");
    } else if (error == ENOENT || error == ENOTDIR) {
      Fail(failure, kErrorModNotFound, "cannot load " + path + ": no such file (error 126)");
    } else {
      Fail(failure, WindowsErrorFromErrno(error), "cannot open " + path + ": " + ErrnoText(error));
    }
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    Fail(failure, kErrorAccessDenied, "refused to load " + path + ": not a regular file");
    return nullptr;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    Fail(failure, kErrorAccessDenied, "refused to load " + path + ": writable by group or others");
    return nullptr;
  }
  if (OwnedByAnotherUser(st)) {
    Fail(failure, kErrorAccessDenied,
         "refused to load " + path + ": owned by another user (uid " + std::to_string(st.st_uid) + ")");
    return nullptr;
  }
  if (expected != nullptr && !SameBytes(fd.get(), *expected)) {
    Fail(failure, kErrorInvalidImageHash,
         "refused to load " + path + ": it differs from the embedded library and could not be replaced (error 577)");
    return nullptr;
  }
  // The loader maps the very file behind the checked descriptor.
  const std::string through = "/proc/self/fd/" + std::to_string(fd.get());
  ModuleHandle handle = LoadModule(through);
  if (handle == nullptr) {
    const uint32_t code = GetLastError();
    Fail(failure, code,
         "cannot load " + path + ": " +
             (code == kErrorBadExeFormat ? "not a loadable library" : "the library or one it needs cannot be loaded") +
             " (error " + std::to_string(code) + ")");
    return nullptr;
  }
  if (descriptor != nullptr) *descriptor = fd.release();
  return handle;  // the mapping stays valid also when the descriptor is closed
}

}  // namespace qv::node
