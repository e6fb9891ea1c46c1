// Product code names a result code by its table's row, never by a bare number, in every
// code space whatever its sign (docs/architecture.md "Result codes"):
//   - the negative codes of the deliverables: a return of one (in parentheses, a branch
//     of a conditional), a code set in a conditional, a template argument, a cast
//     (static_cast<int32_t>(-1101), int32_t{-1101}), a call's argument (Fail(-1101)), a
//     number beside its text ({-37, "..."}), a table row of codes or one beside a named
//     code, a case label or comparison (ranges too), a branch of any conditional, and a
//     constant, enumerator, member default, brace or parenthesis initializer or #define
//     below -1 outside the tables; a -1 stands only where it is a host-shaped "failed"
//     answer the rule reads as a return or a comparison of one;
//   - the communication library's positive codes (bidi/include/bidi/error.h): a 32-bit
//     constant or enumerator with one of its values, or a library error made of a bare
//     number;
//   - host error numbers, which live only in platform/host_constants.h: a kError or
//     ERROR_ constant defined anywhere else, a bare number given to SetLastError or
//     HRESULT_FROM_WIN32, or compared with the last error.
// Negative numbers that are no result code stand in the rule's short list of exceptions.
#include <algorithm>
#include <set>

#include "rules.h"

namespace qv::conventions {

namespace {

using Names = std::set<std::string, std::less<>>;

const std::string kRowAdvice = "name it by its table's row";
const std::string kHostTable = "platform/core/include/platform/host_constants.h";
const std::string kBidiTable = "bidi/include/bidi/error.h";

// The tables of result codes, one a deliverable, and the host's numbers.
const std::vector<std::string>& CodeTables() {
  static const std::vector<std::string> tables = {"imaging/codes/include/imaging/img_codes.def",
                                                  "modelapi/text/include/modelapi/codes.h",
                                                  "driver/codes/include/driver/codes.h",
                                                  "printerlib/include/printerlib/codes.h",
                                                  kBidiTable,
                                                  kHostTable,
                                                  "viewer/text/include/viewer/codes.h",
                                                  "node/bidi/include/node/bidi/codes.h",
                                                  "node/lib/include/node/lib/codes.h",
                                                  "installer/include/installer/install_codes.def"};
  return tables;
}

bool IsUnaryPosition(const std::vector<Token>& tokens, size_t begin, size_t minus) {
  if (minus == begin) {
    return true;
  }
  const Token& prev = tokens[minus - 1];
  if (prev.IsIdentifier()) {
    return prev.Is("return") || prev.Is("case") || prev.Is("co_return") || prev.Is("throw");
  }
  if (prev.kind == TokenKind::kNumber || prev.IsLiteral()) {
    return false;
  }
  return !(prev.Is(")") || prev.Is("]"));
}

// The index of the first token before `at` that is no "(", or begin - 1 as npos-like.
size_t Before(const std::vector<Token>& tokens, size_t begin, size_t at) {
  while (at > begin && tokens[at - 1].Is("(")) {
    --at;
  }
  return at > begin ? at - 1 : static_cast<size_t>(-1);
}
size_t After(const std::vector<Token>& tokens, size_t end, size_t at) {
  while (at + 1 < end && tokens[at + 1].Is(")")) {
    ++at;
  }
  return at + 1 < end ? at + 1 : static_cast<size_t>(-1);
}

const Names kNamedCodeQualifiers = {"code", "rf", "rop", "tvp", "extract"};

// Whether the tokens [first, last) hold a code named by its table: "code::kX", "rf::kX", a kErr name.
bool HoldsNamedCode(const std::vector<Token>& tokens, size_t first, size_t last) {
  for (size_t i = first; i < last; ++i) {
    const Token& t = tokens[i];
    if (t.IsIdentifier() && (t.text.rfind("kErr", 0) == 0 ||
                             (kNamedCodeQualifiers.count(t.text) != 0 && i + 1 < last && tokens[i + 1].Is("::")))) {
      return true;
    }
  }
  return false;
}

// The element [first, last) of a row: "-N" (its value), a positive number, or other.
std::optional<int64_t> ElementNumber(const std::vector<Token>& tokens, size_t first, size_t last) {
  if (last == first + 2 && tokens[first].Is("-") && tokens[first + 1].kind == TokenKind::kNumber) {
    auto v = IntegerValue(tokens[first + 1].text);
    if (v) {
      return -*v;
    }
  }
  if (last == first + 1 && tokens[first].kind == TokenKind::kNumber) {
    return IntegerValue(tokens[first].text);
  }
  return std::nullopt;
}

// Names a code is kept in.
const Names kCodeNames = {"code", "Code", "rc", "result", "Result", "error", "Error"};

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A host error number's name: kError<Name> or ERROR_<NAME>.
bool IsHostErrorName(std::string_view name) {
  if (name.size() > 7 && name.starts_with("kError") && name[6] >= 'A' && name[6] <= 'Z') {
    return std::all_of(name.begin() + 6, name.end(), IsAlnum);
  }
  if (name.size() > 6 && name.starts_with("ERROR_")) {
    return std::all_of(name.begin() + 6, name.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; });
  }
  return false;
}

// Reads the communication library's positive codes from its table.
Names BidiCodes(Tree& tree) {
  Names values;
  const SourceFile* table = tree.Read(kBidiTable);
  if (table == nullptr) {
    return values;
  }
  const std::vector<Token>& t = table->tokens;
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    if (t[i].IsIdentifier() && t[i + 1].Is("=") && t[i + 2].kind == TokenKind::kNumber) {
      values.insert(t[i + 2].text);
    }
  }
  return values;
}

