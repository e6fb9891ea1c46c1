// qvr800msg as a real child process on a private machine root: the loop, its
// residency, the request kinds through the raw poster, the plug-in's own
// sender in its own process, and a print file through a stand-in viewer and
// through the real viewer under a UI script, read from the program's UI
// transcript.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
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
#include "qvtest/record_fixture.h"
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
    setenv("QVR_UI_BACKEND", "headless", 1);  // never the screen of the session the tests run in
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

// The sender writes the request file by its real path and the messenger finds
// it through the Windows directory's ANSI form: under a root named in Latin-1,
// Polish, Greek, Cyrillic and CJK letters both name the same file.
TEST_F(MessengerProcess, TheMessageReachesItsBoxUnderARootInAnyScript) {
  const fs::path other = root_.path() / "j\xC3\xBCrgen" / "\xC5\x81ukasz" / "\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7" /
                         "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD" / "\xE5\xB1\xB1\xE7\x94\xB0";
  setenv(qp::kMachineRootEnv, other.c_str(), 1);
  qp::CreateMachineLayout();
  Start();
  EXPECT_EQ(RunChild({QV_SENDER, "202", "1033", "-422"}), 0);
  auto boxes = Events(transcript_, "messagebox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"], "Platen Size Error(-422)");
  EXPECT_EQ(Stop(), 0);
  setenv(qp::kMachineRootEnv, root_.path().c_str(), 1);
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
      {"text to the end of the record",
       {"bytes", RequestFile(1, std::string(2020, 'w')).string()},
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

// The terminal event alone ends the loop without the request file in place
// ever being opened; the same file is read once a message is set.
TEST_F(MessengerProcess, TerminalAloneLeavesTheRequestFileUnopened) {
  const fs::path folder = qp::Machine::WindowsDirectory();
  fs::create_directories(folder);
  fs::copy_file(RequestFile(1, "waiting"), folder / qd::kMessengerRequestFile);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_ACCESS), 0);
  // The names of the request file's open and read events so far.
  auto touches = [watch] {
    std::vector<uint32_t> masks;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len && std::string(e->name) == qd::kMessengerRequestFile)
          masks.push_back(e->mask & (IN_OPEN | IN_ACCESS));
        p += sizeof(inotify_event) + e->len;
      }
    return masks;
  };

  Start();
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(touches().empty());
  EXPECT_TRUE(Events(transcript_, "messagebox").empty());

  Start();
  touches();
  qp::ScopedSyncHandle message(qp::OpenEvent(qd::kMessengerMessageEvent));
  qp::ScopedSyncHandle answer(qp::OpenEvent(qd::kMessengerAnswerEvent));
  ASSERT_TRUE(message && answer);
  qp::SetEvent(message.get());
  EXPECT_EQ(qp::WaitForSingleObject(answer.get(), 20000), qp::kWaitObject0);
  EXPECT_EQ(Stop(), 0);
  const std::vector<uint32_t> read = touches();
  EXPECT_NE(std::find(read.begin(), read.end(), uint32_t(IN_OPEN)), read.end());
  EXPECT_NE(std::find(read.begin(), read.end(), uint32_t(IN_ACCESS)), read.end());
  auto boxes = Events(transcript_, "messagebox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]["text"], "waiting");
  close(watch);
}

TEST_F(MessengerProcess, AnObjectThatCannotBeMadeEndsItAtOnce) {
  // An event holds the communication mutex's name: the mutex cannot be made.
  qp::ScopedSyncHandle squatter(qp::CreateEvent(qd::kMessengerCommunicationMutex));
  ASSERT_TRUE(squatter);
  EXPECT_EQ(WaitExit(Spawn({QV_MESSENGER}), 10000), 0);
  EXPECT_FALSE(ResidencyExists());
  EXPECT_FALSE(fs::exists(transcript_));
}

