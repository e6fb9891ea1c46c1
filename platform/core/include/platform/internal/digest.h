// SHA-256 of a text, for names the stand-ins derive from long keys (a USB
// device's path): a fixed-length name that two keys share only if they are
// the same key, where a cut of the key would join keys that agree in their
// first bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::platform::detail {

std::array<uint8_t, 32> Sha256(std::string_view bytes);
// The digest as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace qv::platform::detail