class Reader {
 public:
  Reader(Tree& tree, const std::string& path, const SourceFile& source, std::vector<Hit>& hits)
      : tree_(tree), path_(path), source_(source), t_(source.tokens), hits_(hits) {}

  void Run() {
    bool fresh = false;
    Names& bidi = tree_.Memo("bidi codes", fresh);
    if (fresh) {
      bidi = BidiCodes(tree_);
    }
    bidi_ = &bidi;
    const bool hostTable = path_ == kHostTable;
    for (size_t n = 0; n < source_.statements.size(); ++n) {
      const Statement& s = source_.statements[n];
      const bool int32Enum = n > 0 && IsInt32EnumHead(source_.statements[n - 1]);
      for (size_t i = s.begin; i < s.end; ++i) {
        if (t_[i].Is("-") && i + 1 < s.end && t_[i + 1].kind == TokenKind::kNumber && IsUnaryPosition(t_, s.begin, i)) {
          auto v = IntegerValue(t_[i + 1].text);
          if (v && *v > 0) {
            Negative(s, i, -*v);
          }
        }
        if (!hostTable) {
          Host(s, i);
        }
        Bidi(s, i, int32Enum);
      }
    }
    for (const Directive& d : source_.directives) {
      Define(d);
    }
  }

 private:
  bool IsInt32EnumHead(const Statement& s) const {
    bool isEnum = false;
    bool int32 = false;
    for (size_t i = s.begin; i < s.end; ++i) {
      isEnum = isEnum || t_[i].Is("enum");
      int32 = int32 || t_[i].Is("int32_t") || t_[i].Is("int");
    }
    return isEnum && int32 && t_[s.end - 1].Is("{");
  }

  void Add(const Statement& s, const std::string& what, const std::string& advice = kRowAdvice) {
    // One finding of a kind a statement.
    for (const Hit& h : hits_) {
      if (h.line == s.line && h.what == what && h.canonical == source_.Canonical(s)) {
        return;
      }
    }
    hits_.push_back(Hit{s.line, what, source_.Display(s), source_.Canonical(s), advice});
  }

