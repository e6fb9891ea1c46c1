// qvr800msg as a real child process on a private machine root: the loop, its
// residency, the request kinds through the raw poster, the plug-in's own
// sender in its own process, and a print file through a stand-in viewer,
// read from the program's UI transcript.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "driver/messenger_request.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/sync.h"
#include "child_process.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;
namespace qd = qv::driver;
using nlohmann::json;

namespace {

using qvtest::messenger::Spawn;
using qvtest::messenger::WaitExit;

int RunChild(const std::vector<std::string>& argv) { return WaitExit(Spawn(argv)); }

std::vector<json> ReadTranscript(const fs::path& file) {
  std::vector<json> lines;
  std::ifstream f(file);
  for (std::string line; std::getline(f, line);)
    if (!line.empty()) lines.push_back(json::parse(line));
  return lines;
}

std::vector<json> Events(const fs::path& file, const std::string& kind) {
  std::vector<json> out;
  for (const json& j : ReadTranscript(file))
    if (j["event"] == kind) out.push_back(j);
  return out;
}

class MessengerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    transcript_ = root_.path() / "ui.jsonl";
    setenv("QVR_UI_TRANSCRIPT", transcript_.c_str(), 1);
    unsetenv("QVR_UI_SCRIPT");
    unsetenv("QVR_UI_BACKEND");
  }
  void TearDown() override {
    if (messenger_ > 0) {
      kill(messenger_, SIGKILL);
      WaitExit(messenger_);
    }
    unsetenv("QVR_UI_TRANSCRIPT");
    unsetenv("QVR_UI_SCRIPT");
  }
  // Starts the messenger and waits until it waits for requests.
  pid_t StartMessenger() {
    pid_t pid = Spawn({QV_MESSENGER});
    for (int i = 0; i < 2000; ++i) {
      qp::ScopedSyncHandle message(qp::OpenEvent(qd::kMessengerMessageEvent));
      if (message && qp::SyncWaiterCount(message.get()) > 0) return pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the messenger never waited";
    return pid;
  }
  void Start() { messenger_ = StartMessenger(); }
  int Stop() {
    EXPECT_EQ(RunChild({QV_POSTER, "terminal"}), 0);
    int code = WaitExit(messenger_);
    messenger_ = -1;
    return code;
  }
  fs::path RequestFile(int32_t kind, const std::string& body, size_t size = 2024) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char(uint32_t(kind) >> (8 * i));
    bytes += body;
    bytes.resize(size, '\0');
    const fs::path f = root_.path() / ("request-" + std::to_string(files_++) + ".bin");
    std::ofstream(f, std::ios::binary) << bytes;
    return f;
  }
  static bool ResidencyExists() {
    qp::ScopedSyncHandle residency(qp::OpenMutex(qd::kMessengerPresenceMutex));
    return bool(residency);
  }

  qp::ScopedMachineRoot root_;
  fs::path transcript_;
  pid_t messenger_ = -1;
  int files_ = 0;
};

TEST_F(MessengerProcess, TheSendersMessageInOneBoxGermanIntact) {
  Start();
  EXPECT_EQ(RunChild({QV_SENDER, "202", "1033", "-422"}), 0) << "the sender returns once the box is closed";
  EXPECT_EQ(RunChild({QV_SENDER, "202", "1031", "-422"}), 0);
  auto boxes = Events(transcript_, "messagebox");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0]["text"], "Platen Size Error(-422)");
  EXPECT_EQ(boxes[0]["caption"], "QV Printer Driver");
  EXPECT_EQ(boxes[0]["style"], 0x1010);
  EXPECT_EQ(boxes[0]["owned"], false);
  EXPECT_EQ(boxes[1]["text"], "Auflagen Gr\xC3\xB6sse Fehler.(-422)");
  EXPECT_EQ(Stop(), 0);
}

TEST_F(MessengerProcess, RequestKindsAndBadFiles) {
  const fs::path target = root_.path() / "target.bin";
  std::ofstream(target, std::ios::binary) << std::string("\x01\0\0\0linked", 10);
  const struct {
    const char* name;
    std::vector<std::string> poster;
    std::string text;
  } cases[] = {
      {"text", {"bytes", RequestFile(1, "Hello").string()}, "Hello"},
      {"empty text", {"bytes", RequestFile(1, "").string()}, ""},
      {"short file reads with zeros", {"bytes", RequestFile(1, "Short", 9).string()}, "Short"},
      {"text to the end of the record", {"bytes", RequestFile(1, std::string(2020, 'w')).string()},
       std::string(2020, 'w')},
      {"empty file", {"bytes", RequestFile(0, "", 0).string()}, "Vista Data Error"},
      {"missing", {"missing"}, "Vista Data Error"},
      {"kind 7", {"bytes", RequestFile(7, "Hello").string()}, "Vista Data Error"},
      {"a link", {"link", target.string()}, "Vista Data Error"},
  };
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(transcript_);
    std::vector<std::string> argv{QV_POSTER};
    argv.insert(argv.end(), c.poster.begin(), c.poster.end());
    ASSERT_EQ(RunChild(argv), 0);
    auto boxes = Events(transcript_, "messagebox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]["text"], c.text);
    EXPECT_EQ(boxes[0]["style"], 0x1010);
  }
  EXPECT_EQ(Stop(), 0);
}

