// Text services: UI language and string lookups in the module's own table.
#include "modelapi/text.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/ui.h"

namespace qv::modelapi::text {

// Reads the installed language from the registry and turns string-table entries into bounded,
// terminated UTF-16 text for windows and message boxes. LoadLangString does the lookup;
// SetLangWindowText and ShowLangMessage call it on a stack buffer first and go on only when it
// returns kOk. No state is kept between calls, so the caller passes the language each time.
std::span<const LanguagePair> UiLanguageTable() { return kUiLanguages; }

int32_t GetUiLanguage(std::string_view toolsKey, std::span<const LanguagePair> table, bool anyType) {
  platform::RegistryValue value;
  if (platform::Registry().Query(platform::RegistryView::k32, toolsKey, "SetupLangID", &value) !=
          platform::RegistryStatus::kOk ||
      (!anyType && value.type != platform::kRegDword) || value.data.size() != 4)
    return 1033;
  uint32_t v = 0;
  std::memcpy(&v, value.data.data(), 4);
  return img::SetupLanguageOf(v, table);
}

int32_t LoadLangString(std::string_view module, uint32_t id, char16_t* buffer, size_t capacity, int32_t language) {
  if (!buffer || capacity == 0) return kStringMissing;
  std::fill(buffer, buffer + capacity, u'\0');
  // Checked before the cast to uint16_t, which would wrap: 67588 would become 2052 and find a
  // string of a language nobody asked for.
  if (language < 0 || language > 0xFFFF) return kStringMissing;
  std::u16string_view s = platform::FindString(module, id, uint16_t(language));
  if (s.empty()) return kStringMissing;
  size_t take = std::min(s.size(), capacity - 1);
  // A cut right after a high surrogate drops that half too: with capacity 4 and a high surrogate
  // at index 2, take goes from 3 to 2. The zero fill above already supplies the terminator.
  if (take < s.size() && take > 0 && s[take - 1] >= 0xD800 && s[take - 1] <= 0xDBFF) --take;
  std::copy_n(s.data(), take, buffer);
  return kOk;
}

int32_t SetLangWindowText(std::string_view module, platform::WindowHandle window, uint32_t id, int32_t language) {
  char16_t buffer[kWindowTextCapacity];
  if (LoadLangString(module, id, buffer, std::size(buffer), language) != kOk) return kStringMissing;
  if (!window || !platform::IsWindow(window)) return kNoWindow;
  platform::SetWindowText(window, buffer);
  return kOk;
}

int32_t ShowLangMessage(std::string_view module, std::u16string_view caption, uint32_t id, int32_t language,
                        uint32_t style) {
  char16_t buffer[kWindowTextCapacity];
  const int32_t rc = LoadLangString(module, id, buffer, std::size(buffer), language);
  if (rc != kOk) return rc;
  platform::MessageBox(nullptr, buffer, caption, style);
  return kOk;
}

}  // namespace qv::modelapi::text
