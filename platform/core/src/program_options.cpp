// The command line of the tree's programs (see program_options.h).
#include "platform/program_options.h"

#include <cstdio>
#include <string>

namespace qv::platform {

namespace {

// Lays a text out as an indented block of lines of at most 78 columns.
std::string Indented(const std::string& text, size_t indent) {
  std::string out, line;
  const std::string pad(indent, ' ');
  size_t start = 0;
  // The <= lets an empty text or a trailing space end in one empty word; after the last word start
  // is size + 1 and the loop stops.
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The sum counts the joining space and the indent. With indent 6, a line of 66 takes a word of
    // 5 (66 + 1 + 5 + 6 = 78), while a word of 6 starts a new line. A word wider than the block is
    // not split.
    if (!line.empty() && line.size() + 1 + word.size() + indent > 78) {
      out += pad + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) out += pad + line + "\n";
  return out;
}

}  // namespace

ProgramOptions::ProgramOptions(std::string program, std::string purpose)
    : program_(std::move(program)), purpose_(std::move(purpose)) {
  // Both entries are there from the start: Exit can reword them and UsageStatus can renumber the
  // second.
  exits_ = {{kExitOk, "done"}, {kExitUsage, "a usage error: nothing was run"}};
}

// The setter returns false to refuse a value. Parse then prints the value followed by "is not" and
// the expects text, so that text has to read on from there, as in "a whole number from 1 to 9".
ProgramOptions& ProgramOptions::Add(std::string name, std::string meta, std::string help, std::string expects,
                                    std::function<bool(std::string_view)> set) {
  options_.push_back(
      Option{std::move(name), std::move(meta), std::move(help), std::move(expects), std::move(set), nullptr});
  return *this;
}

// A non-null flag pointer is what tells Parse that the option takes no value. Parse only ever
// stores true, so the caller's initial value stands when the option is absent.
ProgramOptions& ProgramOptions::Flag(std::string name, std::string help, bool* value) {
  options_.push_back(Option{std::move(name), "", std::move(help), "", nullptr, value});
  return *this;
}

ProgramOptions& ProgramOptions::Text(std::string name, std::string meta, std::string help, std::string* value) {
  // The meta text is copied, not moved, because the same call also builds the expects text from it
  // and the order in which arguments are evaluated is not fixed.
  return Add(std::move(name), meta, std::move(help), "a " + meta, [value](std::string_view text) {
    *value = std::string(text);
    return true;
  });
}

ProgramOptions& ProgramOptions::Path(std::string name, std::string meta, std::string help,
                                     std::filesystem::path* value) {
  return Add(std::move(name), meta, std::move(help), "a " + meta + " (an empty name is none)",
             [value](std::string_view text) {
               // Refusing an empty name leaves the caller's path untouched and makes Parse report
               // a usage error.
               if (text.empty()) return false;
               *value = std::filesystem::path(std::string(text));
               return true;
             });
}

ProgramOptions& ProgramOptions::Argument(std::string meta, std::string help, std::string* value, bool required) {
  // The target is kept as a pointer and must outlive Parse. The non-null value pointer marks a
  // single place, for which Parse does not consult the max of 1.
  positionals_.push_back(Positional{std::move(meta), std::move(help), value, nullptr, required, 1});
  return *this;
}

ProgramOptions& ProgramOptions::Arguments(std::string meta, std::string help, std::vector<std::string>* values,
                                          size_t max) {
  // A list is never required, and Parse appends to the vector without clearing it, so entries
  // already there stay in front.
  positionals_.push_back(Positional{std::move(meta), std::move(help), nullptr, values, false, max});
  return *this;
}

ProgramOptions& ProgramOptions::Exit(int status, std::string meaning) {
  for (auto& e : exits_)
    if (e.first == status) {
      e.second = std::move(meaning);
      return *this;
    }
  exits_.emplace_back(status, std::move(meaning));
  return *this;
}

ProgramOptions& ProgramOptions::UsageStatus(int status) {
  // The usage entry is found by its present number, so its meaning moves along with the new
  // status.
  for (auto& e : exits_)
    if (e.first == usageStatus_) e.first = status;
  usageStatus_ = status;
  return *this;
}

ProgramOptions& ProgramOptions::Note(std::string text) {
  notes_.push_back(std::move(text));
  return *this;
}

// The sign is taken off first, then the base prefix, so "-0x10" gives -16. The value is written
// only on success. The magnitude may not exceed the int64_t maximum, which also refuses the lowest
// int64_t.
bool ProgramOptions::ParseWhole(std::string_view text, int64_t* value) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  int base = 10;
  // A bare "0x" is too short for the prefix test; it is read as decimal, stops at the x and is
  // refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // The end check refuses trailing text such as "12k", which from_chars alone would accept as 12.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      v > uint64_t(std::numeric_limits<int64_t>::max()))
    return false;
  *value = negative ? -int64_t(v) : int64_t(v);
  return true;
}

