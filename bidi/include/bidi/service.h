// Service operations: the decoders of the two input-check answers, and the
// confirmation text of the history reset.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qv::bidi {

// The fixed confirmation text the printer expects in bytes 16-31 of a
// history reset (item 66). A protocol constant, not a secret; it is sent
// as it stands and never logged.
inline constexpr char kHistoryResetConfirmation[17] = "RESET-HISTORY-OK";

// Input-check answers (items 178 and 198): at least 16 bytes (else 1006),
// the result word thrown, then every field as an unsigned number (a field
// beyond the end reads 0).
std::string InputCheckJson(std::span<const uint8_t> item);
std::string InputCheckQvr800Json(std::span<const uint8_t> item);

}  // namespace qv::bidi
