#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include "qvtest/small_disk.h"
#include "platform/checked_file.h"
#include "platform/code_page.h"
#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/last_error.h"
#include "platform/system_messages.h"
#include "platform/machine.h"
#include "platform/temp_file.h"
#include "platform/temp_streams.h"
#include "platform/text_file.h"

using namespace qv::platform;
namespace fs = std::filesystem;

namespace {

void WriteBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Runs fn on a disk that takes only `bytes` of any file: the file-size limit,
// with SIGXFSZ ignored so the write past it fails (EFBIG) as on a full disk.
template <typename F>
auto OnSmallDisk(rlim_t bytes, F fn) {
  qvtest::ScopedFileSizeLimit disk(bytes);
  return fn();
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

TEST(TempFile, CreatesDistinctPrivateEmptyFilesOfTheirForm) {
  ScopedMachineRoot root;
  HeldTemporary a, b;
  ASSERT_TRUE(a.Make(AT_FDCWD, Machine::TempDirectory(), HostForm("VLTX")));
  ASSERT_TRUE(b.Make(AT_FDCWD, Machine::TempDirectory(), HostForm("VLT")));
  EXPECT_NE(a.path(), b.path());
  for (const fs::path& path : {a.path(), b.path()}) {
    const std::string name = path.filename().string();
    EXPECT_TRUE(IsTempName(HostForm("VLT"), name)) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_TRUE(name.size() >= 8 && name.size() <= 11) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF", 3), name.size() - 4) << name;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ProbeHolder(path), HolderState::kHeld);
  }
  const fs::path made = a.path();
  a.Remove();
  EXPECT_FALSE(fs::exists(made));
  HeldTemporary none;
  EXPECT_FALSE(none.Make(AT_FDCWD, Machine::TempDirectory() / "nope", HostForm("VLT")));
  EXPECT_EQ(errno, ENOENT);
  // The names a form owns, and those it does not.
  for (const char* name : {"VLT1.tmp", "VLTFFFF.tmp", "VLT20.tmp"}) EXPECT_TRUE(IsTempName(HostForm("VLT"), name));
  for (const char* name : {"VLT0.tmp", "VLT.tmp", "VLT12345.tmp", "VLTab.tmp", "VLT1.tmpx", "vlt1.tmp"})
    EXPECT_FALSE(IsTempName(HostForm("VLT"), name)) << name;
  EXPECT_TRUE(IsTempName(kPartForm, ".qvpart-00000000000000aa"));
  EXPECT_FALSE(IsTempName(kPartForm, ".qvpart-999999-0"));
}

// The checked writer: a full disk shows at the close (the bytes were only
// buffered), a folder that is a regular file at the open, a file that grows
// past what the system allows at the write; each with its errno, and a file
// left half-written is removed while /dev/full of course stays; a named pipe
// nobody reads fails at the open instead of holding the caller.
TEST(CheckedFile, EveryFailureIsReportedWithItsCause) {
  ScopedMachineRoot root;
  const fs::path dir = Machine::TempDirectory();
  WriteBytes(dir / "plain", "x");
  struct Case {
    fs::path path;
    int error;
    bool opens;
  } cases[] = {{"/dev/full", ENOSPC, true}, {dir / "plain" / "out.txt", ENOTDIR, false}, {dir / "pipe", ENXIO, false}};
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);  // nobody reads it: no wait at the open
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    CheckedFile file;
    EXPECT_EQ(file.Open(c.path), c.opens);
    EXPECT_EQ(file.Write("four"), c.opens);  // buffered
    EXPECT_FALSE(file.Close());
    EXPECT_EQ(file.error(), c.error);
    EXPECT_NE(file.ErrorMessage().find(c.path.string()), std::string::npos) << file.ErrorMessage();
    file.Discard();
    std::string message;
    EXPECT_FALSE(WriteWholeFile(c.path, "four", &message));
    EXPECT_NE(message.find(std::strerror(c.error)), std::string::npos) << message;
    EXPECT_FALSE(WriteTextFile(c.path, "a\n"));
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  EXPECT_FALSE(fs::exists(dir / "plain" / "out.txt"));

  // A regular file that cannot take every byte: the writer fails and removes it.
  std::string message;
  const bool written =
      OnSmallDisk(100000, [&] { return WriteWholeFile(dir / "big.bin", std::string(300000, 'b'), &message); });
  EXPECT_FALSE(written);
  EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(dir / "big.bin"));
  // Over an existing file, the old content stays (and no temporary beside it).
  WriteBytes(dir / "side.version", "1.0.0.1\n");
  ::chmod((dir / "side.version").c_str(), 0640);
  EXPECT_FALSE(
      OnSmallDisk(100000, [&] { return WriteWholeFile(dir / "side.version", std::string(300000, 'v'), &message); }));
  EXPECT_NE(message.find((dir / "side.version").string()), std::string::npos) << message;
  std::ifstream side(dir / "side.version");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(side), {}), "1.0.0.1\n");
  size_t beside = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    beside += name.rfind("side.", 0) == 0 || name.rfind(".qvpart-", 0) == 0;
  }
  EXPECT_EQ(beside, 1u);
  // A replacement keeps the file's permission bits.
  ASSERT_TRUE(WriteWholeFile(dir / "side.version", "1.0.0.2\n"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "side.version").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // What works is written whole, and an append keeps what was there.
  ASSERT_TRUE(WriteWholeFile(dir / "ok.txt", "one"));
  CheckedFile append;
  CheckedFile::Options options;
  options.append = true;
  ASSERT_TRUE(append.Open(dir / "ok.txt", options));
  EXPECT_TRUE(append.Write(std::string(200000, 't')));
  EXPECT_TRUE(append.Close());
  EXPECT_EQ(fs::file_size(dir / "ok.txt"), 200003u);
}

