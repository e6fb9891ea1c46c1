/*
 * Lists the C and C++ sources under a root, tokenizes each when a rule first asks for it, and
 * turns what a rule refuses into report lines. RunRule drives this: it takes the sorted paths from
 * the Tree, reads each one, hands it to the rule's check, and drops the hits that an exception
 * covers. The Tree keeps read sources and memo sets in maps, so later rules run over the same Tree
 * reuse them. The token helpers at the end serve the checks; they work on half-open index ranges
 * into the full token vector, and a search that finds nothing answers the range's end.
 */
#include "rules.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace qv::conventions {

namespace fs = std::filesystem;

const std::vector<std::string>& ProductFolders() {
  static const std::vector<std::string> folders = {"platform", "imaging",   "printerlib", "bidi", "modelapi", "driver",
                                                   "viewer",   "messenger", "installer",  "node", "tools"};
  return folders;
}

// Only the text from the last dot counts, and case matters: "a.b.cpp" is a source, "A.CPP" and a
// name without a dot are not.
bool IsSourceName(std::string_view name) {
  static const std::set<std::string, std::less<>> extensions = {".c",   ".cc",  ".cpp", ".cxx", ".c++", ".h",
                                                                ".hh",  ".hpp", ".hxx", ".h++", ".inc", ".inl",
                                                                ".ipp", ".tcc", ".tpp", ".ixx", ".cppm"};
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && extensions.count(name.substr(dot)) != 0;
}

// A folder that does not exist under the root is passed over without an error. The walk uses the
// error_code overloads, so a directory it cannot open ends that folder's loop instead of throwing.
Tree::Tree(fs::path root, const std::vector<std::string>& folders) : root_(std::move(root)) {
  for (const std::string& folder : folders.empty() ? ProductFolders() : folders) {
    std::error_code ec;
    if (!fs::is_directory(root_ / folder, ec)) {
      continue;
    }
    for (auto it = fs::recursive_directory_iterator(root_ / folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && it->path().filename() == "node_modules") {
        // The increment that follows the continue then steps past the directory instead of into
        // it.
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file(ec) && IsSourceName(it->path().filename().string())) {
        // Kept relative and with forward slashes, the form in which the rules write their
        // exception paths; RunRule compares the two as plain strings.
        sources_.push_back(fs::relative(it->path(), root_).generic_string());
      }
    }
  }
  // Directory iteration has no specified order; sorting keeps the report the same from run to run.
  std::sort(sources_.begin(), sources_.end());
}

bool Tree::Exists(const std::string& relative) const {
  std::error_code ec;
  return fs::exists(root_ / relative, ec);
}

