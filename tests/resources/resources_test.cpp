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

// Exercises the resource lookup functions against a registered sample module, then runs the
// resource compiler as a child process on faulty sources. The sample module is registered in the
// first test, and the later lookup test finds its dialog, bitmap and typed data by module name
// without registering it again. The module-shadowing test registers two tables of its own and
// takes both out before they leave scope. Compile writes a source to disk, runs the tool and hands
// back exit status and output, which the last test matches against a table of expected line
// numbers and message fragments.
TEST(Resources, StringsAreFoundByBlockInExactlyOneLanguage) {
  QvRegisterSampleResources();
  std::u16string_view block;
  ASSERT_TRUE(FindStringBlock("QvSample.dll", 1, 1033, &block));
  EXPECT_EQ(StringBlockEntry(block, 1), u"one");
  EXPECT_EQ(StringBlockEntry(block, 0), u"") << "id 0 is not in the table";
  // An entry is a length word followed by that many units, and an absent entry still costs its
  // zero length word. Here that is 0, then 3 and "one", then fourteen zeros: 19 units.
  EXPECT_EQ(block.size(), 16u + 3u) << "16 length words, one entry of 3 units";
  // Block 2 starts at id 16, so its entry 1 is string 17, the one LoadString asks for below.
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
  // Ids map to blocks of 16: 200 / 16 = 12 gives block 13, and 200 % 16 = 8 is the entry in it. Id
  // 201 is entry 9 of the same block, which is why it can be absent while the 1031 block exists.
  for (const Case& c : cases) EXPECT_EQ(FindString("QvSample.dll", c.id, c.lang), c.text) << c.id << "/" << c.lang;
  EXPECT_FALSE(FindStringBlock("QvSample.dll", 13, 1036, nullptr));
  EXPECT_FALSE(FindStringBlock("Other.dll", 13, 1033, nullptr));

  // Five units hold four characters and the terminator, so "seventeen" is cut to "seve" and the
  // result counts the four without the terminator.
  char16_t buf[5];
  EXPECT_EQ(LoadString("QvSample.dll", 17, 1033, buf, 5), 4);
  EXPECT_EQ(std::u16string_view(buf), u"seve");
  EXPECT_EQ(LoadString("QvSample.dll", 18, 1033, buf, 5), 0);
  // The buffer still held "seve", so this proves that a missing string overwrites it with an empty
  // one.
  EXPECT_EQ(buf[0], 0);
}

TEST(Resources, DamagedBlocksNeverReadPastTheirEnd) {
  // Entry 0 is empty and entry 1 has one unit left of its claimed 40. Reaching entry 15 means
  // stepping over entry 1, so the walk itself has to stop at the end; 16 is outside the 0 to 15
  // range of a block.
  const char16_t damaged[] = {0, 40, u'a'};  // entry 1 claims 40 units
  EXPECT_EQ(StringBlockEntry(std::u16string_view(damaged, 3), 1), u"");
  EXPECT_EQ(StringBlockEntry(std::u16string_view(damaged, 3), 15), u"");
  EXPECT_EQ(StringBlockEntry(std::u16string_view(damaged, 3), 16), u"");
}

TEST(Resources, AnUnregisteredCopyOfAModuleUncoversTheEarlierOne) {
  // A host's own tables and a plug-in's copy under the same module name: the
  // copy is found while it is registered, the host's again once the plug-in
  // is unloaded (its tables then no longer exist).
  const ResourceModuleData host{"Shared.dll", nullptr, 0};
  const ResourceModuleData plugin{"shared.DLL", nullptr, 0};
  RegisterResourceModule(host);
  // Comparing addresses shows that the registry hands back the caller's own object, so host and
  // plugin must stay alive until they are unregistered.
  EXPECT_EQ(FindResourceModule("Shared.dll"), &host);
  RegisterResourceModule(plugin);
  EXPECT_EQ(FindResourceModule("SHARED.dll"), &plugin);
  UnregisterResourceModule(plugin);
  EXPECT_EQ(FindResourceModule("Shared.dll"), &host);
  UnregisterResourceModule(host);
  EXPECT_EQ(FindResourceModule("Shared.dll"), nullptr);
}

