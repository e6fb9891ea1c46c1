// Options record <-> JSON through the field table.
#include "modelapi/options.h"

#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/code_page.h"
#include "platform/paths.h"

namespace qv::modelapi {

namespace qp = qv::platform;
using nlohmann::json;

namespace {

// Writes four bytes for every size but 1, so a numeric field must be 1 or 4 wide. Higher bits are
// dropped: 300 in a one-byte field becomes 44.
void StoreNumber(uint8_t* record, const OptionField& f, uint64_t value) {
  if (f.size == 1) {
    record[f.offset] = uint8_t(value);
  } else {
    const uint32_t v = uint32_t(value);
    std::memcpy(record + f.offset, &v, 4);
  }
}

// Zero-extends either width, so a four-byte -1 comes back as 4294967295 and the caller has to
// restore the sign.
uint64_t LoadNumber(const uint8_t* record, const OptionField& f) {
  if (f.size == 1) return record[f.offset];
  uint32_t v = 0;
  std::memcpy(&v, record + f.offset, 4);
  return v;
}

// A JSON number or boolean as the bits to store; false for other kinds.
bool NumberBits(const json& v, uint64_t* out) {
  if (v.is_boolean()) {
    *out = v.get<bool>() ? 1 : 0;
  } else if (v.is_number_unsigned()) {
    *out = v.get<uint64_t>();
  } else if (v.is_number_integer()) {
    *out = uint64_t(v.get<int64_t>());
  } else if (v.is_number_float()) {
    const double d = std::trunc(v.get<double>());
    // trunc passes infinity and NaN through, and converting NaN to an integer is undefined, so
    // both are refused before the cast.
    if (!std::isfinite(d)) return false;
    // Cut toward zero and kept in 64 bits; the field keeps its low bits.
    const double clamped = std::fmax(std::fmin(d, 9.2e18), -9.2e18);
    *out = uint64_t(int64_t(clamped));
  } else {
    return false;
  }
  return true;
}

// Exceptions are turned off, so bad input yields a discarded value instead of a throw; test ok
// before using the result.
json Parse(std::string_view utf8, bool* ok) {
  json j = json::parse(utf8.begin(), utf8.end(), nullptr, false);
  *ok = !j.is_discarded();
  return j;
}

}  // namespace

// Text and path fields ignore their defaultValue and start empty from the memset.
void DefaultOptions(const ModelDescription& d, uint8_t* record) {
  std::memset(record, 0, d.optionsSize);
  for (const OptionField& f : d.optionFields)
    if (f.kind != OptionKind::kText && f.kind != OptionKind::kPath) StoreNumber(record, f, uint64_t(f.defaultValue));
}

// Values go down in three layers, later ones winning: field defaults, the defaults of the method
// named in the JSON, then the keys present. On kMalformed or kNotObject the record holds the plain
// field defaults.
JsonRead ParseOptionsJson(const ModelDescription& d, std::string_view utf8, uint8_t* record) {
  DefaultOptions(d, record);
  bool ok = false;
  const json j = Parse(utf8, &ok);
  if (!ok) return JsonRead::kMalformed;
  if (!j.is_object()) return JsonRead::kNotObject;
  // Has to run before the field loop, or the method's defaults would overwrite explicit keys. A
  // missing, non-numeric or zero method changes nothing here.
  if (d.jsonMethodDefaults && d.jsonMethodKey) {
    uint64_t method = 0;
    if (auto it = j.find(d.jsonMethodKey); it != j.end() && NumberBits(*it, &method) && method != 0)
      d.jsonMethodDefaults(record, int64_t(method));
  }
  JsonRead read = JsonRead::kObject;
  for (const OptionField& f : d.optionFields) {
    auto it = j.find(f.key);
    if (it == j.end()) continue;
    if (f.kind == OptionKind::kText) {
      if (!it->is_string()) continue;
      char* field = reinterpret_cast<char*>(record + f.offset);
      std::memset(field, 0, f.size);
      qp::Utf16ToAnsi(qp::Utf8ToUtf16(it->get_ref<const std::string&>()), field, f.size);
      continue;
    }
    if (f.kind == OptionKind::kPath) {
      // A path is never cut to another file's name: one its field cannot
      // carry leaves it empty, is named on stderr, and the reading says so.
      if (it->is_string() &&
          !qp::WindowsPathToAnsiFieldOrReport(it->get_ref<const std::string&>(),
                                              reinterpret_cast<char*>(record + f.offset), f.size, f.key))
        read = JsonRead::kPathNotCarried;
      // A path that failed does not stop the loop; the remaining fields are still read.
      continue;
    }
    uint64_t bits = 0;
    // A null, string, array or object leaves the value already in the record.
    if (NumberBits(*it, &bits)) StoreNumber(record, f, bits);
  }
  return read;
}

JsonRead ParseOptionsJson(const ModelDescription& d, std::u16string_view text, uint8_t* record) {
  // The temporary UTF-8 string lives until the full expression ends, so the view stays valid
  // during the call.
  return ParseOptionsJson(d, std::string_view(qp::Utf16ToUtf8(text)), record);
}

std::string OptionsToJson(const ModelDescription& d, const uint8_t* record) {
  json j = json::object();
  for (const OptionField& f : d.optionFields) {
    switch (f.kind) {
      case OptionKind::kText: {
        const char* field = reinterpret_cast<const char*>(record + f.offset);
        j[f.key] = qp::AnsiToUtf8(std::string_view(field, qp::FieldLength(field, f.size)));
        break;
      }
      case OptionKind::kPath: {
        const char* field = reinterpret_cast<const char*>(record + f.offset);
        j[f.key] = qp::AnsiPathToUtf8(std::string_view(field, qp::FieldLength(field, f.size)));
        break;
      }
      case OptionKind::kFlag: j[f.key] = LoadNumber(record, f) != 0; break;
      case OptionKind::kSigned:
      // Narrowing to 32 bits brings the sign back: 4294967295 is written as -1.
      case OptionKind::kIntFlag: j[f.key] = int32_t(uint32_t(LoadNumber(record, f))); break;
      case OptionKind::kUnsigned: j[f.key] = LoadNumber(record, f); break;
    }
  }
  return j.dump();
}

// Non-objects get a count too: null gives 0, [1,2,3] gives 3, a lone number or string gives 1. Key
// comparison is case-sensitive, and a repeated key counts once because the parsed object keeps one
// entry per key.
int32_t CountUnknownOptionKeys(const ModelDescription& d, std::string_view utf8) {
  bool ok = false;
  const json j = Parse(utf8, &ok);
  if (!ok) return code::kValidateMalformed;
  if (j.is_null()) return 0;
  if (j.is_array()) return int32_t(j.size());
  if (!j.is_object()) return 1;
  int32_t unknown = 0;
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (const OptionField& f : d.optionFields) known = known || it.key() == f.key;
    unknown += known ? 0 : 1;
  }
  return unknown;
}

}  // namespace qv::modelapi
