// JSON form of the job settings: 43 members named after the fields.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "params/job_settings.h"
#include "platform/code_page.h"
#include "platform/paths.h"

namespace qv::img {

namespace {

using nlohmann::json;

// kPath: an ANSI path (platform/paths.h); kText: Windows-1252 text.
enum class Kind { kText, kPath, kByte, kUnsigned, kBool, kSigned };

struct Field {
  const char* name;
  size_t offset;
  Kind kind;
  size_t size;  // bytes of a text field
};

#define QV_FIELD(name, kind) \
  { #name, offsetof(JobSettings, name), Kind::kind, sizeof(JobSettings::name) }
// In the order of the record.
constexpr Field kFields[] = {
    QV_FIELD(szFileName, kPath),       QV_FIELD(uiCopies, kUnsigned),    QV_FIELD(szJobName, kText),
    QV_FIELD(byPrintMethod, kByte),    QV_FIELD(byPlatenSize, kByte),    QV_FIELD(byInk, kByte),
    QV_FIELD(byResolution, kByte),     QV_FIELD(bEcoMode, kBool),        QV_FIELD(byQuality, kByte),
    QV_FIELD(byInkVolume, kByte),      QV_FIELD(byDoublePrint, kByte),   QV_FIELD(byHighlight, kByte),
    QV_FIELD(byMask, kByte),           QV_FIELD(byWhiteEnhance, kByte),  QV_FIELD(byWhiteEnhanceNonBleed, kByte),
    QV_FIELD(bFastMode, kBool),        QV_FIELD(bDivide, kBool),         QV_FIELD(byDivideSpan, kByte),
    QV_FIELD(bPause, kBool),           QV_FIELD(byPauseSpan, kByte),     QV_FIELD(bMaterialBlack, kBool),
    QV_FIELD(bMultiple, kBool),        QV_FIELD(bTransColor, kBool),     QV_FIELD(colorTrans, kUnsigned),
    QV_FIELD(byTolerance, kByte),      QV_FIELD(byMinWhite, kByte),      QV_FIELD(byChoke, kByte),
    QV_FIELD(bBleedReduce, kSigned),   QV_FIELD(bySaturation, kByte),    QV_FIELD(byBrightness, kByte),
    QV_FIELD(byContrast, kByte),       QV_FIELD(iCyanBalance, kSigned),  QV_FIELD(iMagentaBalance, kSigned),
    QV_FIELD(iYellowBalance, kSigned), QV_FIELD(iBlackBalance, kSigned), QV_FIELD(bUniDirection, kBool),
    QV_FIELD(bConvICC, kSigned),       QV_FIELD(byTransLayer, kByte),    QV_FIELD(szTransFile, kPath),
    QV_FIELD(uiReserved1, kUnsigned),  QV_FIELD(uiReserved2, kUnsigned), QV_FIELD(uiReserved3, kUnsigned),
    QV_FIELD(uiReserved4, kUnsigned),
};
#undef QV_FIELD
static_assert(std::size(kFields) == 43);

const Field* FindField(const std::string& name) {
  for (const Field& f : kFields)
    if (name == f.name) return &f;
  return nullptr;
}

// The integer a JSON number or boolean stands for: floats truncated toward zero.
// Strings, null, arrays and objects, and floats that are not finite or lie
// outside the 64-bit range, have no value.
std::optional<int64_t> IntegerOf(const json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_unsigned()) return static_cast<int64_t>(v.get<uint64_t>());  // low bits are all that count
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    if (!std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

void Store(JobSettings& s, const Field& f, const json& v) {
  auto* bytes = reinterpret_cast<unsigned char*>(&s) + f.offset;
  if (f.kind == Kind::kText) {
    if (!v.is_string()) return;
    std::memset(bytes, 0, f.size);
    Utf8ToAnsi(reinterpret_cast<char*>(bytes), v.get_ref<const std::string&>(), f.size);
    return;
  }
  if (f.kind == Kind::kPath) {
    // A path is never cut to another file's name: one the field cannot carry
    // leaves it empty and is named on stderr.
    if (v.is_string())
      (void)platform::WindowsPathToAnsiFieldOrReport(v.get_ref<const std::string&>(), reinterpret_cast<char*>(bytes),
                                                     f.size, f.name);
    return;
  }
  const std::optional<int64_t> value = IntegerOf(v);
  if (!value) return;
  const uint64_t bits = static_cast<uint64_t>(*value);
  if (f.kind == Kind::kByte) {
    bytes[0] = static_cast<unsigned char>(bits);
  } else {
    const uint32_t word = static_cast<uint32_t>(bits);
    std::memcpy(bytes, &word, 4);
  }
}

json Member(const JobSettings& s, const Field& f) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&s) + f.offset;
  uint32_t word = 0;
  switch (f.kind) {
    case Kind::kText: {
      const char* text = reinterpret_cast<const char*>(bytes);
      return platform::AnsiToUtf8(std::string_view(text, platform::FieldLength(text, f.size)));
    }
    case Kind::kPath: {
      const char* text = reinterpret_cast<const char*>(bytes);
      return platform::AnsiPathToUtf8(std::string_view(text, platform::FieldLength(text, f.size)));
    }
    case Kind::kByte: return static_cast<uint32_t>(bytes[0]);
    case Kind::kUnsigned: std::memcpy(&word, bytes, 4); return word;
    case Kind::kBool: std::memcpy(&word, bytes, 4); return word != 0;
    case Kind::kSigned: std::memcpy(&word, bytes, 4); return static_cast<int32_t>(word);
  }
  return nullptr;
}

json Parse(std::string_view utf8) { return json::parse(utf8.begin(), utf8.end(), nullptr, false); }

// One JSON object of valid UTF-8 and nothing after it: the parser refuses
// invalid UTF-8, NaN, Infinity, comments and trailing bytes, but ends its input
// at a zero byte, so a text holding one is refused here.
json ParseObject(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return json(json::value_t::discarded);
  json doc = Parse(utf8);
  return doc.is_object() ? doc : json(json::value_t::discarded);
}

template <typename Unit>
size_t CopyBounded(const std::basic_string<Unit>& text, Unit* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  std::fill(buffer, buffer + size, Unit(0));
  if (text.size() + 1 > size) return 0;
  std::copy(text.begin(), text.end(), buffer);
  return text.size();
}

}  // namespace

int32_t ReadJobSettingsJson(std::string_view utf8, JobSettings* out) {
  JobSettings& s = *out;
  s = InitJobSettings();
  const json doc = ParseObject(utf8);
  if (doc.is_discarded()) return kJobJsonNotObject;
  if (auto it = doc.find("byPrintMethod"); it != doc.end()) {
    // Keyed to the method the record receives (its low 8 bits), so 256 or 0.5
    // give DTG and keep the DTG defaults.
    const std::optional<int64_t> method = IntegerOf(*it);
    if (method && static_cast<uint8_t>(*method) != 0) {
      s.byMinWhite = 0;
      s.byChoke = 3;
    }
  }
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (const Field* f = FindField(it.key())) Store(s, *f, it.value());
  return 0;
}

JobSettings ParseJobSettingsJson(std::string_view utf8) {
  JobSettings s;
  (void)ReadJobSettingsJson(utf8, &s);
  return s;
}

JobSettings ParseJobSettingsJsonW(std::u16string_view text) {
  return ParseJobSettingsJson(platform::Utf16ToUtf8(text));
}

std::string JobSettingsToJson(const JobSettings& s) {
  json doc = json::object();  // an ordered map: members come out in byte order of their names
  for (const Field& f : kFields) doc[f.name] = Member(s, f);
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

size_t JobSettingsToJsonText(const JobSettings& s, char* buffer, size_t size) {
  return CopyBounded(JobSettingsToJson(s), buffer, size);
}

size_t JobSettingsToJsonW(const JobSettings& s, char16_t* buffer, size_t length) {
  return CopyBounded(platform::Utf8ToUtf16(JobSettingsToJson(s)), buffer, length);
}

int32_t CountUnknownJobKeys(std::string_view utf8) {
  const json doc = Parse(utf8);
  if (doc.is_discarded()) return kJobJsonMalformed;
  if (doc.is_object()) {
    int32_t unknown = 0;
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (!FindField(it.key())) ++unknown;
    return unknown;
  }
  if (doc.is_array()) return static_cast<int32_t>(std::min<size_t>(doc.size(), INT32_MAX));
  return doc.is_null() ? 0 : 1;
}

int32_t ValidateJobSettingsJsonW(std::u16string_view text) { return CountUnknownJobKeys(platform::Utf16ToUtf8(text)); }

}  // namespace qv::img
