// qv_codes_gen: reads the tree's tables of result codes and writes the one
// table qvcode answers from (a C++ fragment of rows), so the page of codes and
// the command never hold a code by hand.
//
//   qv_codes_gen OUTPUT.inc ROOT SUBSYSTEM=TABLE...   (each TABLE relative to ROOT)
//
// A table is one of the forms the tree keeps its codes in:
//   - rows of a ".def" file: QV_<AREA>_CODE(kName, -20, "meaning");
//   - constants of a header: inline constexpr int32_t kName = -1102;  // meaning
//     (several declarators on a line, nested namespaces, a value that names
//     another row of the same table, static_cast<HResult>(0x80004005u));
//   - enumerators: kName = 1000,  // meaning.
// The comment lines before a group of rows (up to a blank line) are the
// group's heading. Skipped: arrays, names ending in Shift or Last (the blocks'
// arithmetic), and in the host's numbers every part but the system error
// numbers, the sockets' numbers and the HRESULTs. Errors are
// "<table>:<line>: error: ..." and exit 1, writing nothing.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/checked_file.h"
#include "platform/file_door.h"

namespace {

struct Row {
  int64_t value = 0;
  std::string subsystem, table, name, meaning, group;
};

std::string Trim(std::string s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A name as words, without the host's prefixes: kJobTransFileOpen -> "job
// trans file open", kEFail -> "fail", kErrorFileNotFound -> "file not found".
std::string Words(const std::string& name) {
  std::vector<std::string> words;
  for (size_t i = 1; i < name.size(); ++i) {
    const auto up = [&](size_t k) { return k < name.size() && std::isupper(static_cast<unsigned char>(name[k])); };
    const bool starts = up(i) && (i == 1 || !up(i - 1) || (i + 1 < name.size() && !up(i + 1)));
    if (starts || words.empty()) words.emplace_back();
    words.back() += char(std::tolower(static_cast<unsigned char>(name[i])));
  }
  if (words.size() > 1 && (words[0] == "error" || words[0] == "wsae" || words[0] == "e")) words.erase(words.begin());
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

bool ParseValue(std::string text, const std::map<std::string, int64_t>& known, int64_t* value) {
  text = Trim(text);
  static const std::regex cast(R"(static_cast<\w+>\((.*)\))");
  std::smatch m;
  if (std::regex_match(text, m, cast)) text = Trim(m[1]);
  if (!text.empty() && (text.back() == 'u' || text.back() == 'U')) text.pop_back();
  if (std::regex_match(text, std::regex(R"(-?\s*(0[xX][0-9A-Fa-f]+|[0-9]+))"))) {
    const bool negative = text[0] == '-';
    const std::string digits = Trim(negative ? text.substr(1) : text);
    const uint64_t v = std::stoull(digits, nullptr, 0);
    // A 32-bit pattern above INT32_MAX is an HRESULT: kept as the signed value it is.
    int64_t signedValue = v > 0x7FFFFFFFull && v <= 0xFFFFFFFFull ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
    *value = negative ? -signedValue : signedValue;
    return true;
  }
  // Another row: option::kJobPlaten, kJobPlaten.
  const std::string last = text.substr(text.rfind(':') == std::string::npos ? 0 : text.rfind(':') + 1);
  for (const auto& [name, v] : known)
    if (name == text || (name.size() >= last.size() + 2 &&
                         name.compare(name.size() - last.size() - 2, std::string::npos, "::" + last) == 0)) {
      *value = v;
      return true;
    }
  return false;
}

bool ReadTable(const std::string& subsystem, const std::string& root, const std::string& path, std::vector<Row>* rows) {
  const std::optional<std::string> bytes =
      qv::platform::ReadInput(root + "/" + path, qv::platform::InputKind::kSystemText);
  if (!bytes) {
    std::cerr << path << ": error: cannot read the table\n";
    return false;
  }
  std::istringstream in(*bytes);
  const bool host = path.find("host_constants.h") != std::string::npos;
  static const std::regex defRow(R"re(^\s*QV_\w+_CODE\(\s*(k\w+)\s*,\s*(-?\s*\d+)\s*,\s*"((?:[^"\\]|\\.)*)"\s*\))re");
  static const std::regex constant(R"(^\s*(?:inline\s+)?constexpr\s+[\w:]+\s+(k\w+\s*=.*);\s*(?://\s*(.*))?$)");
  static const std::regex enumerator(R"(^\s*(k\w+)\s*=\s*([^,]+),?\s*(?://\s*(.*))?$)");
  static const std::regex open(R"(^\s*namespace\s+([\w:]+)\s*\{)");
  static const std::regex close(R"(^\s*\}\s*//\s*namespace\s+([\w:]+))");
  std::vector<std::string> spaces;
  std::map<std::string, int64_t> known;
  std::string group, comment, line;
  bool hostPart = !host;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // A declaration the layout wrapped: its lines joined up to its ";".
    for (std::string more; line.find("constexpr") != std::string::npos &&
                           line.substr(0, line.find("//")).find(';') == std::string::npos && std::getline(in, more);
         ++number)
      line += " " + Trim(more);
    const std::string t = Trim(line);
    std::smatch m;
    if (t.empty()) {
      comment.clear();
      group.clear();
      continue;
    }
    if (t.rfind("//", 0) == 0) {
      std::string text = Trim(t.substr(2));
      if (text.rfind("---", 0) == 0) {  // a part's heading: "--- name ---"
        text = Trim(text.substr(3, text.find("---", 3) - 3));
        if (host)
          hostPart = text.find("System error numbers") == 0 || text.find("Windows Sockets error numbers") == 0 ||
                     text.find("HRESULTs") == 0;
      }
      if (text.rfind("clang-format", 0) == 0) continue;
      comment += (comment.empty() ? "" : " ") + text;
      group = comment;
      continue;
    }
    comment.clear();
    if (std::regex_search(line, m, open)) {
      const std::string name = m[1];
      if (name.find("qv") != 0 && name != "code") spaces.push_back(name);
      continue;
    }
    if (std::regex_search(line, m, close)) {
      if (!spaces.empty() && spaces.back() == std::string(m[1])) spaces.pop_back();
      continue;
    }
    std::string prefix;
    for (const std::string& s : spaces) prefix += s + "::";
    auto add = [&](const std::string& name, int64_t value, std::string meaning) {
      known[prefix + name] = value;
      const bool arithmetic = (name.size() > 5 && name.compare(name.size() - 5, 5, "Shift") == 0) ||
                              (name.size() > 4 && name.compare(name.size() - 4, 4, "Last") == 0);
      if (!hostPart || arithmetic) return;
      if (meaning.empty()) meaning = Words(name);
      rows->push_back(Row{value, subsystem, path, prefix + name, Trim(meaning), group});
    };
    if (std::regex_search(line, m, defRow)) {
      int64_t v = 0;
      ParseValue(m[2], known, &v);
      std::string meaning = m[3];
      add(m[1], v, meaning);
      continue;
    }
    if (line.find('[') != std::string::npos) continue;  // an array of codes another table holds
    if (std::regex_search(line, m, constant)) {
      const std::string trailing = m[2];
      std::stringstream declarators(m[1].str());
      std::string d;
      while (std::getline(declarators, d, ',')) {
        const size_t eq = d.find('=');
        if (eq == std::string::npos) continue;
        int64_t v = 0;
        const std::string name = Trim(d.substr(0, eq));
        if (!ParseValue(d.substr(eq + 1), known, &v)) {
          std::cerr << path << ":" << number << ": error: cannot read the value of " << name << "\n";
          return false;
        }
        add(name, v, trailing);
      }
      continue;
    }
    if (line.find("enum") == std::string::npos && std::regex_search(line, m, enumerator)) {
      int64_t v = 0;
      if (ParseValue(m[2], known, &v)) add(m[1], v, m[3]);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: qv_codes_gen OUTPUT.inc ROOT SUBSYSTEM=TABLE...\n";
    return 2;
  }
  std::vector<Row> rows;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    const size_t eq = a.find('=');
    if (eq == std::string::npos) {
      std::cerr << "qv_codes_gen: " << a << ": not SUBSYSTEM=TABLE\n";
      return 2;
    }
    const size_t before = rows.size();
    if (!ReadTable(a.substr(0, eq), argv[2], a.substr(eq + 1), &rows)) return 1;
    if (rows.size() == before) {
      std::cerr << a.substr(eq + 1) << ": error: no code read from the table\n";
      return 1;
    }
  }
  std::string text = "// Generated by qv_codes_gen from the tree's code tables. Do not edit.\n";
  for (const Row& r : rows)
    text += "{" + std::to_string(r.value) + "LL, " + Quote(r.subsystem) + ", " + Quote(r.table) + ", " + Quote(r.name) +
            ", " + Quote(r.meaning) + ", " + Quote(r.group) + "},\n";
  std::string message;
  if (!qv::platform::WriteWholeFile(argv[1], text, &message)) {
    std::cerr << "qv_codes_gen: " << message << "\n";
    return 1;
  }
  return 0;
}
