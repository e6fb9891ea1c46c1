// A program's command line as a person writes it: options with a value
// ("--name VALUE" or "--name=VALUE"), options without one, arguments in
// their places, and --help (-h). Every argument is read: an unknown option,
// an option without its value, a number that is none or outside its range, a
// missing or an extra argument is a usage error (the reason and the usage
// line on stderr, exit status 2, nothing run); --help prints the usage, the
// options and what each exit status means on stdout (exit status 0). Values
// are taken as written: a relative path stays relative to the caller's
// current folder. "--" ends the options (a value after it may start with "-").
#pragma once

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

// The exit statuses every program of the tree gives the same meaning.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;

class ProgramOptions {
 public:
  // program: the name the usage shows; purpose: one or more lines on what it does.
  ProgramOptions(std::string program, std::string purpose);

  ProgramOptions& Flag(std::string name, std::string help, bool* value);
  ProgramOptions& Text(std::string name, std::string meta, std::string help, std::string* value);
  ProgramOptions& Path(std::string name, std::string meta, std::string help, std::filesystem::path* value);
  // A whole number from min to max (decimal; "0x" hexadecimal too).
  template <typename T>
  ProgramOptions& Number(std::string name, std::string meta, std::string help, T* value, T min = T(0),
                         T max = std::numeric_limits<T>::max()) {
    const std::string range = RangeText(int64_t(min), int64_t(max));
    return Add(std::move(name), std::move(meta), std::move(help) + " (" + range + ")", range,
               [value, min, max](std::string_view text) {
                 int64_t v = 0;
                 if (!ParseWhole(text, &v) || v < int64_t(min) || v > int64_t(max)) return false;
                 *value = T(v);
                 return true;
               });
  }
  // The next argument in its place; an optional one only after the required ones.
  ProgramOptions& Argument(std::string meta, std::string help, std::string* value, bool required = true);
  // Every further argument, at most max of them.
  ProgramOptions& Arguments(std::string meta, std::string help, std::vector<std::string>* values, size_t max);
  // What an exit status means (0 and 2 are there already).
  ProgramOptions& Exit(int status, std::string meaning);
  // The status of a usage error where 2 means something else for the
  // program (kExitUsage by default).
  ProgramOptions& UsageStatus(int status);
  // A paragraph after the options in --help.
  ProgramOptions& Note(std::string text);

  // Reads argv. True: run on. False: end now with *status (kExitOk after
  // --help, kExitUsage after a usage error, which is on stderr).
  bool Parse(int argc, char** argv, int* status);
  // A usage error found after Parse (options that exclude one another...):
  // the reason and the usage line on stderr; answers the usage status.
  int UsageError(const std::string& reason) const;
  // The status a program ends with; a status other than 0 puts its meaning
  // on stderr as the program's last line ("<program>: exit status 1: ...").
  int End(int status) const;
  // A program's whole main: Parse, then body's status through End.
  int Main(int argc, char** argv, const std::function<int()>& body);

  std::string Usage() const;
  std::string Help() const;

 private:
  struct Option {
    std::string name, meta, help;
    std::string expects;                        // what a value must be, for the usage error
    std::function<bool(std::string_view)> set;  // null for a flag
    bool* flag = nullptr;
  };
  struct Positional {
    std::string meta, help;
    std::string* value = nullptr;
    std::vector<std::string>* values = nullptr;
    bool required = false;
    size_t max = 1;
  };
  ProgramOptions& Add(std::string name, std::string meta, std::string help, std::string expects,
                      std::function<bool(std::string_view)> set);
  static bool ParseWhole(std::string_view text, int64_t* value);
  static std::string RangeText(int64_t min, int64_t max);

  std::string program_, purpose_;
  std::vector<Option> options_;
  std::vector<Positional> positionals_;
  std::vector<std::pair<int, std::string>> exits_;
  std::vector<std::string> notes_;
  int usageStatus_ = kExitUsage;
};

}  // namespace qv::platform
