// The viewer's error message boxes and the display form of texts from print
// files. Texts come from the module's own string table in the application
// object's language (viewer/text.h); a missing string shows no box.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/window.h"
#include "viewer/codes.h"

namespace qv::viewer {

inline constexpr char16_t kViewerCaption[] = u"QVR800 File Viewer";
inline constexpr int32_t kDisplayTextNoMemory = code::kDisplayTextNoMemory;          // the wide form
inline constexpr int32_t kDisplayTextNoMemoryAnsi = code::kDisplayTextNoMemoryAnsi;  // the code-page round trip

// "%s" or "%s (%d)" for a non-zero code.
std::u16string ComposeCodeMessage(std::u16string_view text, int32_t code);
// "%s (%d)\n(%s)", "%s (%d)", "%s\n(%s)" or "%s" as code and detail are given.
std::u16string ComposeErrorMessage(std::u16string_view text, int32_t code, std::u16string_view detail);

// Error boxes owned by `owner` (error icon, OK): the lookup's result; no box
// when it failed.
int32_t ShowLangCodeBox(platform::WindowHandle owner, uint32_t id, int32_t code);
int32_t ShowLangErrorBox(platform::WindowHandle owner, uint32_t id, int32_t code, std::u16string_view detail);

// A zero-terminated UTF-8 text of a print file as the screen shows it:
// through the system code page, so characters it lacks become its default
// character; invalid bytes become replacement characters first. 0, or -102 /
// -103 when memory runs out (the text is left as it was).
int32_t Utf8ToDisplayText(const char* bytes, std::u16string* text);

}  // namespace qv::viewer
