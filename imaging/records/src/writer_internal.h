// Internal helpers of the record writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::img {

// Appends a record given in two pieces to the debug copy, padded to 4 bytes;
// failures leave the copy as it is.
void DebugCopyAppend(const uint8_t* a, uint32_t an, const uint8_t* b, uint32_t bn);
void DebugCopyDelete();

// Windows-1252 text to UTF-8.
std::string AnsiToUtf8(std::string_view ansi);
// Longest prefix of UTF-8 text of at most maxBytes that ends on a character boundary.
size_t Utf8PrefixLength(std::string_view utf8, size_t maxBytes);

}  // namespace qv::img
