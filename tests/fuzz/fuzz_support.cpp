/*
 * Supplies the fuzz targets with UTF-16 input, a per-process machine root, and helpers that write
 * a file and compare its contents.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdio>

#include "platform/machine.h"

namespace qvfuzz {

std::u16string Input::RestUtf16() const {
  std::u16string out;
  for (size_t i = pos_; i + 1 < size_; i += 2) out.push_back(char16_t(data_[i] | data_[i + 1] << 8));
  return out;
}

const std::filesystem::path& MachineRoot() {
  // Removed when the process ends normally (a crash leaves it for a look).
  static const qv::platform::ScopedMachineRoot root;  // with the standard folders
  return root.path();
}

bool WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The close result counts too, since buffered bytes may fail to reach the file only then.
  return std::fclose(f) == 0 && ok;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  return WriteFile(path, std::span<const uint8_t>(bytes.data(), bytes.size()));
}

bool FileHolds(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // One byte more than expected, so a longer file reads n == size + 1 and fails the comparison
  // without being read whole.
  std::vector<uint8_t> now(bytes.size() + 1);
  const size_t n = std::fread(now.data(), 1, now.size(), f);
  std::fclose(f);
  return n == bytes.size() && std::equal(bytes.begin(), bytes.end(), now.begin());
}

}  // namespace qvfuzz
