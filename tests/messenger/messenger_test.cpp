// The messenger's service in process: request strings and names, the viewer
// hand-off with the stand-in viewers, Save As and its settings, the dialogs
// of the four texts, the starting folder and the print file's checks.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "RegisterQvr800msgResources.h"
#include "messenger/messenger.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/ui/testing.h"
#include "QVR800QDlg.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace qm = qv::messenger;

namespace {

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// or size mismatch rather than as an exception.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Creates the parent folders first, because an ofstream does not. The stream is a temporary, so
// the bytes are flushed and the file closed before the function returns. An existing file is
// replaced.
void WriteAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// The body of a kind-2 request.
std::string Body(const std::vector<std::string>& strings) {
  std::string body;
  // Each string gets its own terminator, so an empty string still takes one byte and the strings
  // after it keep their positions.
  for (const auto& s : strings) body += s + '\0';
  // Pads to the fixed body size of 2020 bytes with zeros. Strings that add up to more would be cut
  // here, so test paths and names have to fit together.
  body.resize(2020, '\0');
  return body;
}

TEST(MessengerNames, RequestStringsStayInsideTheBody) {
  std::string body(2020, 'x');
  // The only terminator: the first string is bytes 0 to 2, and the second starts at byte 4 and
  // finds no end, which leaves 2020 - 4 = 2016 characters.
  body[3] = '\0';
  auto s = qm::SplitRequestStrings(body.data(), body.size(), 6);
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[0], "xxx");
  EXPECT_EQ(s[1].size(), 2020u - 4);                     // ends at the end of the body
  for (int i = 2; i < 6; ++i) EXPECT_EQ(s[i], "") << i;  // would begin beyond it
}

// The name starts after the last backslash, slash or drive colon, and only its last extension is
// replaced. A long name is cut to 251 characters, so that with the five of ".tvx3" it comes to
// 256; an empty document name leaves just the extension.
TEST(MessengerNames, SuggestionIsTheDocumentsFileNamePart) {
  const struct {
    std::string document, suggestion;
  } cases[] = {
      {"C:\\Users\\Ann\\report.final.txt", "report.final.tvx3"},
      {"D:job", "job.tvx3"},
      {"/home/ann/Picture", "Picture.tvx3"},
      {"", ".tvx3"},
      {"C:\\x\\" + std::string(300, 'a') + ".png", std::string(251, 'a') + ".tvx3"},
  };
  for (const auto& c : cases) EXPECT_EQ(qm::SuggestedSaveName(c.document), c.suggestion) << c.document;
}

// A dot in a folder name is not taken for an extension, and the "\\?\" prefix is dropped. The
// limit is on the finished path: 254 + 5 = 259 characters pass, 255 + 5 = 260 are refused.
TEST(MessengerNames, FinalNameReplacesOnlyTheFileNamesExtension) {
  const struct {
    std::string chosen;
    bool ok;
    std::string saved;
  } cases[] = {
      {"C:\\out\\report.txt", true, "C:\\out\\report.tvx3"},
      {"\\\\?\\C:\\out\\report.tvx3", true, "C:\\out\\report.tvx3"},
      {"C:\\my.folder\\report", true, "C:\\my.folder\\report.tvx3"},
      {"/tmp/a.b/c", true, "/tmp/a.b/c.tvx3"},
      {std::string(254, 'n') + ".txt", true, std::string(254, 'n') + ".tvx3"},
      {std::string(255, 'n') + ".tvx3", false, ""},  // refused, never cut
  };
  for (const auto& c : cases) {
    std::string saved;
    EXPECT_EQ(qm::FinalSaveName(c.chosen, &saved), c.ok) << c.chosen;
    // After a refusal the output string is not compared, so callers must not rely on what it
    // holds.
    if (c.ok) {
      EXPECT_EQ(saved, c.saved);
    }
  }
}

