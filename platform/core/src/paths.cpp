// Windows texts to file-system paths.
#include "platform/paths.h"

#include <algorithm>

#include "platform/code_page.h"

namespace qv::platform {

namespace {
std::filesystem::path FromUtf8(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return std::filesystem::path(text);
}
}  // namespace

std::filesystem::path PathFromAnsi(std::string_view ansi) { return FromUtf8(AnsiToUtf8(ansi)); }
std::filesystem::path PathFromWide(std::u16string_view text) { return FromUtf8(Utf16ToUtf8(text)); }

}  // namespace qv::platform
