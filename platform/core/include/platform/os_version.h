// Version of the (stand-in) Windows installation. The machine root may fix it in
// <root>/.state/system/os-version.json; without that file the machine is a
// workstation running 10.0. A machine may also report the version query as
// unavailable, as a system without the version entry point would.
#pragma once

#include <cstdint>
#include <optional>

namespace qv::platform {

inline constexpr uint32_t kProductWorkstation = 1;
inline constexpr uint32_t kProductDomainController = 2;
inline constexpr uint32_t kProductServer = 3;

struct OsVersionInfo {
  uint32_t productType = kProductWorkstation;
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 19045;
};

// nullopt when the machine reports the query as unavailable.
std::optional<OsVersionInfo> QueryOsVersion();

// Fix the version of the current machine root (nullopt: unavailable), or go
// back to the default. Throws std::runtime_error when the file cannot be written.
void SetMachineOsVersion(std::optional<OsVersionInfo> version);
void ResetMachineOsVersion();

}  // namespace qv::platform
