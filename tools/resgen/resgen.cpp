// qv_resgen: compiles a module's resource source into C++ tables.
//
//   qv_resgen <source> <output.cpp> <output.h> <register-function>   (--help says more)
//
// The resource source is UTF-8 text, one statement a line; '#' starts a comment
// outside quotes. Statements:
//
//   module "QVR800Uni.dll"        the module's file name (once, before any table)
//   strings <language>            a string table of one LANGID (decimal or 0x..)
//     <id> "<text>"               one string, id 0..65535, once per language
//   end                           closes the table
//
//   dialog <id> <x> <y> <cx> <cy> [style <n>]    a dialog template (dialog units)
//     caption "<text>"
//     font <points> "<name>"      the template font (default 8 "MS Shell Dlg")
//     control <kind> <id> "<text>" <x> <y> <cx> <cy> [style <n>] [image <bitmap id>]
//   end                           controls in tab order; kinds: static, frame,
//                                 bitmap, button, defbutton, checkbox, radio,
//                                 groupbox, combobox, trackbar, edit, updown, scrollbar
//   bitmap <id> "<file.png>"      an image file, relative to the source's folder
//   resource "<type>" "<name>" file "<path>"     a custom typed resource
//   resource "<type>" "<name>" bytes <byte>...   (bytes may be none)
//
// Texts are quoted; escapes are \\ \" \n \t \r and \uXXXX (UTF-16 unit in hex);
// any other backslash sequence is an error, so a literal backslash is written
// \\. Every language is in the same file. Version records will join as a
// further top-level statement.
//
// Errors are reported as "<source>:<line>: error: <text>" and exit 1, writing
// nothing, so a bad source fails the build at its line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/program_options.h"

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
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else
      return false;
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
              int d2 = h >= '0' && h <= '9'   ? h - '0'
                       : h >= 'a' && h <= 'f' ? h - 'a' + 10
                       : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                              : -1;
              if (d2 < 0) throw Error{lineNo, "\\u needs four hex digits"};
              v = v * 16 + d2;
            }
            i += 4;
            value += char16_t(v);
            break;
          }
          default: throw Error{lineNo, std::string("unknown escape \\") + e + " (write \\\\ for a backslash)"};
        }
      }
      if (!closed) throw Error{lineNo, "text without its closing quote"};
      flush();
      Token t{Token::kString, "", value};
      out.push_back(std::move(t));
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '"' &&
             line[j] != '#')
        ++j;
      std::string word = line.substr(i, j - i);
      i = j;
      Token t{Token::kWord, word, {}};
      bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
      size_t start = hex ? 2 : 0;
      bool digits = word.size() > start && word.size() - start <= 8;
      uint64_t n = 0;
      for (size_t k = start; k < word.size() && digits; ++k) {
        char h = word[k];
        int d = h >= '0' && h <= '9'          ? h - '0'
                : hex && h >= 'a' && h <= 'f' ? h - 'a' + 10
                : hex && h >= 'A' && h <= 'F' ? h - 'A' + 10
                                              : -1;
        if (d < 0)
          digits = false;
        else
          n = n * (hex ? 16 : 10) + d;
      }
      if (digits) {
        t.kind = Token::kNumber;
        t.number = n;
      }
      out.push_back(std::move(t));
    }
  }
  return out;
}

struct Control {
  std::string kind;
  uint16_t id = 0;
  std::u16string text;
  int16_t rect[4] = {};
  uint32_t style = 0;
  uint16_t image = 0;
};

struct Dialog {
  uint16_t id = 0;
  std::u16string caption;
  int16_t rect[4] = {};
  uint32_t style = 0;
  uint16_t fontSize = 8;
  std::u16string fontName = u"MS Shell Dlg";
  std::vector<Control> controls;
};

struct Blob {
  std::string type, name;
  std::vector<uint8_t> bytes;
};

struct Module {
  std::string name;
  // language -> id -> text
  std::map<uint16_t, std::map<uint16_t, std::u16string>> strings;
  std::map<uint16_t, Dialog> dialogs;
  std::map<uint16_t, std::vector<uint8_t>> bitmaps;
  std::vector<Blob> typed;
};

const char* const kControlKinds[] = {"static",   "frame",  "bitmap",    "button",   "defbutton",
                                     "checkbox", "radio",  "groupbox",  "combobox", "trackbar",
                                     "edit",     "updown", "scrollbar", "listbox",  "listview"};

