// Read-only registry of the machine (HKEY_LOCAL_MACHINE) with its 32-bit and
// 64-bit views. The store is a JSON file under the machine root
// (<root>/.state/registry/hklm.json), read afresh on every query so another
// process (an installer, a test) may change it between calls. Key paths and
// value names compare case-insensitively and take "\" or "/" as separators.
// The seeding calls exist for installers and tests; the system itself only reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_constants.h"

namespace qv::platform {

enum class RegistryView { k32, k64 };

// Value types: kReg* of platform/host_constants.h.

enum class RegistryStatus {
  kOk,
  kKeyMissing,    // the key does not exist in this view
  kValueMissing,  // the key exists, the value does not
  kStoreDamaged,  // the store file exists but cannot be read as a store
};

struct RegistryValue {
  uint32_t type = kRegNone;
  std::vector<uint8_t> data;
};

class Registry {
 public:
  // The store of the machine root current at construction.
  Registry();
  explicit Registry(std::filesystem::path storeFile);

  RegistryStatus Query(RegistryView view, std::string_view key, std::string_view name, RegistryValue* out) const;
  bool KeyExists(RegistryView view, std::string_view key) const;

  // Seeding. Values are stored with exactly the bytes given, so tests can write
  // values of any size under any type. Each call rewrites the store atomically;
  // two processes seeding at the same moment may lose one another's change.
  // Throws std::runtime_error when the store cannot be written.
  void SetValue(RegistryView view, std::string_view key, std::string_view name, uint32_t type,
                std::vector<uint8_t> data);
  void SetDword(RegistryView view, std::string_view key, std::string_view name, uint32_t value);
  void SetString(RegistryView view, std::string_view key, std::string_view name, std::string_view utf8);
  void CreateKey(RegistryView view, std::string_view key);
  void DeleteValue(RegistryView view, std::string_view key, std::string_view name);
  void DeleteKey(RegistryView view, std::string_view key);

  const std::filesystem::path& storeFile() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace qv::platform
