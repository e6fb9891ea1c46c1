// The source rules of the tree's conventions, read over the statements of
// source_reader.h. A rule is one entry of the table (AllRules()): its name, what it
// refuses and where, the files or statements it lets stand with the reason of each,
// and the check itself. Over the whole tree a named exception that no longer meets
// anything fails the rule too, so the list never keeps a stale entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "source_reader.h"

namespace qv::conventions {

// One thing a rule refuses in one source.
struct Hit {
  int line = 0;
  std::string what;       // "opens a file beside the file door"
  std::string text;       // the statement as written
  std::string canonical;  // the statement's canonical form, which exceptions match
  std::string advice;     // "open it through platform/file_door.h"
};

// A file (text empty) or the hits of a file whose canonical statement holds `text`
// (written as code; it is read into its canonical form), and why they stand.
struct Exception {
  std::string file;
  std::string text;
  std::string reason;
};

// The tree being checked: its root, and each source read once.
class Tree {
 public:
  // The sources of `folders` under root (empty: the product's folders).
  explicit Tree(std::filesystem::path root, const std::vector<std::string>& folders = {});
  const std::filesystem::path& root() const { return root_; }
  // The C and C++ sources of the product's folders, relative to the root, in order.
  const std::vector<std::string>& sources() const { return sources_; }
  // A source read; nullptr when the file is missing or unreadable.
  const SourceFile* Read(const std::string& relative);
  bool Exists(const std::string& relative) const;
  // A set a rule works out once over the tree (the values of a table), by its key.
  std::set<std::string, std::less<>>& Memo(const std::string& key, bool& fresh);

 private:
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> memo_;
  std::filesystem::path root_;
  std::vector<std::string> sources_;
  std::map<std::string, SourceFile, std::less<>> read_;
};

struct Rule {
  std::string name;
  std::string summary;
  // Files the rule does not read at all (the tables a rule protects), each with its reason.
  std::vector<Exception> skipped;
  // What stands, each with its reason; over the whole tree each must meet a hit.
  std::vector<Exception> exceptions;
  std::function<void(Tree&, const std::string& path, const SourceFile&, std::vector<Hit>&)> check;
  // The folders the rule reads; empty: the product's folders (ProductFolders()).
  std::vector<std::string> folders;
};

const std::vector<Rule>& AllRules();

// Rules, one a file (rule_<name>.cpp).
Rule FileDoorRule();
Rule LivenessRule();
Rule NamesRule();
Rule CodesRule();
Rule NoShellRule();
Rule FileLockRule();

// The product's folders and the extensions of C and C++ sources.
const std::vector<std::string>& ProductFolders();
bool IsSourceName(std::string_view name);

// Runs one rule over the tree: one line a finding ("<file>:<line>: <what> (<text>):
// <advice>"), and with wholeTree a line for each exception or skipped file that meets
// nothing. Answers the lines.
std::vector<std::string> RunRule(const Rule& rule, Tree& tree, bool wholeTree);

// ---- Helpers the rules share ----

// Index of the token that closes the bracket at `open` ("(", "[", "{" or "<" of a
// template), or tokens.size().
size_t MatchingClose(const std::vector<Token>& tokens, size_t open, size_t end);
// The top-level comma-separated pieces of tokens (begin, end): [first, last) each.
std::vector<std::pair<size_t, size_t>> SplitTopLevel(const std::vector<Token>& tokens, size_t begin, size_t end,
                                                     std::string_view separator = ",");
// The value of an integer literal ("1101", "0x44DL", "1'000u"), or nothing for a
// floating one or one beyond int64_t.
std::optional<int64_t> IntegerValue(std::string_view literal);

// A name used at token i of a statement [begin, end): its qualifier ("" for none, "::"
// for the global one, else the namespaces as written: "std", "std::filesystem", "fs") and
// the index of the qualified name's first token.
struct NameUse {
  std::string qualifier;
  size_t first = 0;
  bool member = false;    // after "." or "->"
  bool called = false;    // "(" follows
  bool declared = false;  // a type or "*"/"&" stands before it: a declaration, no use
  // Unqualified, global or std's: the C library's name, not a namespace's own.
  bool Global() const { return qualifier.empty() || qualifier == "::" || qualifier == "std" || qualifier == "::std"; }
  // A call of that name, neither a member nor a declaration of it.
  bool FreeCall() const { return called && !member && !declared && Global(); }
};
NameUse UseAt(const std::vector<Token>& tokens, size_t begin, size_t end, size_t i);

// The arguments of the call whose name is at token i: [first, last) each.
std::vector<std::pair<size_t, size_t>> CallArguments(const std::vector<Token>& tokens, size_t i, size_t end);

}  // namespace qv::conventions
