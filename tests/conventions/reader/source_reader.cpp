#include "source_reader.h"

#include <array>
#include <cctype>

namespace qv::conventions {

namespace {

// The text with its line splices (a backslash before a line end) taken out, and the
// source line of each character left.
struct Spliced {
  std::string text;
  std::vector<int> lines;
};

Spliced Splice(std::string_view in) {
  Spliced s;
  s.text.reserve(in.size());
  s.lines.reserve(in.size() + 1);
  int line = 1;
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '\\') {
      size_t j = i + 1;
      if (j < in.size() && in[j] == '\r') {
        ++j;
      }
      if (j < in.size() && in[j] == '\n') {
        i = j;
        ++line;
        continue;
      }
    }
    s.text.push_back(c);
    s.lines.push_back(line);
    if (c == '\n') {
      ++line;
    }
  }
  s.lines.push_back(line);
  return s;
}

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Longest first; ">>" stays two tokens, as a template's closing brackets are.
constexpr std::array<std::string_view, 25> kPunctuators = {"<=>", "<<=", "->*", "...", "::", "->", ".*", "++", "--",
                                                           "<<",  "<=",  ">=",  "==",  "!=", "&&", "||", "+=", "-=",
                                                           "*=",  "/=",  "%=",  "&=",  "|=", "^=", "##"};

class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(Splice(text)) {}

  SourceFile Run() {
    SourceFile file;
    bool lineStart = true;
    Directive* directive = nullptr;
    bool space = false;
    while (pos_ < s_.text.size()) {
      char c = s_.text[pos_];
      if (c == '\n') {
        ++pos_;
        lineStart = true;
        directive = nullptr;
        space = true;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
        space = true;
        continue;
      }
      if (c == '/' && Peek(1) == '/') {
        while (pos_ < s_.text.size() && s_.text[pos_] != '\n') {
          ++pos_;
        }
        space = true;
        continue;
      }
      if (c == '/' && Peek(1) == '*') {
        size_t close = s_.text.find("*/", pos_ + 2);
        pos_ = close == std::string::npos ? s_.text.size() : close + 2;
        space = true;
        continue;
      }
      if (c == '#' && lineStart && directive == nullptr) {
        file.directives.push_back(Directive{{}, Line(pos_)});
        directive = &file.directives.back();
        ++pos_;
        lineStart = false;
        space = false;
        continue;
      }
      lineStart = false;
      Token token = Next();
      token.spaceBefore = space;
      space = false;
      if (directive != nullptr) {
        directive->tokens.push_back(std::move(token));
      } else {
        file.tokens.push_back(std::move(token));
      }
    }
    return file;
  }

 private:
  char Peek(size_t ahead) const { return pos_ + ahead < s_.text.size() ? s_.text[pos_ + ahead] : '\0'; }
  int Line(size_t at) const { return s_.lines[at < s_.lines.size() ? at : s_.lines.size() - 1]; }

  Token Next() {
    Token t;
    t.line = Line(pos_);
    const size_t start = pos_;
    char c = s_.text[pos_];
    if (IsIdentStart(c)) {
      while (pos_ < s_.text.size() && IsIdentChar(s_.text[pos_])) {
        ++pos_;
      }
      std::string_view word(s_.text.data() + start, pos_ - start);
      char q = Peek(0);
      // An encoding or raw prefix joined to its literal.
      if ((q == '"' || q == '\'') && (word == "u8" || word == "u" || word == "U" || word == "L" || word == "R" ||
                                      word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
        if (q == '"' && word.back() == 'R') {
          return RawString(start, t);
        }
        return Quoted(start, q, t);
      }
      t.kind = TokenKind::kIdentifier;
      t.text.assign(word);
      return t;
    }
    if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
      ++pos_;
      while (pos_ < s_.text.size()) {
        char d = s_.text[pos_];
        char prev = s_.text[pos_ - 1];
        if ((d == '+' || d == '-') && (prev == 'e' || prev == 'E' || prev == 'p' || prev == 'P')) {
          ++pos_;
        } else if (IsIdentChar(d) || d == '.' || (d == '\'' && IsIdentChar(Peek(1)))) {
          ++pos_;
        } else {
          break;
        }
      }
      t.kind = TokenKind::kNumber;
      t.text.assign(s_.text, start, pos_ - start);
      return t;
    }
    if (c == '"' || c == '\'') {
      return Quoted(start, c, t);
    }
    for (std::string_view p : kPunctuators) {
      if (s_.text.compare(pos_, p.size(), p) == 0) {
        pos_ += p.size();
        t.kind = TokenKind::kPunct;
        t.text.assign(p);
        return t;
      }
    }
    ++pos_;
    t.kind = TokenKind::kPunct;
    t.text.assign(1, c);
    return t;
  }

  // A literal from its opening quote at pos_ (prefix from start), to its closing quote or
  // the end of the line.
  Token Quoted(size_t start, char quote, Token t) {
    t.kind = quote == '"' ? TokenKind::kString : TokenKind::kChar;
    ++pos_;
    const size_t inner = pos_;
    while (pos_ < s_.text.size() && s_.text[pos_] != quote && s_.text[pos_] != '\n') {
      pos_ += s_.text[pos_] == '\\' && pos_ + 1 < s_.text.size() && s_.text[pos_ + 1] != '\n' ? 2 : 1;
    }
    t.literal.assign(s_.text, inner, pos_ - inner);
    if (pos_ < s_.text.size() && s_.text[pos_] == quote) {
      ++pos_;
    }
    t.text.assign(s_.text, start, pos_ - start);
    return t;
  }

  // R"delim( ... )delim"; the splices inside a raw string are the compiler's to undo too.
  Token RawString(size_t start, Token t) {
    t.kind = TokenKind::kString;
    ++pos_;
    size_t open = s_.text.find('(', pos_);
    if (open == std::string::npos || open - pos_ > 16) {
      return Quoted(start, '"', t);
    }
    std::string close = ")" + s_.text.substr(pos_, open - pos_) + "\"";
    size_t end = s_.text.find(close, open + 1);
    if (end == std::string::npos) {
      end = s_.text.size();
      t.literal.assign(s_.text, open + 1, end - open - 1);
      pos_ = end;
    } else {
      t.literal.assign(s_.text, open + 1, end - open - 1);
      pos_ = end + close.size();
    }
    t.text.assign(s_.text, start, pos_ - start);
    return t;
  }

  Spliced s_;
  size_t pos_ = 0;
};