// Runs the compiler on a source; returns its exit status and its error output.
std::pair<int, std::string> Compile(const std::filesystem::path& dir, const std::string& source) {
  std::filesystem::path src = dir / "bad.qvrc";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // compiler starts. Binary mode keeps the newlines and the deliberately broken UTF-8 bytes as
  // written.
  std::ofstream(src, std::ios::binary) << source;
  std::string cmd = std::string(QV_RESGEN_PATH) + " " + src.string() + " " + (dir / "o.cpp").string() + " " +
                    (dir / "o.h").string() + " Fn 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // The pipe is read to its end first, then pclose collects the wait status. A child killed by a
  // signal becomes -1, so a crash cannot pass for the expected exit status 1.
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Resources, DialogsBitmapsAndTypedResourcesComeFromTheSource) {
  const DialogTemplateData* d = FindDialogTemplate("qvsample.DLL", 101);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::u16string(d->caption), u"About Sample");
  EXPECT_EQ(d->cx, 180);
  EXPECT_EQ(d->style, 0x80C80000u);
  EXPECT_EQ(d->fontSize, 9);
  EXPECT_EQ(std::u16string(d->fontName), u"Segoe UI");
  // Asserted rather than expected, because the lines below index controls 0 to 2.
  ASSERT_EQ(d->controlCount, 3u);
  EXPECT_EQ(std::string(d->controls[0].kind), "bitmap");
  EXPECT_EQ(d->controls[0].image, 105);
  EXPECT_EQ(std::u16string(d->controls[1].text), u"Version \u00e9 1.0");
  EXPECT_EQ(d->controls[2].id, 1);
  EXPECT_EQ(d->controls[2].y, 40);
  EXPECT_EQ(FindDialogTemplate("QvSample.dll", 102), nullptr);

  Bitmap logo;
  ASSERT_TRUE(LoadBitmapResource("QvSample.dll", 105, &logo));
  ASSERT_EQ(logo.width, 4);
  ASSERT_EQ(logo.height, 2);
  EXPECT_EQ(logo.pixels[0], 0xFFFF0000u);
  EXPECT_EQ(logo.pixels[2], 0xFF0000FFu);
  EXPECT_EQ(logo.pixels[5], 0xFF0A141Eu);
  EXPECT_FALSE(LoadBitmapResource("QvSample.dll", 106, &logo));

  std::span<const uint8_t> bytes;
  ASSERT_TRUE(LoadTypedResource("QvSample.dll", "tvp", "DEMO", &bytes));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), (std::vector<uint8_t>{9, 8, 7, 6}));
  // An empty resource is found and loads successfully, unlike a missing one. The span still holds
  // the four bytes from before, so the load must reset it.
  ASSERT_TRUE(LoadTypedResource("QvSample.dll", "TVP", "empty", &bytes));
  EXPECT_TRUE(bytes.empty());
  ASSERT_TRUE(LoadTypedResource("QvSample.dll", "DATA", "logo", &bytes));
  EXPECT_EQ(bytes.size(), std::filesystem::file_size(QV_SAMPLE_LOGO));
  EXPECT_FALSE(FindTypedResource("QvSample.dll", "DATA", "demo"));  // type and name together
  EXPECT_FALSE(FindTypedResource("Other.dll", "TVP", "demo"));

  // The injected failure hits loading but not finding, which lets callers' handling of that split
  // be tested. It stays in force until it is switched off again below.
  InjectResourceLoadFailure("TVP", "demo", true);
  EXPECT_TRUE(FindTypedResource("QvSample.dll", "TVP", "demo"));
  EXPECT_FALSE(LoadTypedResource("QvSample.dll", "TVP", "demo", &bytes));
  InjectResourceLoadFailure("TVP", "demo", false);
  EXPECT_TRUE(LoadTypedResource("QvSample.dll", "TVP", "demo", &bytes));
  EXPECT_EQ(ProgramModuleName(), "resources_tests");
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
      {"module \"M.dll\"\nmenu 101\n", 2, "unknown statement"},
      {"module \"M.dll\"\ndialog 101 0 0 10 10\n", 2, "dialog without"},
      {"module \"M.dll\"\ndialog 101 0 0 10 10\n control slider 5 \"\" 0 0 1 1\nend\n", 3, "unknown control kind"},
      {"module \"M.dll\"\ndialog 101 0 0 10 10\n control bitmap 5 \"\" 0 0 1 1 image 7\nend\n", 3, "bitmap control"},
      {"module \"M.dll\"\ndialog 101 0 0 10 10\n control static 5 \"\" 0 0 1\nend\n", 3, "expected control"},
      {"module \"M.dll\"\nbitmap 1 \"missing.png\"\n", 2, "cannot read"},
      {"module \"M.dll\"\nbitmap 1 \"bad.qvrc\"\n", 2, "not a PNG"},
      {"module \"M.dll\"\nresource \"T\" \"n\" bytes 256\n", 2, "byte 0..255"},
      {"module \"M.dll\"\nresource \"T\" \"n\" bytes\nresource \"T\" \"n\" bytes 1\n", 3, "twice"},
      {"# nothing\n", 1, "no module"},
  };
  for (const Case& c : cases) {
    auto [status, out] = Compile(root.path(), c.source);
    EXPECT_EQ(status, 1) << c.source;
    EXPECT_NE(out.find("bad.qvrc:" + std::to_string(c.line) + ": error:"), std::string::npos) << c.source << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
  // The same head with a valid entry must succeed, which shows that the failures above come from
  // the entries and not from the head or the command line.
  auto [status, out] = Compile(root.path(), head + "  1 \"a\"\nend\n");
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
}  // namespace qv::platform
