#include "platform/code_page.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qv::platform;

namespace {

TEST(CodePage, AnsiIsWindows1252AndEveryByteRoundTrips) {
  EXPECT_EQ(AnsiToUtf16("\x80\xE9\x9F\x81"), std::u16string(u"\u20AC\u00E9\u0178\u0081"));
  EXPECT_EQ(AnsiToUtf8("\x80"), "\xE2\x82\xAC");
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf16ToAnsi(AnsiToUtf16(all)), all);
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(CodePage, UnmappableAndMalformedInputIsReplaced) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},                            // invalid lead byte
      {"\xC3", u"\uFFFD"},                      // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToAnsi(u"\u4E2D\U0001F600!"),
            "??"
            "!");
}

TEST(CodePage, BoundedFormsNeverSplitACharacter) {
  struct Case {
    std::u16string text;
    size_t cap;
    std::string want;
    bool truncated;
  };
  const Case cases[] = {
      {u"a\u00E9", 4, "a\xC3\xA9", false},  // fits exactly with the zero
      {u"a\u00E9", 3, "a", true},           // the 2-byte character does not fit
      {u"\U0001F600", 4, "", true},
      {u"abc", 1, "", true},
  };
  for (const Case& c : cases) {
    char buf[8];
    std::fill(std::begin(buf), std::end(buf), '#');
    bool truncated = false;
    size_t n = Utf16ToUtf8(c.text, buf, c.cap, &truncated);
    EXPECT_EQ(std::string(buf, n), c.want);
    EXPECT_EQ(buf[n], '\0');
    EXPECT_EQ(truncated, c.truncated);
    EXPECT_EQ(buf[c.cap], '#') << "wrote past the buffer";
  }
  char16_t wide[3] = {u'#', u'#', u'#'};
  EXPECT_EQ(Utf8ToUtf16("x\xF0\x9F\x98\x80", wide, 3), 1u);  // the pair needs 2 units + zero
  EXPECT_EQ(wide[1], u'\0');
  char narrow[2] = {'#', '#'};
  EXPECT_EQ(Utf16ToAnsi(u"abc", narrow, 0), 0u);
  EXPECT_EQ(narrow[0], '#');
  EXPECT_EQ(Utf8BoundedLength("ab\xE2\x82\xAC", 4), 2u);
  EXPECT_EQ(Utf8BoundedLength("ab\xE2\x82\xAC", 5), 5u);
}

}  // namespace

