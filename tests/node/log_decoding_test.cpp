// Printer log decoding and batching: tables of pieces and their entries, the
// time and text forms, batch sizes (a fixed-seed property test that the counted
// sizes equal the built texts), and the parts-log head.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "node/bidi/log_decoding.h"

namespace qv::node_bidi::logs {
namespace {

using Bytes = std::vector<uint8_t>;

// One entry's bytes: base time, offset, kind/level byte, code, properties.
Bytes Entry(uint32_t base, uint8_t offset, uint8_t kind_level, uint32_t code, const Bytes& props = {},
            int declared = -1) {
  // A declared length of 0 or more replaces the real one, to build entries whose length does not
  // match. The header is 12 bytes: the offset spans byte 4 and the top 3 bits of byte 5, the
  // 13-bit length the rest of byte 5 and byte 6. Offset 5 with length 3 gives 0x00, 0xA0, 0x03.
  const auto length = static_cast<uint32_t>(declared < 0 ? props.size() : declared);
  Bytes b = {uint8_t(base >> 24), uint8_t(base >> 16),  uint8_t(base >> 8),
             uint8_t(base),       uint8_t(offset >> 3), uint8_t((offset & 7) << 5 | (length >> 8 & 0x1F)),
             uint8_t(length),     kind_level,           uint8_t(code >> 24),
             uint8_t(code >> 16), uint8_t(code >> 8),   uint8_t(code)};
  b.insert(b.end(), props.begin(), props.end());
  return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
const Bytes kSep = {'E', 'd', 'G', 'e'};

std::vector<LogEntry> Split(const Bytes& raw) {
  auto entries = SplitLogData(raw);
  EXPECT_TRUE(entries.has_value());
  return entries.value_or(std::vector<LogEntry>{});
}
std::vector<std::string> Times(const std::vector<LogEntry>& e) {
  std::vector<std::string> out;
  for (const auto& x : e) out.push_back(x.timestamp + "#" + std::to_string(x.index));
  return out;
}

TEST(LogSplit, PiecesSeparatorsAndDroppedBytes) {
  // Empty input gives no value, while a lone separator gives a list with no entries.
  EXPECT_FALSE(SplitLogData({}).has_value());
  EXPECT_TRUE(Split(kSep).empty());
  // No separator: one entry from byte 0.
  EXPECT_EQ(Split(Entry(5, 0, 0x21, 1)).size(), 1u);
  // The prefix before the first separator is dropped although it decodes.
  auto e = Split(Entry(1, 0, 0x21, 1) + kSep + Entry(2, 0, 0x21, 2));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].code, "0x00000002");
  // An 11-byte tail, and a length that does not fit, are dropped without touching the index.
  Bytes tail = Entry(7, 0, 0, 3);
  tail.pop_back();
  e = Split(kSep + Entry(7, 0, 0, 1) + kSep + tail + kSep + Entry(7, 0, 0, 2, {1, 2}, 3) + kSep + Entry(7, 0, 0, 4));
  EXPECT_EQ(Times(e), (std::vector<std::string>{"2000-01-01T00:00:07Z#0", "2000-01-01T00:00:07Z#1"}));
  // "EdGe" inside the properties cuts there: the first part is kept only if its length still fits.
  const Bytes inner = Bytes{9, 9} + kSep + Entry(8, 0, 0, 6);
  // The outer entry declares 2 + 4 + 12 = 18 bytes of properties, but its piece ends after 2, so
  // it is dropped; the inner entry becomes a piece of its own.
  e = Split(kSep + Entry(8, 0, 0, 5, inner));
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].code, "0x00000006");
  // Here the declared length is 2, which is what stands before the cut, so the first entry stays
  // and the separator inside its bytes starts the next. "CQk=" is the bytes 9, 9.
  e = Split(kSep + Entry(8, 0, 0, 5, Bytes{9, 9} + kSep, 2) + Entry(8, 0, 0, 6));
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].properties, "CQk=");
}