std::string Ascii(const std::u16string& s, int lineNo, const char* what) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
      throw Error{lineNo, std::string(what) + " must be printable ASCII"};
    out += char(c);
  }
  if (out.empty()) throw Error{lineNo, std::string("empty ") + what};
  return out;
}

int16_t Coordinate(const Token& t, int lineNo) {
  if (t.kind != Token::kNumber || t.number > 0x7FFF)
    throw Error{lineNo, "expected a coordinate 0..32767, not " + t.text};
  return int16_t(t.number);
}

std::vector<uint8_t> ReadBytes(const std::string& dir, const std::u16string& file, int lineNo) {
  std::string name = Ascii(file, lineNo, "file name");
  std::string path = name[0] == '/' ? name : dir + name;
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Error{lineNo, "cannot read " + path};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Options after the fixed arguments: "style <n>", "image <id>".
void ReadOptions(const std::vector<Token>& t, size_t from, int lineNo, uint32_t* style, uint16_t* image) {
  for (size_t i = from; i < t.size(); i += 2) {
    if (i + 1 >= t.size() || t[i].kind != Token::kWord || t[i + 1].kind != Token::kNumber)
      throw Error{lineNo, "expected style <n> or image <id>"};
    if (t[i].text == "style")
      *style = uint32_t(t[i + 1].number);
    else if (t[i].text == "image" && image && t[i + 1].number <= 0xFFFF)
      *image = uint16_t(t[i + 1].number);
    else
      throw Error{lineNo, "unknown option \"" + t[i].text + "\""};
  }
}

Module Parse(std::istream& in, const std::string& dir) {
  Module m;
  std::string line;
  int lineNo = 0;
  bool inStrings = false;
  Dialog* dialog = nullptr;
  int openedAt = 0;
  uint16_t language = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<Token> t = Tokenize(line, lineNo);
    if (t.empty()) continue;
    if (dialog) {
      if (t[0].kind != Token::kWord) throw Error{lineNo, "expected caption, font, control or end"};
      if (t[0].text == "end") {
        if (t.size() != 1) throw Error{lineNo, "nothing may follow \"end\""};
        dialog = nullptr;
      } else if (t[0].text == "caption") {
        if (t.size() != 2 || t[1].kind != Token::kString) throw Error{lineNo, "expected caption \"<text>\""};
        dialog->caption = t[1].value;
      } else if (t[0].text == "font") {
        if (t.size() != 3 || t[1].kind != Token::kNumber || t[1].number == 0 || t[1].number > 72 ||
            t[2].kind != Token::kString)
          throw Error{lineNo, "expected font <points 1..72> \"<name>\""};
        dialog->fontSize = uint16_t(t[1].number);
        dialog->fontName = t[2].value;
      } else if (t[0].text == "control") {
        if (t.size() < 8 || t[1].kind != Token::kWord || t[2].kind != Token::kNumber || t[2].number > 0xFFFF ||
            t[3].kind != Token::kString)
          throw Error{lineNo, "expected control <kind> <id> \"<text>\" <x> <y> <cx> <cy>"};
        Control c;
        c.kind = t[1].text;
        bool known = false;
        for (const char* k : kControlKinds) known = known || c.kind == k;
        if (!known) throw Error{lineNo, "unknown control kind \"" + c.kind + "\""};
        c.id = uint16_t(t[2].number);
        c.text = t[3].value;
        for (int k = 0; k < 4; ++k) c.rect[k] = Coordinate(t[4 + k], lineNo);
        ReadOptions(t, 8, lineNo, &c.style, &c.image);
        if (c.kind == "bitmap" && !m.bitmaps.count(c.image))
          throw Error{lineNo, "bitmap control needs image <id> of a bitmap given before the dialog"};
        dialog->controls.push_back(std::move(c));
      } else {
        throw Error{lineNo, "expected caption, font, control or end"};
      }
      continue;
    }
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
    if (t[0].kind != Token::kWord)
      throw Error{lineNo, "expected a statement (module, strings, dialog, bitmap, resource)"};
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
    } else if (t[0].text == "dialog") {
      if (m.name.empty()) throw Error{lineNo, "module must come before the first table"};
      if (t.size() < 6 || t[1].kind != Token::kNumber || t[1].number == 0 || t[1].number > 0xFFFF)
        throw Error{lineNo, "expected dialog <id> <x> <y> <cx> <cy> [style <n>]"};
      Dialog d;
      d.id = uint16_t(t[1].number);
      for (int k = 0; k < 4; ++k) d.rect[k] = Coordinate(t[2 + k], lineNo);
      ReadOptions(t, 6, lineNo, &d.style, nullptr);
      if (m.dialogs.count(d.id)) throw Error{lineNo, "dialog " + t[1].text + " given twice"};
      dialog = &(m.dialogs[d.id] = std::move(d));
      openedAt = lineNo;
    } else if (t[0].text == "bitmap") {
      if (m.name.empty()) throw Error{lineNo, "module must come before the first table"};
      if (t.size() != 3 || t[1].kind != Token::kNumber || t[1].number == 0 || t[1].number > 0xFFFF ||
          t[2].kind != Token::kString)
        throw Error{lineNo, "expected bitmap <id> \"<file>\""};
      if (m.bitmaps.count(uint16_t(t[1].number))) throw Error{lineNo, "bitmap " + t[1].text + " given twice"};
      std::vector<uint8_t> bytes = ReadBytes(dir, t[2].value, lineNo);
      static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
      if (bytes.size() < 8 || !std::equal(kPng, kPng + 8, bytes.begin()))
        throw Error{lineNo, "bitmap file is not a PNG image"};
      m.bitmaps[uint16_t(t[1].number)] = std::move(bytes);
    } else if (t[0].text == "resource") {
      if (m.name.empty()) throw Error{lineNo, "module must come before the first table"};
      if (t.size() < 4 || t[1].kind != Token::kString || t[2].kind != Token::kString || t[3].kind != Token::kWord)
        throw Error{lineNo, "expected resource \"<type>\" \"<name>\" file \"<path>\" | bytes <byte>..."};
      Blob b{Ascii(t[1].value, lineNo, "resource type"), Ascii(t[2].value, lineNo, "resource name"), {}};
      if (t[3].text == "file") {
        if (t.size() != 5 || t[4].kind != Token::kString) throw Error{lineNo, "expected file \"<path>\""};
        b.bytes = ReadBytes(dir, t[4].value, lineNo);
      } else if (t[3].text == "bytes") {
        for (size_t k = 4; k < t.size(); ++k) {
          if (t[k].kind != Token::kNumber || t[k].number > 0xFF)
            throw Error{lineNo, "expected a byte 0..255, not " + t[k].text};
          b.bytes.push_back(uint8_t(t[k].number));
        }
      } else {
        throw Error{lineNo, "expected file or bytes"};
      }
      for (const Blob& other : m.typed)
        if (other.type == b.type && other.name == b.name) throw Error{lineNo, "resource given twice"};
      m.typed.push_back(std::move(b));
    } else {
      throw Error{lineNo, "unknown statement \"" + t[0].text + "\""};
    }
  }
  if (inStrings) throw Error{openedAt, "table without its \"end\""};
  if (dialog) throw Error{openedAt, "dialog without its \"end\""};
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
  o << "};\n\n";
  int texts = 0;
  auto text = [&](const std::u16string& s) {
    std::string name = "kText" + std::to_string(texts++);
    o << "const char16_t " << name << "[] = {" << Units(s) << "0};\n";
    return name;
  };
  auto bytes = [&](const std::string& name, const std::vector<uint8_t>& b) {
    if (b.empty()) return std::string("nullptr");
    o << "const uint8_t " << name << "[] = {";
    for (size_t i = 0; i < b.size(); ++i) o << (i % 24 ? "" : "\n  ") << unsigned(b[i]) << ",";
    o << "\n};\n";
    return name;
  };
  std::vector<std::string> dialogs;
  for (const auto& [id, d] : m.dialogs) {
    std::string controls = "nullptr";
    if (!d.controls.empty()) {
      controls = "kDialog" + std::to_string(id) + "Controls";
      std::vector<std::string> names;
      for (const Control& c : d.controls) names.push_back(text(c.text));
      o << "const qv::platform::DialogControlData " << controls << "[] = {\n";
      size_t k = 0;
      for (const Control& c : d.controls)
        o << "  {" << c.id << ", \"" << c.kind << "\", " << names[k++] << ", " << c.rect[0] << ", " << c.rect[1] << ", "
          << c.rect[2] << ", " << c.rect[3] << ", " << c.style << "u, " << c.image << "},\n";
      o << "};\n";
    }
    std::string caption = text(d.caption), font = text(d.fontName);
    dialogs.push_back("{" + std::to_string(id) + ", " + caption + ", " + std::to_string(d.rect[0]) + ", " +
                      std::to_string(d.rect[1]) + ", " + std::to_string(d.rect[2]) + ", " + std::to_string(d.rect[3]) +
                      ", " + std::to_string(d.style) + "u, " + std::to_string(d.fontSize) + ", " + font + ", " +
                      controls + ", " + std::to_string(d.controls.size()) + "}");
  }
  std::vector<std::string> bitmaps;
  for (const auto& [id, b] : m.bitmaps)
    bitmaps.push_back("{" + std::to_string(id) + ", " + bytes("kBitmap" + std::to_string(id), b) + ", " +
                      std::to_string(b.size()) + "}");
  std::vector<std::string> typed;
  for (size_t i = 0; i < m.typed.size(); ++i)
    typed.push_back("{\"" + m.typed[i].type + "\", \"" + m.typed[i].name + "\", " +
                    bytes("kTyped" + std::to_string(i), m.typed[i].bytes) + ", " +
                    std::to_string(m.typed[i].bytes.size()) + "}");
  auto array = [&](const char* type, const char* name, const std::vector<std::string>& rows) {
    if (rows.empty()) return std::string("nullptr, 0");
    o << "const qv::platform::" << type << " " << name << "[] = {\n";
    for (const auto& r : rows) o << "  " << r << ",\n";
    o << "};\n";
    return std::string(name) + ", " + std::to_string(rows.size());
  };
  std::string dialogArgs = array("DialogTemplateData", "kDialogs", dialogs);
  std::string bitmapArgs = array("BitmapData", "kBitmaps", bitmaps);
  std::string typedArgs = array("TypedResourceData", "kTyped", typed);
  o << "\nconst qv::platform::ResourceModuleData kModule = {\"" << m.name << "\", kStringBlocks, " << entries.size()
    << ", " << dialogArgs << ", " << bitmapArgs << ", " << typedArgs << "};\n\n"
    << "// Registered while the module is loaded: a library's tables leave the\n"
    << "// registry when it is unloaded.\nstruct Registration {\n"
    << "  Registration() { qv::platform::RegisterResourceModule(kModule); }\n"
    << "  ~Registration() { qv::platform::UnregisterResourceModule(kModule); }\n};\n\n}  // namespace\n\n"
    << "void " << function << "() {\n  static const Registration registered;\n"
    << "  (void)registered;\n}\n\n"
    << "// Registered when the program starts, too.\nnamespace {\nconst bool kRegisteredAtStart = (" << function
    << "(), true);\n}  // namespace\n";
  return o.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  f.close();  // the last bytes reach the file here
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  std::string source, outCpp, outH, function;
  qv::platform::ProgramOptions args(
      "qv_resgen",
      "Compiles a module's resource source (UTF-8, one statement a line: module, strings, dialog, bitmap, "
      "resource; the head of tools/resgen/resgen.cpp describes them) into C++ tables and the header that "
      "declares their register function. The build runs it (qv_add_resources).");
  args.Argument("SOURCE", "the resource source (.qvrc)", &source)
      .Argument("OUTPUT.cpp", "the tables to write", &outCpp)
      .Argument("OUTPUT.h", "the header to write", &outH)
      .Argument("FUNCTION", "the name of the register function", &function)
      .Exit(1,
            "the source cannot be read or has an error (\"<source>:<line>: error: ...\"), or an output "
            "cannot be written; nothing is written then");
  int status = 0;
  if (!args.Parse(argc, argv, &status)) return status;
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    std::cerr << source << ": error: cannot open the resource source\n";
    return 1;
  }
  Module m;
  try {
    size_t slash = source.find_last_of('/');
    m = Parse(in, slash == std::string::npos ? std::string() : source.substr(0, slash + 1));
  } catch (const Error& e) {
    std::cerr << source << ":" << e.line << ": error: " << e.text << "\n";
    return 1;
  }
  std::string headerName = outH.substr(outH.find_last_of('/') + 1);
  std::string header = "// Generated by qv_resgen. Do not edit.\n#pragma once\n\n// Registers the resources of " +
                       m.name + " (also done when the program starts; calling again is harmless).\nvoid " + function +
                       "();\n";
  for (const auto& [path, text] : {std::pair{outH, header}, std::pair{outCpp, Generate(m, headerName, function)}}) {
    if (!WriteFile(path, text)) {
      std::cerr << source << ": error: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
