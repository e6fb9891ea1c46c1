// Message boxes and display texts of the viewer.
#include "viewer/messages.h"

#include <new>

#include "platform/code_page.h"
#include "platform/ui.h"
#include "viewer/text.h"

namespace qv::viewer {

namespace {

// Decimal digits and the minus sign are ASCII, so copying the chars one by one into 16-bit units
// gives correct UTF-16.
std::u16string Number(int32_t code) {
  const std::string s = std::to_string(code);
  return std::u16string(s.begin(), s.end());
}

}  // namespace

// A code of 0 means there is none to show: "Failed" with -3 gives "Failed (-3)", with 0 it stays
// "Failed".
std::u16string ComposeCodeMessage(std::u16string_view text, int32_t code) {
  std::u16string out(text);
  if (code != 0) out += u" (" + Number(code) + u")";
  return out;
}

// The detail goes on a second line in its own parentheses, and an empty one adds neither the line
// nor the parentheses.
std::u16string ComposeErrorMessage(std::u16string_view text, int32_t code, std::u16string_view detail) {
  std::u16string out = ComposeCodeMessage(text, code);
  if (!detail.empty()) {
    out += u"\n(";
    out += detail;
    out += u")";
  }
  return out;
}

int32_t ShowLangCodeBox(platform::WindowHandle owner, uint32_t id, int32_t code) {
  std::u16string text;
  const int32_t rc = viewer::text::LoadLangText(id, &text);
  // Without its text no box appears at all. The return value tells whether the text was loaded,
  // not which button was pressed.
  if (rc != viewer::text::kOk) return rc;
  platform::MessageBox(owner, ComposeCodeMessage(text, code), kViewerCaption, platform::kMbOk | platform::kMbIconError);
  return rc;
}

int32_t ShowLangErrorBox(platform::WindowHandle owner, uint32_t id, int32_t code, std::u16string_view detail) {
  std::u16string text;
  const int32_t rc = viewer::text::LoadLangText(id, &text);
  if (rc != viewer::text::kOk) return rc;
  platform::MessageBox(owner, ComposeErrorMessage(text, code, detail), kViewerCaption,
                       platform::kMbOk | platform::kMbIconError);
  return rc;
}

// A null pointer counts as an empty string. The trip through the ANSI code page limits the result
// to what that page can hold. Each of the two steps has its own out-of-memory code, and *text is
// assigned only when both have succeeded.
int32_t Utf8ToDisplayText(const char* bytes, std::u16string* text) {
  std::u16string wide;
  try {
    wide = platform::Utf8ToUtf16(bytes ? std::string_view(bytes) : std::string_view());
  } catch (const std::bad_alloc&) {
    return kDisplayTextNoMemory;
  }
  try {
    *text = platform::AnsiToUtf16(platform::Utf16ToAnsi(wide));
  } catch (const std::bad_alloc&) {
    return kDisplayTextNoMemoryAnsi;
  }
  return 0;
}

}  // namespace qv::viewer
