// The deployment rule and the checked load, on real files.
#include "node/common/embedded_file.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "platform/dynlib.h"
#include "test_util.h"

namespace qv::node {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Starts with the four ELF magic bytes but is no loadable library. The tests that use it compare
// bytes, modes and owners, and none expects it to load.
const std::vector<uint8_t> kBytes = {0x7f, 'E', 'L', 'F', 1, 2, 3, 4, 5};

// Uses lstat, so a symbolic link would be described itself and not its target. A failed call is a
// non-fatal test failure and hands back the zeroed struct.
struct stat Stat(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

TEST(WriteEmbeddedFile, EmptyDirectoryFailsWithTheBareMessageAndTouchesNothing) {
  TempDir cwd;
  fs::path before = fs::current_path();
  // Standing in an empty folder makes a stray write to a relative path visible: the file would
  // land here and fail the is_empty check below.
  fs::current_path(cwd.path());
  DeployedFile out;
  DeployFailure failure;
  EXPECT_FALSE(WriteEmbeddedFile("qvbidi.dll", "", true, kBytes, &out, &failure));
  // The working directory belongs to the whole process, so it goes back before the checks and
  // before the temporary folder is removed.
  fs::current_path(before);
  EXPECT_EQ(failure.message, "output dir has not been set.");
  EXPECT_EQ(failure.code, 0u);
  EXPECT_TRUE(fs::is_empty(cwd.path()));
}

TEST(WriteEmbeddedFile, MakesEveryMissingLevelAndWritesTheExactBytes) {
  TempDir dir;
  // None of the three levels exists yet, so the call has to create a, then b, then c.
  const fs::path target = dir.path() / "a" / "b" / "c";
  DeployedFile out;
  DeployFailure failure;
  ASSERT_TRUE(WriteEmbeddedFile("qvbidi.dll", target.string(), true, kBytes, &out, &failure)) << failure.message;
  EXPECT_EQ(out.path, (target / "qvbidi.dll").string());
  EXPECT_TRUE(out.written);
  EXPECT_EQ(ReadFile(out.path), kBytes);
  // The mask 0777 drops the file type bits from st_mode and leaves the permissions to compare.
  EXPECT_EQ(Stat(out.path).st_mode & 0777, 0644u);
  // Nothing else is left in the directory (the temporary name was renamed away).
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
  // A trailing separator is not doubled.
  ASSERT_TRUE(WriteEmbeddedFile("qvbidi.dll", target.string() + "/", true, kBytes, &out, &failure));
  EXPECT_EQ(out.path, (target / "qvbidi.dll").string());
}

TEST(WriteEmbeddedFile, AnIdenticalFileKeepsItsInodeAndModificationTime) {
  TempDir dir;
  const fs::path file = dir.path() / "qvbidi.dll";
  WriteFile(file, kBytes);
  ::chmod(file.c_str(), 0644);
  // The same old time for access and modification. A rewritten file would carry the current time,
  // so the st_mtime check below would notice it.
  struct utimbuf old {
    946684800, 946684800
  };
  ASSERT_EQ(::utime(file.c_str(), &old), 0);
  const struct stat before = Stat(file);
  DeployedFile out;
  DeployFailure failure;
  ASSERT_TRUE(WriteEmbeddedFile("qvbidi.dll", dir.path().string(), true, kBytes, &out, &failure));
  EXPECT_FALSE(out.written);
  const struct stat after = Stat(file);
  // The inode shows a replacement by rename even if the new file had been given the old time.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtime, 946684800);
}

TEST(WriteEmbeddedFile, ADifferingFileIsReplacedOnlyWithOverwriteOn) {
  const std::vector<uint8_t> other = {1, 2, 3};
  // With overwrite on, the three bytes become kBytes and written is true. With it off, the three
  // bytes stay and written is false.
  for (bool overwrite : {true, false}) {
    SCOPED_TRACE(overwrite);
    TempDir dir;
    const fs::path file = dir.path() / "qvbidi.dll";
    WriteFile(file, other);
    DeployedFile out;
    DeployFailure failure;
    // True is expected in both rounds: leaving a differing file in place is not a failure, and
    // only out.written tells the two outcomes apart.
    ASSERT_TRUE(WriteEmbeddedFile("qvbidi.dll", dir.path().string(), overwrite, kBytes, &out, &failure));
    EXPECT_EQ(out.written, overwrite);
    EXPECT_EQ(ReadFile(file), overwrite ? kBytes : other);
  }
}

TEST(WriteEmbeddedFile, AnIdenticalFileThatOthersMayWriteIsReplacedBySafeCopy) {
  TempDir dir;
  const fs::path file = dir.path() / "qvbidi.dll";
  WriteFile(file, kBytes);
  // The bytes already match, so the mode 0666 alone must cause the replacement that follows.
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  DeployedFile out;
  DeployFailure failure;
  ASSERT_TRUE(WriteEmbeddedFile("qvbidi.dll", dir.path().string(), true, kBytes, &out, &failure));
  EXPECT_TRUE(out.written);
  EXPECT_EQ(Stat(file).st_mode & 0777, 0644u);
  // With overwrite off it is the host's file and stays (the load then refuses it).
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  ASSERT_TRUE(WriteEmbeddedFile("qvbidi.dll", dir.path().string(), false, kBytes, &out, &failure));
  EXPECT_FALSE(out.written);
  EXPECT_EQ(Stat(file).st_mode & 0777, 0666u);
}

// Another user's file, whatever its mode: with overwrite on it is replaced by
// a copy of this process's own, with overwrite off left for the load to refuse.
TEST(WriteEmbeddedFile, AnIdenticalFileOfAnotherUserIsReplacedBySafeCopy) {
  // Only root may give a file to another user, so the test is skipped for anyone else.
  if (::geteuid() != 0) GTEST_SKIP() << "a file of a second user (nobody) needs root to be made";
  constexpr uid_t kNobody = 65534;
  TempDir dir;
  const fs::path file = dir.path() / "qvbidi.dll";
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite on" : "overwrite off");
    WriteFile(file, kBytes);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
    DeployedFile out;
    DeployFailure failure;
    ASSERT_TRUE(WriteEmbeddedFile("qvbidi.dll", dir.path().string(), overwrite, kBytes, &out, &failure));
    EXPECT_EQ(out.written, overwrite);
    // The owner proves that a new file was put in place. Rewriting the old one would have left it
    // with kNobody.
    EXPECT_EQ(Stat(file).st_uid, overwrite ? ::geteuid() : kNobody);
    // The next round starts without a file, so this round's owner and mode do not carry over.
    fs::remove(file);
  }
}

TEST(WriteEmbeddedFile, WhatCannotBeReplacedIsLeftForTheLoadToRefuse) {
  TempDir dir;
  // A file cannot be renamed over a directory, and the entry inside also rules out replacing it as
  // an empty one.
  fs::create_directories(dir.path() / "qvbidi.dll" / "inside");  // a directory in the way
  DeployedFile out;
  DeployFailure failure;
  // Deployment still reports success here. The caller learns of the obstacle from the load, which
  // fails with code 5.
  ASSERT_TRUE(WriteEmbeddedFile("qvbidi.dll", dir.path().string(), true, kBytes, &out, &failure));
  EXPECT_FALSE(out.written);
  EXPECT_EQ(LoadVerifiedLibrary(out.path, nullptr, &failure), nullptr);
  EXPECT_EQ(failure.code, 5u);
  EXPECT_NE(failure.message.find("not a regular file"), std::string::npos);
}

TEST(WriteEmbeddedFile, ADirectoryThatCannotBeMadeFailsWithItsError) {
  TempDir dir;
  WriteFile(dir.path() / "plain", kBytes);  // a file where a folder is needed
  DeployedFile out;
  DeployFailure failure;
  // "plain" is a regular file, so no "sub" can be created below it. Unlike the directory in the
  // previous test, this makes the deployment itself fail.
  EXPECT_FALSE(WriteEmbeddedFile("qvbidi.dll", (dir.path() / "plain" / "sub").string(), true, kBytes, &out, &failure));
  EXPECT_EQ(failure.code, 3u);  // path not found
  EXPECT_NE(failure.message.find("cannot create the output directory"), std::string::npos);
}

// The checked load, against the fake library's real file.
class LoadVerifiedLibraryTest : public ::testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so no test works with an empty
  // library_.
  void SetUp() override {
    library_ = ReadFile(QV_FAKE_QVBIDI);
    ASSERT_FALSE(library_.empty());
    file_ = dir_.path() / "qvbidi.dll";
  }
  // The explicit chmod makes the mode exact whatever the umask is. ASSERT_EQ leaves only this
  // helper, and the calling test goes on.
  void Place(const std::vector<uint8_t>& bytes, mode_t mode) {
    WriteFile(file_, bytes);
    ASSERT_EQ(::chmod(file_.c_str(), mode), 0);
  }
  // Keeps "no expected bytes" apart from "expected to be empty": without a vector the loader gets
  // a null pointer and not an empty span.
  void* Load(const std::vector<uint8_t>* expected, DeployFailure* failure) {
    std::span<const uint8_t> span;
    if (expected != nullptr) span = *expected;
    return LoadVerifiedLibrary(file_.string(), expected != nullptr ? &span : nullptr, failure);
  }
  // gtest builds a new fixture object for each test, so each one works in a folder of its own.
  TempDir dir_;
  fs::path file_;
  std::vector<uint8_t> library_;
};

