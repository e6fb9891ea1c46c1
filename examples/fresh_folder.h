// The examples' machine folder: made fresh on every run, and only ever
// emptied when an earlier run of an example made it. A folder of that name
// that holds someone's files is refused, never wiped.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qv::examples {

inline bool MakeFreshFolder(const std::filesystem::path& root) {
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
  return true;
}

}  // namespace qv::examples
