// Compiled string tables: lookup rules, and the resource compiler's errors.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "QvRegisterSampleResources.h"
#include "platform/machine.h"
#include "platform/resources.h"

namespace qv::platform {
namespace {

TEST(Resources, StringsAreFoundByBlockInExactlyOneLanguage) {
  QvRegisterSampleResources();
  std::u16string_view block;
  ASSERT_TRUE(FindStringBlock("QvSample.dll", 1, 1033, &block));
  EXPECT_EQ(StringBlockEntry(block, 1), u"one");
  EXPECT_EQ(StringBlockEntry(block, 0), u"") << "id 0 is not in the table";
  EXPECT_EQ(block.size(), 16u + 3u) << "16 length words, one entry of 3 units";
  ASSERT_TRUE(FindStringBlock("qvsample.DLL", 2, 1033, &block)) << "module names ignore case";
  EXPECT_EQ(StringBlockEntry(block, 1), u"seventeen");

  struct Case {
    uint32_t id;
    uint16_t lang;
    std::u16string_view text;
  } cases[] = {
      {200, 1033, u"line\\nstill one line"},  // backslash and n, two units
      {201, 1033, u"quote \" tab\t \u00e9 \u00e9"},
      {200, 1031, u"zweihundert"},
      {201, 1031, u""},  // block exists in 1031, entry does not
      {1, 1031, u""},    // block missing in 1031: no fallback to 1033
      {200, 1036, u""},
      {202, 1033, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(FindString("QvSample.dll", c.id, c.lang), c.text) << c.id << "/" << c.lang;
  EXPECT_FALSE(FindStringBlock("QvSample.dll", 13, 1036, nullptr));
  EXPECT_FALSE(FindStringBlock("Other.dll", 13, 1033, nullptr));

  char16_t buf[5];
  EXPECT_EQ(LoadString("QvSample.dll", 17, 1033, buf, 5), 4);
  EXPECT_EQ(std::u16string_view(buf), u"seve");
  EXPECT_EQ(LoadString("QvSample.dll", 18, 1033, buf, 5), 0);
  EXPECT_EQ(buf[0], 0);
}

TEST(Resources, DamagedBlocksNeverReadPastTheirEnd) {
  const char16_t damaged[] = {0, 40, u'a'};  // entry 1 claims 40 units
  EXPECT_EQ(StringBlockEntry(std::u16string_view(damaged, 3), 1), u"");
  EXPECT_EQ(StringBlockEntry(std::u16string_view(damaged, 3), 15), u"");
  EXPECT_EQ(StringBlockEntry(std::u16string_view(damaged, 3), 16), u"");
}

// Runs the compiler on a source; returns its exit status and its error output.
std::pair<int, std::string> Compile(const std::filesystem::path& dir, const std::string& source) {
  std::filesystem::path src = dir / "bad.qvrc";
  std::ofstream(src, std::ios::binary) << source;
  std::string cmd = std::string(QV_RESGEN_PATH) + " " + src.string() + " " + (dir / "o.cpp").string() + " " +
                    (dir / "o.h").string() + " Fn 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(ResourceCompiler, ABadSourceFailsWithItsLine) {
  ScopedMachineRoot root;
  const std::string head = "module \"M.dll\"\nstrings 1033\n";
  struct Case {
    std::string source;
    int line;
    const char* says;
  } cases[] = {
      {head + "  1 \"a\\qb\"\nend\n", 3, "unknown escape"},
      {head + "  1 \"open\nend\n", 3, "closing quote"},
      {head + "  1 \"a\"\n  1 \"b\"\nend\n", 4, "twice"},
      {head + "  70000 \"a\"\nend\n", 3, "65535"},
      {head + "  1 \"\xC3\x28\"\nend\n", 3, "UTF-8"},
      {head + "  x \"a\"\nend\n", 3, "expected"},
      {head + "  1 \"a\"\n", 2, "end"},
      {head + "  1 \"\"\nend\n", 3, "empty"},
      {"strings 1033\nend\n", 1, "module"},
      {"module \"M.dll\"\ndialog 101\n", 2, "unknown statement"},
      {"# nothing\n", 1, "no module"},
  };
  for (const Case& c : cases) {
    auto [status, out] = Compile(root.path(), c.source);
    EXPECT_EQ(status, 1) << c.source;
    EXPECT_NE(out.find("bad.qvrc:" + std::to_string(c.line) + ": error:"), std::string::npos) << c.source << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  auto [status, out] = Compile(root.path(), head + "  1 \"a\"\nend\n");
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
}  // namespace qv::platform
