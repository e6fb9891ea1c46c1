// The programs' command line: every argument read, a usage error for any
// argument that is not what the program takes, --help on stdout.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/program_options.h"

namespace qp = qv::platform;

namespace {

struct Read {
  bool run = false;
  int status = -1;
  std::string out, err;
  bool verbose = false;
  std::filesystem::path file;
  int band = 64;
  uint32_t platen = 0;
  std::string first, second;
  std::vector<std::string> rest;
};

// Runs one command line through the same sample program and gathers what it left: the answer, the
// status, both streams and the option targets. The arguments are taken by value because argv needs
// writable pointers into strings that live until Parse returns.
Read Parse(std::vector<std::string> args) {
  Read r;
  qp::ProgramOptions options("tool", "Does one thing.");
  options.Flag("--verbose", "say more", &r.verbose)
      .Path("--out", "DIR", "the output folder", &r.file)
      .Number("--band", "LINES", "lines a band", &r.band, 1, 4096)
      .Number("--platen", "ID", "the platen command", &r.platen)
      .Argument("FIRST", "the first", &r.first)
      .Argument("SECOND", "the second", &r.second, false)
      .Exit(1, "the job failed");
  std::vector<char*> argv = {const_cast<char*>("tool")};
  for (std::string& a : args) argv.push_back(a.data());
  // Both captures are ended before returning, since gtest allows only one capture of a stream at a
  // time.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.run = options.Parse(int(argv.size()), argv.data(), &r.status);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

TEST(ProgramOptions, ReadsEveryArgumentAsMeant) {
  // Covers both spellings of a value ("--out DIR" and "--band=128") and options standing between
  // the positional arguments. 0x10 is read as hexadecimal, hence 16. After "--" a leading dash
  // means nothing, so "-two" becomes SECOND.
  Read r = Parse({"--out", "o'brien dir", "--band=128", "--verbose", "one", "--platen", "0x10", "--", "-two"});
  ASSERT_TRUE(r.run) << r.err;
  EXPECT_EQ(r.file, "o'brien dir");  // relative, as written
  EXPECT_EQ(r.band, 128);
  EXPECT_EQ(r.platen, 16u);
  EXPECT_TRUE(r.verbose);
  EXPECT_EQ(r.first, "one");
  EXPECT_EQ(r.second, "-two");
  EXPECT_TRUE(r.out.empty());
  EXPECT_TRUE(r.err.empty());
}

TEST(ProgramOptions, AnythingElseIsAUsageErrorAndNothingRuns) {
  // Each reason is looked for as a part of stderr, so an entry may stop early, as the "12x" one
  // does. --band was given the range 1 to 4096 and its message names both ends; --platen was given
  // none, so its message names only the lower bound.
  const struct {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"one", "--out"}, "--out needs a value (DIR)"},  // a lone last flag
      {{"--band"}, "--band needs a value (LINES)"},
      {{"one", "--band", "abc"}, "--band: \"abc\" is not a whole number from 1 to 4096"},
      {{"one", "--band", "0"}, "--band: \"0\" is not a whole number from 1 to 4096"},
      {{"one", "--band", "12x"}, "--band: \"12x\" is not"},
      {{"one", "--platen", "-5"}, "--platen: \"-5\" is not a whole number, at least 0"},
      {{"one", "--out="}, "--out: \"\" is not a DIR"},
      {{"one", "--verbose=yes"}, "--verbose takes no value"},
      {{"one", "--colour"}, "unknown option --colour"},
      {{"one", "two", "three"}, "unexpected argument \"three\""},
      {{}, "missing FIRST"},
  };
  for (const auto& c : cases) {
    const Read r = Parse(c.args);
    EXPECT_FALSE(r.run) << c.reason;
    EXPECT_EQ(r.status, qp::kExitUsage) << c.reason;
    EXPECT_NE(r.err.find(std::string("tool: ") + c.reason), std::string::npos) << r.err;
    // Options are listed in the order they were registered. Brackets mark what may be left out:
    // SECOND was registered with false, FIRST was not and stands bare.
    EXPECT_NE(r.err.find("usage: tool [--verbose] [--out DIR] [--band LINES] [--platen ID] FIRST [SECOND]"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty()) << c.reason;
  }
}

TEST(ProgramOptions, HelpAnywhereSaysUsageOptionsAndExitStatuses) {
  for (const char* help : {"--help", "-h"}) {
    // Help wins over --band's claim to the next argument, so there is no complaint about a bad
    // number.
    const Read r = Parse({"one", "--band", help});  // even where a value would stand
    EXPECT_FALSE(r.run);
    EXPECT_EQ(r.status, qp::kExitOk);
    EXPECT_TRUE(r.err.empty());
    // Searching backwards from position 0 can only match at the very start, so nothing may be
    // printed before the usage line.
    EXPECT_EQ(r.out.rfind("usage: tool ", 0), 0u) << r.out;
    // The built-in statuses 0 and 2 come before the program's own, whatever their numbers.
    for (const char* part :
         {"Does one thing.", "  --band LINES\n      lines a band (a whole number from 1 to 4096)", "  -h, --help",
          "Exit status:\n  0  done\n  2  a usage error: nothing was run\n  1  the job failed"})
      EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
  // After "--", --help is an argument like any other.
  EXPECT_TRUE(Parse({"--", "--help"}).run);
}

// End hands back the status it was given and only adds a line on stderr: none for 0, the
// registered text for 1, and a pointer to --help for 7, which has no text.
TEST(ProgramOptions, EndNamesTheStatusOnTheLastLine) {
  qp::ProgramOptions options("tool", "x");
  options.Exit(1, "the job failed");
  testing::internal::CaptureStderr();
  EXPECT_EQ(options.End(0), 0);
  EXPECT_EQ(options.End(1), 1);
  EXPECT_EQ(options.End(7), 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tool: exit status 1: the job failed\ntool: exit status 7: see tool --help\n");
}

}  // namespace
