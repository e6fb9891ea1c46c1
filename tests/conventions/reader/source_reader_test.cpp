// The reader under the source rules: what it keeps of a text is what the compiler reads.
#include "source_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules.h"

namespace qv::conventions {
namespace {

std::vector<std::string> Statements(const std::string& text) {
  SourceFile file = ReadSource(text);
  std::vector<std::string> out;
  for (const Statement& s : file.statements) {
    out.push_back(file.Canonical(s));
  }
  return out;
}

// Spellings of one statement that must read the same.
TEST(SourceReader, SpellingsOfOneStatementReadAlike) {
  const std::string expected = "* out = std :: fopen ( \"\" , \"\" ) ;";
  for (const char* text : {
           "*out = std::fopen(\"a\", \"rb\");",
           "  *out = std::fopen(\n      \"a\",\n      \"rb\");",
           "*out /* the file */ = std::fopen(\"a\", // its name\n \"rb\");",
           "*out = std::fo\\\npen(\"a\", \"rb\");",
           "*out = std::fopen(R\"x(a\"b)x\", \"rb\");",
           "*out = std::fopen(u8\"a\", \"r\\\"b\");",
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Statements(text), std::vector<std::string>{expected});
  }
}

TEST(SourceReader, CommentsAndLiteralsHoldNoCode) {
  SourceFile file = ReadSource(
      "const char* a = \"// not a comment\"; int b = 1; /* fopen(x); */\n"
      "const char* c = R\"(\n open(p, O_RDONLY);\n)\"; char d = '\"'; int e = 1'000;\n");
  std::vector<std::string> identifiers;
  for (const Token& t : file.tokens) {
    if (t.IsIdentifier()) {
      identifiers.push_back(t.text);
    }
  }
  EXPECT_EQ(identifiers, (std::vector<std::string>{"const", "char", "a", "int", "b", "const", "char", "c", "char", "d",
                                                   "int", "e"}));
  ASSERT_EQ(file.statements.size(), 5u);
  EXPECT_EQ(file.Canonical(file.statements[4]), "int e = 1'000 ;");
  // The literal's text stays readable for rules that read texts.
  EXPECT_EQ(file.tokens[3 + 2].literal, "// not a comment");
}

TEST(SourceReader, PreprocessorLinesStandApart) {
  SourceFile file = ReadSource(
      "#include <cstdio>\n"
      "  #  define QV_LONG(a) \\\n    ((a) - 1)\n"
      "int x = QV_LONG(2);\n"
      "#if 0 // a remark\n#endif\n");
  ASSERT_EQ(file.directives.size(), 4u);
  EXPECT_EQ(file.directives[1].tokens.front().text, "define");
  EXPECT_EQ(file.directives[1].line, 2);
  EXPECT_EQ(file.directives[1].tokens.back().text, ")");
  EXPECT_EQ(file.directives[2].tokens.size(), 2u);  // "if 0", the comment gone
  EXPECT_EQ(Statements("#define X 1\nint y;\n"), std::vector<std::string>{"int y ;"});
}

TEST(SourceReader, StatementsEndAtSemicolonsAndBlockBraces) {
  EXPECT_EQ(Statements("if (x) { return -3; }"), (std::vector<std::string>{"if ( x ) {", "return - 3 ;", "}"}));
  EXPECT_EQ(Statements("for (int i = 0; i < n; ++i) f(i);"),
            std::vector<std::string>{"for ( int i = 0 ; i < n ; ++ i ) f ( i ) ;"});
  // Braced initializers belong to their statement; bodies and blocks do not.
  EXPECT_EQ(Statements("return int32_t{-3};"), std::vector<std::string>{"return int32_t { - 3 } ;"});
  EXPECT_EQ(Statements("const Row k[] = {{-1, \"a\"}, {2, \"b\"}};"),
            std::vector<std::string>{"const Row k [ ] = { { - 1 , \"\" } , { 2 , \"\" } } ;"});
  EXPECT_EQ(Statements("struct alignas(8) S { int a{0}; };"),
            (std::vector<std::string>{"struct alignas ( 8 ) S {", "int a { 0 } ;", "}", ";"}));
  EXPECT_EQ(Statements("void F() const { g(); }"), (std::vector<std::string>{"void F ( ) const {", "g ( ) ;", "}"}));
  EXPECT_EQ(Statements("auto f = [](int a) { return a; };"),
            (std::vector<std::string>{"auto f = [ ] ( int a ) {", "return a ;", "}", ";"}));
}

TEST(SourceReader, LinesAreTheSourcesLines) {
  SourceFile file = ReadSource("// one\n/* two\n three */ int a =\n  1;\nint b = \\\n 2;\nint c;\n");
  ASSERT_EQ(file.statements.size(), 3u);
  EXPECT_EQ(file.statements[0].line, 3);
  EXPECT_EQ(file.statements[1].line, 5);
  EXPECT_EQ(file.statements[2].line, 7);
}

TEST(SourceReader, BrokenTextIsReadToTheEnd) {
  // An unclosed comment, string or raw string ends with the file; nothing throws.
  EXPECT_NO_THROW(ReadSource("int a; /* open"));
  EXPECT_NO_THROW(ReadSource("const char* s = \"open\nint b;"));
  EXPECT_NO_THROW(ReadSource("auto r = R\"x(never closed"));
  EXPECT_NO_THROW(ReadSource("}}}) ; {{ ( ["));
  EXPECT_EQ(Statements("int a; /* open"), std::vector<std::string>{"int a ;"});
}

TEST(SourceReader, IntegerValues) {
  struct Case {
    const char* literal;
    std::optional<int64_t> value;
  };
  for (const Case& c :
       {Case{"1101", 1101}, Case{"1101L", 1101}, Case{"0x44D", 0x44D}, Case{"1'000u", 1000}, Case{"0", 0},
        Case{"010", 8}, Case{"0b101", 5}, Case{"1.5", std::nullopt}, Case{"1e3", std::nullopt},
        // Beyond int64_t: no code, and no overflow on the way.
        Case{"0x7FFFFFFFFFFFFFFF", INT64_MAX}, Case{"0xFFFFFFFFFFFFFFFFull", std::nullopt},
        Case{"99999999999999999999", std::nullopt}}) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(IntegerValue(c.literal), c.value);
  }
}

TEST(SourceReader, CallsAndTheirQualifiers) {
  SourceFile file = ReadSource("return ::link(a, b) + std::rename(a, f(b, c)) + x.open(p) + std::string link(3);");
  const Statement& s = file.statements.front();
  auto find = [&](const char* name, int nth) {
    for (size_t i = s.begin; i < s.end; ++i) {
      if (file.tokens[i].Is(name) && nth-- == 0) {
        return UseAt(file.tokens, s.begin, s.end, i);
      }
    }
    return NameUse{};
  };
  EXPECT_EQ(find("link", 0).qualifier, "::");
  EXPECT_TRUE(find("link", 0).called);
  EXPECT_EQ(find("rename", 0).qualifier, "std");
  EXPECT_TRUE(find("open", 0).member);
  EXPECT_TRUE(find("link", 1).declared);
  size_t rename = 0;
  while (!file.tokens[rename].Is("rename")) {
    ++rename;
  }
  EXPECT_EQ(CallArguments(file.tokens, rename, s.end).size(), 2u);
}

}  // namespace
}  // namespace qv::conventions
