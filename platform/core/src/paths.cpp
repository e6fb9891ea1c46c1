// Windows texts to file-system paths.
#include "platform/paths.h"

#include <algorithm>
#include <cstring>
#include <string>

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

bool PathToAnsiField(std::string_view native, char* field, size_t size) {
  if (field == nullptr || size == 0) return false;
  std::memset(field, 0, size);
  // The conversion replaces what it cannot map; only an exact round trip is
  // the same path.
  const std::string ansi = Utf8ToAnsi(native);
  if (ansi.size() + 1 > size || AnsiToUtf8(ansi) != native) return false;
  std::memcpy(field, ansi.data(), ansi.size());
  return true;
}

std::filesystem::path PathFromAnsiField(const char* field, size_t size) {
  if (field == nullptr) return {};
  return PathFromAnsi(std::string_view(field, FieldLength(field, size)));
}

}  // namespace qv::platform
