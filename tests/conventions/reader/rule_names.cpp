// Two naming rules of docs/architecture.md's conventions:
//   - data members are camelCase (with a trailing underscore in classes): no snake_case
//     member ("open_called_", "file_name"). Every data member is read, in headers and in
//     the class bodies of sources alike: several declarators in one declaration, members
//     with a default, a brace initializer, an array size or a bit-field width, function
//     pointers, decltype members, members behind attributes, and the members of classes
//     written with alignas or attributes;
//   - no header under an include/ folder names a g_ global (process-wide state has
//     internal linkage, or is shared through a header under the library's own src/).
// The names a published interface fixes are listed once, as the rule's exceptions.
#include <algorithm>
#include <set>

#include "rules.h"

namespace qv::conventions {

namespace {

using Names = std::set<std::string, std::less<>>;

// Stands for a type the declaration no longer spells (a class body, a decltype).
const char* const kTypeMark = "$T";

const Names kTypeWords = {"int",          "char",    "unsigned", "signed",  "long",      "short",
                          "bool",         "float",   "double",   "void",    "auto",      "const",
                          "volatile",     "mutable", "static",   "inline",  "constexpr", "constinit",
                          "thread_local", "extern",  "wchar_t",  "char8_t", "char16_t",  "char32_t"};

bool IsMark(const Token& t) { return t.kind == TokenKind::kPunct && t.text == kTypeMark; }

Token Mark(int line) {
  Token t;
  t.kind = TokenKind::kPunct;
  t.text = kTypeMark;
  t.line = line;
  return t;
}

// The declaration's tokens with attributes, alignas, __attribute__, __declspec and the
// decltype groups taken out (a decltype becomes one type mark).
std::vector<Token> WithoutAttributes(const std::vector<Token>& in) {
  std::vector<Token> out;
  for (size_t i = 0; i < in.size(); ++i) {
    const Token& t = in[i];
    if (t.Is("[") && i + 1 < in.size() && in[i + 1].Is("[")) {
      i = MatchingClose(in, i, in.size());
      continue;
    }
    const bool attribute =
        t.Is("alignas") || t.Is("__attribute__") || t.Is("__attribute") || t.Is("__declspec") || t.Is("_Alignas");
    const bool type = t.Is("decltype") || t.Is("typeof") || t.Is("__typeof__") || t.Is("__typeof");
    if ((attribute || type) && i + 1 < in.size() && in[i + 1].Is("(")) {
      i = MatchingClose(in, i + 1, in.size());
      if (type) {
        out.push_back(Mark(t.line));
      }
      continue;
    }
    out.push_back(t);
  }
  return out;
}

// Whether the tokens before "{" open a class, struct or union body.
bool IsClassHead(const std::vector<Token>& decl) {
  std::vector<Token> d = WithoutAttributes(decl);
  size_t i = 0;
  if (i < d.size() && d[i].Is("template")) {
    if (i + 1 < d.size() && d[i + 1].Is("<")) {
      i = MatchingClose(d, i + 1, d.size()) + 1;
    }
  }
  while (i < d.size() &&
         (d[i].Is("typedef") || d[i].Is("public") || d[i].Is("private") || d[i].Is("protected") || d[i].Is(":"))) {
    ++i;
  }
  if (i >= d.size() || !(d[i].Is("class") || d[i].Is("struct") || d[i].Is("union"))) {
    return false;
  }
  for (size_t k = i; k < d.size(); ++k) {
    if (d[k].Is("(") || d[k].Is("=") || d[k].Is(";")) {
      return false;
    }
  }
  return true;
}

bool IsEnumHead(const std::vector<Token>& decl) {
  for (const Token& t : decl) {
    if (t.Is("enum")) {
      return true;
    }
    if (t.Is("(") || t.Is("=")) {
      return false;
    }
  }
  return false;
}

bool HasTopLevel(const std::vector<Token>& d, std::string_view what) {
  for (const auto& piece : SplitTopLevel(d, 0, d.size(), what)) {
    if (piece.second < d.size()) {
      return true;
    }
  }
  return false;
}

// The first "(" outside brackets that does not open a declarator ("(*name)", "(&name)",
// "(Class::*name)"): the declaration is a function's.
bool DeclaresFunction(const std::vector<Token>& d) {
  int depth = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    const Token& t = d[i];
    if (t.Is("=")) {
      return false;
    }
    if (t.Is("<") && i > 0 && d[i - 1].IsIdentifier()) {
      size_t close = MatchingClose(d, i, d.size());
      if (close < d.size()) {
        i = close;
        continue;
      }
    }
    if (t.Is("[") || t.Is("{")) {
      ++depth;
    } else if (t.Is("]") || t.Is("}")) {
      --depth;
    } else if (t.Is("(") && depth == 0) {
      size_t k = i + 1;
      while (k + 1 < d.size() && d[k].IsIdentifier() && d[k + 1].Is("::")) {
        k += 2;
      }
      return !(k < d.size() && (d[k].Is("*") || d[k].Is("&") || d[k].Is("^")));
    }
  }
  return false;
}

struct Member {
  std::string name;
  int line = 0;
  std::string text;
};

class Walker {
 public:
  explicit Walker(const std::vector<Token>& tokens) : t_(tokens) {}

