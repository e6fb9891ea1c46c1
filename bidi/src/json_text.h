// A small writer of the library's compact JSON for the large status
// documents: members are collected with their value text and written with the
// keys in ascending byte order, strings must be valid UTF-8 (anything else
// throws std::invalid_argument, which the C frame reports as -1). It writes
// what nlohmann::json's compact dump writes for the same values.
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

// Validates UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
inline bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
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
    } else
      return false;
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto t = static_cast<uint8_t>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

// A JSON string literal of UTF-8 text, escaped as nlohmann::json escapes.
inline void AppendString(std::string& out, std::string_view text) {
  if (!IsValidUtf8(text)) throw std::invalid_argument("text is not valid UTF-8");
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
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