class MessengerServe : public ::testing::Test {
 protected:
  void SetUp() override {
    qp::uitest::Reset();
    RegisterQvr800msgResources();
    // The environment belongs to the process, and tests set these without clearing them, so a
    // value from an earlier test would otherwise steer this one's viewer.
    unsetenv("QVR_TEST_VIEWER_RESULT");
    unsetenv("QVR_TEST_VIEWER_CLEAR_FLAG");
    unsetenv("QVR_TEST_VIEWER_DELETE");
    block_ = root_.path() / "block.bin";
    setenv("QVR_TEST_VIEWER_BLOCK", block_.c_str(), 1);
    printFile_ = qp::Machine::TempDirectory() / "QV1A2B.tmp";
    // The length is explicit because the data starts with null bytes: 4 of them plus the 10
    // characters of "print data" make 14. Without it the string would end at the first null and be
    // empty.
    WriteAll(printFile_, std::string("\0\0\0\0print data", 14));
    fs::create_directories(qp::Machine::SystemDirectory());
    // The current folder is process-wide and serving can change it, so TearDown goes back to this
    // one before root_ is destroyed.
    cwd_ = fs::current_path();
    fs::current_path(root_.path());
    // Dialog 129 records the text it opened with and ends with OK.
    qp::uitest::SetModalDriver([this](qp::WindowHandle d) {
      // Text and position are read before OK is sent, while the dialog is still open.
      dialogTexts_.push_back(qp::Utf16ToUtf8(qp::GetWindowText(qp::GetDlgItem(d, qm::kIdcMessageText))));
      dialogRects_.push_back(qp::GetWindowRect(d));
      qp::SendMessage(d, qp::kWmCommand, qp::MakeWParam(qp::kIdcOk, 0), 0);
      return true;
    });
  }
  void TearDown() override {
    fs::current_path(cwd_);
    unsetenv("QVR_TEST_VIEWER_BLOCK");
    qp::uitest::Reset();
  }
  // copy_file throws when the target exists, so a viewer can be installed once per machine root.
  void InstallViewer(const char* library) { fs::copy_file(library, qp::Machine::SystemDirectory() / "QVR800QDlg.so"); }
  // The body holds six strings: the print file, the document name, then the texts for a missing
  // viewer, a failed copy, a failed delete and a failed dialog. Each has its own wording, so a
  // recorded text tells which step failed.
  void Serve(const std::string& document = "C:\\docs\\report.txt") {
    const std::string body =
        Body({printFile_.string(), document, "viewer missing", "copy failed", "delete failed", "dialog failed"});
    EXPECT_EQ(qm::SavePrintFile(body.data(), body.size()), 0);
  }
  static qp::FileDialogResult Answer(const fs::path& name) {
    qp::FileDialogResult r;
    r.ok = true;
    r.name = qp::Utf8ToUtf16(name.string());
    return r;
  }

  qp::ScopedMachineRoot root_;
  fs::path block_, printFile_, cwd_;
  std::vector<std::string> dialogTexts_;
  std::vector<qp::Rect> dialogRects_;
};

