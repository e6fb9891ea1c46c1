// Small helpers the model test programs share: a whole file read as text,
// repeated and CR LF-joined text, big-endian fields written into a block,
// ASCII widened to UTF-16, the time zone set for this process, a folder named
// after the running test, a record's expected bytes, and a library opened for
// the length of a test.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace qvtest {

// The whole file as bytes in a string; empty when it cannot be read.
inline std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string Repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Lines joined with CR LF, each one ended.
inline std::string Crlf(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The low `size` bytes of v, most significant first, at b[at].
inline void PutBe(std::vector<uint8_t>& b, size_t at, uint32_t v, int size) {
  for (int i = 0; i < size; ++i) b[at + i] = uint8_t(v >> (8 * (size - 1 - i)));
}

// ASCII text as UTF-16, unit by unit.
inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline void SetZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

// <temp>/<prefix><pid>-<test name>, '/' of parameterised names as '_'. Only
// names it: the caller creates and removes it.
inline std::filesystem::path TestDirectory(const std::string& prefix) {
  std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : test)
    if (c == '/') c = '_';
  return std::filesystem::temp_directory_path() / (prefix + std::to_string(getpid()) + "-" + test);
}

// A fresh folder of the running test (TestDirectory's name), emptied when
// made and removed with the object.
class TestFolder {
 public:
  explicit TestFolder(const std::string& prefix) : dir_(TestDirectory(prefix)) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~TestFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// The bytes a record should hold, zero but for the fields written: 32-bit
// values in this machine's order (the records' own) and texts without their
// zero.
struct RecordBytes {
  std::vector<uint8_t> bytes;
  explicit RecordBytes(size_t n) : bytes(n, 0) {}
  void I32(size_t off, int64_t v) {
    const uint32_t u = uint32_t(v);
    std::memcpy(bytes.data() + off, &u, 4);
  }
  void Text(size_t off, const char* s) { std::memcpy(bytes.data() + off, s, std::strlen(s)); }
};

// A shared library opened with RTLD_NOW | RTLD_LOCAL and closed again; Get
// is null for a missing symbol or a library that did not open.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const char* path) : dl_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedLibrary() {
    if (dl_) dlclose(dl_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  void* handle() const { return dl_; }
  template <typename F>
  F Get(const std::string& name) const {
    return dl_ ? reinterpret_cast<F>(dlsym(dl_, name.c_str())) : nullptr;
  }

 private:
  void* dl_;
};

}  // namespace qvtest
