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

bool Utf8ToAnsiPath(std::string_view native, std::string* ansi) {
  if (!WellFormedUtf8(native)) return false;
  std::string latin = Utf8ToAnsi(native);
  // Windows-1252 only where the reader gives the same path back: a Latin path
  // whose bytes happen to be well-formed UTF-8 travels as UTF-8 too.
  *ansi = AnsiPathToUtf8(latin) == native ? std::move(latin) : std::string(native);
  return true;
}

bool Utf16ToAnsiPath(std::u16string_view path, std::string* ansi) {
  // An unpaired surrogate has no UTF-8 form: it would come back as U+FFFD.
  const std::string native = Utf16ToUtf8(path);
  return Utf8ToUtf16(native) == path && Utf8ToAnsiPath(native, ansi);
}

std::filesystem::path PathFromAnsi(std::string_view ansi) { return FromUtf8(AnsiPathToUtf8(ansi)); }
std::filesystem::path PathFromWide(std::u16string_view text) { return FromUtf8(Utf16ToUtf8(text)); }

bool PathToAnsiField(std::string_view native, char* field, size_t size) {
  if (field == nullptr || size == 0) return false;
  std::memset(field, 0, size);
  std::string ansi;
  if (!Utf8ToAnsiPath(native, &ansi) || ansi.size() + 1 > size) return false;
  std::memcpy(field, ansi.data(), ansi.size());
  return true;
}

std::filesystem::path PathFromAnsiField(const char* field, size_t size) {
  if (field == nullptr) return {};
  return PathFromAnsi(std::string_view(field, FieldLength(field, size)));
}

std::string PathNotCarriedText(std::string_view native, size_t size, std::string_view field) {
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
  return text + "does not fit a " + std::to_string(size) + "-" + std::string(field);
}

void ReportPathNotCarried(std::string_view who, std::string_view native, size_t size, std::string_view field) noexcept {
  try {
    const std::string line = std::string(who) + ": " + PathNotCarriedText(native, size, field) + "\n";
    // One write: lines of several threads or processes do not interleave.
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  } catch (...) {
  }
}

bool PathToAnsiFieldOrReport(std::string_view native, char* field, size_t size, std::string_view who) {
  if (PathToAnsiField(native, field, size)) return true;
  ReportPathNotCarried(who, native, size);
  return false;
}

}  // namespace qv::platform
