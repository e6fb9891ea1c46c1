// The plain values of the status and settings classes: the JSON reader and
// writer, the printer clock's calendar text and the firmware version texts.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "node/bidi/firmware_package.h"
#include "node/bidi/json_text.h"
#include "node/bidi/printer_clock.h"

namespace qv::node_bidi {
namespace {

// Parsing is strict: the text must be one whole JSON document in UTF-8. Blank text, a second
// value, a trailing comma, a comment, a byte order mark or single quotes give a result that tests
// false, not an exception.
TEST(JsonText, ReadsExactlyOneValueWithWhiteSpaceAround) {
  for (const char* good : {"1", " {\"a\":1} \n", "\t[]\r\n", "\"x\"", "null"}) EXPECT_TRUE(ParseJson(good)) << good;
  for (const char* bad : {"", " ", "1 2", "{} x", "{\"a\":1,}", "/*c*/1", "\xEF\xBB\xBF{}", "\"\xFF\"", "{'a':1}"}) {
    EXPECT_FALSE(ParseJson(bad)) << bad;
  }
}

TEST(JsonText, WritesCompactSortedWithTheEscapes) {
  // The raw string hands the escapes to the parser undecoded. Of the two "b" members the later one
  // wins, so 2.0 is written and 1e3 is dropped. Keys sort by byte value, which puts "B" before
  // "a"; -0 comes out as 0, and 2^64-1 stays an exact integer.
  auto value = ParseJson(R"({"b":1e3,"a":"\u0001\b\f\n\r\t\"\\/é","B":[3.5,-0,18446744073709551615],"b":2.0})");
  ASSERT_TRUE(value);
  EXPECT_EQ(CompactJson(*value),
            "{\"B\":[3.5,0,18446744073709551615],\"a\":\"\\u0001\\b\\f\\n\\r\\t\\\"\\\\/é\",\"b\":2.0}");
  // An exponent makes the number floating-point, and the writer keeps that visible with ".0".
  EXPECT_EQ(CompactJson(*ParseJson("1e3")), "1000.0");
  EXPECT_EQ(CompactJson(*ParseJson("0.1")), "0.1");
}

TEST(JsonText, StringFormAndItsSizeAgreeWithTheWriter) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(38);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int n = random() % 12; n > 0; --n) {
      const char pool[] = {'a', '"', '\\', '\b', '\f', '\n', '\r', '\t', '\x01', '\x1f', ' ', '\x7f'};
      text += pool[random() % sizeof pool];
    }
    if (random() % 3 == 0) text += "\xC3\xA9";
    std::string out;
    AppendJsonString(out, text);
    EXPECT_EQ(out, CompactJson(Json(text)));
    EXPECT_EQ(out.size(), JsonStringSize(text));
  }
}