// Whether the "{" at i opens a braced initializer ("int32_t{-3}", "x = {1, 2}",
// "return {a, b}", "f({1})") rather than a block or a body; `from` is the first token
// of the statement it stands in.
bool OpensInitializer(const std::vector<Token>& tokens, size_t from, size_t i) {
  if (i == from) {
    return false;
  }
  const Token& prev = tokens[i - 1];
  if (prev.Is("=") || prev.Is("(") || prev.Is(",") || prev.Is("return") || prev.Is("?") || prev.Is("{")) {
    return true;
  }
  if (!(prev.IsIdentifier() || prev.Is(">"))) {
    return false;
  }
  static constexpr std::array<std::string_view, 18> kBlockWords = {
      "else",  "do",    "try",  "mutable",   "noexcept", "const",    "override", "final",    "struct",
      "class", "union", "enum", "namespace", "extern",   "operator", "volatile", "requires", "consteval"};
  int depth = 0;
  for (size_t k = from; k < i; ++k) {
    const Token& t = tokens[k];
    for (std::string_view word : kBlockWords) {
      if (t.IsIdentifier() && t.text == word) {
        return false;
      }
    }
    if (t.Is("(")) {
      ++depth;
    } else if (t.Is(")")) {
      if (--depth == 0) {
        return false;  // "if (x) {", "void F() {", "Foo() : a_{x}"
      }
    } else if (t.Is("->") && depth == 0) {
      return false;
    }
  }
  return true;
}

void CutStatements(SourceFile& file) {
  // Parenthesis depth of each open block: a ";" inside parentheses ("for (;;)") or an
  // initializer's braces ends nothing; a block's brace inside them (a lambda) still cuts.
  std::vector<int> depths{0};
  std::vector<bool> initializer;  // of each open brace
  size_t begin = 0;
  auto close = [&](size_t end) {
    if (end > begin) {
      file.statements.push_back(Statement{begin, end, file.tokens[begin].line});
    }
    begin = end;
  };
  for (size_t i = 0; i < file.tokens.size(); ++i) {
    const Token& t = file.tokens[i];
    if (t.kind != TokenKind::kPunct) {
      continue;
    }
    if (t.Is("(") || t.Is("[")) {
      ++depths.back();
    } else if ((t.Is(")") || t.Is("]")) && depths.back() > 0) {
      --depths.back();
    } else if (t.Is(";") && depths.back() == 0) {
      close(i + 1);
    } else if (t.Is("{")) {
      const bool init = OpensInitializer(file.tokens, begin, i);
      initializer.push_back(init);
      if (init) {
        ++depths.back();
      } else {
        close(i + 1);
        depths.push_back(0);
      }
    } else if (t.Is("}")) {
      const bool init = !initializer.empty() && initializer.back();
      if (!initializer.empty()) {
        initializer.pop_back();
      }
      if (init) {
        if (depths.back() > 0) {
          --depths.back();
        }
        continue;
      }
      close(i);
      close(i + 1);
      if (depths.size() > 1) {
        depths.pop_back();
      }
    }
  }
  close(file.tokens.size());
}

}  // namespace

std::string SourceFile::Canonical(size_t begin, size_t end) const {
  std::string out;
  for (size_t i = begin; i < end && i < tokens.size(); ++i) {
    if (!out.empty()) {
      out.push_back(' ');
    }
    const Token& t = tokens[i];
    if (t.kind == TokenKind::kString) {
      out += "\"\"";
    } else if (t.kind == TokenKind::kChar) {
      out += "''";
    } else {
      out += t.text;
    }
  }
  return out;
}

std::string SourceFile::Display(size_t begin, size_t end) const {
  constexpr size_t kMost = 160;
  std::string out;
  for (size_t i = begin; i < end && i < tokens.size(); ++i) {
    if (!out.empty() && tokens[i].spaceBefore) {
      out.push_back(' ');
    }
    out += tokens[i].text;
    if (out.size() > kMost) {
      out.resize(kMost);
      out += " ...";
      break;
    }
  }
  return out;
}

SourceFile ReadSource(std::string_view text) {
  SourceFile file = Lexer(text).Run();
  CutStatements(file);
  return file;
}

std::vector<Token> Tokenize(std::string_view text) { return Lexer(text).Run().tokens; }

std::string CanonicalText(std::string_view text) {
  SourceFile file;
  file.tokens = Tokenize(text);
  return file.Canonical(0, file.tokens.size());
}

}  // namespace qv::conventions
