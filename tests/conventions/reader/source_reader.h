// Reads C and C++ source as the compiler sees it, for the tree's convention checks:
// line splices joined, comments taken out, string, character and raw-string literals
// kept as single tokens (their text aside, never read as code), preprocessor lines
// apart from the code, and the code cut into statements that run across lines.
//
// A statement is the tokens up to a ";" outside parentheses, or up to an opening or a
// closing brace: "if (x) {", "return -3;", "}". Rules read a statement in its canonical
// form, every token once with one blank between tokens ("return ( - 3 ) ;"), so a
// spelling over two lines, with other blanks or with a comment between its tokens reads
// the same.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::conventions {

enum class TokenKind {
  kIdentifier,  // also keywords
  kNumber,      // a preprocessing number: 42, 0x1F, -1101L's 1101L, 1'000
  kString,      // a string literal of any prefix, raw strings included
  kChar,        // a character literal
  kPunct,       // an operator or punctuator: "::", "(", "<<", ...
};

struct Token {
  TokenKind kind = TokenKind::kPunct;
  std::string text;     // as written; for literals the whole literal, prefix and quotes included
  std::string literal;  // a literal's characters between its quotes (raw: between the delimiters)
  int line = 0;         // 1-based line of the token's first character
  bool spaceBefore = false;

  bool Is(std::string_view s) const { return text == s; }
  bool IsIdentifier() const { return kind == TokenKind::kIdentifier; }
  bool IsLiteral() const { return kind == TokenKind::kString || kind == TokenKind::kChar; }
};

// A preprocessor line: its tokens without the "#" (the directive's name first).
struct Directive {
  std::vector<Token> tokens;
  int line = 0;
};

// A statement: tokens [begin, end) of SourceFile::tokens.
struct Statement {
  size_t begin = 0;
  size_t end = 0;
  int line = 0;
};

struct SourceFile {
  std::vector<Token> tokens;  // the code, without preprocessor lines
  std::vector<Directive> directives;
  std::vector<Statement> statements;

  // The canonical form of tokens [begin, end): each token once, literals as "" or ''
  // (their prefix dropped), one blank between tokens.
  std::string Canonical(size_t begin, size_t end) const;
  std::string Canonical(const Statement& s) const { return Canonical(s.begin, s.end); }
  // The tokens as written (literals with their text), blanks where the source had them;
  // cut to a readable length.
  std::string Display(size_t begin, size_t end) const;
  std::string Display(const Statement& s) const { return Display(s.begin, s.end); }
};

// Reads one source's text. Never fails: text it cannot read as C or C++ (a stray quote,
// an unclosed comment) is read to the end of the file as what it opened.
SourceFile ReadSource(std::string_view text);

// Tokens of a text as ReadSource makes them, without directives or statements (for rule
// tables and tests).
std::vector<Token> Tokenize(std::string_view text);

// The canonical form of a text read as tokens ("a=b" gives "a = b").
std::string CanonicalText(std::string_view text);

}  // namespace qv::conventions
