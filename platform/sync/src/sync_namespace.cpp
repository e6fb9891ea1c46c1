// Namespace directory, object file names and the namespace lock.
#include "sync_namespace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/file_lock.h"
#include "platform/host_constants.h"
#include "platform/machine.h"

namespace qv::platform::sync_detail {

namespace {

// Longest file name used whole, counted after escaping, so a name of 61 bytes that all become %XX
// (183 characters) is already shortened.
constexpr size_t kMaxPlainFileName = 180;

uint64_t Fnv1a64(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

// Case-sensitive, and strips one prefix at most: "Global\Local\x" gives "Local\x". The result is a
// view into the caller's characters.
std::string_view StripNamespacePrefix(std::string_view name) {
  for (std::string_view prefix : {std::string_view("Global\\"), std::string_view("Local\\")}) {
    if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
  }
  return name;
}

std::string ObjectFileName(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size() + 8);
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // A leading '.' becomes %2E, so an object named ".lock" gets "%2Elock" and cannot collide with
    // the lock file.
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                 (c == '.' && i != 0);
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.size() > kMaxPlainFileName) {
    // Hashes the raw name, so long names that share their first 163 escaped characters still get
    // different hashes, barring a collision.
    uint64_t h = Fnv1a64(name);
    // 163 characters, '~' and 16 hex digits make 180 again. Escaping never leaves a bare '~', so a
    // shortened name cannot equal a whole one.
    out.resize(kMaxPlainFileName - 17);
    out += '~';
    for (int shift = 60; shift >= 0; shift -= 4) out += kHex[(h >> shift) & 15];
  }
  return out;
}

int OpenNamespaceDirectory(uint32_t* error) {
  namespace fs = std::filesystem;
  fs::path base = Machine::StateDirectory("sync");
  std::error_code ec;
  // The error is not read here: without the base, the mkdir below fails and reports it.
  fs::create_directories(base, ec);
  fs::path dir = base / std::to_string(geteuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = kErrorPathNotFound;
    return kNoDescriptor;
  }
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ENOENT ? kErrorPathNotFound : kErrorAccessDenied;
    return kNoDescriptor;
  }
  struct stat st {};
  // Checks the opened descriptor, not the path, so the directory checked is the one returned. Mode
  // 0750 fails, as 0750 & 077 is 050.
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    close(fd);
    *error = kErrorAccessDenied;
    return kNoDescriptor;
  }
  return fd;
}

NamespaceLock::NamespaceLock(int dirFd) {
  // Failure to open or lock shows only as ok() being false, so callers must test it.
  fd_ = openat(dirFd, ".lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  // Bounded, as every lock: a holder that stopped costs the bound, then the
  // call fails (access denied) instead of freezing every named object's user.
  if (LockDescriptor(fd_, LockKind::kExclusive) != LockResult::kHeld) {
    close(fd_);
    fd_ = -1;
  }
}

NamespaceLock::~NamespaceLock() {
  if (fd_ >= 0) close(fd_);  // closing drops the lock
}

}  // namespace qv::platform::sync_detail
