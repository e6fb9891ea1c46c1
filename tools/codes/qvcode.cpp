// qvcode: says what a code the system prints or returns means, from the one
// table generated out of the tree's code tables at build time.
//
//   qvcode CODE...      every row of each code (decimal, or 0x... hexadecimal)
//   qvcode --all        every row, table by table
//   qvcode --markdown   the page docs/codes.md (the build checks it is current)
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/program_options.h"

namespace {

// Answers lookups of result codes from one compiled-in table, whose rows come from a fragment
// included at build time. A code given on the command line is parsed to a signed number and
// compared with every row, and each match is printed through Describe. The same rows, in table
// order, also feed the full listing and the Markdown page, so the three outputs cannot disagree
// about a code.
struct CodeRow {
  long long value;
  const char* subsystem;
  const char* table;
  const char* name;
  const char* meaning;
  const char* group;
};

// The fragment fills the fields by position: value, subsystem, table, name, meaning, group. Five
// of them are plain strings, so a changed field order would still compile and mislabel every row.
constexpr CodeRow kRows[] = {
#include "qvcode_table.inc"
};

// The group is left out when it is empty or merely repeats the meaning. The leading two spaces
// indent a row under its code and separate it from the number in the --all listing.
std::string Describe(const CodeRow& r) {
  std::string text = "  " + std::string(r.subsystem) + ": " + r.name + ": " + r.meaning;
  if (*r.group && std::string(r.group) != r.meaning) text += " (" + std::string(r.group) + ")";
  return text;
}

std::string Cell(std::string text) {
  // The step of 2 passes the backslash and the bar just written: "a|b" becomes "a\|b" and the
  // search resumes at b. A smaller step would find the same bar again without end.
  for (size_t i = 0; (i = text.find('|', i)) != std::string::npos; i += 2) text.replace(i, 1, "\\|");
  return text;
}

std::string Hex(long long v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08X", unsigned(uint32_t(int32_t(v))));
  return text;
}

std::string Page() {
  std::string page =
      "# Result codes\n\n"
      "Every code the system prints or returns, with its meaning and the part that gives it: the rows of the "
      "code tables of [architecture.md](architecture.md) (\"Result codes\"), the installer's codes and the "
      "host's numbers (system error numbers, sockets' error numbers, HRESULTs). This page is generated at "
      "build time from those tables (`qvcode --markdown`; `cmake --build build --target codes_page` writes it "
      "anew, and the ctest `docs.codes_page` fails while it is stale); `qvcode CODE` answers the same rows on "
      "the command line. A code stands under several names where two parts report the same failure, and "
      "the same number means different things in different parts: the part that printed it tells which.\n";
  std::string subsystem;
  for (const CodeRow& r : kRows) {
    // A heading is written whenever the subsystem differs from the previous row's, so a
    // subsystem's rows must be adjacent to share one section.
    if (subsystem != r.subsystem) {
      subsystem = r.subsystem;
      page += "\n## " + subsystem + "\n\nCode: `" + std::string(r.table) +
              "`.\n\n| code | name | meaning | part |\n|---|---|---|---|\n";
    }
    // Values below -65536 are shown as a 32-bit pattern with the decimal after it, as in
    // 0x80004005 (-2147467259); -1102 stays plain decimal.
    const std::string value =
        r.value < -0x10000 ? Hex(r.value) + " (" + std::to_string(r.value) + ")" : std::to_string(r.value);
    page += "| " + value + " | `" + std::string(r.name) + "` | " + Cell(r.meaning) + " | " + Cell(r.group) + " |\n";
  }
  return page;
}

bool ParseCode(const std::string& text, long long* value) {
  try {
    size_t used = 0;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // Hexadecimal is folded to a signed 32-bit value, as the table's generator does: 0x80004005
    // becomes -2147467259 and so equals its row.
    const long long v = hex ? (long long)int32_t(uint32_t(std::stoull(text, &used, 16))) : std::stoll(text, &used, 10);
    // Conversion stops at the first foreign character, so "12ab" uses 2 of 4 characters and is
    // refused.
    if (used != text.size()) return false;
    *value = v;
    return true;
  } catch (...) {
    // Text without digits, or a number out of range, makes the conversion throw; both end here
    // with *value untouched.
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool all = false, markdown = false;
  std::vector<std::string> codes;
  qv::platform::ProgramOptions args(
      "qvcode",
      "Says what a code the system prints or returns means: the rows of the system's code tables that hold it, "
      "each with the part that gives it, its name and its meaning. The same number can mean different things "
      "in different parts: the program or library that printed it tells which row is meant.");
  args.Arguments("CODE", "a code as printed: -1105, 2, 0x80004005", &codes, 64)
      .Flag("--all", "print every row, table by table", &all)
      .Flag("--markdown", "print the page docs/codes.md", &markdown)
      .Exit(1, "a code that no table holds (named on stderr)");
  int status = 0;
  if (!args.Parse(argc, argv, &status)) return status;
  if (markdown) {
    std::fputs(Page().c_str(), stdout);
    return 0;
  }
  if (all) {
    for (const CodeRow& r : kRows) std::printf("%lld%s\n", r.value, Describe(r).c_str());
    return 0;
  }
  if (codes.empty()) return args.UsageError("name a CODE, or --all");
  bool missing = false;
  for (const std::string& text : codes) {
    long long value = 0;
    // A malformed code ends the run at once, whereas a well-formed one without a row is only noted
    // and the remaining codes are still answered.
    if (!ParseCode(text, &value)) return args.UsageError("\"" + text + "\" is no code (a whole number, or 0x...)");
    std::string found;
    for (const CodeRow& r : kRows)
      if (r.value == value) found += Describe(r) + "\n";
    if (found.empty()) {
      std::fprintf(stderr, "qvcode: no table of the system holds %s\n", text.c_str());
      missing = true;
      continue;
    }
    std::printf("%s\n%s", text.c_str(), found.c_str());
  }
  return args.End(missing ? 1 : 0);
}
