// The one JSON reader and the one JSON writer of qvbidi_bindings.
//
// Reading: a text is exactly one JSON value, optionally surrounded by white
// space; anything else (an empty text, trailing bytes, malformed UTF-8 inside a
// string) is not JSON. A member name given twice keeps its last value.
// Writing: compact (no white space), object members in ascending byte order of
// their names, strings with `"` `\` \b \f \n \r \t escaped, other characters
// below U+0020 as \u00xx (lower-case hex), everything else as it is; integers
// as written, other numbers in their shortest round-trip form with a fraction
// part (1e3 → 1000.0).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qv::node_bidi {

using Json = nlohmann::json;

std::optional<Json> ParseJson(std::string_view text);

std::string CompactJson(const Json& value);

// Appends the JSON string form of `text` (quotes included) to `out`, through
// the bidi library's writer (bidi/json_text.h): text that is not valid UTF-8
// throws std::invalid_argument and leaves `out` as it was. Its length is
// JsonStringSize(text).
void AppendJsonString(std::string& out, std::string_view text);
size_t JsonStringSize(std::string_view text);

// The member `name` of an object when it is a JSON string, else nothing.
const std::string* StringMember(const Json& value, const char* name);

// A JSON integer (no fraction, no exponent) from -2^63 to 2^63 - 1; else nothing.
std::optional<int64_t> Int64Value(const Json& value);

}  // namespace qv::node_bidi