// The low byte of the viewer's result decides: 257 is 0x101 and 513 is 0x201, so both count as 1
// and lead to Save As. A library without the entry point ends quietly with no Save As, while a
// missing library shows its text and still offers one.
TEST_F(MessengerServe, SaveAsOnlyForASaveChoiceWithTheFlagUnchanged) {
  const struct {
    const char* name;
    const char* library;  // null: no viewer library
    const char* result;
    bool clearFlag;
    bool saveAs;
    std::vector<std::string> dialogs;
    bool kept = false;  // the viewer's save of a layer file failed: the only copy stays
  } cases[] = {
      {"save", QV_VIEWER, "1", false, true, {}},
      {"save roll", QV_VIEWER, "257", false, true, {}},
      {"closed", QV_VIEWER, "2", false, false, {}},
      {"nothing shown", QV_VIEWER, "-1", false, false, {}},
      {"not saved", QV_VIEWER, "-2", false, false, {}, true},
      {"zero", QV_VIEWER, "0", false, false, {}},
      {"low byte 1 of 513", QV_VIEWER, "513", false, true, {}},
      {"flag cleared", QV_VIEWER, "1", true, false, {}},
      {"no export", QV_VIEWER_WITHOUT_ENTRY, "1", false, false, {}},
      {"no library", nullptr, "1", false, true, {"viewer missing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A machine of its own for each case, so each viewer loads from its own path.
    qp::ScopedMachineRoot caseRoot;
    // SetUp made the system folder and the print file under the fixture's root; the new root needs
    // its own.
    fs::create_directories(qp::Machine::SystemDirectory());
    printFile_ = qp::Machine::TempDirectory() / "QV1A2B.tmp";
    WriteAll(printFile_, std::string("\0\0\0\0print data", 14));
    dialogTexts_.clear();
    // A case that never opens Save As leaves its scripted answer unused, and the next case would
    // pick it up.
    qp::uitest::ClearScript();
    unsetenv("QVR_TEST_VIEWER_CLEAR_FLAG");
    if (c.library) InstallViewer(c.library);
    setenv("QVR_TEST_VIEWER_RESULT", c.result, 1);
    if (c.clearFlag) setenv("QVR_TEST_VIEWER_CLEAR_FLAG", "1", 1);
    const fs::path target = caseRoot.path() / "saved.tvx3";
    // Requests are compared as a difference, so those of earlier cases do not count.
    const size_t before = qp::uitest::RecordedFileRequests().size();
    qp::uitest::ScriptFileAnswers({Answer(target)});
    Serve();
    EXPECT_EQ(qp::uitest::RecordedFileRequests().size() - before, c.saveAs ? 1u : 0u);
    EXPECT_EQ(fs::exists(target), c.saveAs);
    if (c.saveAs) {
      EXPECT_EQ(ReadAll(target), std::string("\0\0\0\0print data", 14));
    }
    EXPECT_EQ(fs::exists(printFile_), c.kept) << "the temporary file goes on every path but a failed save";
    EXPECT_EQ(dialogTexts_, c.dialogs);
    // Save As can leave the current folder inside this case's root, so step out before caseRoot is
    // destroyed at the end of the iteration.
    fs::current_path(root_.path());
  }
}

TEST_F(MessengerServe, TheViewerGetsModeOneFlagOneAndTheWidePath) {
  InstallViewer(QV_VIEWER);
  setenv("QVR_TEST_VIEWER_RESULT", "2", 1);
  printFile_ = qp::Machine::TempDirectory() / "caf\xC3\xA9.tmp";  // é: one ANSI byte, one UTF-16 unit
  WriteAll(printFile_, "x");
  // The request carries the path in the ANSI code page while the viewer gets UTF-16, so this name
  // shows that the messenger converts it rather than widening UTF-8 bytes.
  const std::string ansi = qp::Utf8ToAnsi(printFile_.string());
  const std::string body = Body({ansi, "doc", "", "", "", ""});
  qm::SavePrintFile(body.data(), body.size());
  const std::string bytes = ReadAll(block_);
  // Must stop the test on a mismatch, since the memcpy below reads sizeof(QuickArgs) bytes.
  ASSERT_EQ(bytes.size(), sizeof(QuickArgs));
  QuickArgs args;
  std::memcpy(&args, bytes.data(), sizeof args);
  EXPECT_EQ(args.nMode, 1);
  EXPECT_EQ(args.nCallerFlag, 1);
  EXPECT_EQ(std::u16string(args.szPath), qp::Utf8ToUtf16(printFile_.string()));
  EXPECT_FALSE(fs::exists(printFile_));
}

TEST_F(MessengerServe, SaveAsSettingsAndBothDialogsCentredOnTheDesktop) {
  InstallViewer(QV_VIEWER);
  qp::uitest::ScriptFileAnswers({});  // cancelled
  Serve("C:\\docs\\" + std::string(260, 'r') + ".doc");
  auto requests = qp::uitest::RecordedFileRequests();
  ASSERT_EQ(requests.size(), 1u);
  const qp::FileDialogRequest& r = requests[0];
  EXPECT_EQ(r.flags, 0x88002Eu);
  EXPECT_EQ(r.filter, u"QVR800 Print File (*.tvx3)|*.tvx3|All Files|*.*|");
  EXPECT_EQ(r.defaultExtension, u"tvx3");
  EXPECT_EQ(r.capacity, 32768u);
  EXPECT_EQ(r.title, u"");
  EXPECT_EQ(r.owner, nullptr);
  EXPECT_EQ(r.initialName, qp::Utf8ToUtf16(std::string(251, 'r') + ".tvx3"));
  // 1024 x 768 desktop, 620 x 440 dialog.
  EXPECT_EQ(r.placement, (qp::Rect{202, 164, 822, 604}));
  EXPECT_TRUE(r.keepAbove);
  EXPECT_TRUE(dialogTexts_.empty()) << "cancel is no failure";
}

TEST_F(MessengerServe, MessageDialogIsCentredWithItsText) {
  // No viewer: dialog 129 with string 3. 210 x 65 units in 9 points is 367 x 121 pixels.
  Serve();
  ASSERT_EQ(dialogRects_.size(), 1u);
  // Odd differences land on the larger half: (1024 - 367) / 2 = 328.5 gives 329, and (768 - 121) /
  // 2 = 323.5 gives 324.
  EXPECT_EQ(dialogRects_[0], (qp::Rect{329, 324, 696, 445}));
  EXPECT_EQ(dialogTexts_, std::vector<std::string>{"viewer missing"});
}

TEST_F(MessengerServe, CopyFailureShowsStringFourAndAsksAgain) {
  InstallViewer(QV_VIEWER);
  const fs::path good = root_.path() / "good.tvx3";
  // The first folder does not exist, so that copy fails; the second answer ends the loop.
  qp::uitest::ScriptFileAnswers({Answer(root_.path() / "missing-folder" / "x.txt"), Answer(good)});
  Serve();
  EXPECT_EQ(dialogTexts_, std::vector<std::string>{"copy failed"});
  auto requests = qp::uitest::RecordedFileRequests();
  ASSERT_EQ(requests.size(), 2u);
  // The second dialog starts from the final name with .tvx3, not from the x.txt that was chosen.
  EXPECT_EQ(requests[1].initialName, qp::Utf8ToUtf16((root_.path() / "missing-folder" / "x.tvx3").string()));
  EXPECT_TRUE(fs::exists(good));
  EXPECT_FALSE(fs::exists(printFile_));
}

TEST_F(MessengerServe, AStemTooLongIsRefusedAndAskedAgain) {
  InstallViewer(QV_VIEWER);
  // Fills the path, separator included, to exactly 255 characters. With .tvx3 in place of .txt it
  // would be 260, one more than FinalSaveName accepts.
  const fs::path tooLong = root_.path() / std::string(255 - root_.path().string().size() - 1, 'z');
  ASSERT_EQ(tooLong.string().size(), 255u);
  qp::uitest::ScriptFileAnswers({Answer(tooLong.string() + ".txt")});
  Serve();
  EXPECT_EQ(dialogTexts_, std::vector<std::string>{"copy failed"});
  // Only one answer is scripted, so the second dialog counts as cancelled and ends the loop.
  EXPECT_EQ(qp::uitest::RecordedFileRequests().size(), 2u);
  EXPECT_FALSE(fs::exists(tooLong.string() + ".tvx3"));
}

TEST_F(MessengerServe, AnExistingTargetTheDialogNeverConfirmedIsKept) {
  InstallViewer(QV_VIEWER);
  const fs::path kept = root_.path() / "report.tvx3";
  WriteAll(kept, "older");
  // The user picked report.txt; report.tvx3 was never asked about: the dialog
  // opens again on it (where its prompt asks), and the user cancels.
  qp::uitest::ScriptFileAnswers({Answer(root_.path() / "report.txt")});
  Serve();
  EXPECT_EQ(ReadAll(kept), "older");
  auto requests = qp::uitest::RecordedFileRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].initialName, qp::Utf8ToUtf16(kept.string()));

  // Chosen in that dialog (its prompt confirmed): replaced.
  WriteAll(printFile_, "new");
  // The first answer again turns into the existing report.tvx3 and is asked about; the second
  // already carries the final name, so the name confirmed and the name written are the same.
  qp::uitest::ScriptFileAnswers({Answer(root_.path() / "report.txt"), Answer(kept)});
  Serve();
  EXPECT_EQ(ReadAll(kept), "new");
}

