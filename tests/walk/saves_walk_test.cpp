// The saves the user asks for, walked step by step: the messenger's Save As
// of the driver's print file, and the viewer's Save As of a transfer-layer
// file. At every step the copy is whole under the chosen name or the user is
// told it failed (and an older file there keeps its bytes), and the next save
// leaves no temporary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QvRegisterViewerTestResources.h"
#include "RegisterQvr800msgResources.h"
#include "messenger/messenger.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/ui.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/testing.h"
#include "qvtest/fault_walk.h"
#include "viewer/quick_file.h"
#include "viewer/text.h"

namespace {

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace walk = qvtest::walk;

// What a save road answers: 0 a save the user was not told failed, 1 one he
// was told of (its message shown), 2 no save offered (a file the viewer cannot
// read is neither shown nor offered, as a missing one).
constexpr int32_t kSaved = 0, kToldFailed = 1, kNotOffered = 2;

void WriteAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

qp::FileDialogResult Answer(const fs::path& name) {
  qp::FileDialogResult r;
  r.ok = true;
  r.name = qp::Utf8ToUtf16(name.string());
  return r;
}

// The messenger serves a print-file request: the stand-in viewer answers
// "save", Save As names the target (once: a failed copy asks again, which the
// script cancels), and the driver's temporary print file goes on every path.
TEST(SaveWalk, MessengerSaveAs) {
  qp::ScopedMachineRoot root;
  qp::uitest::Reset();
  RegisterQvr800msgResources();
  fs::create_directories(qp::Machine::SystemDirectory());
  fs::copy_file(QV_VIEWER, qp::Machine::SystemDirectory() / "QVR800QDlg.so");
  ::setenv("QVR_TEST_VIEWER_RESULT", "1", 1);
  ::setenv("QVR_TEST_VIEWER_BLOCK", (root.path() / "block.bin").c_str(), 1);
  const fs::path cwd = fs::current_path();
  fs::current_path(root.path());
  std::vector<std::string> messages;
  qp::uitest::SetModalDriver([&](qp::WindowHandle d) {
    messages.push_back(qp::Utf16ToUtf8(qp::GetWindowText(qp::GetDlgItem(d, qv::messenger::kIdcMessageText))));
    qp::SendMessage(d, qp::kWmCommand, qp::MakeWParam(qp::kIdcOk, 0), 0);
    return true;
  });
  const fs::path printFile = qp::Machine::TempDirectory() / "QV1A2B.tmp";
  const std::string printData(70000, 'p');
  std::string body;
  for (const std::string& s : {printFile.string(), std::string("C:\\docs\\report.txt"), std::string("viewer missing"),
                               std::string("copy failed"), std::string("delete failed"), std::string("dialog failed")})
    body += s + '\0';
  body.resize(2020, '\0');

  auto outputs = std::make_shared<walk::Outputs>(std::vector<fs::path>{root.path() / "saved.tvx3"});
  walk::Road road = walk::FileRoad("messenger Save As", outputs,
                                   [&] {
                                     const int served = qv::messenger::SavePrintFile(body.data(), body.size());
                                     if (served != 0) return served;
                                     for (const std::string& m : messages)
                                       if (m == "copy failed") return kToldFailed;
                                     return kSaved;
                                   },
                                   {{qp::Machine::TempDirectory(), "QV1A2B"}});
  const walk::Road plain = road;
  road.again = [&] {
    messages.clear();
    qp::uitest::ScriptFileAnswers({Answer(root.path() / "saved.tvx3")});
    WriteAll(printFile, printData);
  };
  road.prepare = [&, prepare = plain.prepare] {
    prepare();
    road.again();
  };
  road.check = [&, check = plain.check](const walk::Outcome& o) {
    check(o);
    // The print file is the driver's temporary: gone after every save but one
    // whose removal failed, which says so.
    const bool toldDelete = std::find(messages.begin(), messages.end(), "delete failed") != messages.end();
    EXPECT_EQ(fs::exists(printFile), toldDelete) << "messenger Save As at " << o.Where();
  };
  walk::Walk(road);
  fs::current_path(cwd);
  ::unsetenv("QVR_TEST_VIEWER_RESULT");
  ::unsetenv("QVR_TEST_VIEWER_BLOCK");
  qp::uitest::Reset();
}

// The viewer's mode-1 check of a transfer-layer file offers Save As; a copy
// that fails shows message 570.
TEST(SaveWalk, ViewerSaveAs) {
  qp::ScopedMachineRoot root;
  QvRegisterViewerTestResources();
  qv::viewer::text::BindModule("ViewerTests.dll");
  qv::viewer::text::ModuleApplication().SetLanguage(1033);
  qp::uitest::Reset();
  std::string layer(150000, '\x23');
  layer[0] = '#';
  layer[1] = '#';
  const fs::path input = root.path() / "layer.bin";
  WriteAll(input, layer);
  const std::u16string inputWide = qp::Utf8ToUtf16(input.string());
  auto outputs = std::make_shared<walk::Outputs>(std::vector<fs::path>{root.path() / "saved.tvtr"});
  walk::Road road = walk::FileRoad("viewer Save As", outputs,
                                   [&] {
                                     const size_t asked = qp::uitest::RecordedFileRequests().size();
                                     qv::viewer::CheckQuickFile(inputWide, nullptr);
                                     if (qp::uitest::RecordedFileRequests().size() == asked) return kNotOffered;
                                     return qp::RecordedMessageBoxes().empty() ? kSaved : kToldFailed;
                                   },
                                   {});
  const walk::Road plain = road;
  road.again = [&] {
    qp::ClearMessageBoxes();
    qp::uitest::ScriptFileAnswers({Answer(root.path() / "saved.tvtr")});
  };
  road.prepare = [&, prepare = plain.prepare] {
    prepare();
    road.again();
  };
  walk::Walk(road);
  qp::uitest::Reset();
}

}  // namespace
