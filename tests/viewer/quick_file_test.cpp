// The mode-1 file check: which files are shown, the Save As request for a
// transfer-layer file, the copy, cancel, and a failed copy's message.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "QvRegisterViewerTestResources.h"
#include "platform/code_page.h"
#include "platform/ui.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/testing.h"
#include "qvtest/bounded_call.h"
#include "record_test_support.h"
#include "viewer/quick_file.h"
#include "viewer/text.h"

namespace qv::viewer::test {
namespace {

// The scripted answers, recorded requests and message boxes are reached through free functions,
// not through the fixture, so SetUp clears them to keep one test's records out of the next. The
// folder is a member and so is new for each test.
class QuickFile : public ::testing::Test {
 protected:
  void SetUp() override {
    QvRegisterViewerTestResources();
    text::BindModule("ViewerTests.dll");
    // The tests compare message texts with English wording, so the language is fixed here instead
    // of being left to whatever ran before.
    text::ModuleApplication().SetLanguage(1033);
    platform::ClearMessageBoxes();
    platform::uitest::Reset();
  }
  qvtest::RecordFolder dir_;
};

TEST_F(QuickFile, WhichFilesAreShown) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool shown;
    bool offered;
  };
  // Four zero bytes at the start make a file one to show. Shorter content is not enough even if it
  // is all zeros: {0, 0, 0} is offered for saving, {0, 0, 0, 0} is shown. An empty file is neither
  // shown nor offered.
  const Case cases[] = {
      {"empty", {}, false, false},
      {"print file", {0, 0, 0, 0, 0x1B}, true, false},
      {"exactly four zeros", {0, 0, 0, 0}, true, false},
      {"one byte", {0}, false, true},
      {"three zeros", {0, 0, 0}, false, true},
      {"transfer layer", {'#', '#', 0, 0, 0, 0}, false, true},
  };
  for (const Case& c : cases) {
    // Without this reset the count below would add up the requests of the earlier cases.
    platform::uitest::Reset();
    const std::u16string path = dir_.Write(c.name, c.bytes);
    EXPECT_EQ(CheckQuickFile(path, nullptr) == QuickFileCheck::kShow, c.shown) << c.name;
    EXPECT_EQ(platform::uitest::RecordedFileRequests().size(), c.offered ? 1u : 0u) << c.name;
  }
  // An empty path and a missing file are both refused quietly; the check on the message boxes
  // below covers them too.
  EXPECT_EQ(CheckQuickFile(u"", nullptr), QuickFileCheck::kRefused);
  EXPECT_EQ(CheckQuickFile(dir_.Wide("missing"), nullptr), QuickFileCheck::kRefused);
  EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
}

TEST_F(QuickFile, TransferLayerFilesAreOfferedForSaving) {
  const std::vector<uint8_t> layer = {'#', '#', 0, 0, 0, 0, 0, 8, 1, 2};
  const std::u16string path = dir_.Write("layer.bin", layer);
  // The target already exists with other bytes, so reading the layer back proves that the copy
  // replaced it.
  dir_.Write("old.tvtr", {9, 9});
  platform::FileDialogResult save;
  save.ok = true;
  save.name = dir_.Wide("old.tvtr");
  platform::uitest::ScriptFileAnswers({save});
  // A successful save still answers kRefused, because the file is not one to show. kNotSaved is
  // kept for a save that was wanted and failed.
  EXPECT_EQ(CheckQuickFile(path, nullptr), QuickFileCheck::kRefused);
  EXPECT_EQ(dir_.Read("old.tvtr"), layer);  // replaced
  const auto requests = platform::uitest::RecordedFileRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].save);
  EXPECT_EQ(requests[0].filter, u"QVR800 Trans File (*.tvtr)|*.tvtr|All Files (*.*)|*.*|");
  EXPECT_EQ(requests[0].defaultExtension, u".tvtr");
  EXPECT_EQ(requests[0].flags, platform::kOfnExplorer | platform::kOfnEnableSizing | platform::kOfnHideReadOnly |
                                   platform::kOfnOverwritePrompt);
  // Cancel: nothing written, nothing shown.
  platform::uitest::ScriptFileAnswers({});
  EXPECT_EQ(CheckQuickFile(path, nullptr), QuickFileCheck::kRefused);
  // Covers both the successful save and the cancel, since no box has been cleared since SetUp.
  EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
  // A copy that fails shows message 570.
  platform::FileDialogResult bad;
  bad.ok = true;
  // The dialog itself succeeds here; the folder does not exist, so it is the copy that fails.
  bad.name = dir_.Wide("no/such/folder/x.tvtr");
  platform::uitest::ScriptFileAnswers({bad});
  EXPECT_EQ(CheckQuickFile(path, nullptr), QuickFileCheck::kNotSaved);
  const auto boxes = platform::RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Open file error");
}

