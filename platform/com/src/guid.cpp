// GUID text form.
#include <cstdio>

#include "platform/com.h"

namespace qv::platform {

// Converts a Guid to its braced text and back. Both directions treat the first three fields as
// numbers and data4 as bytes in text order.
std::string GuidToString(const Guid& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.data1, g.data2, g.data3,
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

std::optional<Guid> ParseGuid(std::string_view t) {
  // 2 braces, 4 dashes and 32 digits make 38; with the length fixed here, the indexing below needs
  // no further bounds checks.
  if (t.size() != 38 || t.front() != '{' || t.back() != '}') return std::nullopt;
  static const int kGroups[] = {8, 4, 4, 4, 12};
  uint8_t bytes[16];
  size_t at = 1, n = 0;
  for (int g = 0; g < 5; ++g) {
    if (g > 0 && t[at++] != '-') return std::nullopt;
    for (int k = 0; k < kGroups[g]; k += 2) {
      constexpr int kNotHexDigit = -1;
      auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : kNotHexDigit;
      };
      int hi = hex(t[at]), lo = hex(t[at + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      bytes[n++] = uint8_t(hi * 16 + lo);
      at += 2;
    }
  }
  Guid out{};
  // Digits come most significant first, so shifts rebuild the numbers whatever the machine's byte
  // order: "00000001" gives bytes 0, 0, 0, 1 and data1 = 1.
  out.data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  out.data2 = uint16_t(bytes[4] << 8 | bytes[5]);
  out.data3 = uint16_t(bytes[6] << 8 | bytes[7]);
  std::memcpy(out.data4, bytes + 8, 8);
  return out;
}

}  // namespace qv::platform
