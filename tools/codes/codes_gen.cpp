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

bool IsName(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A whole number: decimal or 0x hexadecimal, a "-" before it.
bool ParseNumber(std::string text, int64_t* value) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text = Trim(text.substr(1));
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const size_t from = hex ? 2 : 0;
  if (text.size() <= from) return false;
  for (size_t i = from; i < text.size(); ++i)
    if (!(hex ? std::isxdigit(static_cast<unsigned char>(text[i])) : std::isdigit(static_cast<unsigned char>(text[i]))))
      return false;
  const uint64_t v = std::stoull(text, nullptr, hex ? 16 : 10);
  // A 32-bit pattern above INT32_MAX is an HRESULT: kept as the signed value it is.
  const int64_t signedValue = v > 0x7FFFFFFFull && v <= 0xFFFFFFFFull ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
  *value = negative ? -signedValue : signedValue;
  return true;
}

bool ParseValue(std::string text, const std::map<std::string, int64_t>& known, int64_t* value) {
  text = Trim(text);
  // static_cast<HResult>(0x80004005u)
  if (text.rfind("static_cast<", 0) == 0 && text.find(">(") != std::string::npos && text.back() == ')')
    text = Trim(text.substr(text.find(">(") + 2, text.size() - text.find(">(") - 3));
  if (!text.empty() && (text.back() == 'u' || text.back() == 'U')) text.pop_back();
  if (ParseNumber(text, value)) return true;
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

// Where a line's trailing comment starts: the first "//" outside a quoted
// text (a meaning may hold one, a link for instance); npos for none.
size_t CommentStart(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    if (quoted && line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && line[i] == '/' && line[i + 1] == '/') {
      return i;
    }
  }
  return std::string::npos;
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
  std::vector<std::string> spaces;
  std::map<std::string, int64_t> known;
  std::string group, comment, line;
  bool hostPart = !host;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // A declaration the layout wrapped: its lines joined up to its ";".
    for (std::string more; line.find("constexpr") != std::string::npos &&
                           line.substr(0, CommentStart(line)).find(';') == std::string::npos && std::getline(in, more);
         ++number)
      line += " " + Trim(more);
    const std::string t = Trim(line);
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
    // The code of the line and its trailing comment.
    const size_t slashes = CommentStart(t);
    const std::string code = Trim(t.substr(0, slashes));
    const std::string trailing = slashes == std::string::npos ? std::string() : Trim(t.substr(slashes + 2));
    if (code.rfind("namespace ", 0) == 0 && code.back() == '{') {
      const std::string name = Trim(code.substr(10, code.size() - 11));
      if (name.find("qv") != 0 && name != "code") spaces.push_back(name);
      continue;
    }
    if (code == "}" && trailing.rfind("namespace ", 0) == 0) {
      if (!spaces.empty() && spaces.back() == Trim(trailing.substr(10))) spaces.pop_back();
      continue;
    }
    std::string prefix;
    for (const std::string& n : spaces) prefix += n + "::";
    auto add = [&](const std::string& name, int64_t value, std::string meaning) {
      known[prefix + name] = value;
      const bool arithmetic = (name.size() > 5 && name.compare(name.size() - 5, 5, "Shift") == 0) ||
                              (name.size() > 4 && name.compare(name.size() - 4, 4, "Last") == 0);
      if (!hostPart || arithmetic) return;
      if (meaning.empty()) meaning = Words(name);
      rows->push_back(Row{value, subsystem, path, prefix + name, Trim(meaning), group});
    };
    // QV_<AREA>_CODE(kName, -20, "meaning")
    if (code.rfind("QV_", 0) == 0 && code.find("_CODE(") != std::string::npos) {
      const size_t open = code.find('(') + 1, first = code.find(',', open), second = code.find(',', first + 1);
      const size_t quote = code.find('"', second), end = code.rfind('"');
      int64_t v = 0;
      if (first == std::string::npos || second == std::string::npos || quote == std::string::npos || end <= quote ||
          !ParseNumber(Trim(code.substr(first + 1, second - first - 1)), &v)) {
        std::cerr << path << ":" << number << ": error: a row this reader does not take\n";
        return false;
      }
      std::string meaning;
      for (size_t i = quote + 1; i < end; ++i) {
        if (code[i] == '\\' && i + 1 < end) ++i;
        meaning += code[i];
      }
      add(Trim(code.substr(open, first - open)), v, meaning);
      continue;
    }
    if (code.find('[') != std::string::npos) continue;  // an array of codes another table holds
    // [inline] constexpr TYPE kName = value[, kOther = value];
    const size_t constexprAt = code.find("constexpr ");
    if (constexprAt != std::string::npos && code.back() == ';') {
      // The declarators start at the first name beginning with k that an "=" follows.
      size_t at = std::string::npos;
      for (size_t i = constexprAt + 10; i < code.size() && at == std::string::npos; ++i) {
        if (code[i] != 'k' || IsName(code[i - 1])) continue;
        size_t j = i;
        while (j < code.size() && IsName(code[j])) ++j;
        while (j < code.size() && code[j] == ' ') ++j;
        if (j < code.size() && code[j] == '=') at = i;
      }
      if (at == std::string::npos) continue;
      std::stringstream declarators(code.substr(at, code.size() - at - 1));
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
    // An enumerator: kName = value,
    if (code.size() > 1 && code[0] == 'k' && code.find('=') != std::string::npos &&
        code.find("enum") == std::string::npos) {
      const size_t eq = code.find('=');
      std::string value = code.substr(eq + 1);
      if (!value.empty() && value.back() == ',') value.pop_back();
      int64_t v = 0;
      if (ParseValue(value, known, &v)) add(Trim(code.substr(0, eq)), v, trailing);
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