TEST(LogSplit, TimesAndIndexes) {
  struct Case {
    Bytes raw;
    std::vector<std::string> expected;
  };
  // Base plus offset is a signed 32-bit count of seconds from 2000: 0x7FFFFFFF + 1 wraps to the
  // lowest value, in 1931. The index counts neighbouring entries with the same sum, so 10+5, 15+0
  // and 14+1 give 0, 1, 2, and a return to second 3 after 4 starts at 0 again. Data that opens at
  // second 0 starts at 1 instead.
  const Case cases[] = {
      {kSep + Entry(0, 0, 0, 0), {"2000-01-01T00:00:00Z#1"}},
      {kSep + Entry(0x7FFFFFFF, 1, 0, 0), {"1931-12-13T20:45:52Z#0"}},
      {kSep + Entry(0x7FFFFFFF, 0, 0, 0), {"2068-01-19T03:14:07Z#0"}},
      {kSep + Entry(0xFFFFFFFF, 0, 0, 0), {"1999-12-31T23:59:59Z#0"}},
      {kSep + Entry(0x90000000, 255, 0, 0), {"1940-06-15T18:14:23Z#0"}},
      {kSep + Entry(10, 5, 0, 0) + kSep + Entry(15, 0, 0, 0) + kSep + Entry(14, 1, 0, 0),
       {"2000-01-01T00:00:15Z#0", "2000-01-01T00:00:15Z#1", "2000-01-01T00:00:15Z#2"}},
      {kSep + Entry(0, 0, 0, 0) + kSep + Entry(0, 0, 0, 0) + kSep + Entry(0, 0, 0, 0),
       {"2000-01-01T00:00:00Z#1", "2000-01-01T00:00:00Z#2", "2000-01-01T00:00:00Z#3"}},
      {kSep + Entry(3, 0, 0, 0) + kSep + Entry(4, 0, 0, 0) + kSep + Entry(3, 0, 0, 0),
       {"2000-01-01T00:00:03Z#0", "2000-01-01T00:00:04Z#0", "2000-01-01T00:00:03Z#0"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Times(Split(c.raw)), c.expected);
  EXPECT_EQ(PrinterTimeEpoch(), 946684800);
  EXPECT_EQ(Rfc3339(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(ParseRfc3339("1931-12-13T20:45:52Z"), int64_t{0x80000000 - 0x100000000LL} + 946684800);
}

TEST(LogSplit, FieldsOfOneEntry) {
  struct Case {
    uint8_t byte7;
    uint32_t code;
    Bytes props;
    uint8_t kind;
    const char* level;
    const char* code_text;
    const char* properties;
  };
  // The top 5 bits of byte7 are the kind and the low 3 the level: 0x1A is 3 and 2, 0xFF is 31 and
  // 7. A level without a name shows its number. Property lengths 3, 1, 0 and 2 cover each base64
  // padding.
  const Case cases[] = {
      {0x1A, 0xABCD, {1, 2, 3}, 3, "middle_error", "0x0000ABCD", "AQID"},
      {0xFF, 0xFFFFFFFF, {0xFF}, 31, "unknown7", "0xFFFFFFFF", "/w=="},
      {0x00, 0, {}, 0, "unknown0", "0x00000000", ""},
      {0x0C, 0x12, {0xFB, 0xFF}, 1, "event1", "0x00000012", "+/8="},
  };
  for (const auto& c : cases) {
    auto e = Split(kSep + Entry(1, 0, c.byte7, c.code, c.props));
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, c.kind);
    EXPECT_EQ(e[0].level, c.level);
    EXPECT_EQ(e[0].code, c.code_text);
    EXPECT_EQ(e[0].properties, c.properties);
  }
  // The 13-bit length: 8191 bytes of properties.
  auto e = Split(kSep + Entry(1, 0, 0, 0, Bytes(8191, 0)));
  ASSERT_EQ(e.size(), 1u);
  // 8191 bytes are 2730 groups of three and one byte over, so 2731 * 4 = 10924 characters.
  EXPECT_EQ(e[0].properties.size(), 10924u);
  EXPECT_EQ(
      CompactJson(LogEntryToJson(Split(kSep + Entry(1, 0, 0x1A, 0xABCD, {1, 2, 3}))[0])),
      R"({"code":"0x0000ABCD","index":0,"kind":3,"level":"middle_error","properties":"AQID","timestamp":"2000-01-01T00:00:01Z"})");
}

// Neighbours share a second through i / 2, the code is i, and 0 to 3 property bytes vary the
// sizes. For n = 3 the seconds are 100, 100, 101.
std::vector<LogEntry> Entries(int n) {
  Bytes raw;
  for (int i = 0; i < n; ++i) raw = raw + kSep + Entry(100 + i / 2, 0, 0x1A, i, Bytes(i % 4, 7));
  return Split(raw);
}

TEST(LogBatches, ExactFitOneByteLessZeroAndEscapes) {
  const auto entries = Entries(3);
  EXPECT_TRUE(SplitLogsToJson("c", 100, {}).empty());
  const auto one = SplitLogsToJson("c", 1 << 20, entries);
  ASSERT_EQ(one.size(), 1u);
  const auto exact = static_cast<uint32_t>(one[0].json.size());
  EXPECT_EQ(SplitLogsToJson("c", exact, entries).size(), 1u);
  const auto two = SplitLogsToJson("c", exact - 1, entries);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1].json, R"({"client_id":"c","logs":[)" + CompactJson(LogEntryToJson(entries[2])) + "]}");
  // With no room at all, each entry still gets a batch of its own and none is dropped.
  EXPECT_EQ(SplitLogsToJson("c", 0, entries).size(), 3u);
  // The time is that of the third entry, 100 + 2 / 2, not of the first.
  EXPECT_EQ(one[0].time, 946684800u + 101);
  auto parsed = ParseJson(one[0].json);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["logs"].size(), 3u);
  // A client id needing escapes: the sizes count them.
  const std::string id = "a\"b\\c\n\x01\xC3\xA9";
  const auto escaped = SplitLogsToJson(id, 1 << 20, entries);
  ASSERT_EQ(escaped.size(), 1u);
  EXPECT_EQ((*ParseJson(escaped[0].json))["client_id"], id);
  // Quotes, backslashes and control characters grow when escaped, so counting the raw id would
  // move the limit at which the split comes.
  EXPECT_EQ(SplitLogsToJson(id, static_cast<uint32_t>(escaped[0].json.size()), entries).size(), 1u);
  EXPECT_EQ(SplitLogsToJson(id, static_cast<uint32_t>(escaped[0].json.size() - 1), entries).size(), 2u);
  // Before 1970: the Unix time modulo 2^32.
  const auto old = SplitLogsToJson("c", 0, Split(kSep + Entry(0x80000000, 0, 0, 0)));
  ASSERT_EQ(old.size(), 1u);
  // -2147483648 + 946684800 is -1200798848, which the cast turns into 3094168448.
  EXPECT_EQ(old[0].time, static_cast<uint32_t>(int64_t{-2147483648LL} + 946684800));
}

