// File-backed registry store: {"32": {key: {name: {"type": t, "data": hex}}}, "64": {...}}
// with keys and names kept in a normalised form (lower case, "\" separators).
#include "platform/registry.h"

#include <cstdint>
#include <stdexcept>

#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/internal/state_file.h"

namespace qv::platform {

using nlohmann::json;

namespace {

// The view's name is the top-level member of the store, so a key written in one view is not found
// through the other.
const char* ViewName(RegistryView view) { return view == RegistryView::k32 ? "32" : "64"; }

// Only ASCII letters change. Bytes from 0x80 up stay as they are, which keeps UTF-8 intact and the
// result independent of the locale, but accented letters that differ in case remain different
// names.
std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Lower case, "/" as "\", no empty components.
std::string NormaliseKey(std::string_view key) {
  // Separators are added only between parts, so "\Software//Demo\" becomes "software\demo" and a
  // key of separators alone becomes the empty text.
  std::string out;
  size_t i = 0;
  while (i <= key.size()) {
    size_t j = key.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = key.size();
    if (j > i) {
      if (!out.empty()) out += '\\';
      out += Fold(key.substr(i, j - i));
    }
    i = j + 1;
  }
  return out;
}

std::string ToHex(const std::vector<uint8_t>& data) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// An odd length leaves out untouched, while a bad digit leaves the bytes decoded so far in it, so
// out counts only when the result is true. Digits of either case are read, though ToHex writes
// lower case.
bool FromHex(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 2) return false;
  constexpr int kNotHex = -1;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return kNotHex;
  };
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

// Views of keys of values, each value {"type": 32-bit unsigned, "data": hex}.
bool StoreHolds(const json& store) {
  // The decoded bytes are scratch: decoding here only proves that the text is hex.
  std::vector<uint8_t> bytes;
  auto valueHolds = [&](const json& v) {
    if (!v.is_object()) return false;
    auto type = v.find("type");
    auto data = v.find("data");
    // The order matters: presence is tested before the iterator is used, and the number's kind
    // before its range. The range limit lets Query read the type as uint32_t without loss.
    return type != v.end() && type->is_number_unsigned() && type->get<uint64_t>() <= UINT32_MAX && data != v.end() &&
           data->is_string() && FromHex(data->get<std::string>(), bytes);
  };
  if (!store.is_object()) return false;
  // One bad value condemns the whole store, even for queries of other keys or the other view.
  for (const json& view : store) {
    if (!view.is_object()) return false;
    for (const json& key : view) {
      if (!key.is_object()) return false;
      for (const json& value : key)
        if (!valueHolds(value)) return false;
    }
  }
  return true;
}

// A store that does not parse or is not views of keys of values is damaged:
// queries report it and the seeding calls throw without writing.
json Load(const std::filesystem::path& file) {
  std::optional<json> value = detail::ReadStateFile(file);
  // No stored value counts as an empty store, so queries find no key and the first write starts
  // from nothing.
  if (!value) return json::object();
  if (!StoreHolds(*value)) throw std::runtime_error("damaged registry store " + file.string());
  return *value;
}

}  // namespace

// The path is settled at construction, so a later change of the machine root does not move an
// existing Registry.
Registry::Registry() : file_(Machine::StateDirectory("registry") / "hklm.json") {}
Registry::Registry(std::filesystem::path storeFile) : file_(std::move(storeFile)) {}

RegistryStatus Registry::Query(RegistryView view, std::string_view key, std::string_view name,
                               RegistryValue* out) const {
  // The file is loaded anew for each query, so writes made through another Registry on the same
  // file are seen.
  json store;
  try {
    store = Load(file_);
  } catch (const std::exception&) {
    return RegistryStatus::kStoreDamaged;
  }
  auto v = store.find(ViewName(view));
  if (v == store.end() || !v->is_object()) return RegistryStatus::kKeyMissing;
  auto k = v->find(NormaliseKey(key));
  if (k == v->end() || !k->is_object()) return RegistryStatus::kKeyMissing;
  auto n = k->find(Fold(name));
  if (n == k->end()) return RegistryStatus::kValueMissing;
  const json& entry = *n;
  // Decoding goes into a local value, so the caller's out changes only on kOk. A null out just
  // asks whether the value can be read.
  RegistryValue value;
  if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_number_unsigned() || !entry.contains("data") ||
      !entry["data"].is_string() || !FromHex(entry["data"].get<std::string>(), value.data))
    return RegistryStatus::kStoreDamaged;
  value.type = entry["type"].get<uint32_t>();
  if (out) *out = std::move(value);
  return RegistryStatus::kOk;
}

// A damaged store gives false just like a missing key; Query is the call that tells the two apart.
bool Registry::KeyExists(RegistryView view, std::string_view key) const {
  try {
    json store = Load(file_);
    auto v = store.find(ViewName(view));
    if (v == store.end() || !v->is_object()) return false;
    auto k = v->find(NormaliseKey(key));
    return k != v->end() && k->is_object();
  } catch (const std::exception&) {
    return false;
  }
}

void Registry::SetValue(RegistryView view, std::string_view key, std::string_view name, uint32_t type,
                        std::vector<uint8_t> data) {
  json store = Load(file_);
  // Indexing creates a missing view or key on the way, and an existing value is replaced together
  // with its type. Load throws on a damaged store before this point, so the file is then left as
  // it was.
  store[ViewName(view)][NormaliseKey(key)][Fold(name)] = json{{"type", type}, {"data", ToHex(data)}};
  detail::WriteStateFile(file_, store);
}

void Registry::SetDword(RegistryView view, std::string_view key, std::string_view name, uint32_t value) {
  // The low byte comes first: 0x12345678 is stored as 78 56 34 12.
  SetValue(view, key, name, kRegDword,
           {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)});
}

void Registry::SetString(RegistryView view, std::string_view key, std::string_view name, std::string_view utf8) {
  // REG_SZ as the registry keeps it: UTF-16LE with its terminator.
  std::vector<uint8_t> data;
  // The low byte of each unit comes first, so "Hi" is stored as 48 00 69 00 00 00. A character
  // beyond U+FFFF takes two units, four bytes.
  for (char16_t c : Utf8ToUtf16(utf8)) {
    data.push_back(static_cast<uint8_t>(c));
    data.push_back(static_cast<uint8_t>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  SetValue(view, key, name, kRegSz, std::move(data));
}

void Registry::CreateKey(RegistryView view, std::string_view key) {
  json store = Load(file_);
  json& k = store[ViewName(view)][NormaliseKey(key)];
  // Indexing gives null for a new key, which StoreHolds would refuse on the next load, so it
  // becomes an empty object. An existing key keeps its values.
  if (!k.is_object()) k = json::object();
  detail::WriteStateFile(file_, store);
}

void Registry::DeleteValue(RegistryView view, std::string_view key, std::string_view name) {
  json store = Load(file_);
  auto v = store.find(ViewName(view));
  if (v == store.end()) return;
  auto k = v->find(NormaliseKey(key));
  if (k == v->end()) return;
  // The key stays even when its last value goes, so KeyExists still finds it. Erasing an absent
  // name changes nothing, but the store is written all the same.
  k->erase(Fold(name));
  detail::WriteStateFile(file_, store);
}

void Registry::DeleteKey(RegistryView view, std::string_view key) {
  json store = Load(file_);
  auto v = store.find(ViewName(view));
  if (v == store.end()) return;
  // Keys lie flat under their full path, so deleting "a" takes its values but leaves "a\b" in
  // place.
  v->erase(NormaliseKey(key));
  detail::WriteStateFile(file_, store);
}

}  // namespace qv::platform
