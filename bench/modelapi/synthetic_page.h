// Writing synthetic print-data pages for the reader and viewer benchmarks:
// raw bytes and "##" records (head by the record writer, fill to 4 bytes).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <initializer_list>
#include <vector>

#include "records/stream_format.h"

namespace qvbench {

// A fixture that cannot be made ends the program with the file's name: a
// measurement over a cut page would be a wrong figure, not a slow one.
[[noreturn]] inline void FixtureFailed(const std::filesystem::path& path, int error) {
  std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(error));
  std::exit(1);
}

inline std::FILE* OpenFixture(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) FixtureFailed(path, errno);
  return f;
}

inline void CloseFixture(std::FILE* f, const std::filesystem::path& path) {
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  const int error = errno;
  if (std::fclose(f) != 0 || !written) FixtureFailed(path, written ? errno : error);
}

// A fresh private folder under the system's temporary folder.
inline std::filesystem::path MakeFixtureFolder(const char* prefix) {
  std::string t = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(t.data())) FixtureFailed(t, errno);
  return t;
}

inline void Put(std::FILE* f, std::initializer_list<uint8_t> bytes) {
  for (uint8_t c : bytes) std::fputc(c, f);
}

inline void Sharp(std::FILE* f, uint16_t id, const std::vector<uint8_t>& payload) {
  uint8_t head[8];
  qv::img::PutSharpHead(head, id, uint32_t(payload.size()));
  std::fwrite(head, 1, sizeof head, f);
  std::fwrite(payload.data(), 1, payload.size(), f);
  for (size_t pad = (4 - payload.size() % 4) % 4; pad; --pad) std::fputc(0, f);
}

}  // namespace qvbench
