// qv_resgen: compiles a module's resource source into C++ tables.
//
//   qv_resgen <source> <output.cpp> <output.h> <register-function>
//
// The resource source is UTF-8 text, one statement a line; '#' starts a comment
// outside quotes. Statements:
//
//   module "QVR800Uni.dll"        the module's file name (once, before any table)
//   strings <language>            a string table of one LANGID (decimal or 0x..)
//     <id> "<text>"               one string, id 0..65535, once per language
//   end                           closes the table
//
// Texts are quoted; escapes are \\ \" \n \t \r and \uXXXX (UTF-16 unit in hex);
// any other backslash sequence is an error, so a literal backslash is written
// \\. Every language is in the same file. Further kinds of resource (dialog
// templates, bitmaps, typed resources, version records) join as further
// top-level blocks of the same shape: a keyword, its arguments, a body, "end".
//
// Errors are reported as "<source>:<line>: error: <text>" and exit 1, writing
// nothing, so a bad source fails the build at its line.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Error {
  int line;
  std::string text;
};

// Strict UTF-8 to UTF-16; false on malformed input.
bool DecodeUtf8(const std::string& s, std::u16string* out) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    uint32_t cp;
    int extra;
    if (c < 0x80) cp = c, extra = 0;
    else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, extra = 1;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, extra = 2;
    else if ((c & 0xF8) == 0xF0) cp = c & 0x07, extra = 3;
    else return false;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size()) return false;
      unsigned char d = s[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(char16_t(0xD800 + (cp >> 10)));
      out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(char16_t(cp));
    }
    i += 1 + extra;
  }
  return true;
}

struct Token {
  enum Kind { kWord, kNumber, kString } kind;
  std::string text;      // word or number as written
  std::u16string value;  // string contents
  uint64_t number = 0;
};

// Splits one line into tokens.
std::vector<Token> Tokenize(const std::string& line, int lineNo) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      break;
    } else if (c == '"') {
      std::string raw;
      std::u16string value;
      ++i;
      bool closed = false;
      auto flush = [&] {
        if (!DecodeUtf8(raw, &value)) throw Error{lineNo, "text is not valid UTF-8"};
        raw.clear();
      };
      while (i < line.size()) {
        char d = line[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        if (d != '\\') {
          raw += d;
          ++i;
          continue;
        }
        flush();
        if (i + 1 >= line.size()) throw Error{lineNo, "backslash at the end of the line"};
        char e = line[i + 1];
        i += 2;
        switch (e) {
          case '\\': value += u'\\'; break;
          case '"': value += u'"'; break;
          case 'n': value += u'\n'; break;
          case 't': value += u'\t'; break;
          case 'r': value += u'\r'; break;
          case 'u': {
            if (i + 4 > line.size()) throw Error{lineNo, "\\u needs four hex digits"};
            uint32_t v = 0;
            for (int k = 0; k < 4; ++k) {
              char h = line[i + k];
              int d2 = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
              if (d2 < 0) throw Error{lineNo, "\\u needs four hex digits"};
              v = v * 16 + d2;
            }
            i += 4;
            value += char16_t(v);
            break;
          }
          default:
            throw Error{lineNo, std::string("unknown escape \\") + e + " (write \\\\ for a backslash)"};
        }
      }
      if (!closed) throw Error{lineNo, "text without its closing quote"};
      flush();
      Token t{Token::kString, "", value};
      out.push_back(std::move(t));
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '"' && line[j] != '#') ++j;
      std::string word = line.substr(i, j - i);
      i = j;
      Token t{Token::kWord, word, {}};
      bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
      size_t start = hex ? 2 : 0;
      bool digits = word.size() > start && word.size() - start <= 8;
      uint64_t n = 0;
      for (size_t k = start; k < word.size() && digits; ++k) {
        char h = word[k];
        int d = h >= '0' && h <= '9' ? h - '0' : hex && h >= 'a' && h <= 'f' ? h - 'a' + 10 : hex && h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        if (d < 0) digits = false;
        else n = n * (hex ? 16 : 10) + d;
      }
      if (digits) t.kind = Token::kNumber, t.number = n;
      out.push_back(std::move(t));
    }
  }
  return out;
}

struct Module {
  std::string name;
  // language -> id -> text
  std::map<uint16_t, std::map<uint16_t, std::u16string>> strings;
};

