// Shared pieces of the fuzz targets: the entry every target defines, a reader
// of the option bytes an input may start with, and a private machine root for
// the targets whose parsers read files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace qvfuzz {

// Option bytes first, the parser's bytes after them. Reads past the end give
// zeros, so every input is a valid choice of options.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() { return uint16_t(Byte() << 8 | Byte()); }
  uint32_t Dword() { return uint32_t(Word()) << 16 | Word(); }
  bool Flag() { return (Byte() & 1) != 0; }
  // A value in 0 .. n-1.
  uint32_t Pick(uint32_t n) { return n ? Byte() % n : 0; }
  // Everything not read yet.
  std::span<const uint8_t> Rest() const { return {data_ + pos_, size_ - pos_}; }
  std::string RestText() const { return std::string(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_); }
  // The rest as UTF-16 units (little-endian pairs; an odd last byte is dropped).
  std::u16string RestUtf16() const;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The machine root of this process (created on first use, removed at exit),
// with its standard folders; the spool driver directory holds nothing but what
// a target writes.
const std::filesystem::path& MachineRoot();
// Writes bytes to a file (replacing it); false when it cannot be written.
bool WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);
bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// True when the file holds exactly these bytes.
bool FileHolds(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace qvfuzz
