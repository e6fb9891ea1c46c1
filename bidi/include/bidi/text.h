// UTF-8 / UTF-16 conversion at the library's system calls: the library's texts
// end at their first zero (platform::UpToNul), then platform/code_page.h
// converts. Invalid input (bad UTF-8 sequences, lone surrogates) becomes
// U+FFFD, never an exception.
#pragma once

#include <string>
#include <string_view>

namespace qv::bidi {

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace qv::bidi
