// QVR2Api's texts: its seven languages, the language the option dialog
// chose, and the two string routines of the interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "modelapi/text.h"
#include "platform/ui/window.h"

namespace qv::modelapi::qvr2 {

// "SetupLangID" values and the languages of the string table (7 or 1031,
// 10 or 1034 -> 3082, 12 or 1036, 16 or 1040, 17 or 1041, 4 or 2052);
// anything else is 1033. The Chinese texts are kept under 2052, so
// "SetupLangID" 4 selects them too.
inline constexpr auto kLanguages = img::SetupLanguagesOf({1031, 3082, 1036, 1040, 1041, 2052});

// Registers the module's string tables and dialog template (at attach).
void RegisterStrings();

// The language of the texts: the one the last option dialog chose from
// "SetupLangID", 1033 before any dialog.
int32_t DialogLanguage();
void SetDialogLanguage(int32_t language);

// Clears the buffer (n characters) and copies string id of language: 0, or
// -100 for a missing block, language or string.
int32_t LoadLangString(uint32_t id, char16_t* buffer, size_t n, int32_t language);
// The string in the dialog's language as the window's text: the lookup's
// -100 first (also without a window), -101 for no window, else 0.
int32_t SetLangWindowText(platform::WindowHandle window, uint32_t id);

}  // namespace qv::modelapi::qvr2
