// A small writer of the library's compact JSON for the large status
// documents: members are collected with their value text and written with the
// keys in ascending byte order, strings must be valid UTF-8 (anything else
// throws std::invalid_argument, which the C frame reports as -1). It writes
// what nlohmann::json's compact dump writes for the same values. Its string
// escape is the system's one: the Node modules' writer takes it too.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::bidi::json {

// The length of the UTF-8 sequence that starts at s[i] with a byte of 0x80
// or above; 0 when it is not one (an overlong form, a surrogate, above
// U+10FFFF, a stray or missing continuation byte).
inline size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto c = static_cast<uint8_t>(s[i]);
  size_t len;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto t = static_cast<uint8_t>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return len;
}

// Validates UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
inline bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<uint8_t>(s[i]) < 0x80) {
      ++i;
    } else if (const size_t len = Utf8SequenceLength(s, i)) {
      i += len;
    } else {
      return false;
    }
  }
  return true;
}

// The escaped form of one byte of a JSON string, empty when it stands as it
// is: `"` `\` \b \f \n \r \t by their short forms, other bytes below 0x20 as
// \u00xx (lower-case hex), as nlohmann::json escapes.
inline std::string_view EscapedByte(uint8_t c, char (&buffer)[6]) {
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
  if (c >= 0x20) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  buffer[0] = '\\';
  buffer[1] = 'u';
  buffer[2] = '0';
  buffer[3] = '0';
  buffer[4] = kHex[c >> 4];
  buffer[5] = kHex[c & 15];
  return {buffer, 6};
}

[[noreturn, gnu::noinline, gnu::cold]] inline void RefuseText(std::string& out, size_t start) {
  out.resize(start);
  throw std::invalid_argument("text is not valid UTF-8");
}

// A JSON string literal of UTF-8 text (quotes included) appended to `out`.
// Text that is not valid UTF-8 throws std::invalid_argument and leaves `out`
// as it was.
inline void AppendString(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out.push_back('"');
  size_t plain = 0;  // the start of the run of bytes that stand as they are
  char buffer[6];
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {  // most bytes: plain ASCII
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const size_t len = Utf8SequenceLength(text, i);
      if (len == 0) [[unlikely]]
        RefuseText(out, start);
      i += len;
      continue;
    }
    const std::string_view escaped = EscapedByte(c, buffer);
    if (!escaped.empty()) {
      out.append(text, plain, i - plain);
      out += escaped;
      plain = i + 1;
    }
    ++i;
  }
  out.append(text, plain, text.size() - plain);
  out.push_back('"');
}

// The length AppendString gives `text` (quotes included).
inline size_t StringSize(std::string_view text) {
  size_t size = 2;
  char buffer[6];
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    size += c >= 0x20 && c != '"' && c != '\\' ? 1 : EscapedByte(c, buffer).size();
  }
  return size;
}

inline std::string String(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendString(out, text);
  return out;
}

template <class Int>
inline void AppendNumber(std::string& out, Int value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

template <class Int>
inline std::string Number(Int value) {
  std::string out;
  AppendNumber(out, value);
  return out;
}

inline std::string Bool(bool value) { return value ? "true" : "false"; }
inline std::string Null() { return "null"; }

// An object: members in any order, written sorted by key.
class Object {
 public:
  Object() { members_.reserve(16); }
  // `key` must outlive the object (the keys are literals).
  Object& Add(std::string_view key, std::string value) {
    members_.emplace_back(key, std::move(value));
    return *this;
  }
  std::string Dump() {
    std::sort(members_.begin(), members_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    size_t size = 2;
    for (const auto& [key, value] : members_) size += key.size() + value.size() + 4;
    std::string out;
    out.reserve(size);
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : members_) {
      if (!first) out.push_back(',');
      first = false;
      out.push_back('"');
      out.append(key);  // keys are plain ASCII names
      out += "\":";
      out += value;
    }
    out.push_back('}');
    return out;
  }

 private:
  std::vector<std::pair<std::string_view, std::string>> members_;
};

}  // namespace qv::bidi::json
