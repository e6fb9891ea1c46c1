// The JSON reader and writer of qvbidi_bindings (see json_text.h).
#include "node/bidi/json_text.h"

#include <limits>

#include "bidi/json_text.h"

namespace qv::node_bidi {

std::optional<Json> ParseJson(std::string_view text) {
  // Strict: one value, white space around it, nothing after it, no comments. The
  // reader would skip a leading byte order mark, which is not white space.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string CompactJson(const Json& value) {
  // The parser only lets valid UTF-8 into strings; `replace` keeps a value built
  // elsewhere from throwing.
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

// The bidi library's strict string writer: one escape for the whole system.
void AppendJsonString(std::string& out, std::string_view text) { bidi::json::AppendString(out, text); }

size_t JsonStringSize(std::string_view text) { return bidi::json::StringSize(text); }

const std::string* StringMember(const Json& value, const char* name) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(name);
  if (it == value.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::optional<int64_t> Int64Value(const Json& value) {
  if (value.is_number_unsigned()) {
    uint64_t v = value.get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

}  // namespace qv::node_bidi
