#include "fuzz_support.h"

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
  return std::fclose(f) == 0 && ok;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  return WriteFile(path, std::span<const uint8_t>(bytes.data(), bytes.size()));
}

}  // namespace qvfuzz