  // A negative number at tokens [minus, minus + 2) of statement s.
  void Negative(const Statement& s, size_t minus, int64_t value) {
    const size_t number = minus + 1;
    const bool below = value < -1;
    // Its neighbours: the tokens next to it, and the ones outside the parentheses around it.
    const size_t before = Before(t_, s.begin, minus);
    const size_t after = After(t_, s.end, number);
    const Token* prev = before != static_cast<size_t>(-1) ? &t_[before] : nullptr;
    const Token* next = after != static_cast<size_t>(-1) ? &t_[after] : nullptr;
    const Token* imm = minus > s.begin ? &t_[minus - 1] : nullptr;
    const Token* immNext = number + 1 < s.end ? &t_[number + 1] : nullptr;
    auto is = [](const Token* t, std::string_view text) { return t != nullptr && t->Is(text); };
    bool returns = false;
    for (size_t i = s.begin; i < minus; ++i) {
      returns = returns || t_[i].Is("return") || t_[i].Is("co_return");
    }
    const bool branch = (is(prev, "?") || is(prev, ":")) && (is(next, ":") || is(next, ";") || is(next, ")") ||
                                                             is(next, ",") || is(next, "}") || next == nullptr);
    if (is(prev, "return") && (is(next, ";") || next == nullptr)) {
      Add(s, "returns a bare negative number");
      return;
    }
    if (returns && branch) {
      Add(s, "returns a bare negative number in a conditional");
      return;
    }
    if (branch) {
      for (size_t i = s.begin; i + 1 < minus; ++i) {
        if (t_[i].IsIdentifier() && kCodeNames.count(t_[i].text) != 0 && t_[i + 1].Is("=")) {
          Add(s, "sets a code to a bare negative number in a conditional");
          return;
        }
      }
    }
    if (is(imm, "<") && is(immNext, ">")) {
      Add(s, "gives a bare negative number as a template argument");
      return;
    }
    if (!below) {
      return;
    }
    // A number in arithmetic ("-3 * kStep") is no code.
    static const Names kArithmetic = {"*", "/", "%", "+", "-", "<<", "&", "|", "^"};
    if (immNext != nullptr && kArithmetic.count(immNext->text) != 0) {
      return;
    }
    if (branch) {
      // The other branch a positive number: arithmetic ("m > 2 ? -3 : 9").
      const Token* other = nullptr;
      if (is(prev, "?") && after + 1 < s.end) {
        other = &t_[after + 1];
      } else if (is(prev, ":") && before > s.begin) {
        other = &t_[before - 1];
      }
      if (other != nullptr && other->kind == TokenKind::kNumber && IntegerValue(other->text).value_or(1) != 0) {
        return;
      }
      Add(s, "gives a bare negative number as a branch of a conditional");
      return;
    }
    if (is(immNext, ",") && number + 2 < s.end && t_[number + 2].kind == TokenKind::kString) {
      Add(s, "gives a bare negative number beside its text");
      return;
    }
    // A cast to a type no code has (a sample, a handle's value) is no code: "int16_t{-256}", "intptr_t(-2)".
    static const Names kNoCodeTypes = {"int8_t",   "int16_t",   "uint8_t",   "uint16_t", "short", "char",
                                       "intptr_t", "uintptr_t", "ptrdiff_t", "float",    "double"};
    if ((is(imm, "(") || is(imm, "{")) && minus >= s.begin + 2 &&
        (kNoCodeTypes.count(t_[minus - 2].text) != 0 ||
         (t_[minus - 2].Is(">") && minus >= s.begin + 3 && kNoCodeTypes.count(t_[minus - 3].text) != 0))) {
      return;
    }
    // A cast: "static_cast<int32_t>(-1101)", "int32_t(-1101)" as an operand, "int32_t{-1101}".
    if (is(imm, "(") && minus >= s.begin + 2 && t_[minus - 2].Is(">")) {
      Add(s, "casts a bare negative number");
      return;
    }
    if (is(prev, "case") || is(prev, "==") || is(prev, "!=") || is(next, "==") || is(next, "!=")) {
      Add(s, "compares a code with a bare negative number");
      return;
    }
    static const Names kRelations = {"<", ">", "<=", ">="};
    if ((prev != nullptr && kRelations.count(prev->text) != 0) ||
        (next != nullptr && kRelations.count(next->text) != 0)) {
      // A range of both signs ("v < -5 || v > 5") bounds a value; a range of codes is all below zero.
      for (size_t i = s.begin; i + 1 < s.end; ++i) {
        if (kRelations.count(t_[i].text) != 0 && t_[i + 1].kind == TokenKind::kNumber) {
          return;
        }
      }
      Add(s, "compares a code with a bare negative number");
      return;
    }
    // A definition: "kX = -3", "int32_t create = -4"; a loop's start is no code.
    if (is(imm, "=") && minus >= s.begin + 2 && t_[minus - 2].IsIdentifier() && !t_[s.begin].Is("for")) {
      Add(s, "defines a code below -1 outside its table");
      return;
    }
    if (Row(s, minus)) {
      return;
    }
    if ((is(imm, "(") || is(imm, "{")) && minus >= s.begin + 2 && t_[minus - 2].IsIdentifier()) {
      const size_t callee = minus - 2;
      const bool whole = is(immNext, imm->Is("(") ? ")" : "}");
      const bool declared = callee > s.begin && (t_[callee - 1].Is(">") || t_[callee - 1].Is("*") ||
                                                 (t_[callee - 1].IsIdentifier() && !t_[callee - 1].Is("return")));
      if (whole && declared) {
        Add(s, "defines a code below -1 outside its table");  // "int32_t rc(-1101)", "int32_t rc{-1101}"
      } else if (whole && imm->Is("{")) {
        Add(s, "casts a bare negative number");  // "int32_t{-1101}"
      } else if (imm->Is("(")) {
        Argument(s, callee, minus);
      }
      return;
    }
    if (is(imm, ",") || is(imm, "(")) {
      // A later argument of a call: the call whose parenthesis holds it.
      int depth = 0;
      for (size_t i = minus; i-- > s.begin;) {
        if (t_[i].Is(")") || t_[i].Is("]") || t_[i].Is("}")) {
          ++depth;
        } else if (t_[i].Is("(") || t_[i].Is("[") || t_[i].Is("{")) {
          if (depth-- == 0) {
            if (t_[i].Is("(") && i > s.begin && t_[i - 1].IsIdentifier()) {
              Argument(s, i - 1, minus);
            }
            return;
          }
        }
      }
    }
  }

