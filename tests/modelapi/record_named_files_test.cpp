// The file operations on the files a user names that are not print files: a
// named pipe nobody writes or reads, a header that claims gigabytes of a
// sparse file, an output replaced on a full disk. Nothing waits, nothing takes
// what a header claims, and no cut output takes a name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "modelapi/record_ops.h"
#include "modelapi/record_rewrite.h"
#include "qvtest/bounded_call.h"
#include "qvtest/record_fixture.h"
#include "record_test_support.h"

namespace ma = qv::modelapi;

namespace {

constexpr ma::RecordOpsModel kModel = {{2048, 10240}, 8, 10, 255};

// An operation over its named files: inputs a and b, outputs x and y.
using Operation = std::function<int32_t(const char16_t* a, const char16_t* b, const char16_t* x, const char16_t* y)>;
struct NamedOperation {
  const char* name;
  int inputs, outputs;
  Operation run;
};

const NamedOperation kOperations[] = {
    {"Merge", 2, 1,
     [](auto a, auto b, auto x, auto) { return ma::MergeDataFiles(a, b, x, kModel, ma::kMergeResults); }},
    {"Stack", 2, 1,
     [](auto a, auto b, auto x, auto) { return ma::StackDataFiles(a, b, 5, x, kModel, ma::kStackResults); }},
    {"StackZrt", 2, 1,
     [](auto a, auto b, auto x, auto) { return ma::StackDataZrtFiles(a, b, 5, 6, x, kModel, ma::kStackResults); }},
    {"Separate", 1, 2,
     [](auto a, auto, auto x, auto y) { return ma::SeparateDataFiles(a, x, y, kModel, ma::kSeparateResults); }},
    {"Reversal", 1, 1,
     [](auto a, auto, auto x, auto) { return ma::ReversalDataFiles(a, x, 2, kModel, ma::kReverseResults); }},
    {"PolyE", 1, 1, [](auto a, auto, auto x, auto) { return ma::PolyEDataFiles(a, x, 1, kModel, ma::kPolyEResults); }},
    {"ModifyDivide2", 1, 1,
     [](auto a, auto, auto x, auto) { return ma::ModifyDivide2Files(a, x, 1, 1, kModel, ma::kModifyDivideResults); }},
    {"PrintTime", 1, 1, [](auto a, auto, auto x, auto) { return ma::PrintTimeFile(a, x); }},
};

class NamedFiles : public ::testing::TestWithParam<NamedOperation> {
 protected:
  NamedFiles() {
    job_ = dir_.Write("job", qvtest::BuildFixtureJob(qvtest::WhiteJob({qvtest::WhiteLayer({1})})));
    x_ = dir_.Wide("x");
    y_ = dir_.Wide("y");
  }
  // The operation with `slot` (0, 1: inputs; 2, 3: outputs) named as `path`.
  std::optional<int32_t> RunWith(int slot, const std::filesystem::path& path) {
    std::u16string names[4] = {job_, job_, x_, y_};
    names[slot] = qv::platform::Utf8ToUtf16(path.string());
    const NamedOperation& op = GetParam();
    return qvtest::CallWithin(std::chrono::seconds(5), path, [&] {
      return op.run(names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str());
    });
  }
  qvtest::RecordFolder dir_;
  std::u16string job_, x_, y_;
};

TEST_P(NamedFiles, APipeAsAnyFileIsRefusedAtOnce) {
  const NamedOperation& op = GetParam();
  const std::filesystem::path pipe = dir_.Path("pipe");
  for (int slot : {0, 1, 2, 3}) {
    if ((slot < 2 && slot >= op.inputs) || (slot >= 2 && slot - 2 >= op.outputs)) continue;
    SCOPED_TRACE(slot);
    ASSERT_TRUE(qvtest::MakeFifo(pipe));
    const std::optional<int32_t> rc = RunWith(slot, pipe);
    ASSERT_TRUE(rc.has_value()) << "waited on the pipe";
    EXPECT_LT(*rc, 0);
    EXPECT_FALSE(dir_.Exists("x") || dir_.Exists("y"));
  }
}

TEST_P(NamedFiles, ARecordClaimingGigabytesOfASparseFileIsRefused) {
  // A start record and a "##" record announcing 0x7FFFFF00 bytes, which the
  // sparse file really holds (as zeros).
  std::vector<uint8_t> bytes = qvtest::BuildFixtureJob(qvtest::WhiteJob({qvtest::WhiteLayer({1})}));
  bytes.resize(16);  // the start record
  for (uint8_t b : {0x23, 0x23, 0x00, 0x65, 0x7F, 0xFF, 0xFF, 0x00}) bytes.push_back(b);
  dir_.Write("liar", bytes);
  std::filesystem::resize_file(dir_.Path("liar"), 0x80000000ull);
  const std::optional<int32_t> rc = RunWith(0, dir_.Path("liar"));
  ASSERT_TRUE(rc.has_value());
  EXPECT_LT(*rc, 0);
  // ModifyDivide2 keeps what it wrote before a bad input (its start record).
  if (std::string(GetParam().name) != "ModifyDivide2") {
    EXPECT_FALSE(dir_.Exists("x") || dir_.Exists("y"));
  }
}

TEST_P(NamedFiles, AnOutputReplacedOnAFullDiskKeepsItsOldBytes) {
  const NamedOperation& op = GetParam();
  const std::vector<uint8_t> old(100, 0x5A);
  dir_.Write("x", old);
  {
    qvtest::ScopedFileSizeLimit disk(1);
    EXPECT_LT(op.run(job_.c_str(), job_.c_str(), x_.c_str(), y_.c_str()), 0);
  }
  EXPECT_EQ(dir_.Read("x"), old);
  EXPECT_FALSE(dir_.Exists("y"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path("")), {}), 2) << "nothing left beside";
}