namespace {

TEST(Paths, WindowsTextsBecomeUtf8PathsWithSlashes) {
  EXPECT_EQ(PathFromAnsi("dir\\caf\xE9\\x.tvtr").string(), "dir/caf\xC3\xA9/x.tvtr");
  EXPECT_EQ(PathFromWide(u"/a\\b").string(), "/a/b");
}

TEST(Paths, RecordFieldsHoldAnyScriptOrNothing) {
  // A path Windows-1252 holds keeps its bytes; any other well-formed path
  // travels as its UTF-8 bytes, so every script round-trips.
  struct Carried {
    const char* native;
    std::string field;
  };
  const Carried carried[] = {
      {"/caf\xC3\xA9", "/caf\xE9"},
      {"/home/j\xC3\xBCrgen", "/home/j\xFCrgen"},
      {"/\xC5\x81ukasz", "/\xC5\x81ukasz"},  // Polish: not in Windows-1252
      {"/\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7", "/\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7"},  // Greek
      {"/\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "/\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},                  // Cyrillic
      {"/\xE5\xB1\xB1\xE7\x94\xB0", "/\xE5\xB1\xB1\xE7\x94\xB0"},                                  // CJK
      {"/j\xC3\xBC/\xE6\x97\xA5", "/j\xC3\xBC/\xE6\x97\xA5"},  // mixed: the whole path is UTF-8
      // Latin letters whose Windows-1252 bytes would read back as UTF-8 ("\xC3\xA9").
      {"/\xC3\x83\xC2\xA9", "/\xC3\x83\xC2\xA9"},
  };
  for (const Carried& c : carried) {
    char field[32];
    std::memset(field, 'x', sizeof field);
    ASSERT_TRUE(PathToAnsiField(c.native, field, sizeof field)) << c.native;
    EXPECT_EQ(std::string(field, c.field.size() + 1), c.field + '\0') << c.native;
    EXPECT_EQ(PathFromAnsiField(field, sizeof field).string(), c.native);
    std::string ansi;
    ASSERT_TRUE(Utf16ToAnsiPath(Utf8ToUtf16(c.native), &ansi));
    EXPECT_EQ(ansi, c.field);
    EXPECT_EQ(AnsiPathToUtf16(ansi), Utf8ToUtf16(c.native));
  }
  char field[8];
  struct Case {
    const char* native;
    size_t size;
  };
  for (const Case c : {Case{"/\xE4\xB8\xAD\xE4\xB8\xAD", 7}, Case{"/bad\xFF", 8}, Case{"/1234567", 8}}) {
    std::memset(field, 'x', sizeof field);
    EXPECT_FALSE(PathToAnsiField(c.native, field, c.size)) << c.native;
    EXPECT_EQ(std::string(field, c.size), std::string(c.size, '\0')) << c.native;
  }
  std::string ansi;
  const char16_t unpaired[] = {u'/', char16_t(0xD800), u'b', 0};
  EXPECT_FALSE(Utf16ToAnsiPath(unpaired, &ansi));
  ASSERT_TRUE(PathToAnsiField("/\xCE\xA9 123", field, sizeof field));  // exactly fills the field with its zero
  EXPECT_EQ(std::string(field, sizeof field), std::string("/\xCE\xA9 123\0", 8));
  const char full[4] = {'a', 'b', 'c', 'd'};  // no terminator: the whole field
  EXPECT_EQ(PathFromAnsiField(full, sizeof full).string(), "abcd");
  // Old records: bytes that are not UTF-8 are Windows-1252.
  EXPECT_EQ(AnsiPathToUtf8("/caf\xE9\x80"), "/caf\xC3\xA9\xE2\x82\xAC");
}

TEST(Paths, APathThatCannotBeCarriedIsNamed) {
  EXPECT_EQ(PathNotCarriedText("/r/\xCE\xA9", 4), "the path \"/r/\xCE\xA9\" does not fit a 4-byte ANSI field");
  EXPECT_EQ(PathNotCarriedText("/x\xFF\xCE\xA9", 260), "the path \"/x\\xFF\xCE\xA9\" is not well-formed UTF-8");
  EXPECT_EQ(PathNotCarriedText("/home/a\\b/out.tvx3", 260),
            "the path \"/home/a\\b/out.tvx3\" holds a backslash, which an ANSI field carries as a folder separator");
}

// A backslash in a native name would come back from the field as a separator,
// naming another file: the native path is refused. A Windows text (a JSON
// member, a UTF-16 argument) keeps its backslashes as separators.
TEST(Paths, ANativeBackslashIsRefusedAndAWindowsTextKeepsItsSeparators) {
  char field[260];
  EXPECT_FALSE(PathToAnsiField("/home/a\\b/out.tvx3", field, sizeof field));
  EXPECT_EQ(field[0], '\0');
  std::string ansi;
  EXPECT_FALSE(Utf8ToAnsiPath("/home/a\\b", &ansi));
  ASSERT_TRUE(WindowsPathToAnsiField("C:\\jobs\\out.tvx3", field, sizeof field));
  EXPECT_STREQ(field, "C:\\jobs\\out.tvx3");
  EXPECT_EQ(PathFromAnsiField(field, sizeof field).string(), "C:/jobs/out.tvx3");
  ASSERT_TRUE(Utf16ToAnsiPath(u"C:\\jobs\\out.tvx3", &ansi));
  EXPECT_EQ(ansi, "C:\\jobs\\out.tvx3");
  ASSERT_TRUE(PathToAnsiField("/home/a/b/out.tvx3", field, sizeof field));
  EXPECT_EQ(PathFromAnsiField(field, sizeof field).string(), "/home/a/b/out.tvx3");
}

}  // namespace
