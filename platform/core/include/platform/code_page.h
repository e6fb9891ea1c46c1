// Code pages: the one conversion between UTF-8, UTF-16 and ANSI of the tree.
// The conversions take the whole view given, zeros included; a text that ends
// at its first zero (a C string read from a buffer or a field) is cut with
// UpToNul first. The ANSI code page of this system is fixed: Windows-1252, in which
// records keep their texts. Its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 controls of the same value, so every byte round-trips.
// Conversions never fail: malformed UTF-8 and unpaired surrogates become
// U+FFFD, and characters that Windows-1252 lacks become '?'. The bounded forms
// write at most cap-1 units and a terminating zero, never part of a character,
// and return the number of units written before the zero. Paths take their
// own ANSI form (paths.h), which holds every script.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::platform {

inline constexpr unsigned kAnsiCodePage = 1252;
inline constexpr char16_t kReplacementCharacter = u'\uFFFD';
inline constexpr char kAnsiDefaultCharacter = '?';

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view utf16);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

size_t Utf8ToUtf16(std::string_view utf8, char16_t* dst, size_t cap, bool* truncated = nullptr);
size_t Utf16ToUtf8(std::u16string_view utf16, char* dst, size_t cap, bool* truncated = nullptr);
size_t AnsiToUtf16(std::string_view ansi, char16_t* dst, size_t cap, bool* truncated = nullptr);
size_t Utf16ToAnsi(std::u16string_view utf16, char* dst, size_t cap, bool* truncated = nullptr);

// Length of the longest prefix of utf8 of at most maxBytes that ends on a
// character boundary.
size_t Utf8BoundedLength(std::string_view utf8, size_t maxBytes);

// The text up to (not including) its first zero; the whole text when it has none.
constexpr std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }
constexpr std::u16string_view UpToNul(std::u16string_view text) { return text.substr(0, text.find(u'\0')); }

// Length of a zero-terminated text in a fixed field (the whole field when it
// holds no zero).
size_t FieldLength(const char* field, size_t size);
size_t FieldLength(const char16_t* field, size_t size);

}  // namespace qv::platform
