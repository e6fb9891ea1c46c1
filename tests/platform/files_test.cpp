#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/code_page.h"
#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/temp_file.h"
#include "platform/text_file.h"

using namespace qv::platform;
namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(TextFile, TextModeDropsOnlyTheCrOfCrLf) {
  ScopedMachineRoot root;
  const fs::path file = Machine::TempDirectory() / "t.tvbh";
  WriteBytes(file, "# head\r\na,b\r\r\nc\rd\r");
  EXPECT_EQ(ReadTextFile(file), std::optional<std::string>("# head\na,b\r\nc\rd\r"));
  EXPECT_FALSE(ReadTextFile(Machine::TempDirectory() / "missing").has_value());
  // A directory opens on this platform and fails at its first read: no text, not an empty one.
  EXPECT_FALSE(ReadTextFile(Machine::TempDirectory()).has_value());
  EXPECT_FALSE(ReadFilePrefix(Machine::TempDirectory(), 16).has_value());
  WriteBytes(Machine::TempDirectory() / "empty", "");
  EXPECT_EQ(ReadTextFile(Machine::TempDirectory() / "empty"), std::optional<std::string>(""));
  // Longer than one read chunk, with a CR LF pair across the chunk edge.
  std::string longText(65535, 'x');
  WriteBytes(Machine::TempDirectory() / "long", longText + "\r\n" + longText);
  EXPECT_EQ(ReadTextFile(Machine::TempDirectory() / "long"), longText + "\n" + longText);
  auto prefix = ReadFilePrefix(file, 4);
  ASSERT_TRUE(prefix);
  EXPECT_EQ(std::string(prefix->begin(), prefix->end()), "# he");
  EXPECT_EQ(ReadFilePrefix(file, 100)->size(), 18u);
  ASSERT_TRUE(WriteTextFile(file, "a\nb\n"));
  const auto written = ReadFilePrefix(file, 100);
  ASSERT_TRUE(written);
  EXPECT_EQ(std::string(written->begin(), written->end()), "a\r\nb\r\n");
  EXPECT_EQ(ReadTextFile(file), std::optional<std::string>("a\nb\n"));
}

TEST(TempFile, CreatesDistinctPrivateEmptyFiles) {
  ScopedMachineRoot root;
  std::error_code ec;
  auto a = CreateTempFile(Machine::TempDirectory(), "VLTX", ec);
  auto b = CreateTempFile(Machine::TempDirectory(), "VLT", ec);
  ASSERT_TRUE(a && b) << ec.message();
  EXPECT_NE(*a, *b);
  const std::string name = a->filename().string();
  EXPECT_EQ(name.substr(0, 3), "VLT");
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_TRUE(name.size() >= 8 && name.size() <= 11) << name;
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 3), name.size() - 4) << name;
  struct stat st {};
  ASSERT_EQ(::stat(a->c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(CreateTempFile(Machine::TempDirectory() / "nope", "VLT", ec).has_value());
  EXPECT_TRUE(ec);
}

TEST(FileVersion, SideCarRegistrationAndAbsence) {
  ScopedMachineRoot root;
  const fs::path dll = Machine::SpoolDriverDirectory() / "QVR800Ui.dll";
  EXPECT_FALSE(ReadFileVersion(dll));
  WriteBytes(dll, "x");
  EXPECT_FALSE(ReadFileVersion(dll));  // a file without version metadata
  WriteFileVersion(dll, {1, 2, 300, 4});
  EXPECT_EQ(ReadFileVersion(dll), (FileVersion{1, 2, 300, 4}));
  fs::remove(dll);
  EXPECT_FALSE(ReadFileVersion(dll));  // the side-car alone is no module
  const fs::path bad = Machine::SpoolDriverDirectory() / "bad.dll";
  WriteBytes(bad, "x");
  WriteBytes(fs::path(bad.string() + ".version"), "5.0.0.1\r\n5.1.0.0\r\n");
  auto info = ReadModuleVersionInfo(bad);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->file, (FileVersion{5, 0, 0, 1}));
  EXPECT_EQ(info->product, (FileVersion{5, 1, 0, 0}));
  for (const char* text : {"1.2.3", "1.2.3.70000", "1.2.3.4x", "", "1.2.3.4\nbad", "-1.2.3.4"}) {
    WriteBytes(fs::path(bad.string() + ".version"), text);
    EXPECT_FALSE(ReadFileVersion(bad)) << text;
  }
  const fs::path self = RunningProgramPath();
  ASSERT_FALSE(self.empty());
  RegisterModuleVersion(self, {3, 0, 1, 0});
  EXPECT_EQ(ReadFileVersion(self), (FileVersion{3, 0, 1, 0}));
  UnregisterModuleVersion(self);
  EXPECT_FALSE(ReadFileVersion(self));
  // An address names the module it lies in: this test program, and the
  // platform's own functions the shared platform library.
  EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(&WriteBytes)), fs::canonical(self));
  EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(&RunningProgramPath)).filename(), "libqvplatform.so");
}

TEST(Folders, DocumentsCurrentDirectoryAndRemovableDrives) {
  ScopedMachineRoot root;
  char16_t buffer[1024];
  EXPECT_EQ(GetDocumentsFolderW(buffer, 1024), 0u) << "not found while absent";
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
  fs::create_directories(Machine::DocumentsDirectory());
  ASSERT_GT(GetDocumentsFolderW(buffer, 1024), 0u);
  EXPECT_EQ(std::u16string(buffer), Utf8ToUtf16(Machine::DocumentsDirectory().string()));

  const fs::path before = fs::current_path();
  EXPECT_FALSE(SetCurrentDirectoryW(Utf8ToUtf16((root.path() / "none").string())));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  ASSERT_TRUE(SetCurrentDirectoryW(buffer));
  EXPECT_EQ(fs::current_path(), Machine::DocumentsDirectory());
  fs::current_path(before);

  EXPECT_EQ(GetDriveTypeOfPathW(u"/media/usb/a"), kDriveFixed) << "no state file";
  SetRemovableDriveRoots({u"/media/usb", u"\\mnt\\card\\"});
  const struct {
    const char16_t* path;
    uint32_t type;
  } cases[] = {{u"/media/usb", kDriveRemovable}, {u"/media/usb/jobs/x", kDriveRemovable},
               {u"\\media\\usb\\x", kDriveRemovable}, {u"/mnt/card", kDriveRemovable},
               {u"/media/usb2", kDriveFixed}, {u"/media", kDriveFixed}, {u"/home/ann", kDriveFixed}};
  for (const auto& c : cases) EXPECT_EQ(GetDriveTypeOfPathW(c.path), c.type) << Utf16ToUtf8(c.path);
  std::ofstream(Machine::StateDirectory("system") / "drives.json") << "{\"removable\": 7}";
  EXPECT_EQ(GetDriveTypeOfPathW(u"/media/usb"), kDriveFixed) << "a damaged file: no removable drive";
}

TEST(LastError, IsPerThread) {
  SetLastError(kErrorInvalidParameter);
  uint32_t other = 1;
  std::thread([&] { other = GetLastError(); }).join();
  EXPECT_EQ(other, kErrorSuccess);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
}

}  // namespace