  std::vector<Member> Run() {
    size_t i = 0;
    while (i < t_.size()) {
      Scope(i, false);  // a stray "}" ends a scope early; read on
    }
    return members_;
  }

 private:
  // Reads a scope from i (after its "{") to its "}" (consumed).
  void Scope(size_t& i, bool isClass) {
    std::vector<Token> decl;
    while (i < t_.size()) {
      const Token& tok = t_[i];
      if (tok.Is("}")) {
        ++i;
        return;
      }
      if (tok.Is(";")) {
        if (isClass) {
          Declaration(decl);
        }
        decl.clear();
        ++i;
        continue;
      }
      if (tok.Is("{")) {
        if (IsClassHead(decl)) {
          ++i;
          Scope(i, true);
          int line = decl.empty() ? tok.line : decl.front().line;
          decl = {Mark(line)};
        } else if (IsEnumHead(decl)) {
          i = MatchingClose(t_, i, t_.size()) + 1;
          int line = decl.empty() ? tok.line : decl.front().line;
          decl = {Mark(line)};
        } else if (!isClass) {
          ++i;
          Scope(i, false);
          decl.clear();
        } else if (HasTopLevel(decl, "=")) {
          i = MatchingClose(t_, i, t_.size()) + 1;  // an initializer: "= {1, 2}", "= [] {...}"
        } else if (DeclaresFunction(decl)) {
          const bool initializer =
              HasTopLevel(decl, ":") && !decl.empty() && (decl.back().IsIdentifier() || decl.back().Is(">"));
          if (initializer) {
            i = MatchingClose(t_, i, t_.size()) + 1;  // a member initializer "a_{x}"
            decl.push_back(Mark(tok.line));
          } else {
            ++i;
            Scope(i, false);  // the body: local classes only
            decl.clear();
          }
        } else {
          // A brace initializer: "int count{0}".
          i = MatchingClose(t_, i, t_.size()) + 1;
          Token eq = tok;
          eq.text = "=";
          decl.push_back(eq);
        }
        continue;
      }
      decl.push_back(tok);
      ++i;
    }
  }

  void Declaration(std::vector<Token> decl) {
    // Access labels before it.
    while (decl.size() >= 2 && (decl[0].Is("public") || decl[0].Is("private") || decl[0].Is("protected")) &&
           decl[1].Is(":")) {
      decl.erase(decl.begin(), decl.begin() + 2);
    }
    std::vector<Token> d = WithoutAttributes(decl);
    if (d.empty()) {
      return;
    }
    static const Names kNoData = {"using",    "friend",    "typedef", "static_assert", "template",
                                  "operator", "namespace", "concept", "requires"};
    if (kNoData.count(d[0].text) != 0 || d[0].Is("~")) {
      return;
    }
    if (d[0].Is("class") || d[0].Is("struct") || d[0].Is("union") || d[0].Is("enum")) {
      // "struct Next* next;" declares a member; "struct Inner;" and "enum class E : int;" do not.
      size_t k = 1;
      if (d[0].Is("enum") && k < d.size() && (d[k].Is("class") || d[k].Is("struct"))) {
        ++k;
      }
      if (d.size() <= k + 1 || d[k + 1].Is(":")) {
        return;
      }
      d.erase(d.begin(), d.begin() + static_cast<long>(k));
    }
    for (auto [first, last] : SplitTopLevel(d, 0, d.size(), ",")) {
      std::vector<Token> one(d.begin() + static_cast<long>(first), d.begin() + static_cast<long>(last));
      Declarator(one, decl);
    }
  }

