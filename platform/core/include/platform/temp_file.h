// Unique temporary files: "<prefix><hex number>.tmp" (up to 4 hex digits) in a folder, created
// empty and exclusively (never an existing file, never through a link), mode
// 0600, then closed, as the Windows temporary-name call does.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/host_constants.h"

namespace qv::platform {

// prefix: at most its first 3 characters are used. nullopt with ec set on failure.
std::optional<std::filesystem::path> CreateTempFile(const std::filesystem::path& directory, std::string_view prefix,
                                                    std::error_code& ec);

// The same name rule, created read-write inside an open folder and kept open:
// the caller writes and reads back through fd (so nothing can swap the file
// between the two) and closes it. dirFd may be AT_FDCWD with an absolute
// directory.
struct OpenTempFile {
  std::filesystem::path path;
  int fd = -1;
};
std::optional<OpenTempFile> CreateOpenTempFile(int dirFd, const std::filesystem::path& directory,
                                               std::string_view prefix, std::error_code& ec);

// Writes every byte to a descriptor, going on after short writes and
// interruptions; false on a write error.
bool WriteAllToDescriptor(int fd, const void* data, size_t size);

// Opens a private folder: a real directory (not a link) owned by the effective
// user that neither group nor others can write to; created with mode 0700 when missing
// and create is set (its parent must exist). The descriptor, or kNoDescriptor with ec set
// (permission_denied for a folder that is not private).
int OpenPrivateFolder(const std::filesystem::path& folder, bool create, std::error_code& ec);

}  // namespace qv::platform