TEST(LogBatches, CountedSizesEqualTheTextsAndOnlyLoneEntriesExceed) {
  std::mt19937 random(39);
  for (int round = 0; round < 300; ++round) {
    Bytes raw;
    const int n = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < n; ++i) {
      Bytes props(random() % 40);
      for (auto& b : props) b = static_cast<uint8_t>(random());
      raw = raw + kSep + Entry(static_cast<uint32_t>(random() % 3), 0, static_cast<uint8_t>(random()), random(), props);
    }
    const auto entries = Split(raw);
    for (const auto& e : entries) ASSERT_EQ(LogEntryJsonSize(e), CompactJson(LogEntryToJson(e)).size());
    // 0 to 799 covers limits too small for a single entry as well as ones that hold several.
    const uint32_t maximum = static_cast<uint32_t>(random() % 800);
    const auto batches = SplitLogsToJson("client-\x7f\"", maximum, entries);
    size_t total = 0;
    for (const auto& b : batches) {
      auto parsed = ParseJson(b.json);
      ASSERT_TRUE(parsed) << b.json;
      const size_t count = (*parsed)["logs"].size();
      ASSERT_GE(count, 1u);
      total += count;
      // An entry is not split, so a batch may pass the limit when it holds that entry alone.
      if (b.json.size() > maximum) {
        EXPECT_EQ(count, 1u) << "maximum " << maximum;
      }
      EXPECT_EQ(CompactJson(*parsed), b.json);  // compact, keys in byte order
    }
    // Compared with the decoded entries, not with n: random properties can contain the separator,
    // which cuts an entry.
    EXPECT_EQ(total, entries.size());
  }
}

TEST(PartsLogHead, TheAnswerTable) {
  struct Case {
    const char* answer;
    std::optional<std::string> log_size;
  };
  // The size may be a whole number or a string and comes back as text; an extra key is ignored. A
  // negative or fractional size, a missing or mistyped field, an array, text that is not JSON and
  // a byte that is not UTF-8 each refuse the whole answer.
  const Case cases[] = {
      {R"({"log_size":123,"digits_18_code":"D","serial_number":"S"})", "123"},
      {R"({"log_size":"77","digits_18_code":"D","serial_number":"S","x":1})", "77"},
      {R"({"log_size":-1,"digits_18_code":"D","serial_number":"S"})", std::nullopt},
      {R"({"log_size":1.5,"digits_18_code":"D","serial_number":"S"})", std::nullopt},
      {R"({"log_size":123,"digits_18_code":"D"})", std::nullopt},
      {R"({"log_size":123,"digits_18_code":"D","serial_number":5})", std::nullopt},
      {R"({"digits_18_code":"D","serial_number":"S"})", std::nullopt},
      {R"([123])", std::nullopt},
      {"not json", std::nullopt},
      {"{\"log_size\":\"\xFF\",\"digits_18_code\":\"D\",\"serial_number\":\"S\"}", std::nullopt},
  };
  for (const auto& c : cases) {
    auto head = ReadPartsLogHead(c.answer);
    EXPECT_EQ(head.has_value(), c.log_size.has_value()) << c.answer;
    // Both are tested because a mismatch above does not end the test, and either may be empty.
    if (head && c.log_size) {
      EXPECT_EQ(head->log_size, *c.log_size);
      EXPECT_EQ(head->digits_18_code, "D");
      EXPECT_EQ(head->serial_number, "S");
    }
  }
}

}  // namespace
}  // namespace qv::node_bidi::logs
