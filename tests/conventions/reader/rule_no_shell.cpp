// No program of the tree starts another through a shell: a shell reads the paths and
// names it is handed (an apostrophe ends a quote, a ";" or "$(...)" runs a command), so
// every child runs from an argument vector ("platform/process.h": SpawnProcess,
// RunProcess). The product's folders, the tools, the examples and the benchmarks call
// neither system() nor popen(), and hand no shell a command line ("sh", "-c" in an
// argument vector, "sh -c ..." in a text). No exceptions.
#include <regex>
#include <set>

#include "rules.h"

namespace qv::conventions {

namespace {

const std::string kByShell = "starts a program through a shell";
const std::string kAdvice = "run it from an argument vector (platform/process.h: SpawnProcess, RunProcess)";

bool IsShell(const std::string& text) {
  static const std::regex shell("^(/usr)?(/bin/)?(ba|da|z)?sh$");
  return std::regex_match(text, shell);
}
bool IsShellCommand(const std::string& text) {
  static const std::regex command("^(/usr)?(/bin/)?(ba|da|z)?sh -c( |$)");
  return std::regex_search(text, command);
}

void Check(Tree&, const std::string&, const SourceFile& source, std::vector<Hit>& hits) {
  const std::vector<Token>& tokens = source.tokens;
  for (const Statement& s : source.statements) {
    bool found = false;
    for (size_t i = s.begin; i < s.end && !found; ++i) {
      const Token& t = tokens[i];
      if (t.IsIdentifier() && (t.Is("system") || t.Is("popen"))) {
        const NameUse use = UseAt(tokens, s.begin, s.end, i);
        found = use.FreeCall();
      } else if (t.kind == TokenKind::kString) {
        // "sh", "-c" as two items of an argument vector, or "sh -c ..." in one text.
        found =
            IsShellCommand(t.literal) || (IsShell(t.literal) && i + 2 < s.end && tokens[i + 1].Is(",") &&
                                          tokens[i + 2].kind == TokenKind::kString && tokens[i + 2].literal == "-c");
        for (size_t k = i + 1; !found && IsShell(t.literal) && k < s.end && k < i + 8; ++k) {
          // execl("/bin/sh", "/bin/sh", "-c", ...): the shell's name may stand twice.
          found = tokens[k].kind == TokenKind::kString && tokens[k].literal == "-c" && tokens[k - 1].Is(",");
        }
      }
    }
    if (found) {
      hits.push_back(Hit{s.line, kByShell, source.Display(s), source.Canonical(s), kAdvice});
    }
  }
}

}  // namespace

Rule NoShellRule() {
  Rule rule;
  rule.name = "no_shell";
  rule.summary =
      "no program starts another through a shell: no system(), no popen(), no shell handed a command line "
      "(\"sh\", \"-c\" or \"sh -c ...\"), in the product, the tools, the examples and the benchmarks";
  rule.folders = ProductFolders();
  rule.folders.push_back("examples");
  rule.folders.push_back("bench");
  rule.check = Check;
  return rule;
}

}  // namespace qv::conventions
