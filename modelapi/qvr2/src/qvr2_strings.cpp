// QVR2Api's texts over the module's string tables.
#include "qvr2/qvr2_strings.h"

#include <atomic>

#include "QvRegisterQVR2ApiResources.h"

namespace qv::modelapi::qvr2 {
namespace {

constexpr const char* kModule = "QVR2Api.dll";

// One value for the whole module, not one per thread or window; atomic so that it can be set while
// another thread reads it.
std::atomic<int32_t> g_language{1033};

}  // namespace

void RegisterStrings() { QvRegisterQVR2ApiResources(); }

int32_t DialogLanguage() { return g_language.load(std::memory_order_acquire); }
void SetDialogLanguage(int32_t language) { g_language.store(language, std::memory_order_release); }

// Uses the language passed in and ignores the stored one, unlike SetLangWindowText, which reads
// the stored one at each call.
int32_t LoadLangString(uint32_t id, char16_t* buffer, size_t n, int32_t language) {
  return text::LoadLangString(kModule, id, buffer, n, language);
}

int32_t SetLangWindowText(platform::WindowHandle window, uint32_t id) {
  return text::SetLangWindowText(kModule, window, id, DialogLanguage());
}

}  // namespace qv::modelapi::qvr2