TEST_F(MessengerServe, DialogErrorAndDeleteFailureShowTheirStrings) {
  InstallViewer(QV_VIEWER);
  qp::FileDialogResult failed;
  failed.error = qp::kCdErrDialogFailure;
  qp::uitest::ScriptFileAnswers({failed});
  Serve();
  EXPECT_EQ(dialogTexts_, std::vector<std::string>{"dialog failed"});
  EXPECT_TRUE(fs::exists(printFile_)) << "a Save As that failed deleted the only copy";

  dialogTexts_.clear();
  WriteAll(printFile_, "x");
  // Result 2 skips Save As, so the one dialog expected here comes from the delete at the end.
  setenv("QVR_TEST_VIEWER_RESULT", "2", 1);
  setenv("QVR_TEST_VIEWER_DELETE", "1", 1);
  Serve();
  EXPECT_EQ(dialogTexts_, std::vector<std::string>{"delete failed"});
}

// Each Serve is a cancelled Save As, which deletes the print file, so it is written again before
// the next one. The recorded folders are those current when each dialog opened.
TEST_F(MessengerServe, StartingFolderMovesToDocuments) {
  InstallViewer(QV_VIEWER);
  const fs::path documents = qp::Machine::DocumentsDirectory();
  const fs::path inWindows = qp::Machine::WindowsDirectory() / "Temp";
  fs::create_directories(inWindows);

  // In the Windows directory without a Documents folder: it stays.
  fs::current_path(inWindows);
  Serve();
  // With one: the dialog opens there.
  fs::create_directories(documents);
  WriteAll(printFile_, "x");
  fs::current_path(inWindows);
  Serve();
  // A folder whose name only begins like the Windows directory's stays.
  const fs::path lookalike = root_.path() / "WindowsApps";
  // Comparing bare text prefixes would take this folder for part of the Windows directory and move
  // the dialog to Documents.
  fs::create_directories(lookalike);
  WriteAll(printFile_, "x");
  fs::current_path(lookalike);
  Serve();
  // On a removable drive: the dialog opens there, Documents after it.
  const fs::path stick = root_.path() / "media" / "stick";
  fs::create_directories(stick / "jobs");
  qp::SetRemovableDriveRoots({qp::Utf8ToUtf16(stick.string())});
  WriteAll(printFile_, "x");
  fs::current_path(stick / "jobs");
  Serve();
  EXPECT_EQ(fs::current_path(), documents);

  auto folders = qp::uitest::RecordedFileDialogFolders();
  ASSERT_EQ(folders.size(), 4u);
  EXPECT_EQ(folders[0], qp::Utf8ToUtf16(inWindows.string()));
  EXPECT_EQ(folders[1], qp::Utf8ToUtf16(documents.string()));
  EXPECT_EQ(folders[2], qp::Utf8ToUtf16(lookalike.string()));
  EXPECT_EQ(folders[3], qp::Utf8ToUtf16((stick / "jobs").string()));
}