// An output named as the operation's own input, by any spelling (the same
// name, a "./" detour, a symbolic link, a second hard link), is refused and
// the input keeps its bytes: the operation would otherwise read what it is
// replacing (PrintTime turned the print file into its estimate, answer 0).
TEST_P(NamedFiles, AnOutputNamedAsTheInputIsRefusedByAnySpelling) {
  const std::vector<uint8_t> job = dir_.Read("job");
  std::filesystem::create_directories(dir_.Path("t"));
  std::filesystem::create_symlink(dir_.Path("job"), dir_.Path("link"));
  std::filesystem::create_hard_link(dir_.Path("job"), dir_.Path("hard"));
  for (const std::string& spelling :
       {dir_.Path("job"), dir_.Path("t/.././job"), dir_.Path("link"), dir_.Path("hard")}) {
    SCOPED_TRACE(spelling);
    const std::optional<int32_t> rc = RunWith(2, spelling);
    ASSERT_TRUE(rc.has_value());
    EXPECT_LT(*rc, 0);
    EXPECT_EQ(dir_.Read("job"), job);
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.Path("link")));
  }
}

// A read-only output (no owner's write bit: the host's read-only attribute,
// which root is held to as well) is refused and keeps its bytes; a writable
// one reached through a symbolic link is replaced where the link points, and
// the link stays a link.
TEST_P(NamedFiles, AReadOnlyOutputIsRefusedAndALinkIsWrittenThrough) {
  const std::vector<uint8_t> old(100, 0x5A);
  dir_.Write("x", old);
  std::filesystem::permissions(dir_.Path("x"), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  const std::optional<int32_t> refused = RunWith(2, dir_.Path("x"));
  ASSERT_TRUE(refused.has_value());
  EXPECT_LT(*refused, 0);
  EXPECT_EQ(dir_.Read("x"), old);
  std::filesystem::remove(dir_.Path("x"));

  // Only an operation that succeeds on the fixture job writes anything.
  const std::optional<int32_t> plain = RunWith(2, dir_.Path("x"));
  ASSERT_TRUE(plain.has_value());
  if (*plain != 0) return;
  const std::vector<uint8_t> made = dir_.Read("x");
  std::filesystem::remove(dir_.Path("x"));
  dir_.Write("real", old);
  std::filesystem::create_symlink("real", dir_.Path("x"));
  const std::optional<int32_t> rc = RunWith(2, dir_.Path("x"));
  ASSERT_TRUE(rc.has_value());
  EXPECT_EQ(*rc, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.Path("x")));
  EXPECT_EQ(dir_.Read("real"), made);
}

INSTANTIATE_TEST_SUITE_P(Operations, NamedFiles, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
