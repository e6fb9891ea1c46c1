// Model table, device-id model field, system error mapping and text conversion.
#include <gtest/gtest.h>

#include "bidi/error.h"
#include "bidi/model.h"
#include "bidi/text.h"

namespace {

TEST(BidiModelTable, LookupIsExactAndCaseSensitive) {
  // An id of 0 means no match. A trailing space, a shortened name or another case is enough to
  // miss.
  const std::pair<const char*, qv::bidi::ModelId> cases[] = {
      {"QVR-2xx", 1},    {"QVR max", 2},   {"QVR500", 3}, {"QVR500 ORGR", 4}, {"QVR5INKSERVER", 5},
      {"QVR500NBA", 6},  {"QVR500SBA", 7}, {"QVR800", 8}, {"qvr800", 0},      {"QVR800 ", 0},
      {"QVR500 ORG", 0}, {"", 0},          {"QVR8", 0},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(qv::bidi::ModelIdFromDeviceModel(text), id) << text;

  // The driver name is turned into the device model text, not an id. That text is itself a key of
  // the table above, where "QVR500 ORGR" gives 4.
  EXPECT_EQ(qv::bidi::DeviceModelFromDriverName("Velmora QVR-5 Extra Colors ORGR"), "QVR500 ORGR");
  EXPECT_EQ(qv::bidi::DeviceModelFromDriverName("Velmora QVR-5e"), "QVR500NBA");
  // No match gives an empty text, which the lookup above turns into 0.
  EXPECT_EQ(qv::bidi::DeviceModelFromDriverName("velmora qvr800"), "");
  EXPECT_EQ(qv::bidi::ModelText(0), "unknown");
  EXPECT_EQ(qv::bidi::ModelText(42), "unknown");
  EXPECT_EQ(qv::bidi::ModelText(8), "QVR800");
}

TEST(BidiModelTable, TransferSizes) {
  // Ids beyond both ends of the table, 99 and -1, must get the same sizes as 0 and 8.
  for (qv::bidi::ModelId id : {0, 8, 99, -1}) {
    const auto& s = qv::bidi::TransferSizeOf(id);
    EXPECT_EQ(s.capacity, 10240u);
    EXPECT_EQ(s.paddingBlock, 10240u);
    EXPECT_EQ(s.zeroRun, 2048u);
    // The order changes the total: 2512 bytes plus the run of 2048 are then padded to 10240, while
    // the other models pad to 4096 first and end at 6144.
    EXPECT_TRUE(s.zeroRunFirst);
  }
  for (qv::bidi::ModelId id = 1; id <= 7; ++id) {
    const auto& s = qv::bidi::TransferSizeOf(id);
    EXPECT_EQ(s.capacity, 6528u);
    EXPECT_EQ(s.paddingBlock, 2048u);
    EXPECT_EQ(s.zeroRun, 2048u);
    EXPECT_FALSE(s.zeroRunFirst);
  }
  EXPECT_EQ(qv::bidi::kModelTransferSizes.size(), 9u);
}

TEST(BidiModelTable, ExtractModelName) {
  // The value counts only when a ";" closes it, so "MDL:QVR800" gives nothing. Of two MDL fields
  // the first wins.
  const std::pair<const char*, const char*> cases[] = {
      {"MFG:Velmora;MDL:QVR800;CMD:XYZ;", "QVR800"},
      {"MDL:QVR800", ""},
      {"MDL:QVR500 ORGR;MDL:QVR800;", "QVR500 ORGR"},
      {"MFG:x;", ""},
      {"MDL", ""},
      {"MDL:;", ""},
  };
  for (const auto& [id, model] : cases) EXPECT_EQ(qv::bidi::ExtractModelName(id), model) << id;
}

TEST(BidiErrors, SystemErrorMapping) {
  EXPECT_EQ(qv::bidi::Error::FromWin32Error(5).code, 1004);
  EXPECT_EQ(qv::bidi::Error::FromWin32Error(1801).code, 1001);
  EXPECT_EQ(qv::bidi::Error::FromWin32Error(122).code, 1008);
  // Codes without a mapping of their own, 0 among them, become 1008.
  EXPECT_EQ(qv::bidi::Error::FromWin32Error(0).code, 1008);
  EXPECT_EQ(qv::bidi::Error::FromWin32Error(5).detail, nullptr);
  qv::bidi::Error e(1005, "x");
  qv::bidi::Error copy = e;
  // The text of what() is the same for every error; code and detail tell them apart, and both must
  // survive a copy.
  EXPECT_STREQ(copy.what(), "qv::bidi error");
  EXPECT_EQ(copy.code, 1005);
  EXPECT_STREQ(copy.detail, "x");
}

TEST(BidiText, Utf8AndUtf16RoundTrip) {
  const char* japanese = "\xE3\x83\x97\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xBF QVR800";  // katakana "printer"
  std::u16string wide = qv::bidi::Utf8ToUtf16(japanese);
  // Each of the four characters takes three bytes in UTF-8 but one unit in UTF-16.
  EXPECT_EQ(wide.substr(0, 4), u"\u30D7\u30EA\u30F3\u30BF");
  EXPECT_EQ(qv::bidi::Utf16ToUtf8(wide), japanese);
  // A character beyond U+FFFF needs two UTF-16 units, a surrogate pair, which must be joined again
  // on the way back.
  EXPECT_EQ(qv::bidi::Utf16ToUtf8(qv::bidi::Utf8ToUtf16("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
  // Invalid sequences become U+FFFD, text ends at its NUL.
  EXPECT_EQ(qv::bidi::Utf8ToUtf16("a\xFF"
                                  "b"),
            u"a\uFFFDb");
  // An overlong form of "/": each of its two bytes is replaced on its own.
  EXPECT_EQ(qv::bidi::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");
  // The explicit length of 5 takes the view past the NUL, so it is the conversion that stops
  // there.
  EXPECT_EQ(qv::bidi::Utf8ToUtf16(std::string_view("ab\0cd", 5)), u"ab");
  // Half a surrogate pair stands for no character and comes out as U+FFFD, EF BF BD in UTF-8.
  EXPECT_EQ(qv::bidi::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
