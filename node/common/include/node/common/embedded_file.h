// The deployment rule shared by the Node-API modules: a module carries the files
// of its libraries and writes them into the directory that the host program chose,
// then loads a deployed library only through one checked descriptor.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qv::node {

// A failed deployment or load: the Windows error it carries (0 when there is
// none) and the message the host sees.
struct DeployFailure {
  uint32_t code = 0;
  std::string message;
};

struct DeployedFile {
  std::string path;      // directory joined with the file name
  bool written = false;  // this call wrote the file
};

inline constexpr std::string_view kOutputDirNotSet = "output dir has not been set.";

// Writes `bytes` as `fileName` into `outputDir`:
//  - an empty directory fails with kOutputDirNotSet and touches nothing on disk;
//  - the directory is made with every missing parent;
//  - with `overwrite`, an existing file whose bytes differ, or that group or others
//    may write, or that neither this process's user nor root owns, is deleted (a failed delete is ignored: the load
//    then refuses the file); an identical safe file is kept as it is (same inode, same mtime);
//  - whatever then exists at the path is left alone and its path returned;
//  - otherwise the bytes go to a temporary file in the directory that is renamed
//    into place, so no reader ever sees a partly written file.
// Keeps no state of its own. Returns false with `failure` set.
bool WriteEmbeddedFile(std::string_view fileName, std::string_view outputDir, bool overwrite,
                       std::span<const uint8_t> bytes, DeployedFile* out, DeployFailure* failure);

// Loads the shared library at `path` so that nothing can replace it between the
// checks and the load: the file is opened once without following a link, must be
// a regular file that neither group nor others may write, owned by this
// process's (effective) user or by root, and, when `expected` is
// given, must hold exactly those bytes (read through the same descriptor); the
// loader then maps that descriptor through /proc/self/fd. Returns the library
// handle, or nullptr with `failure`: 126 missing, 5 refused (link, not a regular
// file, writable by others, another user's), 577 bytes differ, 193 not a loadable library.
// The loader records the library under that /proc/self/fd name; with `descriptor`
// the descriptor stays open and is handed over, so the name keeps naming the file
// for as long as the caller keeps both (a library that is never unloaded keeps it
// for good). Without it the descriptor is closed after the load.
void* LoadVerifiedLibrary(const std::string& path, const std::span<const uint8_t>* expected, DeployFailure* failure,
                          int* descriptor = nullptr);

// Windows error number for an errno value, as the deployment reports it.
uint32_t WindowsErrorFromErrno(int error);

}  // namespace qv::node
