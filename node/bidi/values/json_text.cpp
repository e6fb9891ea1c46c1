// The JSON reader and writer of qvbidi_bindings (see json_text.h).
#include "node/bidi/json_text.h"

#include <limits>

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

namespace {
// The escaped form of one byte, or nullptr when it stands as it is.
const char* Escape(unsigned char c, char (&buffer)[7]) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: break;
  }
  if (c >= 0x20) return nullptr;
  static const char* digits = "0123456789abcdef";
  buffer[0] = '\\';
  buffer[1] = 'u';
  buffer[2] = '0';
  buffer[3] = '0';
  buffer[4] = digits[c >> 4];
  buffer[5] = digits[c & 15];
  buffer[6] = '\0';
  return buffer;
}
}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  size_t plain = 0;  // start of the run of bytes that stand as they are
  char buffer[7];
  for (size_t i = 0; i < text.size(); ++i) {
    const char* escaped = Escape(static_cast<unsigned char>(text[i]), buffer);
    if (escaped == nullptr) continue;
    out.append(text, plain, i - plain);
    out += escaped;
    plain = i + 1;
  }
  out.append(text, plain, text.size() - plain);
  out += '"';
}

size_t JsonStringSize(std::string_view text) {
  size_t size = 2;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      size += 2;
    } else if (c < 0x20) {
      size += 6;
    } else {
      size += 1;
    }
  }
  return size;
}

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
