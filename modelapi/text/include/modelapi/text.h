// Text services of the model interfaces (QVR800Ui now, QVR800Api too): the
// user-interface language chosen at installation and the lookup of one string
// of one language in the calling module's own string table.
//
// A module passes its own resource module name ("QVR800Ui.dll"); strings are
// never looked up in another module's table and never in another language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "modelapi/codes.h"
#include "params/setup_language.h"
#include "platform/ui/window.h"

namespace qv::modelapi {

// A "SetupLangID" value and the language it selects (the family's one map,
// params/setup_language.h).
using LanguagePair = img::SetupLanguagePair;

namespace text {

// The text services' codes are rows of the model interfaces' table.
using code::kNoWindow;
using code::kOk;
using code::kStringMissing;
inline constexpr size_t kWindowTextCapacity = 600;  // characters, terminator included

// The eleven languages of the texts: English and every language the family's
// map names (4/2052, 7/1031, 10/1034 -> 3082, 12/1036, 16/1040, 17/1041,
// 18/1042, 22/1046, 25/1049, 31/1055); anything else is 1033.
inline constexpr int32_t kUiLanguageIds[] = {2052, 1031, 3082, 1036, 1040, 1041, 1042, 1046, 1049, 1055};
inline constexpr auto kUiLanguages = img::SetupLanguagesOf(kUiLanguageIds);
std::span<const LanguagePair> UiLanguageTable();

// "SetupLangID" under HKLM <toolsKey> in the 32-bit view, mapped by the table;
// 1033 when the key or value is missing or the value is not a REG_DWORD of
// exactly 4 bytes.
// With anyType, a 4-byte value of any registry type counts.
int32_t GetUiLanguage(std::string_view toolsKey, std::span<const LanguagePair> table = UiLanguageTable(),
                      bool anyType = false);
inline constexpr std::string_view kQvr800ToolsKey = "SOFTWARE\\Velmora\\QVR800 Tools";

// Zeroes the whole buffer, then copies string `id` of exactly `language` from
// the module's table: at most capacity - 1 characters (never ending inside a
// surrogate pair), always terminated. 0, or -100 when the block, the language or
// the entry is missing or the entry is empty (and for no buffer).
int32_t LoadLangString(std::string_view module, uint32_t id, char16_t* buffer, size_t capacity, int32_t language);

// Loads the string into a 600-character buffer first, then makes it the
// window's text: 0; -100 when the string is missing (even for a null window);
// -101 for a null (or destroyed) window. On failure the window keeps its text.
int32_t SetLangWindowText(std::string_view module, platform::WindowHandle window, uint32_t id, int32_t language);

// Loads the string (at most 600 characters) and shows it in a message box under
// caption with the given style: 0, or -100 when the string is missing (no box).
int32_t ShowLangMessage(std::string_view module, std::u16string_view caption, uint32_t id, int32_t language,
                        uint32_t style);

}  // namespace text
}  // namespace qv::modelapi
