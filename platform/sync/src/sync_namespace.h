// Where named objects live: the per-user namespace directory, object file names
// and the namespace lock that makes creating, opening and closing atomic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::platform::sync_detail {

// The name without its "Global\" or "Local\" prefix.
std::string_view StripNamespacePrefix(std::string_view name);

// The object's file name in the namespace directory: letters, digits, '_', '-'
// and '.' stay, every other byte becomes %XX; a leading '.' is escaped too (the
// directory's own files start with one). Long names keep a prefix and a hash.
std::string ObjectFileName(std::string_view name);

// Opens the namespace directory of the effective user under the current machine
// root, creating it (0700) when missing. Returns a directory descriptor, or kNoDescriptor
// with *error set: 5 when the directory is not the user's own or is open to
// others, 3 when it cannot be made.
int OpenNamespaceDirectory(uint32_t* error);

// Exclusive lock of a namespace directory, held for the scope.
class NamespaceLock {
 public:
  explicit NamespaceLock(int dirFd);
  ~NamespaceLock();
  NamespaceLock(const NamespaceLock&) = delete;
  NamespaceLock& operator=(const NamespaceLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qv::platform::sync_detail