// A name under a long path (276 bytes, and a 255-byte name) is saved: the
// dialog asks with room for any path. A dialog that fails for any other
// reason than the user's cancel says so and answers that nothing was saved.
TEST_F(QuickFile, LongNamesAreSavedAndAFailedDialogIsNoCancel) {
  const std::vector<uint8_t> layer = {'#', '#', 0, 0, 0, 0, 0, 8, 1, 2};
  const std::u16string path = dir_.Write("layer.bin", layer);
  // Each round adds 41 bytes, a slash and 40 letters, and stops while at least 16 are left for the
  // last slash and the file name.
  std::string folder = "f";
  while (dir_.Path(folder).size() + 41 + 16 <= 276) folder += "/" + std::string(40, 'd');
  std::filesystem::create_directories(dir_.Path(folder));
  std::string deep = folder + "/";
  // Fills the path up to exactly 276 bytes. If the path with its slash has 241 bytes, 30 letters
  // and the 5 of ".tvtr" complete it.
  deep += std::string(276 - dir_.Path(deep).size() - 5, 'n') + ".tvtr";
  ASSERT_EQ(dir_.Path(deep).size(), 276u);
  const std::string longName = std::string(250, 'x') + ".tvtr";  // 255 bytes
  for (const std::string& name : {deep, longName}) {
    SCOPED_TRACE(name.size());
    platform::uitest::Reset();
    platform::FileDialogResult save;
    save.ok = true;
    save.name = dir_.Wide(name);
    platform::uitest::ScriptFileAnswers({save});
    EXPECT_EQ(CheckQuickFile(path, nullptr), QuickFileCheck::kRefused);
    EXPECT_EQ(dir_.Read(name), layer);
    EXPECT_TRUE(platform::RecordedMessageBoxes().empty());
  }
  for (uint32_t error : {platform::kFnErrBufferTooSmall, platform::kCdErrDialogFailure}) {
    SCOPED_TRACE(error);
    platform::ClearMessageBoxes();
    platform::FileDialogResult failed;
    // Only the error code is set. It is what separates a dialog that failed from one the user
    // closed, which shows no message.
    failed.error = error;
    platform::uitest::ScriptFileAnswers({failed});
    EXPECT_EQ(CheckQuickFile(path, nullptr), QuickFileCheck::kNotSaved);
    const auto boxes = platform::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The code follows the text in decimal, so a code of 5 would read "Open file error (5)". A
    // failed copy shows the same text without a number.
    EXPECT_EQ(boxes[0].text, u"Open file error (" + platform::Utf8ToUtf16(std::to_string(error)) + u")");
  }
}

// A copy the disk cannot take whole: message 570, no cut copy under the
// chosen name, and an older file there keeps its bytes.
TEST_F(QuickFile, ASaveOnAFullDiskLeavesNoCutCopy) {
  // 200000 bytes are well over the 65536 allowed below, so the copy breaks off partway. The bytes
  // are all '#', so the file is offered for saving and not shown.
  const std::vector<uint8_t> layer(200000, 0x23);
  const std::u16string path = dir_.Write("layer.bin", layer);
  dir_.Write("old.tvtr", {9, 9});
  for (const char* name : {"new.tvtr", "old.tvtr"}) {
    SCOPED_TRACE(name);
    platform::ClearMessageBoxes();
    // For "new.tvtr" there is no file to read yet. The Exists check further down is what tells an
    // absent file from an empty one.
    const std::vector<uint8_t> before = dir_.Read(name);
    platform::FileDialogResult save;
    save.ok = true;
    save.name = dir_.Wide(name);
    platform::uitest::ScriptFileAnswers({save});
    {
      // The limit covers the call alone. The source file is larger than the limit and had to be
      // written before it.
      qvtest::ScopedFileSizeLimit disk(64 * 1024);
      EXPECT_EQ(CheckQuickFile(path, nullptr), QuickFileCheck::kNotSaved);
    }
    EXPECT_EQ(dir_.Read(name), before);
    EXPECT_EQ(std::string(name) == "old.tvtr", dir_.Exists(name));
    const auto boxes = platform::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Open file error");
  }
  // The two entries are layer.bin and old.tvtr; a temporary file left by the copy would be a
  // third.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path("")), {}), 2) << "nothing left beside";
}

// A named pipe nobody writes is refused at once, as a missing file.
TEST_F(QuickFile, APipeIsRefusedAtOnce) {
  const std::filesystem::path pipe = dir_.Path("pipe.tvtr");
  ASSERT_TRUE(qvtest::MakeFifo(pipe));
  // Opening a pipe for reading normally blocks until a writer comes, so the call runs under a
  // limit of five seconds and a hang becomes a failed test.
  const auto shown =
      qvtest::CallWithin(std::chrono::seconds(5), pipe, [&] { return CheckQuickFile(pipe.u16string(), nullptr); });
  ASSERT_TRUE(shown.has_value()) << "the check waited on the pipe";
  EXPECT_EQ(*shown, QuickFileCheck::kRefused);
  EXPECT_TRUE(platform::uitest::RecordedFileRequests().empty());
}

}  // namespace
}  // namespace qv::viewer::test