  // Whether a negative number at `minus` stands directly in a row of braces (and so was judged).
  bool Row(const Statement& s, size_t minus) {
    int depth = 0;
    size_t open = static_cast<size_t>(-1);
    for (size_t i = minus; i-- > s.begin;) {
      if (t_[i].Is(")") || t_[i].Is("]") || t_[i].Is("}")) {
        ++depth;
      } else if (t_[i].Is("(") || t_[i].Is("[")) {
        if (depth-- == 0) {
          return false;
        }
      } else if (t_[i].Is("{")) {
        if (depth-- == 0) {
          open = i;
          break;
        }
      }
    }
    // A statement cut at "{" puts the row in the statement after the brace.
    size_t first = open == static_cast<size_t>(-1) ? s.begin : open + 1;
    size_t last = open == static_cast<size_t>(-1) ? s.end : MatchingClose(t_, open, s.end);
    if (open == static_cast<size_t>(-1)) {
      if (s.begin == 0 || !t_[s.begin - 1].Is("{") || !(s.end < t_.size() && t_[s.end].Is("}"))) {
        return false;
      }
    }
    auto elements = SplitTopLevel(t_, first, last, ",");
    bool allNegative = true;
    bool opens = false;
    for (size_t k = 0; k < elements.size(); ++k) {
      auto v = ElementNumber(t_, elements[k].first, elements[k].second);
      if (v && *v >= 0) {
        allNegative = false;
      }
      if (k == 0 && elements[k].first == minus) {
        opens = true;
      }
    }
    if (elements.size() < 2) {
      return false;
    }
    if (opens && allNegative) {
      Add(s, "opens a table row with a bare negative number");
      return true;
    }
    if (HoldsNamedCode(t_, first, last)) {
      Add(s, "gives a bare negative number beside a named code");
      return true;
    }
    return true;  // a row of arithmetic (coefficients, offsets)
  }

  // A negative number as an argument of the call named at `callee`.
  void Argument(const Statement& s, size_t callee, size_t minus) {
    auto args = CallArguments(t_, callee, s.end);
    for (auto [first, last] : args) {
      auto v = ElementNumber(t_, first, last);
      if (v && *v >= 0) {
        return;  // arithmetic: a range, offsets of both signs
      }
      if (!v && first == minus) {
        return;
      }
    }
    static const Names kArithmetic = {"abs", "min", "max", "clamp", "Clamp", "pow", "exp", "Scale", "Offset"};
    if (kArithmetic.count(t_[callee].text) != 0) {
      return;
    }
    Add(s, "gives a bare negative number as an argument");
  }

  void Host(const Statement& s, size_t i) {
    const Token& t = t_[i];
    if (!t.IsIdentifier()) {
      return;
    }
    if (IsHostErrorName(t.text) && i + 2 < s.end && (t_[i + 1].Is("=") || t_[i + 1].Is("{")) &&
        t_[i + 2].kind == TokenKind::kNumber && !(i > s.begin && (t_[i - 1].Is(".") || t_[i - 1].Is("->")))) {
      Add(s, "defines a host error number outside platform/host_constants.h",
          "make it a row of platform/host_constants.h and name it from there");
      return;
    }
    if ((t.Is("SetLastError") || t.Is("HRESULT_FROM_WIN32")) && i + 3 < s.end && t_[i + 1].Is("(") &&
        t_[i + 2].kind == TokenKind::kNumber && t_[i + 3].Is(")")) {
      Add(s, "gives a host error number as a bare number", "name it by its row of platform/host_constants.h");
      return;
    }
    if ((t.Is("GetLastError") || t.Is("LastError")) && i + 4 < s.end && t_[i + 1].Is("(") && t_[i + 2].Is(")") &&
        (t_[i + 3].Is("==") || t_[i + 3].Is("!=")) && t_[i + 4].kind == TokenKind::kNumber) {
      Add(s, "compares the last error with a bare number", "name it by its row of platform/host_constants.h");
    }
  }