TEST_F(MessengerProcess, OneCopyRunsAndTheNextServesOnceItIsGone) {
  Start();
  const fs::path second = root_.path() / "second.jsonl";
  setenv("QVR_UI_TRANSCRIPT", second.c_str(), 1);
  EXPECT_EQ(RunChild({QV_MESSENGER}), 0) << "a second copy ends at once";
  EXPECT_FALSE(fs::exists(second));
  setenv("QVR_UI_TRANSCRIPT", transcript_.c_str(), 1);

  // Terminal alone: no box, and the loop ends.
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(Events(transcript_, "messagebox").empty());
  EXPECT_FALSE(ResidencyExists());

  // A killed messenger leaves no residency either.
  Start();
  kill(messenger_, SIGKILL);
  WaitExit(messenger_);
  messenger_ = -1;
  EXPECT_FALSE(ResidencyExists());

  // A new copy serves; a request with the terminal event: served, then ended.
  Start();
  EXPECT_EQ(RunChild({QV_POSTER, "both", RequestFile(1, "last one").string()}), 0);
  EXPECT_EQ(WaitExit(messenger_), 0);
  messenger_ = -1;
  auto boxes = Events(transcript_, "messagebox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"], "last one");
}

TEST_F(MessengerProcess, AnObjectThatCannotBeMadeEndsItAtOnce) {
  // An event holds the communication mutex's name: the mutex cannot be made.
  qp::ScopedSyncHandle squatter(qp::CreateEvent(qd::kMessengerCommunicationMutex));
  ASSERT_TRUE(squatter);
  EXPECT_EQ(WaitExit(Spawn({QV_MESSENGER}), 10000), 0);
  EXPECT_FALSE(ResidencyExists());
  EXPECT_FALSE(fs::exists(transcript_));
}

TEST_F(MessengerProcess, TwoSendersAtOnceEachGetTheirBox) {
  Start();
  pid_t a = Spawn({QV_SENDER, "202", "1033", "-422"});
  pid_t b = Spawn({QV_SENDER, "203", "1033", "-423"});
  EXPECT_EQ(WaitExit(a), 0);
  EXPECT_EQ(WaitExit(b), 0);
  std::vector<std::string> texts;
  for (const json& box : Events(transcript_, "messagebox")) texts.push_back(box["text"]);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"Platen Size Error(-422)", "Printer Disconnected(-423)"}));
  EXPECT_EQ(Stop(), 0);
}

TEST_F(MessengerProcess, APrintFileThroughTheViewerAndSaveAs) {
  fs::create_directories(qp::Machine::SystemDirectory());
  fs::copy_file(QV_VIEWER, qp::Machine::SystemDirectory() / "QVR800QDlg.so");
  fs::create_directories(qp::Machine::DocumentsDirectory());
  const fs::path printFile = qp::Machine::TempDirectory() / "QV77.tmp";
  std::ofstream(printFile, std::ios::binary) << "print bytes";
  const fs::path saved = qp::Machine::DocumentsDirectory() / "shirt.tvx3";
  const fs::path script = root_.path() / "script.txt";
  std::ofstream(script) << "file \"" << (qp::Machine::DocumentsDirectory() / "shirt.txt").string() << "\"\n";
  setenv("QVR_UI_SCRIPT", script.c_str(), 1);
  setenv("QVR_TEST_VIEWER_RESULT", "257", 1);
  // Started in the Windows directory.
  const fs::path cwd = fs::current_path();
  fs::current_path(qp::Machine::WindowsDirectory());
  Start();
  fs::current_path(cwd);
  std::string body = printFile.string() + '\0' + "C:\\Users\\Ann\\shirt.png" + '\0' + "a" + '\0' + "b" + '\0' +
                     "c" + '\0' + "d" + '\0';
  EXPECT_EQ(RunChild({QV_POSTER, "bytes", RequestFile(2, body).string()}), 0);
  EXPECT_EQ(Stop(), 0);
  unsetenv("QVR_TEST_VIEWER_RESULT");

  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "print bytes");
  EXPECT_FALSE(fs::exists(printFile));
  auto dialogs = Events(transcript_, "filedialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["folder"], qp::Machine::DocumentsDirectory().string());
  EXPECT_EQ(dialogs[0]["name"], "shirt.tvx3");
  EXPECT_EQ(dialogs[0]["flags"], 0x88002E);
  EXPECT_EQ(dialogs[0]["rect"], json::array({202, 164, 822, 604}));
  EXPECT_EQ(dialogs[0]["topmost"], true);
  EXPECT_EQ(dialogs[0]["focus"], true);
  EXPECT_TRUE(Events(transcript_, "messagebox").empty());
}

TEST_F(MessengerProcess, WithoutTheViewerDialog129OffersSaveAsAnyway) {
  const fs::path printFile = qp::Machine::TempDirectory() / "QV78.tmp";
  std::ofstream(printFile, std::ios::binary) << "x";
  Start();
  std::string body = printFile.string() + '\0' + "doc" + '\0' + "Missing viewer" + '\0' + "b" + '\0' + "c" + '\0' +
                     "d" + '\0';
  EXPECT_EQ(RunChild({QV_POSTER, "bytes", RequestFile(2, body).string()}), 0);
  EXPECT_EQ(Stop(), 0);
  auto dialogs = Events(transcript_, "dialog");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0]["id"], 129);
  EXPECT_EQ(dialogs[0]["caption"], "Velmora QV Printer");
  EXPECT_EQ(dialogs[0]["rect"], json::array({329, 324, 696, 445}));
  EXPECT_EQ(dialogs[0]["topmost"], true);
  bool text = false;
  for (const json& c : dialogs[0]["controls"]) text |= c["id"] == 1000 && c["text"] == "Missing viewer";
  EXPECT_TRUE(text);
  EXPECT_EQ(Events(transcript_, "filedialog").size(), 1u);
  EXPECT_FALSE(fs::exists(printFile));
}

}  // namespace