Module Parse(std::istream& in) {
  Module m;
  std::string line;
  int lineNo = 0;
  bool inStrings = false;
  int openedAt = 0;
  uint16_t language = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<Token> t = Tokenize(line, lineNo);
    if (t.empty()) continue;
    if (inStrings) {
      if (t[0].kind == Token::kWord && t[0].text == "end") {
        if (t.size() != 1) throw Error{lineNo, "nothing may follow \"end\""};
        inStrings = false;
        continue;
      }
      if (t.size() != 2 || t[0].kind != Token::kNumber || t[1].kind != Token::kString)
        throw Error{lineNo, "expected <id> \"<text>\" or end"};
      if (t[0].number > 0xFFFF) throw Error{lineNo, "string id " + t[0].text + " is beyond 65535"};
      if (t[1].value.size() > 0xFFFF) throw Error{lineNo, "text longer than 65535 units"};
      if (t[1].value.empty()) throw Error{lineNo, "empty text (an empty entry is a missing string)"};
      auto& table = m.strings[language];
      if (!table.emplace(uint16_t(t[0].number), t[1].value).second)
        throw Error{lineNo, "string id " + t[0].text + " appears twice in language " + std::to_string(language)};
      continue;
    }
    if (t[0].kind != Token::kWord) throw Error{lineNo, "expected a statement (module, strings)"};
    if (t[0].text == "module") {
      if (t.size() != 2 || t[1].kind != Token::kString) throw Error{lineNo, "expected module \"<file name>\""};
      if (!m.name.empty()) throw Error{lineNo, "module given twice"};
      for (char16_t c : t[1].value)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') throw Error{lineNo, "module name must be printable ASCII"};
      if (t[1].value.empty()) throw Error{lineNo, "empty module name"};
      m.name.assign(t[1].value.begin(), t[1].value.end());
    } else if (t[0].text == "strings") {
      if (m.name.empty()) throw Error{lineNo, "module must come before the first table"};
      if (t.size() != 2 || t[1].kind != Token::kNumber || t[1].number == 0 || t[1].number > 0xFFFF)
        throw Error{lineNo, "expected strings <language id 1..65535>"};
      language = uint16_t(t[1].number);
      inStrings = true;
      openedAt = lineNo;
    } else {
      throw Error{lineNo, "unknown statement \"" + t[0].text + "\""};
    }
  }
  if (inStrings) throw Error{openedAt, "table without its \"end\""};
  if (m.name.empty()) throw Error{lineNo, "no module statement"};
  return m;
}

std::string Units(const std::u16string& s) {
  std::ostringstream o;
  int col = 0;
  for (char16_t c : s) {
    o << "0x" << std::hex << unsigned(c) << std::dec << ",";
    if (++col % 16 == 0) o << "\n  ";
  }
  return o.str();
}

std::string Generate(const Module& m, const std::string& header, const std::string& function) {
  std::ostringstream o;
  o << "// Generated by qv_resgen from the module's resource source. Do not edit.\n"
    << "#include \"" << header << "\"\n\n#include \"platform/resources.h\"\n\nnamespace {\n\n";
  std::vector<std::string> entries;
  int n = 0;
  for (const auto& [lang, table] : m.strings) {
    std::map<uint16_t, std::map<uint16_t, const std::u16string*>> blocks;
    for (const auto& [id, text] : table) blocks[uint16_t(id / 16 + 1)][uint16_t(id % 16)] = &text;
    for (const auto& [block, members] : blocks) {
      std::u16string data;
      for (uint16_t i = 0; i < 16; ++i) {
        auto it = members.find(i);
        if (it == members.end()) {
          data.push_back(0);
        } else {
          data.push_back(char16_t(it->second->size()));
          data += *it->second;
        }
      }
      std::string name = "kBlock" + std::to_string(n++);
      o << "const char16_t " << name << "[] = {\n  " << Units(data) << "\n};\n";
      entries.push_back("{" + std::to_string(block) + ", " + std::to_string(lang) + ", " + name + ", " +
                        std::to_string(data.size()) + "}");
    }
  }
  o << "\nconst qv::platform::StringBlockData kStringBlocks[] = {\n";
  for (const auto& e : entries) o << "  " << e << ",\n";
  if (entries.empty()) o << "  {0, 0, nullptr, 0},\n";
  o << "};\n\nconst qv::platform::ResourceModuleData kModule = {\"" << m.name << "\", kStringBlocks, "
    << entries.size() << "};\n\n}  // namespace\n\n"
    << "void " << function << "() {\n  static const bool registered = (qv::platform::RegisterResourceModule(kModule), true);\n"
    << "  (void)registered;\n}\n\n"
    << "// Registered when the program starts, too.\nnamespace {\nconst bool kRegisteredAtStart = (" << function
    << "(), true);\n}  // namespace\n";
  return o.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: qv_resgen <source> <output.cpp> <output.h> <register-function>\n";
    return 2;
  }
  std::string source = argv[1], outCpp = argv[2], outH = argv[3], function = argv[4];
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::cerr << source << ": error: cannot open the resource source\n";
    return 1;
  }
  Module m;
  try {
    m = Parse(in);
  } catch (const Error& e) {
    std::cerr << source << ":" << e.line << ": error: " << e.text << "\n";
    return 1;
  }
  std::string headerName = outH.substr(outH.find_last_of('/') + 1);
  std::string header = "// Generated by qv_resgen. Do not edit.\n#pragma once\n\n// Registers the resources of " + m.name +
                       " (also done when the program starts; calling again is harmless).\nvoid " + function + "();\n";
  if (!WriteFile(outH, header) || !WriteFile(outCpp, Generate(m, headerName, function))) {
    std::cerr << source << ": error: cannot write the output\n";
    return 1;
  }
  return 0;
}