// A replacing writer: the old file keeps its bytes until a good Close puts
// the new one (whole, with the old permissions and a patched header) in its
// place; a failed write, Discard or a writer dropped unclosed leaves nothing
// beside it; a target that is not a regular file is refused at the open.
TEST(CheckedFile, AReplacementTakesTheNameOnlyWhole) {
  ScopedMachineRoot root;
  const fs::path dir = Machine::TempDirectory() / "replace";
  fs::create_directories(dir);
  const fs::path target = dir / "out.bin";
  WriteBytes(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  CheckedFile::Options replace;
  replace.replace = true;
  const auto onlyTarget = [&] { return std::distance(fs::directory_iterator(dir), {}) == 1; };
  {
    CheckedFile file;
    ASSERT_TRUE(file.Open(target, replace));
    EXPECT_TRUE(file.Write("new bytes"));
    EXPECT_TRUE(file.WriteAt(0, "N", 1));
    EXPECT_FALSE(file.WriteAt(8, "xx", 2)) << "a patch past what was written";
    file.Discard();
  }
  EXPECT_EQ(ReadTextFile(target).value_or(""), "old");
  EXPECT_TRUE(onlyTarget());
  {
    CheckedFile file;
    ASSERT_TRUE(file.Open(target, replace));
    EXPECT_TRUE(file.Write("new bytes"));
    EXPECT_TRUE(file.WriteAt(0, "N", 1));
    EXPECT_EQ(file.Offset(), 9u);
    EXPECT_EQ(ReadTextFile(target).value_or(""), "old");
    EXPECT_TRUE(file.Close());
  }
  EXPECT_EQ(ReadTextFile(target).value_or(""), "New bytes");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(onlyTarget());
  {
    CheckedFile dropped;
    ASSERT_TRUE(dropped.Open(target, replace));
    dropped.Write("lost");
  }
  EXPECT_TRUE(onlyTarget());
  {
    CheckedFile full;
    const bool opened = full.Open(target, replace);
    full.Write("longer than the disk takes");
    EXPECT_TRUE(opened);
    EXPECT_FALSE(OnSmallDisk(4, [&] { return full.Close(); }));
    EXPECT_EQ(full.error(), EFBIG);
  }
  EXPECT_EQ(ReadTextFile(target).value_or(""), "New bytes");
  EXPECT_TRUE(onlyTarget());
  // A name near the file system's limit is replaced as well.
  const fs::path longName = dir / std::string(250, 'n');
  EXPECT_TRUE(WriteWholeFile(longName, "long", nullptr, replace));
  EXPECT_EQ(ReadTextFile(longName).value_or(""), "long");
  fs::remove(longName);
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (const fs::path& other : {dir / "pipe", fs::path("/dev/full"), dir / "sub"}) {
    SCOPED_TRACE(other.string());
    fs::create_directories(dir / "sub");
    CheckedFile file;
    EXPECT_FALSE(file.Open(other, replace));
    EXPECT_EQ(file.error(), other == dir / "sub" ? EISDIR : EINVAL);
  }
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A copy never takes the place of something that is not a regular file, nor
// does a delete remove one: a named pipe, a folder and /dev/full stay what
// they were, no temporary copy stays beside them, and a regular target is
// still replaced. The pipe comes first: a copy or a delete that replaced it
// would have reached /dev/full too.
TEST(CopyFile, ReplacesOnlyARegularFile) {
  ScopedMachineRoot root;
  const fs::path dir = Machine::TempDirectory();
  WriteBytes(dir / "source", "new");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_directories(dir / "folder");
  WriteBytes(dir / "folder" / "kept", "kept");
  const auto kind = [](const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
  };
  struct Case {
    fs::path target;
    mode_t kind;
  } cases[] = {{dir / "pipe", S_IFIFO}, {dir / "folder", S_IFDIR}, {"/dev/full", S_IFCHR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    EXPECT_FALSE(CopyFileW(Utf8ToUtf16((dir / "source").string()), Utf8ToUtf16(c.target.string()), false));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    ASSERT_EQ(kind(c.target), c.kind);
    EXPECT_FALSE(DeleteFileW(Utf8ToUtf16(c.target.string())));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    ASSERT_EQ(kind(c.target), c.kind);
  }
  EXPECT_EQ(ReadTextFile(dir / "folder" / "kept"), std::optional<std::string>("kept"));
  WriteBytes(dir / "plain", "old");
  ASSERT_TRUE(CopyFileW(Utf8ToUtf16((dir / "source").string()), Utf8ToUtf16((dir / "plain").string()), false));
  EXPECT_EQ(ReadTextFile(dir / "plain"), std::optional<std::string>("new"));
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".copy-"), std::string::npos) << entry.path();
  EXPECT_TRUE(DeleteFileW(Utf8ToUtf16((dir / "plain").string())));
  EXPECT_FALSE(fs::exists(dir / "plain"));
}

// A failed file call gives the host's number for the cause, and the host's
// text for it: no box shows an empty message.
TEST(ErrorFromErrno, HostNumbersWithTheirTexts) {
  const struct {
    int error;
    uint32_t code;
  } cases[] = {{ENOSPC, 112}, {EFBIG, 112},     {EDQUOT, 112}, {ENOENT, 2},         {ENOTDIR, 3},  {EACCES, 5},
               {EROFS, 5},    {EEXIST, 80},     {EMFILE, 4},   {ENAMETOOLONG, 206}, {ELOOP, 1921}, {EIO, 1117},
               {EXDEV, 17},   {ENOTEMPTY, 145}, {EBUSY, 32},   {EINVAL, 87},        {ENOMEM, 8},   {EPROTO, 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    EXPECT_EQ(ErrorFromErrno(c.error), c.code);
    EXPECT_FALSE(FormatSystemMessage(c.code).empty());
  }
  EXPECT_EQ(FormatSystemMessage(112), u"There is not enough space on the disk.\r\n");
}

// A record the file cannot take whole is taken back (no cut line for the
// next reader) and reported with the file's name; /dev/full stays a device.
TEST(AppendRecord, ARecordIsWrittenWholeOrNotAtAll) {
  ScopedMachineRoot root;
  const fs::path journal = Machine::TempDirectory() / "journal.jsonl";
  ASSERT_TRUE(AppendRecord(journal, "{\"a\":1}\n"));
  ASSERT_TRUE(AppendRecord(journal, "{\"b\":2}\n"));
  std::string message;
  const bool written = OnSmallDisk(
      24, [&] { return AppendRecord(journal, "{\"cut\":\"a line longer than the room left\"}\n", &message); });
  EXPECT_FALSE(written);
  EXPECT_NE(message.find(journal.string()), std::string::npos) << message;
  EXPECT_EQ(ReadTextFile(journal), std::optional<std::string>("{\"a\":1}\n{\"b\":2}\n"));
  EXPECT_FALSE(AppendRecord("/dev/full", "line\n", &message));
  EXPECT_NE(message.find("/dev/full"), std::string::npos) << message;
  struct stat st {};
  ASSERT_EQ(::lstat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A private folder the user made by hand (0755) is used; one that group or
// others can write to, or that is a link, is refused.
TEST(TempFile, APrivateFolderIsTheUsersOwnAndWritableByNobodyElse) {
  ScopedMachineRoot root;
  const fs::path folder = Machine::TempDirectory() / "Velmora";
  ASSERT_TRUE(fs::create_directory(folder));
  struct Case {
    mode_t mode;
    bool accepted;
  } cases[] = {{0700, true}, {0755, true}, {0750, true}, {0775, false}, {0757, false}, {0777, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    std::error_code ec;
    const int fd = OpenPrivateFolder(folder, false, ec);
    EXPECT_EQ(fd >= 0, c.accepted) << ec.message();
    if (fd < 0) {
      EXPECT_EQ(ec, std::make_error_code(std::errc::permission_denied));
      continue;
    }
    HeldTemporary file;
    ASSERT_TRUE(file.Make(fd, folder, HostForm("VLT"), 0600)) << std::strerror(errno);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::fstat(file.fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(file.path().parent_path(), folder);
  }
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path link = Machine::TempDirectory() / "link";
  fs::create_directory_symlink(folder, link);
  std::error_code ec;
  EXPECT_LT(OpenPrivateFolder(link, false, ec), 0);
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
  } cases[] = {
      {u"/media/usb", kDriveRemovable}, {u"/media/usb/jobs/x", kDriveRemovable}, {u"\\media\\usb\\x", kDriveRemovable},
      {u"/mnt/card", kDriveRemovable},  {u"/media/usb2", kDriveFixed},           {u"/media", kDriveFixed},
      {u"/home/ann", kDriveFixed}};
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

// Under the keep-first rule a stream that lost a write is not sent: its
// finish answers the write's code itself and the output gets nothing of it.
TEST(TempStreamsTest, AStreamThatLostAWriteFailsItsFinish) {
  ScopedMachineRoot root;
  TempStreamCodes codes{-40, -41, -70, -42, -43, -44, -45, -46};
  TempStreams streams(codes, TempLossRule::kKeepFirst, 0);
  ASSERT_EQ(streams.Create(Machine::LocalAppData()), 0);
  WriteBytes(Machine::TempDirectory() / "read-only", "kept");
  const int readOnly = ::open((Machine::TempDirectory() / "read-only").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  streams.ReplaceDescriptorForTesting(2, readOnly);  // every write fails, the reads still work
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(streams.Write(1, data, 8, 0), 0);
  EXPECT_EQ(streams.Write(2, data, 8, 0), -70);
  EXPECT_EQ(streams.Write(2, data, 4, 0), -70);
  std::string sent;
  const TempStreams::Sink sink = [](void* user, const uint8_t* block, size_t size) {
    static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(block), size);
    return true;
  };
  EXPECT_EQ(streams.Finish(2, sink, &sent), -70);
  EXPECT_TRUE(sent.empty()) << "a stream with a hole went out";
  EXPECT_EQ(streams.Finish(1, sink, &sent), 0);
  EXPECT_EQ(sent.size(), 8u);
  EXPECT_EQ(streams.lost(), -70);
}
