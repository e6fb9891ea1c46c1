// What the example programs share: the meaning of their failure status, a
// fresh machine root below their output folder, the install and load of a
// library and the look-up of an export. Their arguments are read by
// "platform/program_options.h".
#pragma once

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/machine.h"
#include "platform/paths.h"

namespace qv::example {

// What exit status 1 of an example means (its --help and its last line say it).
inline constexpr const char* kJobFailed =
    "the job failed: the line before says why (a negative code in it: qvcode CODE tells what it means)";

// Makes root this process's fresh machine root and lays the machine's folders out
// in it. The folder is made anew on every run and only ever emptied when an
// earlier run of an example made it (its marker file says so): a folder of that
// name that holds someone's files is refused, never wiped. False, with the
// reason on stderr, when root cannot be used.
inline bool FreshMachine(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  const fs::path marker = root / ".made-by-example";
  std::error_code ec;
  struct stat st {};
  if (::lstat(root.c_str(), &st) == 0) {
    struct stat mark {};
    const bool ours = S_ISDIR(st.st_mode) && ::lstat(marker.c_str(), &mark) == 0 && S_ISREG(mark.st_mode);
    const bool empty = S_ISDIR(st.st_mode) && fs::is_empty(root, ec) && !ec;
    if (!ours && !empty) {
      std::fprintf(stderr, "%s exists and was not made by this example: choose another --out folder\n", root.c_str());
      return false;
    }
    fs::remove_all(root, ec);
    if (ec) {
      std::fprintf(stderr, "cannot empty %s: %s\n", root.c_str(), ec.message().c_str());
      return false;
    }
  } else if (errno != ENOENT) {
    std::fprintf(stderr, "cannot use %s: %s\n", root.c_str(), std::generic_category().message(errno).c_str());
    return false;
  }
  fs::create_directories(root, ec);
  std::FILE* f = ec ? nullptr : std::fopen(marker.c_str(), "wb");
  if (!f || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot create %s\n", root.c_str());
    return false;
  }
  setenv(platform::kMachineRootEnv, root.c_str(), 1);
  platform::CreateMachineLayout();
  return true;
}

// Copies library to target, replacing it; false, with the reason on stderr,
// when it cannot.
inline bool InstallLibrary(const std::filesystem::path& library, const std::filesystem::path& target) {
  std::error_code ec;
  std::filesystem::copy_file(library, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) return true;
  std::fprintf(stderr, "cannot install %s: %s\n", library.c_str(), ec.message().c_str());
  return false;
}

// Loads the library at path (all symbols now, kept local); null, with the
// reason on stderr, when it cannot.
inline void* OpenLibrary(const std::filesystem::path& path) {
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
  return dl;
}

// The export name of the library dl as a function of type F (null when it is missing).
template <typename F>
F Find(void* dl, const char* name) {
  return reinterpret_cast<F>(dlsym(dl, name));
}

// Writes an output path into an options record's ANSI file-name field. A path
// the field cannot carry is named on stderr and answers false.
template <size_t N>
bool SetFileNameField(char (&field)[N], const std::filesystem::path& path) {
  return platform::PathToAnsiFieldOrReport(path.string(), field, N, "szFileName");
}

}  // namespace qv::example