TEST_F(LoadVerifiedLibraryTest, RefusalsAndFailuresCarryTheirCodes) {
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'E', 'L', 'F'};
  std::vector<uint8_t> changed = library_;
  // Flips every bit of one byte in the middle and keeps the length, so only a comparison of the
  // contents can tell the copy from the original.
  changed[changed.size() / 2] ^= 0xFF;
  struct Row {
    const char* what;
    const std::vector<uint8_t>* content;  // nullptr: no file
    mode_t mode;
    const std::vector<uint8_t>* expected;
    uint32_t code;
  } rows[] = {
      {"missing file", nullptr, 0644, nullptr, 126},
      {"not a library", &text, 0644, nullptr, 193},
      {"group-writable", &library_, 0664, nullptr, 5},
      {"world-writable", &library_, 0646, nullptr, 5},
      {"differs from the embedded bytes", &changed, 0644, &library_, 577},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Clears what the row before left behind. Removing a file that does not exist is no error, and
    // the "missing file" row relies on the path staying empty.
    fs::remove(file_);
    if (row.content != nullptr) Place(*row.content, row.mode);
    DeployFailure failure;
    EXPECT_EQ(Load(row.expected, &failure), nullptr);
    EXPECT_EQ(failure.code, row.code) << failure.message;
    // Each refusal has to name the file, so that the message is of use without the code.
    EXPECT_NE(failure.message.find(file_.string()), std::string::npos) << failure.message;
  }
}

