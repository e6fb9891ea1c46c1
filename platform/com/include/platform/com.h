// Component-object basics. HRESULT values and tests come from
// platform/host_constants.h; this header adds their parts and the GUID record.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host_constants.h"

namespace qv::platform {

constexpr uint32_t HResultFacility(HResult hr) { return (static_cast<uint32_t>(hr) >> 16) & 0x1FFFu; }
constexpr uint32_t HResultCode(HResult hr) { return static_cast<uint32_t>(hr) & 0xFFFFu; }

// A GUID as the host lays it out: 16 bytes, the first three fields little-endian.
#pragma pack(push, 1)
struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
#pragma pack(pop)
static_assert(sizeof(Guid) == 16);
static_assert(offsetof(Guid, data4) == 8);

inline bool operator==(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GuidToString(const Guid& guid);
// Reads that form (braces required, either case); nullopt when malformed.
std::optional<Guid> ParseGuid(std::string_view text);

}  // namespace qv::platform
