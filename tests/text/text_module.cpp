// A module linking the viewer's text services with its own table (built twice,
// as QvTextA and QvTextB): its language and lookups stay its own.
#include <algorithm>
#include <string>

#include "platform/export.h"
#include "viewer/text.h"

namespace vt = qv::viewer::text;

extern "C" {

QV_EXPORT int32_t text_module_start() {
  vt::BindModule(QV_TEXT_MODULE_NAME);
  return vt::ModuleApplication().Start() ? 0 : -1;
}

QV_EXPORT void text_module_set_language(int32_t language) { vt::ModuleApplication().SetLanguage(language); }
QV_EXPORT int32_t text_module_language() { return vt::ModuleApplication().language(); }

// The text of id in the module's language into out (capacity units, terminated).
QV_EXPORT int32_t text_module_text(uint32_t id, char16_t* out, int32_t capacity) {
  std::u16string s;
  int32_t rc = vt::LoadLangText(id, &s);
  if (capacity <= 0) return rc;
  size_t n = std::min(s.size(), size_t(capacity - 1));
  std::copy_n(s.data(), n, out);
  out[n] = 0;
  return rc;
}

}  // extern "C"
