// The viewer's text services on the module's application object.
#include "viewer/text.h"

#include <algorithm>

#include "platform/resources.h"

namespace qv::viewer::text {

TextApplication& ModuleApplication() {
  // One per module: this library is linked into each module with hidden
  // symbols, so every module has its own object.
  static TextApplication app{""};
  return app;
}

namespace {
const std::string& BoundModule() { return ModuleApplication().module(); }
}  // namespace

void BindModule(std::string_view resourceModule) { ModuleApplication().SetModule(std::string(resourceModule)); }

int32_t LoadLangString(uint32_t id, int32_t language, char16_t* buffer) {
  if (!buffer || language < 0 || language > 0xFFFF || BoundModule().empty()) return kStringMissing;
  std::u16string_view s = platform::FindString(BoundModule(), id, uint16_t(language));
  if (s.empty()) return kStringMissing;
  size_t take = std::min(s.size(), kBufferUnits - 1);
  if (take < s.size() && s[take - 1] >= 0xD800 && s[take - 1] <= 0xDBFF) --take;
  std::copy_n(s.data(), take, buffer);
  return kOk;
}

int32_t LoadLangText(uint32_t id, std::u16string* text) {
  char16_t buffer[kBufferUnits] = {};
  int32_t rc = LoadLangString(id, ModuleApplication().language(), buffer);
  if (rc == kOk && text) *text = buffer;
  return rc;
}

int32_t SetLangWindowText(platform::WindowHandle window, uint32_t id) {
  std::u16string s;
  int32_t rc = LoadLangText(id, &s);
  if (rc != kOk) return rc;
  if (!window || !platform::IsWindow(window)) return kNoWindow;
  platform::SetWindowText(window, s);
  return kOk;
}

}  // namespace qv::viewer::text