// The pointer stays valid for the Tree's lifetime, because inserting into a std::map does not move
// its other elements. A failed open is not remembered, so the next call tries again.
const SourceFile* Tree::Read(const std::string& relative) {
  auto found = read_.find(relative);
  if (found != read_.end()) {
    return &found->second;
  }
  std::ifstream in(root_ / relative, std::ios::binary);
  if (!in) {
    return nullptr;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return &read_.emplace(relative, ReadSource(text.str())).first->second;
}

// `fresh` tells the caller that it must fill the set now. It is taken from the lookup before
// memo_[key] inserts the entry, so a set that stays empty still counts as worked out on the next
// call.
std::set<std::string, std::less<>>& Tree::Memo(const std::string& key, bool& fresh) {
  auto found = memo_.find(key);
  fresh = found == memo_.end();
  return fresh ? memo_[key] : found->second;
}

const std::vector<Rule>& AllRules() {
  static const std::vector<Rule> rules = {FileDoorRule(), LivenessRule(), NamesRule(),
                                          CodesRule(),    NoShellRule(),  FileLockRule()};
  return rules;
}

namespace {

// Whether a canonical text holds another as whole tokens.
bool HoldsTokens(const std::string& text, const std::string& part) {
  // Searching on from at + 1 matters: for "open" in "reopen open" the match at 2 follows a letter
  // and is rejected, and the one at 7 stands.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    const size_t after = at + part.size();
    if ((at == 0 || text[at - 1] == ' ') && (after == text.size() || text[after] == ' ')) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Exception texts are brought to canonical form once, up front, since they are compared with the
// canonical form of each hit. An empty text covers the whole file.
std::vector<std::string> RunRule(const Rule& rule, Tree& tree, bool wholeTree) {
  std::vector<std::string> out;
  std::vector<std::string> exceptionTexts;
  for (const Exception& e : rule.exceptions) {
    exceptionTexts.push_back(e.text.empty() ? std::string() : CanonicalText(e.text));
  }
  std::vector<bool> used(rule.exceptions.size(), false);
  std::set<std::string, std::less<>> skipped;
  for (const Exception& e : rule.skipped) {
    skipped.insert(e.file);
  }
  for (const std::string& path : tree.sources()) {
    if (skipped.count(path) != 0) {
      continue;
    }
    const SourceFile* source = tree.Read(path);
    if (source == nullptr) {
      // An unreadable source is itself a finding, so it cannot pass as one without hits.
      out.push_back(path + ": cannot be read");
      continue;
    }
    std::vector<Hit> hits;
    rule.check(tree, path, *source, hits);
    for (const Hit& hit : hits) {
      bool stands = false;
      // The loop does not stop at the first match: each exception that covers the hit must be
      // marked used, or the whole-tree pass would report it as stale.
      for (size_t i = 0; i < rule.exceptions.size(); ++i) {
        const Exception& e = rule.exceptions[i];
        if (e.file == path && (exceptionTexts[i].empty() || HoldsTokens(hit.canonical, exceptionTexts[i]))) {
          used[i] = true;
          stands = true;
        }
      }
      if (!stands) {
        out.push_back(path + ":" + std::to_string(hit.line) + ": " + hit.what + " (" + hit.text + "): " + hit.advice);
      }
    }
  }
  // Only meaningful when every folder of the rule was read; otherwise exceptions for unread files
  // would look unused. Skipped files are never checked, so all that can be asked of them is that
  // they exist.
  if (wholeTree) {
    for (size_t i = 0; i < rule.exceptions.size(); ++i) {
      if (!used[i]) {
        const Exception& e = rule.exceptions[i];
        out.push_back(e.file + ": named as an exception of the rule " + rule.name +
                      (e.text.empty() ? std::string() : " (" + e.text + ")") +
                      " but meets nothing there: take it off the list");
      }
    }
    for (const Exception& e : rule.skipped) {
      if (!tree.Exists(e.file)) {
        out.push_back(e.file + ": left out of the rule " + rule.name +
                      " but is no file of the tree: take it off the list");
      }
    }
  }
  return out;
}

// Counts only the bracket kind found at `open`, and only punctuation tokens, so a ")" inside a
// string literal does not close anything.
size_t MatchingClose(const std::vector<Token>& tokens, size_t open, size_t end) {
  end = std::min(end, tokens.size());
  if (open >= end) {
    return end;
  }
  const std::string& o = tokens[open].text;
  const std::string c = o == "(" ? ")" : o == "[" ? "]" : o == "{" ? "}" : ">";
  int depth = 0;
  for (size_t i = open; i < end; ++i) {
    const Token& t = tokens[i];
    if (t.kind != TokenKind::kPunct) {
      continue;
    }
    if (t.text == o) {
      ++depth;
    } else if (t.text == c) {
      if (--depth == 0) {
        return i;
      }
    } else if (o == "<" && (t.Is(";") || t.Is("{") || t.Is("}"))) {
      return end;  // no template's list: a comparison
    }
  }
  return end;
}

// Answers at least one piece: an empty range gives one empty piece, and a trailing separator an
// empty last one. In "std::map<int, int> a, b" the comma at token 5 is jumped over with the
// template list and the one at 9 splits, giving [0, 9) and [10, 11).
std::vector<std::pair<size_t, size_t>> SplitTopLevel(const std::vector<Token>& tokens, size_t begin, size_t end,
                                                     std::string_view separator) {
  std::vector<std::pair<size_t, size_t>> pieces;
  int depth = 0;
  size_t start = begin;
  for (size_t i = begin; i < end && i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.kind != TokenKind::kPunct) {
      continue;
    }
    if (t.Is("(") || t.Is("[") || t.Is("{")) {
      ++depth;
    } else if (t.Is(")") || t.Is("]") || t.Is("}")) {
      --depth;
    } else if (t.Is("<") && i > begin && tokens[i - 1].IsIdentifier()) {
      // A template's argument list after its name: its commas are its own.
      size_t close = MatchingClose(tokens, i, end);
      if (close < end) {
        i = close;
      }
    } else if (depth == 0 && t.text == separator) {
      pieces.emplace_back(start, i);
      start = i + 1;
    }
  }
  pieces.emplace_back(start, std::min(end, tokens.size()));
  return pieces;
}

// "0x44DL" runs 4, 68, 1101 in base 16, stops at "L" and passes the suffix check. "1.5" stops at
// the dot, which is no suffix, and gives nothing.
std::optional<int64_t> IntegerValue(std::string_view literal) {
  std::string digits;
  for (char c : literal) {
    if (c != '\'') {
      digits.push_back(c);
    }
  }
  int base = 10;
  size_t at = 0;
  if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    at = 2;
  } else if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'b' || digits[1] == 'B')) {
    base = 2;
    at = 2;
  } else if (digits.size() > 1 && digits[0] == '0') {
    base = 8;
    at = 1;
  }
  int64_t value = 0;
  size_t i = at;
  for (; i < digits.size(); ++i) {
    char c = digits[i];
    int d = -1;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    }
    if (d < 0 || d >= base) {
      break;
    }
    // Tested before multiplying, since signed overflow is undefined behaviour.
    if (value > (INT64_MAX - d) / base) {
      return std::nullopt;  // beyond any code: 0xFFFFFFFFFFFFFFFF
    }
    value = value * base + d;
  }
  // What may follow is only an integer suffix.
  for (; i < digits.size(); ++i) {
    char c = digits[i];
    if (c != 'u' && c != 'U' && c != 'l' && c != 'L' && c != 'z' && c != 'Z') {
      return std::nullopt;
    }
  }
  if (at == digits.size() && base != 8) {
    return std::nullopt;
  }
  return value;
}