TEST(JsonText, StringFormRefusesTextThatIsNotUtf8AndLeavesTheOutput) {
  // A lone continuation byte, a cut sequence, an overlong form, a surrogate
  // and a code point above U+10FFFF.
  for (const char* bad : {"a\x80", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    // The "[" stands for output already written: a refused text must leave no opening quote or
    // partial string behind it.
    std::string out = "[";
    EXPECT_THROW(AppendJsonString(out, bad), std::invalid_argument) << bad;
    EXPECT_EQ(out, "[");
  }
  std::string out;
  AppendJsonString(out, "\xF4\x8F\xBF\xBF\xE2\x82\xAC");  // U+10FFFF and the euro sign stand as they are
  EXPECT_EQ(out, "\"\xF4\x8F\xBF\xBF\xE2\x82\xAC\"");
}

// The layout is that of asctime, with at most one newline at the end and the day padded by a space
// or a zero. Since -1 is a valid time, one second before 1970, a refused text has to be an empty
// optional and not a number.
TEST(PrinterClock, CalendarTextAsUtcSeconds) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  };
  const Case cases[] = {
      {"Wed Jan  7 12:00:00 2026\n", 1767787200},
      {"Wed Jan  7 12:00:00 2026", 1767787200},
      {"Sat Jan  1 00:00:00 2000\n", 946684800},
      {"Thu Jan  1 00:00:00 1970", 0},
      {"Wed Dec 31 23:59:59 1969", -1},
      {"Thu Feb 29 00:00:00 2024", 1709164800},
      {"Sun Feb  7 06:28:15 2106", 4294967295},
      {"Wed Jan 07 12:00:00 2026", 1767787200},
      {"Thu Jan  7 12:00:00 2026", std::nullopt},  // the weekday does not match
      {"Wed Jan  7 12:00:00 2026\n\n", std::nullopt},
      {"Wed Jan  7 24:00:00 2026", std::nullopt},
      {"Tue Feb 29 00:00:00 2022", std::nullopt},
      {"Wed jan  7 12:00:00 2026", std::nullopt},
      {"Wed Jan  7 12:00:00 26", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCalendarTime(c.text), c.seconds) << c.text;
  // The 32-bit rule after the calendar: 2106-02-07T06:28:15Z is -1 as a signed clock value.
  EXPECT_EQ(ClockMember(*ParseJson(R"({"t":"Sun Feb  7 06:28:15 2106"})"), "t", true), -1);
  EXPECT_EQ(ClockMember(*ParseJson(R"({"t":"Sun Feb  7 06:28:15 2106"})"), "t", false), 0);
}

// Dots are skipped wherever they stand and do not separate fields: "1.a.3" reads as the hex digits
// 1A3, not as 01.0A.0003. A leading plus is accepted, at least one digit is required, and the
// value, not the digit count, must fit 32 bits.
TEST(FirmwarePackage, VersionTextsReadAndWritten) {
  struct Case {
    const char* text;
    std::optional<uint32_t> version;
  };
  const Case cases[] = {{"01.0a.0003", 0x010A0003},
                        {"01.0A.0003", 0x010A0003},
                        {"1.a.3", 0x1A3},
                        {"+ff", 0xFF},
                        {"0000000000FFFFFFFF", 0xFFFFFFFF},
                        {"..1..", 1},
                        {"", std::nullopt},
                        {"+", std::nullopt},
                        {".", std::nullopt},
                        {"-1", std::nullopt},
                        {"1 ", std::nullopt},
                        {"100000000", std::nullopt},
                        {"0x1", std::nullopt},
                        {"1+", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(firmware::ParseVersion(c.text), c.version) << c.text;
  // Eight upper-case digits are split 2.2.4: the top byte, the next byte, then the low 16 bits.
  EXPECT_EQ(firmware::FormatVersion(0x010A0003), "01.0A.0003");
  EXPECT_EQ(firmware::FormatVersion(0), "00.00.0000");
  EXPECT_EQ(firmware::FormatVersion(0xFFFFFFFF), "FF.FF.FFFF");
}

TEST(FirmwarePackage, HeaderWordsAreBigEndianAndZeroOutsideTheFile) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
  EXPECT_EQ(firmware::HeaderWord(bytes, 0), 0x01020304u);
  EXPECT_EQ(firmware::HeaderWord(bytes, 1), 0u);  // bytes 4-7 are not wholly inside
  // The index counts 4-byte words, so this one's byte offset is 2^64, which wraps to 0 in 64 bits.
  // A bounds check made after that multiplication would return the first word.
  EXPECT_EQ(firmware::HeaderWord(bytes, uint64_t{1} << 62), 0u);
  EXPECT_EQ(firmware::SelectLayout(1024).size(), 8u);
  EXPECT_EQ(firmware::SelectLayout(4 | 8).size(), 7u);
  EXPECT_EQ(firmware::SelectLayout(16).size(), 6u);
  EXPECT_EQ(firmware::SelectLayout(8).back().id, 7u);
  // Even 0 selects a layout with entries, which back() relies on.
  EXPECT_EQ(firmware::SelectLayout(0).back().id, 9u);
}

}  // namespace
}  // namespace qv::node_bidi