// Given a display nobody serves (a stale session variable, a display not yet
// or no longer there), the messenger answers nothing for the user: it ends at
// once (1) before it makes its objects, with the backend chosen for the
// display or named, so the driver's message finds no messenger and a Save As
// request finds nobody to take and delete the user's print file. Headless
// stays what a test names and what a machine without any display name gets.
TEST_F(MessengerProcess, ADisplayNobodyServesGetsNoAnswerForTheUser) {
  if (fs::exists("/tmp/.X11-unix/X150")) GTEST_SKIP() << "a display server serves :150 here";
  const char* display = getenv("DISPLAY");
  const std::string kept = display ? display : "";
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", ":150", 1);
  fs::create_directories(qp::Machine::SystemDirectory());
  fs::copy_file(QV_VIEWER, qp::Machine::SystemDirectory() / "QVR800QDlg.so");
  fs::create_directories(qp::Machine::TempDirectory());
  const fs::path printFile = qp::Machine::TempDirectory() / "QV78.tmp";
  std::ofstream(printFile, std::ios::binary) << "the user's print";
  const std::string body =
      printFile.string() + '\0' + "shirt.png" + '\0' + "a" + '\0' + "b" + '\0' + "c" + '\0' + "d" + '\0';
  for (const char* backend : {"", "gtk"}) {
    SCOPED_TRACE(*backend ? backend : "chosen for the display");
    if (*backend)
      setenv("QVR_UI_BACKEND", backend, 1);
    else
      unsetenv("QVR_UI_BACKEND");
    // Until it ends, or waits for requests as if it could show them.
    messenger_ = Spawn({QV_MESSENGER});
    int code = -1;
    for (int i = 0; i < 2000 && code == -1; ++i) {
      code = WaitExit(messenger_, 10);
      qp::ScopedSyncHandle message(qp::OpenEvent(qd::kMessengerMessageEvent));
      if (code == -1 && message && qp::SyncWaiterCount(message.get()) > 0) break;
    }
    EXPECT_EQ(code, 1) << "it serves a screen nobody sees";
    EXPECT_EQ(code == -1, ResidencyExists());
    EXPECT_EQ(RunChild({QV_SENDER, "202", "1033", "-422"}), 0);
    EXPECT_EQ(RunChild({QV_POSTER, "bytes", RequestFile(2, body).string()}), 3) << "a messenger took the request";
    EXPECT_TRUE(Events(transcript_, "messagebox").empty()) << "a box nobody saw was answered";
    EXPECT_TRUE(Events(transcript_, "filedialog").empty());
    std::ifstream in(printFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's print");
    if (code == -1) {
      kill(messenger_, SIGKILL);
      WaitExit(messenger_);
    }
    messenger_ = -1;
  }
  // Named headless, with the same stale display: it serves, as tests ask.
  setenv("QVR_UI_BACKEND", "headless", 1);
  fs::remove(transcript_);
  Start();
  EXPECT_EQ(RunChild({QV_SENDER, "202", "1033", "-422"}), 0);
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(Events(transcript_, "messagebox").size(), 1u);
  // No display name at all: headless too.
  unsetenv("QVR_UI_BACKEND");
  unsetenv("DISPLAY");
  fs::remove(transcript_);
  Start();
  EXPECT_EQ(RunChild({QV_SENDER, "202", "1033", "-422"}), 0);
  EXPECT_EQ(Stop(), 0);
  EXPECT_EQ(Events(transcript_, "messagebox").size(), 1u);
  if (display) setenv("DISPLAY", kept.c_str(), 1);
  setenv("QVR_UI_BACKEND", "headless", 1);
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

// Also under a root named in Polish and CJK letters: the request file, the
// print file's ANSI path, the starting folder and the copy all name the same
// files.
TEST_F(MessengerProcess, APrintFileThroughTheViewerAndSaveAs) {
  for (const fs::path& machine : {root_.path(), root_.path() / "\xC5\x81ukasz \xE5\xB1\xB1\xE7\x94\xB0"}) {
    SCOPED_TRACE(machine.string());
    setenv(qp::kMachineRootEnv, machine.c_str(), 1);
    qp::CreateMachineLayout();
    fs::remove(transcript_);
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
    std::string body = printFile.string() + '\0' + "C:\\Users\\Ann\\shirt.png" + '\0' + "a" + '\0' + "b" + '\0' + "c" +
                       '\0' + "d" + '\0';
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
  setenv(qp::kMachineRootEnv, root_.path().c_str(), 1);
}

// The real viewer QVR800QDlg.so in the root's system directory, driven by a
// UI script inside the messenger: Save (1) and Save on a roll job (257) lead
// to the messenger's Save As and a copy of the file; Close (2) does not; a
// "##" file is offered to the viewer's own ".tvtr" Save As and answers -1,
// so the messenger offers none. The temporary file goes on every path.
TEST_F(MessengerProcess, APrintFileThroughTheRealViewer) {
  fs::create_directories(qp::Machine::SystemDirectory());
  fs::copy_file(QV_REAL_VIEWER, qp::Machine::SystemDirectory() / "QVR800QDlg.so");
  const fs::path docs = qp::Machine::DocumentsDirectory();
  fs::create_directories(docs);
  fs::create_directories(qp::Machine::TempDirectory());

  qvtest::FixtureJob job = qvtest::ColourJob(qvtest::ColourLayer({0, 1, 2}));
  job.platenWidth = 1200;
  job.platenHeight = 1200;
  const std::vector<uint8_t> plain = qvtest::BuildFixtureJob(job);
  std::vector<uint8_t> roll = plain;
  roll[job.leadingZeros + 32 + 40 + 8 + 16] = 1;  // driver settings 2: the roll value
  std::vector<uint8_t> layer = {'#', '#', 0, 0, 0, 0, 0, 8};
  layer.resize(64, 0);

  const std::string save = "file \"" + (docs / "chosen.txt").string() + "\"";
  const struct {
    const char* name;
    const std::vector<uint8_t>& bytes;
    std::string script;
    const char* method;            // the printing method the viewer's main dialog showed (none: no dialog)
    const char* savedAs;           // the file in Documents afterwards, if any
    const char* defaultExtension;  // of the one file dialog, if any
  } cases[] = {
      {"save", plain, "click 4045\n" + save, "DTG", "chosen.tvx3", "tvx3"},
      {"close", plain, "click 2", "DTG", nullptr, nullptr},
      {"save a roll job", roll, "click 4045\n" + save, "DTF-Roll*", "chosen.tvx3", "tvx3"},
      {"a layer file", layer, "file \"" + (docs / "layer").string() + "\"", nullptr, "layer.tvtr", ".tvtr"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(transcript_);
    for (const auto& old : fs::directory_iterator(docs)) fs::remove(old.path());
    const fs::path script = root_.path() / "viewer-script.txt";
    std::ofstream(script) << c.script << "\n";
    setenv("QVR_UI_SCRIPT", script.c_str(), 1);
    const fs::path printFile = qp::Machine::TempDirectory() / ("QV" + std::to_string(90 + n++) + ".tmp");
    std::ofstream(printFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    const fs::path cwd = fs::current_path();
    fs::current_path(docs);
    Start();
    fs::current_path(cwd);
    const std::string body = printFile.string() + '\0' + "C:\\Users\\Ann\\chosen.png" + '\0' + "a" + '\0' + "b" + '\0' +
                             "c" + '\0' + "d" + '\0';
    EXPECT_EQ(RunChild({QV_POSTER, "bytes", RequestFile(2, body).string()}), 0);
    EXPECT_EQ(Stop(), 0);
    unsetenv("QVR_UI_SCRIPT");

    EXPECT_FALSE(fs::exists(printFile));
    // The viewer's main dialog on the file the block named: its job name and method.
    std::vector<std::string> shown;
    for (const json& d : Events(transcript_, "dialog")) {
      if (d["id"] != 102) continue;
      for (const json& control : d["controls"])
        if (control["id"] == 4004 || control["id"] == 4074) shown.push_back(control["text"]);
    }
    if (c.method) {
      EXPECT_EQ(shown, (std::vector<std::string>{"fixture", c.method}));
    } else {
      EXPECT_TRUE(shown.empty());
    }
    std::vector<std::string> inDocs;
    for (const auto& f : fs::directory_iterator(docs)) inDocs.push_back(f.path().filename().string());
    auto dialogs = Events(transcript_, "filedialog");
    if (c.savedAs) {
      EXPECT_EQ(inDocs, std::vector<std::string>{c.savedAs});
      std::ifstream in(docs / c.savedAs, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(c.bytes.begin(), c.bytes.end()));
      ASSERT_EQ(dialogs.size(), 1u);
      EXPECT_EQ(dialogs[0]["defext"], std::string(c.defaultExtension));
      EXPECT_EQ(dialogs[0]["ok"], true);
    } else {
      EXPECT_TRUE(inDocs.empty());
      EXPECT_TRUE(dialogs.empty());
    }
    EXPECT_TRUE(Events(transcript_, "messagebox").empty());
  }
}

// A kind-2 request for a transfer-layer file through the real viewer: the
// viewer's ".tvtr" Save As takes a 276-byte path and the file is saved there
// (the temporary then goes); a Save As that fails shows the viewer's box and
// the temporary, the only copy, stays.
TEST_F(MessengerProcess, ALayerFileIsSavedUnderALongPathAndAFailedSaveKeepsIt) {
  fs::create_directories(qp::Machine::SystemDirectory());
  fs::copy_file(QV_REAL_VIEWER, qp::Machine::SystemDirectory() / "QVR800QDlg.so");
  const fs::path docs = qp::Machine::DocumentsDirectory();
  fs::create_directories(qp::Machine::TempDirectory());
  fs::path folder = docs / "f";
  while (folder.string().size() + 41 + 16 <= 276) folder /= std::string(40, 'd');
  fs::create_directories(folder);
  const fs::path deep = folder / (std::string(276 - folder.string().size() - 1 - 5, 'n') + ".tvtr");
  ASSERT_EQ(deep.string().size(), 276u);
  std::vector<uint8_t> layer = {'#', '#', 0, 0, 0, 0, 0, 8};
  layer.resize(64, 7);
  const struct {
    const char* name;
    std::string script;
    bool saved;
  } cases[] = {
      {"a 276-byte path", "file \"" + deep.string() + "\"", true},
      {"the dialog fails", "file error 12291", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(transcript_);
    const fs::path script = root_.path() / "viewer-script.txt";
    std::ofstream(script) << c.script << "\n";
    setenv("QVR_UI_SCRIPT", script.c_str(), 1);
    const fs::path printFile = qp::Machine::TempDirectory() / ("QV" + std::to_string(80 + n++) + ".tmp");
    std::ofstream(printFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(layer.data()), std::streamsize(layer.size()));
    Start();
    const std::string body =
        printFile.string() + '\0' + "doc" + '\0' + "a" + '\0' + "b" + '\0' + "c" + '\0' + "d" + '\0';
    EXPECT_EQ(RunChild({QV_POSTER, "bytes", RequestFile(2, body).string()}), 0);
    EXPECT_EQ(Stop(), 0);
    unsetenv("QVR_UI_SCRIPT");
    const auto dialogs = Events(transcript_, "filedialog");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0]["capacity"], 32768);
    const auto boxes = Events(transcript_, "messagebox");
    if (c.saved) {
      std::ifstream in(deep, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(layer.begin(), layer.end()));
      EXPECT_FALSE(fs::exists(printFile));
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_TRUE(fs::exists(printFile)) << "the only copy was deleted";
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0]["caption"], "QVR800 File Viewer");
      EXPECT_NE(boxes[0]["text"].get<std::string>().find("(12291)"), std::string::npos);
    }
  }
}

TEST_F(MessengerProcess, WithoutTheViewerDialog129OffersSaveAsAnyway) {
  const fs::path printFile = qp::Machine::TempDirectory() / "QV78.tmp";
  std::ofstream(printFile, std::ios::binary) << "x";
  Start();
  std::string body =
      printFile.string() + '\0' + "doc" + '\0' + "Missing viewer" + '\0' + "b" + '\0' + "c" + '\0' + "d" + '\0';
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

// Under a file-size limit the copy to the chosen name fails like a full
// disk: dialog 129 with string 4, Save As again (cancelled here), the
// temporary file deleted, and the sender answered; the messenger lives on.
TEST_F(MessengerProcess, AFileSizeLimitFailsTheCopyNotTheMessenger) {
  fs::create_directories(qp::Machine::DocumentsDirectory());
  const fs::path printFile = qp::Machine::TempDirectory() / "QV79.tmp";
  std::ofstream(printFile, std::ios::binary) << std::string(2 << 20, 'p');
  const fs::path script = root_.path() / "script.txt";
  std::ofstream(script) << "file \"" << (qp::Machine::DocumentsDirectory() / "big.txt").string() << "\"\n";
  setenv("QVR_UI_SCRIPT", script.c_str(), 1);
  struct rlimit kept {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
  struct rlimit limited = kept;
  limited.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  messenger_ = Spawn({QV_MESSENGER});  // starts with the limit
  setrlimit(RLIMIT_FSIZE, &kept);
  for (int i = 0; i < 2000; ++i) {
    qp::ScopedSyncHandle message(qp::OpenEvent(qd::kMessengerMessageEvent));
    if (message && qp::SyncWaiterCount(message.get()) > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string body = printFile.string() + '\0' + "doc" + '\0' + "Missing viewer" + '\0' + "Cannot save" + '\0' + "c" +
                     '\0' + "d" + '\0';
  const pid_t poster = Spawn({QV_POSTER, "bytes", RequestFile(2, body).string()});
  const int answered = WaitExit(poster, 10000);
  if (answered == -1) kill(poster, SIGKILL), WaitExit(poster, 1000);
  ASSERT_EQ(answered, 0) << "the sender was never answered";
  EXPECT_EQ(Stop(), 0);
  std::vector<std::string> texts;
  for (const json& d : Events(transcript_, "dialog"))
    for (const json& c : d["controls"])
      if (c["id"] == 1000) texts.push_back(c["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"Missing viewer", "Cannot save"}));
  EXPECT_EQ(Events(transcript_, "filedialog").size(), 2u);
  EXPECT_FALSE(fs::exists(qp::Machine::DocumentsDirectory() / "big.tvx3"));
  EXPECT_FALSE(fs::exists(printFile));
}

}  // namespace
