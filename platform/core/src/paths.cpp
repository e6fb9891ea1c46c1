// Windows texts to file-system paths, and the ANSI form of paths.
#include "platform/paths.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/code_page.h"

namespace qv::platform {

namespace {

std::filesystem::path FromUtf8(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return std::filesystem::path(text);
}

// Well-formed UTF-8: the text survives a trip through UTF-16 unchanged (the
// conversion turns every malformed byte into U+FFFD).
bool WellFormedUtf8(std::string_view text) { return Utf16ToUtf8(Utf8ToUtf16(text)) == text; }

bool HasHighByte(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

std::string AnsiPathToUtf8(std::string_view ansi) {
  if (HasHighByte(ansi) && WellFormedUtf8(ansi)) return std::string(ansi);
  return AnsiToUtf8(ansi);
}

std::u16string AnsiPathToUtf16(std::string_view ansi) { return Utf8ToUtf16(AnsiPathToUtf8(ansi)); }

namespace {
// The ANSI form of a UTF-8 path text, whatever its separators.
bool AnsiForm(std::string_view native, std::string* ansi) {
  if (!WellFormedUtf8(native)) return false;
  std::string latin = Utf8ToAnsi(native);
  // Windows-1252 only where the reader gives the same path back: a Latin path
  // whose bytes happen to be well-formed UTF-8 travels as UTF-8 too.
  *ansi = AnsiPathToUtf8(latin) == native ? std::move(latin) : std::string(native);
  return true;
}
}  // namespace

bool Utf8ToAnsiPath(std::string_view native, std::string* ansi) {
  // A backslash in a native name is a letter of it; every reader of an ANSI
  // path takes it for a folder separator, so the path would come back as
  // another one.
  return native.find('\\') == std::string_view::npos && AnsiForm(native, ansi);
}

bool Utf16ToAnsiPath(std::u16string_view path, std::string* ansi) {
  // An unpaired surrogate has no UTF-8 form: it would come back as U+FFFD.
  // A UTF-16 path is a Windows text: its backslashes are separators.
  const std::string native = Utf16ToUtf8(path);
  return Utf8ToUtf16(native) == path && AnsiForm(native, ansi);
}

std::filesystem::path PathFromAnsi(std::string_view ansi) { return FromUtf8(AnsiPathToUtf8(ansi)); }
std::filesystem::path PathFromWide(std::u16string_view text) { return FromUtf8(Utf16ToUtf8(text)); }

namespace {
bool ToField(std::string_view text, bool windowsText, char* field, size_t size) {
  if (field == nullptr || size == 0) return false;
  std::memset(field, 0, size);
  std::string ansi;
  if (!(windowsText ? AnsiForm(text, &ansi) : Utf8ToAnsiPath(text, &ansi)) || ansi.size() + 1 > size) return false;
  std::memcpy(field, ansi.data(), ansi.size());
  return true;
}
}  // namespace

bool PathToAnsiField(std::string_view native, char* field, size_t size) { return ToField(native, false, field, size); }

bool WindowsPathToAnsiField(std::string_view text, char* field, size_t size) {
  return ToField(text, true, field, size);
}

std::filesystem::path PathFromAnsiField(const char* field, size_t size) {
  if (field == nullptr) return {};
  return PathFromAnsi(std::string_view(field, FieldLength(field, size)));
}

namespace {
std::string NotCarriedText(std::string_view native, size_t size, std::string_view field, bool windowsText) {
  const bool wellFormed = WellFormedUtf8(native);
  std::string shown;
  if (wellFormed) {
    shown = native;
  } else {
    // Each byte that does not begin a well-formed character shows as \xNN.
    for (size_t i = 0; i < native.size();) {
      size_t take = 0;
      for (size_t k = 1; k <= 4 && i + k <= native.size(); ++k)
        if (WellFormedUtf8(native.substr(i, k))) {
          take = k;
          break;
        }
      if (take) {
        shown.append(native.substr(i, take));
        i += take;
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(native[i]));
        shown += hex;
        ++i;
      }
    }
  }
  std::string text = "the path \"" + shown + "\" ";
  if (!wellFormed) return text + "is not well-formed UTF-8";
  // A native path that would fit is refused for its backslash.
  std::string ansi;
  if (!windowsText && native.find('\\') != std::string_view::npos && AnsiForm(native, &ansi) && ansi.size() < size)
    return text + "holds a backslash, which an ANSI field carries as a folder separator";
  return text + "does not fit a " + std::to_string(size) + "-" + std::string(field);
}

void Report(std::string_view who, std::string_view native, size_t size, std::string_view field,
            bool windowsText) noexcept {
  try {
    const std::string line = std::string(who) + ": " + NotCarriedText(native, size, field, windowsText) + "\n";
    // One write: lines of several threads or processes do not interleave.
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  } catch (...) {
  }
}
}  // namespace

std::string PathNotCarriedText(std::string_view native, size_t size, std::string_view field) {
  return NotCarriedText(native, size, field, false);
}

void ReportPathNotCarried(std::string_view who, std::string_view native, size_t size, std::string_view field) noexcept {
  Report(who, native, size, field, false);
}

bool PathToAnsiFieldOrReport(std::string_view native, char* field, size_t size, std::string_view who) {
  if (PathToAnsiField(native, field, size)) return true;
  ReportPathNotCarried(who, native, size);
  return false;
}

bool WindowsPathToAnsiFieldOrReport(std::string_view text, char* field, size_t size, std::string_view who) {
  if (WindowsPathToAnsiField(text, field, size)) return true;
  // Only its length or its bytes can stop a Windows text: the backslashes are its separators.
  Report(who, text, size, "byte ANSI field", true);
  return false;
}

}  // namespace qv::platform
