// Log value forms and text rules (see log_format.h).
#include "node/bidi/frame/log_format.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <random>

namespace qv::node_bidi {
namespace {

// Decodes one character at `i` (advancing it); malformed bytes read as U+FFFD.
char32_t NextCharacter(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t lead = byte(i);
  // The lead byte's high bits give the sequence length: 0xE2 >> 4 is 0xE, so 3 bytes. A stray
  // continuation byte or 0xF8 and above gives 0.
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // Each failure skips one byte only, so a valid character right after a broken sequence is still
  // read.
  if (length == 0 || i + length > s.size()) return ++i, U'\uFFFD';
  // The shift drops the length bits: for 0xE2 with length 3 the mask is 0x0F, which leaves 2.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return ++i, U'\uFFFD';
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length, this rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two
  // bytes must reach.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return ++i, U'\uFFFD';
  i += length;
  return c;
}

bool Escaped(char32_t c) {
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  constexpr uint32_t kEscapedCategories =
      U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK | U_GC_CN_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK;
  if (mask & kEscapedCategories) return true;
  if ((mask & U_GC_ZS_MASK) && c != U' ') return true;
  // A combining mark such as U+0301 would otherwise merge on screen with the character before it.
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

}  // namespace

std::string DebugText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  out += '"';
  for (size_t i = 0; i < utf8.size();) {
    size_t start = i;
    char32_t c = NextCharacter(utf8, i);
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x80 && c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else if (Escaped(c)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
      out += hex;
    } else if (c == U'\uFFFD') {
      out += "\xEF\xBF\xBD";  // also for malformed bytes: the line stays UTF-8
    } else {
      // Copies the original bytes, which NextCharacter has just found valid, so nothing needs
      // encoding again.
      out.append(utf8.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::string DebugRecord(std::string_view type, std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string out(type);
  out += " { ";
  bool first = true;
  for (const auto& [name, value] : fields) {
    if (!first) out += ", ";
    first = false;
    // Values go in as they are, so callers pass text that is already formatted; a=1 and b=2 in T
    // give "T { a: 1, b: 2 }".
    out.append(name).append(": ").append(value);
  }
  return out + " }";
}

std::string DebugValue(const qvbidi_circulation_schedule_record_tag& record) {
  return DebugRecord("qvbidi_circulation_schedule_record_tag", {{"hours", DebugValue(record.hours)},
                                                                {"minutes", DebugValue(record.minutes)},
                                                                {"type_", DebugValue(record.type)}});
}

std::string DebugValue(const qvbidi_humidify_schedule_record_tag& record) {
  return DebugRecord("qvbidi_humidify_schedule_record_tag", {{"weekday", DebugValue(record.weekday)},
                                                             {"start_hours", DebugValue(record.start_hours)},
                                                             {"start_minutes", DebugValue(record.start_minutes)},
                                                             {"stop_hours", DebugValue(record.stop_hours)},
                                                             {"stop_minutes", DebugValue(record.stop_minutes)}});
}

std::string MaskedAddress(const void* block) {
  // Drawn once per process: equal addresses give equal text within a run, so log lines can be
  // matched without showing the real address.
  static const uintptr_t key = [] {
    std::random_device source;
    return (static_cast<uintptr_t>(source()) << 32) ^ source();
  }();
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block) ^ key));
  return text;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    char32_t c = NextCharacter(text, i);
    // A real U+FFFD in the text decodes to the same value as a malformed byte; only its three
    // bytes tell them apart.
    if (c == U'\uFFFD' && text.substr(start, 3) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

std::string_view CutAtCharacter(std::string_view utf8, size_t limit) {
  if (utf8.size() <= limit) return utf8;
  // Steps back while the first byte to be dropped is a continuation byte: "a€" (61 E2 82 AC) cut
  // at 2 moves to 1 and gives "a".
  size_t end = limit;
  while (end > 0 && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80) --end;
  return utf8.substr(0, end);
}

}  // namespace qv::node_bidi
