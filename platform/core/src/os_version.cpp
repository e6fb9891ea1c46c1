// OS version of the stand-in machine: default workstation 10.0, or the machine root's file.
#include "platform/os_version.h"

#include <cstdint>
#include <stdexcept>

#include "platform/machine.h"
#include "platform/internal/state_file.h"

namespace qv::platform {

namespace {
std::filesystem::path OsFile() { return Machine::StateDirectory("system") / "os-version.json"; }
}  // namespace

std::optional<OsVersionInfo> QueryOsVersion() {
  std::optional<nlohmann::json> file;
  try {
    file = detail::ReadStateFile(OsFile());
  } catch (const std::exception&) {
    return std::nullopt;  // a damaged file reads like a missing version entry point
  }
  OsVersionInfo info;
  if (!file) return info;
  // A member of another kind than it is read as makes the file damaged too.
  if (!file->is_object()) return std::nullopt;
  if (auto it = file->find("available"); it != file->end() && (!it->is_boolean() || !it->get<bool>()))
    return std::nullopt;
  bool understood = true;
  auto field = [&](const char* name, uint32_t& out) {
    auto it = file->find(name);
    if (it == file->end()) return;
    if (it->is_number_unsigned() && it->get<uint64_t>() <= UINT32_MAX)
      out = it->get<uint32_t>();
    else
      understood = false;
  };
  field("productType", info.productType);
  field("major", info.major);
  field("minor", info.minor);
  field("build", info.build);
  if (!understood) return std::nullopt;
  return info;
}

void SetMachineOsVersion(std::optional<OsVersionInfo> version) {
  nlohmann::json value;
  if (version)
    value = {{"available", true},
             {"productType", version->productType},
             {"major", version->major},
             {"minor", version->minor},
             {"build", version->build}};
  else
    value = {{"available", false}};
  detail::WriteStateFile(OsFile(), value);
}

void ResetMachineOsVersion() { detail::RemoveStateFile(OsFile()); }

}  // namespace qv::platform