TEST_F(MessengerServe, OnlyTheUsersOwnTemporaryFileIsServed) {
  InstallViewer(QV_VIEWER);
  const fs::path outside = root_.path() / "elsewhere.tmp";
  WriteAll(outside, "secret");
  const fs::path link = qp::Machine::TempDirectory() / "link.tmp";
  // The link's target is itself a valid print file, so the refusal is for the link alone.
  fs::create_symlink(printFile_, link);
  // As text this begins with the temporary folder's path, but the ".." leads out of it, so a plain
  // prefix check would accept it.
  const fs::path escape = qp::Machine::TempDirectory() / ".." / "elsewhere.tmp";
  for (const fs::path& p : {outside, link, escape, fs::path(qp::Machine::TempDirectory())}) {
    SCOPED_TRACE(p.string());
    qp::ClearMessageBoxes();
    // Removes the file the viewer would write, so its absence below speaks for this path alone;
    // remove does not mind a missing file.
    fs::remove(block_);
    const std::string body = Body({p.string(), "doc", "", "", "", ""});
    qm::SavePrintFile(body.data(), body.size());
    auto boxes = qp::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Vista Data Error");
    EXPECT_EQ(boxes[0].style, 0x1010u);
    EXPECT_FALSE(fs::exists(block_)) << "not viewed";
    EXPECT_TRUE(qp::uitest::RecordedFileRequests().empty()) << "not saved";
  }
  // A refused request must leave its file in place, including the link and the print file it
  // points to.
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(printFile_));
  EXPECT_TRUE(fs::is_symlink(link));

  // The plug-in's private folder counts too.
  printFile_ = qp::Machine::LocalAppData() / "Velmora" / "VLT1.tmp";
  WriteAll(printFile_, "x");
  setenv("QVR_TEST_VIEWER_RESULT", "2", 1);
  const std::string body = Body({printFile_.string(), "doc", "", "", "", ""});
  qm::SavePrintFile(body.data(), body.size());
  EXPECT_TRUE(fs::exists(block_));
  EXPECT_FALSE(fs::exists(printFile_));
}

TEST_F(MessengerServe, APathTooLongForTheViewerSkipsItAndOffersSaveAs) {
  InstallViewer(QV_VIEWER);
  // Grows the path in steps of 41 characters to at least 280, with each folder name short enough
  // for the file system.
  fs::path deep = qp::Machine::TempDirectory();
  while (deep.string().size() < 280) deep /= std::string(40, 'd');
  printFile_ = deep / "job.tmp";
  WriteAll(printFile_, "x");
  const fs::path target = root_.path() / "deep.tvx3";
  qp::uitest::ScriptFileAnswers({Answer(target)});
  Serve();
  EXPECT_FALSE(fs::exists(block_)) << "never passed cut";
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(printFile_));
}

TEST_F(MessengerServe, TheViewerNeverLoadsFromTheCurrentFolder) {
  const fs::path here = root_.path() / "here";
  fs::create_directories(here);
  // The library has the name the messenger looks for, but the system folder has none, so a search
  // that included the current folder would load it and write the block file.
  fs::copy_file(QV_VIEWER, here / "QVR800QDlg.so");
  fs::current_path(here);
  setenv("QVR_TEST_VIEWER_RESULT", "2", 1);
  Serve();
  EXPECT_FALSE(fs::exists(block_));
  EXPECT_EQ(dialogTexts_, std::vector<std::string>{"viewer missing"});
}

}  // namespace
