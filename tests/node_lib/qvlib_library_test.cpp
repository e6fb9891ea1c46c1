// The library table of qvlib_bindings on real files: deployment order and
// bytes, the retry after a failed first use, overwrite off with a build that
// lacks a function, and a directory in the way. The table exists once per
// process, so each case runs its body in a child process of its own (InOwnProcess),
// whether ctest runs the cases one by one or a person runs them all at once.
#include "node/lib/internal/qvlib_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;
using qv::node_lib::LoadQvlib;

std::vector<uint8_t> Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
std::vector<uint8_t> Bytes(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

class QvlibLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qvlib-library-" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Runs the case's body in a child process, whose table is as fresh as a new
  // process's: its failures are reported there, and its exit status here.
  void InOwnProcess(void (QvlibLibraryTest::*body)()) {
    EXPECT_EXIT(
        {
          (this->*body)();
          std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
  }
  fs::path dir_;

 public:
  // The cases' bodies.
  void UnsetDirectory();
  void OverwriteOff();
  void DirectoryInTheWay();
};

TEST_F(QvlibLibraryTest, UnsetDirectoryFailsThenTheNextUseDeploysBothFilesAndBinds) {
  InOwnProcess(&QvlibLibraryTest::UnsetDirectory);
}
TEST_F(QvlibLibraryTest, OverwriteOffLoadsTheFilePresentAndKeepsEachLookupFailure) {
  InOwnProcess(&QvlibLibraryTest::OverwriteOff);
}
TEST_F(QvlibLibraryTest, ADirectoryNamedLikeTheImportLibraryStopsTheDeployment) {
  InOwnProcess(&QvlibLibraryTest::DirectoryInTheWay);
}

void QvlibLibraryTest::UnsetDirectory() {
  auto outcome = LoadQvlib();
  ASSERT_EQ(outcome.library, nullptr);
  EXPECT_EQ(outcome.failure.message, "qvlib.lib output dir has not been set.");
  EXPECT_FALSE(fs::exists(dir_));

  qv::node_lib::SetOutputDir(dir_.string());
  outcome = LoadQvlib();
  ASSERT_NE(outcome.library, nullptr) << outcome.failure.message;
  EXPECT_EQ(Read(dir_ / "qvlib.dll"), Read(QVLIB_FILE));
  EXPECT_EQ(Read(dir_ / "qvlib.lib"), Read(QVLIB_IMPORT));
  EXPECT_EQ(Bytes(qv::node_lib::EmbeddedQvlib()), Read(QVLIB_FILE));
  // The import library was written first.
  struct stat lib {
  }, dll{};
  ASSERT_EQ(stat((dir_ / "qvlib.lib").c_str(), &lib), 0);
  ASSERT_EQ(stat((dir_ / "qvlib.dll").c_str(), &dll), 0);
  EXPECT_LE(lib.st_mtim.tv_sec * 1000000000LL + lib.st_mtim.tv_nsec,
            dll.st_mtim.tv_sec * 1000000000LL + dll.st_mtim.tv_nsec);
  const auto* library = outcome.library;
  ASSERT_NE(library->EnumPrinter(), nullptr);
  ASSERT_NE(library->SendFileModified(), nullptr);
  ASSERT_NE(library->SendResource(), nullptr);
  EXPECT_EQ(library->SendFileModified()(nullptr, nullptr, 0, 0), -2);  // a call through the table

  // A directory set after the first use changes nothing.
  const fs::path second = dir_ / "second";
  qv::node_lib::SetOutputDir(second.string());
  EXPECT_EQ(LoadQvlib().library, library);
  EXPECT_FALSE(fs::exists(second));
}

void QvlibLibraryTest::OverwriteOff() {
  fs::create_directories(dir_);
  fs::copy_file(QVLIB_THIN_FILE, dir_ / "qvlib.dll");
  fs::permissions(dir_ / "qvlib.dll", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  qv::node_lib::SetOverwrite(false);
  qv::node_lib::SetOutputDir(dir_.string());
  const auto outcome = LoadQvlib();
  ASSERT_NE(outcome.library, nullptr) << outcome.failure.message;
  EXPECT_EQ(Read(dir_ / "qvlib.dll"), Read(QVLIB_THIN_FILE));  // kept as it was
  EXPECT_NE(outcome.library->EnumPrinter(), nullptr);
  EXPECT_NE(outcome.library->SendFileModified(), nullptr);
  EXPECT_EQ(outcome.library->SendResource(), nullptr);
  EXPECT_EQ(outcome.library->sendResource.error, 127u);
  EXPECT_EQ(outcome.library->sendResource.failure.rfind("Expected function, got error.: 127", 0), 0u)
      << outcome.library->sendResource.failure;
}

void QvlibLibraryTest::DirectoryInTheWay() {
  fs::create_directories(dir_ / "qvlib.lib" / "inside");
  qv::node_lib::SetOutputDir(dir_.string());
  const auto outcome = LoadQvlib();
  EXPECT_EQ(outcome.library, nullptr);
  EXPECT_FALSE(outcome.failure.message.empty());
  EXPECT_FALSE(fs::exists(dir_ / "qvlib.dll"));
}

}  // namespace
