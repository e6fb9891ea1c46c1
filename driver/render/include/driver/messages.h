// Messages of failed rendering jobs. A failure code becomes one of seven
// localized texts of QVR800Uni's string table; on Windows 6 and later the text
// goes to the messenger in the user's session (driver/messenger_request.h),
// before that it is shown in a system-modal box.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/codes.h"
#include "platform/ui.h"

namespace qv::driver {

inline constexpr char kRenderModuleName[] = "QVR800Uni.dll";
inline constexpr char16_t kMessageCaption[] = u"QVR800";
inline constexpr uint32_t kMessageBoxStyle = platform::kMbIconError | platform::kMbSystemModal;  // 0x1010
using code::kMessageStringMissing;  // a row of the driver plug-ins' table (driver/codes.h)
// The message buffer: 199 characters and the terminator.
inline constexpr size_t kMessageCapacity = 200;

// String ids of the messages.
enum MessageId : uint32_t {
  kMsgFilesMissing = 200,
  kMsgFileOpenFailed = 201,
  kMsgPlatenSize = 202,
  kMsgDisconnected = 203,
  kMsgSpooler = 204,
  kMsgInternal = 205,
  kMsgTvtrMissing = 206,
};

// The message of a failure code; 0 for codes of 0 and above (nothing to show).
uint32_t MessageIdOfCode(int32_t code);

// Shows the message of a failure code (codes of 0 and above show nothing).
void TVLog(int32_t code) noexcept;

// The language of the messages, from the Tools key's "SetupLangID" (a 4-byte
// REG_DWORD; anything else is English).
uint16_t GetMessageLanguage() noexcept;

// Writes text into buffer (kMessageCapacity units with the terminator), then,
// for a code other than 0 and a text shorter than 194 characters, "(code)"
// right after it, all cut to 199 characters. Returns the length.
size_t FormatErrorText(std::u16string_view text, int32_t code, char16_t (&buffer)[kMessageCapacity]);

// Loads string id in exactly `language` (Chinese and Japanese, which have no
// strings, show English), completes it and shows it. 0, or -100 when the
// string is missing (nothing shown).
int32_t ShowErrorMessage(platform::WindowHandle owner, uint32_t stringId, uint16_t language, int32_t code) noexcept;

}  // namespace qv::driver
