// Paths that arrive as Windows texts (ANSI record fields, UTF-16 arguments):
// "\" separators become "/", the text becomes the file system's UTF-8.
#pragma once

#include <filesystem>
#include <string_view>

namespace qv::platform {

std::filesystem::path PathFromAnsi(std::string_view ansi);
std::filesystem::path PathFromWide(std::u16string_view text);

}  // namespace qv::platform
