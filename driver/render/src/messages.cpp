// Failure codes to messages, the message language, and showing a message.
#include "driver/messages.h"

#include <algorithm>
#include <cstdio>

#include "QvRegisterQVR800UniResources.h"
#include "driver/messenger_request.h"
#include "params/setup_language.h"
#include "platform/host_constants.h"
#include "platform/os_version.h"
#include "platform/registry.h"
#include "platform/resources.h"

namespace qv::driver {

namespace {

// Turns a negative failure code into a localized text and shows it to the user. TVLog picks the
// string id and the language, then ShowErrorMessage loads the string, FormatErrorText adds the
// code, and a message box or the messenger displays the result. Nothing is kept between calls.
constexpr char kToolsKey[] = "SOFTWARE\\Velmora\\QVR800 Tools";
constexpr char kSetupLanguageValue[] = "SetupLangID";

constexpr uint16_t kLangEnglish = 1033;
constexpr uint16_t kLangChinese = 2052;
constexpr uint16_t kLangJapanese = 1041;

template <size_t N>
bool In(const int32_t (&codes)[N], int32_t code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

}  // namespace

uint32_t MessageIdOfCode(int32_t code) {
  if (code >= 0) return 0;
  if (In(code::kFilesMissingCodes, code)) return kMsgFilesMissing;
  if (In(code::kFileOpenFailedCodes, code)) return kMsgFileOpenFailed;
  if (code == code::kRenderSettingsCheck) return kMsgPlatenSize;
  // The range runs downwards, from -470 to -480, so Last is the lower bound: -475 matches here,
  // while -482 matches only through the table.
  if ((code >= code::kDisconnectedLast && code <= code::kDisconnectedFirst) || In(code::kDisconnectedCodes, code))
    return kMsgDisconnected;
  if (code == code::kRenderSpoolWrite) return kMsgSpooler;
  if (code == code::kRenderTransLayerMissing) return kMsgTvtrMissing;
  // Codes without a row of their own end here, for example -3 (no memory) and -490 (stream 1 not
  // open).
  return kMsgInternal;
}

void TVLog(int32_t code) noexcept {
  uint32_t id = MessageIdOfCode(code);
  if (id == 0) return;
  (void)ShowErrorMessage(nullptr, id, GetMessageLanguage(), code);
}

uint16_t GetMessageLanguage() noexcept {
  try {
    platform::RegistryValue value;
    // Type and size are both checked because the four bytes are read by index below.
    if (platform::Registry().Query(platform::RegistryView::k32, kToolsKey, kSetupLanguageValue, &value) !=
            platform::RegistryStatus::kOk ||
        value.type != platform::kRegDword || value.data.size() != 4)
      return kLangEnglish;
    // The value is little-endian: the bytes 9, 4, 0, 0 give 9 + 4 * 256 = 1033, English.
    uint32_t v = uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 | uint32_t(value.data[2]) << 16 |
                 uint32_t(value.data[3]) << 24;
    // The family's map over this module's message languages.
    static constexpr int32_t kMessageLanguages[] = {kLangChinese, 1031, 3082, 1036, 1040, kLangJapanese};
    static constexpr auto kTable = img::SetupLanguagesOf(kMessageLanguages);
    return uint16_t(img::SetupLanguageOf(v, kTable));
  } catch (...) {
    // A failed lookup must not suppress the message itself, so it falls back to English.
    return kLangEnglish;
  }
}

size_t FormatErrorText(std::u16string_view text, int32_t code, char16_t (&buffer)[kMessageCapacity]) {
  const size_t limit = kMessageCapacity - 1;
  size_t n = std::min(text.size(), limit);
  std::copy_n(text.data(), n, buffer);
  // A text of 193 characters still has room for six more, so "(-422)" just fits in 199; a longer
  // code loses its end.
  if (code != 0 && text.size() < 194) {
    char digits[16];
    int len = std::snprintf(digits, sizeof digits, "(%d)", static_cast<int>(code));
    for (int i = 0; i < len && n < limit; ++i) buffer[n++] = char16_t(digits[i]);
  }
  buffer[n] = 0;
  return n;
}

int32_t ShowErrorMessage(platform::WindowHandle owner, uint32_t stringId, uint16_t language, int32_t code) noexcept {
  try {
    QvRegisterQVR800UniResources();
    // The module has no Chinese or Japanese strings: those users read English.
    if (language == kLangChinese || language == kLangJapanese) language = kLangEnglish;
    std::u16string_view block;
    // String resources are stored in blocks of 16, numbered from 1: id 200 is in block 200 / 16 +
    // 1 = 13, at entry 200 % 16 = 8.
    if (!platform::FindStringBlock(kRenderModuleName, stringId / 16 + 1, language, &block))
      return kMessageStringMissing;
    std::u16string_view text = platform::StringBlockEntry(block, stringId % 16);
    // A block can exist while this entry in it is empty, which counts as a missing string too.
    if (text.empty()) return kMessageStringMissing;
    char16_t buffer[kMessageCapacity];
    size_t n = FormatErrorText(text, code, buffer);
    std::u16string_view message(buffer, n);
    auto os = platform::QueryOsVersion();
    // When the version query gives no result, the message goes to the messenger as well.
    if (os && os->major < 6)
      platform::MessageBox(owner, message, kMessageCaption, kMessageBoxStyle);
    else
      SendMessengerRequest(message);
    return 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace qv::driver