  void Declarator(const std::vector<Token>& d, const std::vector<Token>& whole) {
    if (d.empty()) {
      return;
    }
    for (const Token& t : d) {
      if (t.Is("operator")) {
        return;  // "T& operator=(const T&) = delete"
      }
    }
    const Token* name = nullptr;
    // A function pointer: "void (*on_done)(int)", "int (Class::*pick)()".
    for (size_t i = 0; i + 1 < d.size() && name == nullptr; ++i) {
      if (d[i].Is("=")) {
        break;
      }
      if (!d[i].Is("(")) {
        continue;
      }
      size_t k = i + 1;
      while (k + 1 < d.size() && d[k].IsIdentifier() && d[k + 1].Is("::")) {
        k += 2;
      }
      if (k < d.size() && (d[k].Is("*") || d[k].Is("&"))) {
        ++k;
        while (k < d.size() && (d[k].Is("const") || d[k].Is("volatile") || d[k].Is("*"))) {
          ++k;
        }
        if (k < d.size() && d[k].IsIdentifier()) {
          name = &d[k];
        }
      }
      break;
    }
    if (name == nullptr) {
      if (DeclaresFunction(d)) {
        return;
      }
      for (size_t i = 0; i < d.size(); ++i) {
        const Token& t = d[i];
        if (t.Is("=") || t.Is("[") || t.Is(":")) {
          break;
        }
        if (t.Is("<") && i > 0 && d[i - 1].IsIdentifier()) {
          size_t close = MatchingClose(d, i, d.size());
          if (close < d.size()) {
            i = close;
            continue;
          }
        }
        if (t.IsIdentifier() && kTypeWords.count(t.text) == 0) {
          name = &t;
        } else if (IsMark(t)) {
          name = nullptr;
        }
        if (i + 1 < d.size() && d[i + 1].Is("::")) {
          name = nullptr;  // a qualifier, not the name
        }
      }
    }
    if (name != nullptr) {
      SourceFile shown;
      shown.tokens = whole;
      members_.push_back(Member{name->text, name->line, shown.Display(0, whole.size())});
    }
  }

  const std::vector<Token>& t_;
  std::vector<Member> members_;
};

bool IsLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// snake_case: lower-case words joined by single underscores, one trailing underscore
// allowed ("file_name", "open_called_"); "label_" and "count" are camelCase.
bool IsSnakeCase(std::string_view name) {
  if (name.ends_with('_')) {
    name.remove_suffix(1);
  }
  if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z') || name.find('_') == std::string_view::npos) {
    return false;
  }
  size_t word = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '_') {
      if (word == 0) {
        return false;  // "a__b", "a_"
      }
      word = 0;
    } else if (IsLowerOrDigit(name[i])) {
      ++word;
    } else {
      return false;
    }
  }
  return true;
}

// A g_ global: "g_" and a lower-case letter, then letters and digits.
bool IsGlobalName(std::string_view name) {
  if (name.size() < 3 || !name.starts_with("g_") || !(name[2] >= 'a' && name[2] <= 'z')) {
    return false;
  }
  return std::all_of(name.begin() + 2, name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

void Check(Tree&, const std::string& path, const SourceFile& source, std::vector<Hit>& hits) {
  if (path.find("/include/") != std::string::npos && !(path.ends_with(".c") || path.ends_with(".cpp"))) {
    auto global = [&](const std::vector<Token>& tokens, int line, const std::string& text) {
      for (const Token& t : tokens) {
        if (t.IsIdentifier() && IsGlobalName(t.text)) {
          hits.push_back(Hit{line, "a g_ global in a header under include/", text, t.text,
                             "give it internal linkage, or share it through a header under the library's src/"});
          return;
        }
      }
    };
    for (const Statement& s : source.statements) {
      global(std::vector<Token>(source.tokens.begin() + static_cast<long>(s.begin),
                                source.tokens.begin() + static_cast<long>(s.end)),
             s.line, source.Display(s));
    }
    for (const Directive& d : source.directives) {
      SourceFile shown;
      shown.tokens = d.tokens;
      global(d.tokens, d.line, "#" + shown.Display(0, d.tokens.size()));
    }
  }
  for (const Member& m : Walker(source.tokens).Run()) {
    if (IsSnakeCase(m.name)) {
      hits.push_back(Hit{m.line, "snake_case member `" + m.name + "`", m.text, m.name,
                         "data members are camelCase, with a trailing underscore in classes"});
    }
  }
}

}  // namespace

Rule NamesRule() {
  Rule rule;
  rule.name = "names";
  rule.summary =
      "data members are camelCase (a trailing underscore in classes), every member however it is declared; no g_ "
      "global in a header under include/";
  const std::string qvbidi = "bidi/include/bidi/qvbidi.h";
  const std::string records = "node/bidi/include/node/bidi/records.h";
  const std::string cRecords = "a field of the communication library's C records, as its published header gives it";
  const std::string nodeCopy =
      "the Node module's copy of the library's record (or of the parts-log head): the library's field name, which "
      "the module's debug log lines print as it stands";
  for (const char* member :
       {"ip_address", "subnet_mask", "default_gateway", "start_hours", "start_minutes", "stop_hours", "stop_minutes"}) {
    rule.exceptions.push_back({qvbidi, member, cRecords});
  }
  for (const char* member :
       {"start_hours", "start_minutes", "stop_hours", "stop_minutes", "log_size", "digits_18_code", "serial_number"}) {
    rule.exceptions.push_back({records, member, nodeCopy});
  }
  rule.check = Check;
  return rule;
}

}  // namespace qv::conventions
