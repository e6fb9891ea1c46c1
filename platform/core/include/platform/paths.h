// Paths that arrive as Windows texts (ANSI record fields, UTF-16 arguments):
// "\" separators become "/", the text becomes the file system's UTF-8.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace qv::platform {

std::filesystem::path PathFromAnsi(std::string_view ansi);
std::filesystem::path PathFromWide(std::u16string_view text);

// Path fields of fixed records hold ANSI text. PathToAnsiField writes a native
// (UTF-8) path into a field of `size` bytes, zero-padded; a path with a
// character that has no ANSI form, or one that does not fit with its zero,
// leaves the field all zero and gives false. PathFromAnsiField reads a field
// (zero-terminated, or the whole field) back as a file-system path.
bool PathToAnsiField(std::string_view native, char* field, size_t size);
std::filesystem::path PathFromAnsiField(const char* field, size_t size);

}  // namespace qv::platform
