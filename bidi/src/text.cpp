// UTF-8 / UTF-16 conversion at the system calls; the text ends at its first
// NUL, as the system calls see it. The conversion itself is the platform's.
#include "bidi/text.h"

#include "platform/code_page.h"

namespace qv::bidi {

std::u16string Utf8ToUtf16(std::string_view text) { return qv::platform::Utf8ToUtf16(qv::platform::UpToNul(text)); }

std::string Utf16ToUtf8(std::u16string_view text) { return qv::platform::Utf16ToUtf8(qv::platform::UpToNul(text)); }

}  // namespace qv::bidi