std::string ProgramOptions::RangeText(int64_t min, int64_t max) {
  // A maximum at or above the uint32_t maximum is left out of the text, and only the minimum is
  // named.
  if (max == std::numeric_limits<int64_t>::max() || max >= int64_t(std::numeric_limits<uint32_t>::max()))
    return "a whole number, at least " + std::to_string(min);
  return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

std::string ProgramOptions::Usage() const {
  std::string line = "usage: " + program_;
  // Options come before arguments, each in the order it was added, and brackets mark what may be
  // left out: "usage: p [--n N] FILE [MORE...]".
  for (const Option& o : options_) line += " [" + o.name + (o.meta.empty() ? "" : " " + o.meta) + "]";
  for (const Positional& p : positionals_) {
    const std::string word = p.values ? p.meta + "..." : p.meta;
    line += p.required ? " " + word : " [" + word + "]";
  }
  return line;
}

std::string ProgramOptions::Help() const {
  std::string text = Usage() + "\n\n" + Indented(purpose_, 0);
  if (!positionals_.empty() || !options_.empty()) text += "\nArguments and options:\n";
  for (const Positional& p : positionals_) text += "  " + p.meta + "\n" + Indented(p.help, 6);
  for (const Option& o : options_)
    text += "  " + o.name + (o.meta.empty() ? "" : " " + o.meta) + "\n" + Indented(o.help, 6);
  // Help is not among options_, as Parse handles it itself, so its entry is added by hand.
  text += "  -h, --help\n" + Indented("print this help and exit", 6);
  for (const std::string& n : notes_) text += "\n" + Indented(n, 0);
  text += "\nExit status:\n";
  for (const auto& [status, meaning] : exits_) text += "  " + std::to_string(status) + "  " + meaning + "\n";
  return text;
}

int ProgramOptions::UsageError(const std::string& reason) const {
  std::fprintf(stderr, "%s: %s\n%s\n(%s --help says more)\n", program_.c_str(), reason.c_str(), Usage().c_str(),
               program_.c_str());
  return usageStatus_;
}

int ProgramOptions::End(int status) const {
  if (status == kExitOk) return status;
  std::string meaning = "see " + program_ + " --help";
  for (const auto& [s, m] : exits_)
    if (s == status) meaning = m;
  // Flushing stdout first puts the program's own output ahead of this line when both streams go to
  // the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: exit status %d: %s\n", program_.c_str(), status, meaning.c_str());
  return status;
}

int ProgramOptions::Main(int argc, char** argv, const std::function<int()>& body) {
  int status = kExitOk;
  // The body runs only after a full parse; otherwise the status is the one Parse stored for help
  // or for a usage error.
  return Parse(argc, argv, &status) ? End(body()) : status;
}

// False means the program should end with *status, which is not written on true. Targets are
// filled as arguments are read, so those before a faulty argument have already changed when false
// comes back.
bool ProgramOptions::Parse(int argc, char** argv, int* status) {
  size_t positional = 0, taken = 0;
  bool optionsEnd = false;
  // Help is looked for before anything is stored, so it wins over errors elsewhere on the line.
  // Every word before "--" counts, even one in the place of an option's value.
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      const std::string help = Help();
      // The flush brings out a failed write, such as on a full disk, which then ends in
      // usageStatus_ instead of success.
      std::fputs(help.c_str(), stdout);
      *status = std::fflush(stdout) == 0 ? kExitOk : usageStatus_;
      return false;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Only the first "--" is dropped; a second one is an ordinary argument.
    if (!optionsEnd && a == "--") {
      optionsEnd = true;
      continue;
    }
    // A negative number is an argument, not an option.
    const bool number = a.size() > 1 && a[0] == '-' && a[1] >= '0' && a[1] <= '9';
    // A lone "-" has size 1 and so passes as an argument.
    if (!optionsEnd && a.size() > 1 && a[0] == '-' && !number) {
      const size_t equals = a.find('=');
      const std::string name = a.substr(0, equals);
      const Option* hit = nullptr;
      for (const Option& o : options_)
        if (o.name == name) hit = &o;
      if (!hit) {
        *status = UsageError("unknown option " + name);
        return false;
      }
      if (hit->flag) {
        if (equals != std::string::npos) {
          *status = UsageError(name + " takes no value");
          return false;
        }
        *hit->flag = true;
        continue;
      }
      std::string value;
      if (equals != std::string::npos) {
        value = a.substr(equals + 1);
      } else if (i + 1 < argc) {
        // The next word is taken whatever it looks like: "--n -5" gives -5, and "--n --m" gives
        // the text "--m".
        value = argv[++i];
      } else {
        *status = UsageError(name + " needs a value (" + hit->meta + ")");
        return false;
      }
      if (!hit->set(value)) {
        *status = UsageError(name + ": \"" + value + "\" is not " + hit->expects);
        return false;
      }
      continue;
    }
    // An argument in its place.
    while (positional < positionals_.size() && positionals_[positional].value == nullptr &&
           taken >= positionals_[positional].max) {
      // Only a full list is passed over here; a single place moves on as soon as it is filled.
      // With a max of 2, the third argument goes to the next place.
      ++positional;
      taken = 0;
    }
    if (positional >= positionals_.size()) {
      *status = UsageError("unexpected argument \"" + a + "\"");
      return false;
    }
    Positional& p = positionals_[positional];
    if (p.value) {
      *p.value = a;
      ++positional;
    } else {
      p.values->push_back(a);
      ++taken;
    }
  }
  // Places before positional are filled or were full lists, so only the rest can be missing.
  for (size_t k = positional; k < positionals_.size(); ++k)
    if (positionals_[k].required) {
      *status = UsageError("missing " + positionals_[k].meta);
      return false;
    }
  return true;
}

}  // namespace qv::platform