TEST_F(LoadVerifiedLibraryTest, AnotherUsersFileIsRefusedRootsIsLoaded) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of a second user (nobody) needs root to be made";
  Place(library_, 0644);
  ASSERT_EQ(::chown(file_.c_str(), 65534, 65534), 0);
  DeployFailure failure;
  EXPECT_EQ(Load(nullptr, &failure), nullptr);
  EXPECT_EQ(failure.code, 5u);
  EXPECT_NE(failure.message.find("owned by another user"), std::string::npos) << failure.message;
  // Bytes and mode stay as they were, so the owner alone decides between the refusal above and the
  // load below.
  ASSERT_EQ(::chown(file_.c_str(), 0, 0), 0);  // root's own: this process's user here
  void* handle = Load(nullptr, &failure);
  EXPECT_NE(handle, nullptr) << failure.message;
  if (handle != nullptr) qv::platform::FreeModule(handle);
}

TEST_F(LoadVerifiedLibraryTest, ALinkIsNeverFollowed) {
  // The target has the right bytes and mode 0644, so the link is the only reason left to refuse
  // it.
  const fs::path real = dir_.path() / "real.so";
  WriteFile(real, library_);
  ::chmod(real.c_str(), 0644);
  fs::create_symlink(real, file_);
  DeployFailure failure;
  EXPECT_EQ(Load(&library_, &failure), nullptr);
  EXPECT_EQ(failure.code, 5u);
  EXPECT_NE(failure.message.find("symbolic link"), std::string::npos);
}

TEST_F(LoadVerifiedLibraryTest, LoadsTheCheckedFileAndItsNameKeepsNamingIt) {
  Place(library_, 0644);
  DeployFailure failure;
  std::span<const uint8_t> expected(library_);
  // Starts at -1 so that the check below can tell a descriptor that was handed out from one that
  // was never set.
  int descriptor = -1;
  void* handle = LoadVerifiedLibrary(file_.string(), &expected, &failure, &descriptor);
  ASSERT_NE(handle, nullptr) << failure.message;
  ASSERT_GE(descriptor, 0);
  // The dynamic loader knows the library by its descriptor's name, which still
  // names the checked file, also once the path itself has been replaced.
  Dl_info info{};
  ASSERT_NE(::dladdr(platform::FindExport(handle, "qvbidi_open_printer"), &info), 0);
  // Copies the name now, because dli_fname points to memory of the dynamic loader that need not
  // outlive the library.
  const fs::path name = info.dli_fname;
  EXPECT_EQ(name, "/proc/self/fd/" + std::to_string(descriptor));
  // A rename keeps the inode, so the open descriptor still refers to the loaded file while
  // different bytes take over its old path.
  fs::rename(file_, dir_.path() / "moved");
  WriteFile(file_, {1, 2, 3});
  // Compares device and inode after following the descriptor's entry under /proc, so it holds only
  // if that entry leads to the moved file.
  EXPECT_TRUE(fs::equivalent(name, dir_.path() / "moved"));
  platform::FreeModule(handle);
  ::close(descriptor);
}

}  // namespace
}  // namespace qv::node