NameUse UseAt(const std::vector<Token>& tokens, size_t begin, size_t end, size_t i) {
  NameUse use;
  use.first = i;
  use.called = i + 1 < end && tokens[i + 1].Is("(");
  // Walk back over "ns ::" pairs and a leading "::".
  std::string qualifier;
  size_t at = i;
  static const std::set<std::string, std::less<>> kKeywords = {
      "return", "co_return", "throw", "else", "do", "case", "co_await", "not", "and", "or", "sizeof", "new", "delete"};
  // For "std::filesystem::exists" the qualifier grows from the right: "filesystem", then
  // "std::filesystem". In "return ::open" the keyword is no namespace, so the qualifier is "::"
  // and the walk ends.
  while (at >= begin + 1 && tokens[at - 1].Is("::")) {
    if (at >= begin + 2 && tokens[at - 2].IsIdentifier() && kKeywords.count(tokens[at - 2].text) == 0) {
      qualifier = tokens[at - 2].text + (qualifier.empty() ? "" : "::" + qualifier);
      at -= 2;
    } else {
      qualifier = qualifier.empty() ? "::" : "::" + qualifier;
      at -= 1;
      break;
    }
  }
  use.qualifier = qualifier;
  use.first = at;
  if (at > begin) {
    const Token& prev = tokens[at - 1];
    use.member = prev.Is(".") || prev.Is("->");
    // A keyword before the name leaves it a use: "return system(x)" is a call, "int system(x)" a
    // declaration.
    if (prev.IsIdentifier() && kKeywords.count(prev.text) == 0) {
      use.declared = true;
    } else if (prev.Is(">") || prev.Is("*") || prev.Is("&")) {
      // "std::string link(...)", "T* open(...)"; "a > open(...)" is rare enough to read so.
      use.declared = at - 1 > begin && ((tokens[at - 2].IsIdentifier() && kKeywords.count(tokens[at - 2].text) == 0) ||
                                        tokens[at - 2].Is(">"));
    }
  }
  return use;
}

std::vector<std::pair<size_t, size_t>> CallArguments(const std::vector<Token>& tokens, size_t i, size_t end) {
  if (i + 1 >= end || !tokens[i + 1].Is("(")) {
    return {};
  }
  size_t close = MatchingClose(tokens, i + 1, end);
  // "f()" has no arguments, but SplitTopLevel would answer one empty piece for it.
  if (close == i + 2) {
    return {};
  }
  return SplitTopLevel(tokens, i + 2, close);
}

}  // namespace qv::conventions