  // The communication library's codes are int32_t everywhere; a dialog or control id of
  // the same value (uint16_t, int) is no code.
  void Bidi(const Statement& s, size_t i, bool int32Enum) {
    const Token& t = t_[i];
    if (!t.IsIdentifier() || i + 2 >= s.end || t_[i + 2].kind != TokenKind::kNumber ||
        bidi_->count(t_[i + 2].text) == 0 || path_ == kBidiTable) {
      return;
    }
    const bool defined = t_[i + 1].Is("=") || t_[i + 1].Is("{");
    const bool int32 = int32Enum || (i > s.begin && t_[i - 1].Is("int32_t"));
    if (defined && int32 && t.text.rfind("k", 0) == 0) {
      Add(s, "defines a code of the communication library outside its table",
          "name it by its row of bidi/include/bidi/error.h");
      return;
    }
    if ((t.Is("Error") || t.Is("BidiError")) && (t_[i + 1].Is("(") || t_[i + 1].Is("{"))) {
      Add(s, "makes a communication library error of a bare number", "name it by its row of bidi/include/bidi/error.h");
    }
  }

  // "#define NAME -3", "#define NAME (-3)", "#define ERROR_X 5".
  void Define(const Directive& d) {
    const auto& k = d.tokens;
    if (k.size() < 3 || !k[0].Is("define") || !k[1].IsIdentifier()) {
      return;
    }
    size_t at = 2;
    if (k.size() > 3 && k[2].Is("(") && !k[2].spaceBefore) {
      return;  // a macro with parameters
    }
    while (at < k.size() && k[at].Is("(")) {
      ++at;
    }
    SourceFile shown;
    shown.tokens = k;
    const std::string text = "#" + shown.Display(0, k.size());
    if (at + 1 < k.size() && k[at].Is("-") && k[at + 1].kind == TokenKind::kNumber) {
      auto v = IntegerValue(k[at + 1].text);
      if (v && *v > 1) {
        hits_.push_back(
            Hit{d.line, "defines a code below -1 outside its table", text, shown.Canonical(0, k.size()), kRowAdvice});
      }
    } else if (at < k.size() && k[at].kind == TokenKind::kNumber && IsHostErrorName(k[1].text) && path_ != kHostTable) {
      hits_.push_back(Hit{d.line, "defines a host error number outside platform/host_constants.h", text,
                          shown.Canonical(0, k.size()), "make it a row of platform/host_constants.h"});
    }
  }

  Tree& tree_;
  const std::string& path_;
  const SourceFile& source_;
  const std::vector<Token>& t_;
  std::vector<Hit>& hits_;
  const Names* bidi_ = nullptr;
};

void Check(Tree& tree, const std::string& path, const SourceFile& source, std::vector<Hit>& hits) {
  Reader(tree, path, source, hits).Run();
}

}  // namespace

Rule CodesRule() {
  Rule rule;
  rule.name = "bare_result_codes";
  rule.summary =
      "result codes of every space, whatever their sign, and host error numbers are named by their table's rows, "
      "never spelled as numbers outside the tables";
  for (const std::string& table : CodeTables()) {
    rule.skipped.push_back({table, "", "a table of codes: where the numbers stand"});
  }
  rule.exceptions = {
      {"imaging/stage/src/cut_white.cpp", "kNoReach = -1000000000",
       "the white choke's sentinel distance: no run reaches this far"},
      {"imaging/records/include/records/record_framing.h", "kFramingBadRecord = -2",
       "the record walker's own answers, read only by its callers (no deliverable answers them)"},
      {"imaging/records/include/records/record_framing.h", "kFramingAfterEnd = -3",
       "the record walker's own answers, read only by its callers (no deliverable answers them)"},
      {"imaging/records/include/records/record_framing.h", "kFramingBadPadding = -4",
       "the record walker's own answers, read only by its callers (no deliverable answers them)"},
      {"tools/codes/qvcode.cpp", "r.value < -0x10000",
       "the code page's own threshold, no code: numbers below it (HRESULTs and the like) are shown in hex too"},
      {"viewer/core/include/QVR800QDlg.h", "QVR800QDLG_NOT_SAVED (-2)",
       "the viewer export's published C header spells its answers for C callers; viewer/codes.h names the row "
       "(kQuickNotSaved) and the export asserts the two agree"},
      {"platform/usb/src/device_file.cpp", "kLockNotOpened = -2",
       "a device lock's answer beside its descriptor, read only by the opener beside it"},
  };
  rule.check = Check;
  return rule;
}

}  // namespace qv::conventions
