// The writer's debug copy of the print data. The folder under common
// application data is shared by every user of the machine, so the copy lives
// in a per-user sub-folder (mode 0700, checked owner) and the file is opened
// without following links, created exclusively and checked to be a plain file
// of this user; anything else disables the copy for that record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_lock.h"
#include "platform/host_constants.h"
#include "platform/machine.h"
#include "platform/temp_file.h"
#include "records/internal/writer_records.h"
#include "records/writer.h"
#include "writer_internal.h"

namespace qv::img {
namespace {

constexpr const char* kFileName = "prndata.dat";

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string UserFolderName() { return std::to_string(static_cast<unsigned long>(::geteuid())); }

// The per-user folder, created when the shared folder exists; kNoDescriptor otherwise.
int OpenUserFolder(bool create) {
  const std::string base = qv::platform::Machine::Join(qv::platform::Machine::CommonAppData(), "\\Velmora").string();
  Fd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.ok()) return qv::platform::kNoDescriptor;
  const std::string name = UserFolderName();
  if (create && ::mkdirat(dir.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return qv::platform::kNoDescriptor;
  int fd = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return qv::platform::kNoDescriptor;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return qv::platform::kNoDescriptor;
  }
  return fd;
}

}  // namespace

std::string DebugCopyPath() {
  return (qv::platform::Machine::Join(qv::platform::Machine::CommonAppData(), "\\Velmora") / UserFolderName() /
          kFileName)
      .string();
}

void DebugCopyAppend(const uint8_t* a, uint32_t an, const uint8_t* b, uint32_t bn) {
  Fd dir(OpenUserFolder(true));
  if (!dir.ok()) return;
  int fd = ::openat(dir.get(), kFileName, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    fd = ::openat(dir.get(), kFileName, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  Fd file(fd);
  if (!file.ok()) return;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) return;
  if (qv::platform::LockDescriptor(file.get(), qv::platform::LockKind::kExclusive) != qv::platform::LockResult::kHeld)
    return;
  static const uint8_t kZeros[4] = {};
  const uint32_t n = an + bn;
  // A record that cannot be written whole is taken back: a cut one would
  // shift every later record of the copy off its 4-byte grid.
  if (::fstat(file.get(), &st) != 0) return;
  const off_t start = st.st_size;
  const bool ok = (!an || qv::platform::WriteAllToDescriptor(file.get(), a, an)) &&
                  (!bn || qv::platform::WriteAllToDescriptor(file.get(), b, bn)) &&
                  (n % 4 == 0 || qv::platform::WriteAllToDescriptor(file.get(), kZeros, 4 - n % 4));
  if (!ok) (void)::ftruncate(file.get(), start);
}

void DebugCopyDelete() {
  Fd dir(OpenUserFolder(false));
  if (dir.ok()) ::unlinkat(dir.get(), kFileName, 0);
}

}  // namespace qv::img
