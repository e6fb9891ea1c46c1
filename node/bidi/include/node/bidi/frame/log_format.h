// How values print in the operations' log lines, and the text rules of the frame.
//   plain text: as it reads; debug form: between double quotes with `"` and `\`
//   escaped, \t \r \n \0, and \u{hex} for every character of category Cc, Cf, Cs,
//   Co, Cn, Zl, Zp, a space separator other than U+0020, or a combining character
//   (Grapheme_Extend); integers in decimal; records as `Type { field: value, ... }`;
//   lists as `[a, b]`; optional values as `None` / `Some(x)`.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bidi/qvbidi.h"

namespace qv::node_bidi {

std::string DebugText(std::string_view utf8);

// The library's and the module's records, with their logged type and field names.
std::string DebugValue(const qvbidi_circulation_schedule_record_tag& record);
std::string DebugValue(const qvbidi_humidify_schedule_record_tag& record);

inline std::string DebugValue(std::string_view text) { return DebugText(text); }
inline std::string DebugValue(const std::string& text) { return DebugText(text); }
inline std::string DebugValue(const char* text) { return DebugText(text); }
template <std::integral T>
std::string DebugValue(T value) {
  return std::to_string(value);
}
inline std::string DebugValue(uint8_t value) { return std::to_string(unsigned{value}); }
inline std::string DebugValue(int8_t value) { return std::to_string(int{value}); }
template <class T>
std::string DebugValue(const std::optional<T>& value);
template <class T>
std::string DebugValue(const std::vector<T>& values);
template <class T>
std::string DebugValue(const std::optional<T>& value) {
  return value ? "Some(" + DebugValue(*value) + ")" : std::string("None");
}
template <class T>
std::string DebugValue(const std::vector<T>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + DebugValue(values[i]);
  return out + "]";
}

// `Type { a: 1, b: 2 }` from (name, already formatted value) pairs.
std::string DebugRecord(std::string_view type, std::initializer_list<std::pair<std::string_view, std::string>> fields);

// PartsLog { log_size: "..", digits_18_code: "..", serial_number: ".." } of any
// record with those three text fields.
template <class PartsLogRecord>
std::string DebugPartsLog(const PartsLogRecord& head) {
  return DebugRecord("PartsLog", {{"log_size", DebugText(head.log_size)},
                                  {"digits_18_code", DebugText(head.digits_18_code)},
                                  {"serial_number", DebugText(head.serial_number)}});
}

// The received-data value of the data-block reads: "0x" and lower-case hex of the
// block's address mixed with a per-process random key, so no heap address is
// published while one block still reads as one value.
std::string MaskedAddress(const void* block);

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);

// The first `limit` bytes of `utf8`, shortened further to the last character
// boundary, so a cut never leaves a partial character.
std::string_view CutAtCharacter(std::string_view utf8, size_t limit);

}  // namespace qv::node_bidi
