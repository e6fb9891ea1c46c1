// The sender's side of the messenger exchange against a real messenger process.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/messages.h"
#include "driver/messenger_request.h"
#include "platform/fault_seam.h"
#include "platform/impersonation.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/os_version.h"
#include "platform/sync.h"

// Runs SendMessengerRequest against a child process and checks the exchange from both ends. The
// sender puts a request file in the Windows directory, signals the messenger and waits for its
// answer; the child leaves numbered request and answer files, which the tests compare with
// expected bytes and times. A mode string chooses how the child behaves, such as answering late or
// dying. Tests that start a messenger check Ready() before they send, because a sender that finds
// no messenger returns at once. Time-outs and thread identity outlast a test, so the fixture puts
// them back.
extern char** environ;

namespace qv::driver {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// A file that does not exist gives an empty vector, which the tests use as the sign that no such
// request arrived.
Bytes ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The monotonic clock is common to the processes of one machine, so a time taken here can be
// compared with one the messenger wrote down.
int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The messenger for tests, as a child process on the test's machine root.
class FakeMessenger {
 public:
  FakeMessenger(const fs::path& out, const std::string& mode) : out_(out) {
    fs::create_directories(out_);
    std::string program = QV_FAKE_MESSENGER, dir = out_.string();
    char* argv[] = {program.data(), dir.data(), const_cast<char*>(mode.c_str()), nullptr};
    // The child gets the environment as it stands now, so a test that changes the machine root
    // must do it before creating the messenger. After a failed spawn, pid_ is -1, the loop below
    // ends at its first look at Alive(), and Ready() stays false.
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    auto until = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists(out_ / "ready") && Clock::now() < until && Alive())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~FakeMessenger() { Kill(); }
  bool Ready() const { return fs::exists(out_ / "ready"); }
  bool Alive() {
    if (pid_ <= 0) return false;
    int status;
    // waitpid returns 0 while the child runs and its pid once it has ended, which also reaps it.
    // The pid is then forgotten, so that Kill() cannot signal another process that was given the
    // same number.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      // Waiting after the signal leaves no zombie and makes sure the child has stopped writing
      // before the fixture's machine root goes away.
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  Bytes Request(int n) const { return ReadAll(out_ / ("request-" + std::to_string(n) + ".bin")); }
  int64_t AnswerTime(int n) const {
    Bytes b = ReadAll(out_ / ("answer-" + std::to_string(n)));
    return b.empty() ? -1 : std::stoll(std::string(b.begin(), b.end()));
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
};

class MessengerExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetMessengerTimeouts();
    platform::ClearImpersonationTranscript();
  }
  void TearDown() override {
    SetMessengerTimeouts(saved_);
    platform::SeedThreadImpersonation("");
    platform::ClearImpersonationTranscript();
  }
  // Worked out at each call, so it follows a test that points the machine root elsewhere, whereas
  // Out() stays under the fixture's own root.
  fs::path RequestFile() const { return platform::Machine::WindowsDirectory() / kMessengerRequestFile; }
  fs::path Out() const { return root_.path() / "messenger"; }

  platform::ScopedMachineRoot root_;
  MessengerTimeouts saved_;
};

// The request has a fixed size of 2024 bytes: a 1 in the first of four leading bytes, the ANSI
// text from offset 4, and zeros to the end. The text may have at most 2020 bytes, since the copy
// does not check.
Bytes GoldenRequest(const std::string& ansi) {
  Bytes b(2024, 0);
  b[0] = 1;
  std::copy(ansi.begin(), ansi.end(), b.begin() + 4);
  return b;
}

TEST_F(MessengerExchange, TheMessengerReadsTheExactRequestAndTheSenderWaitsForItsAnswer) {
  FakeMessenger messenger(Out(), "late=400");
  ASSERT_TRUE(messenger.Ready());
  auto start = Clock::now();
  SendMessengerRequest(u"Erreur Dimension Plateau(-422) \u00e9");
  auto took = Clock::now() - start;
  // The messenger holds its answer back for 400 ms; the bound is 20 ms lower to allow for timer
  // differences.
  EXPECT_GE(took, std::chrono::milliseconds(380)) << "returned before the answer";
  // The accented letter must arrive as the single ANSI byte E9; UTF-8 would send the two bytes C3
  // A9.
  const Bytes golden = GoldenRequest("Erreur Dimension Plateau(-422) \xE9");
  EXPECT_EQ(messenger.Request(1), golden);
  EXPECT_EQ(ReadAll(RequestFile()), golden) << "the file stays in place";
  // lstat does not follow links, so the mode checked is that of the request file itself.
  struct stat st {};
  ASSERT_EQ(lstat(RequestFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The sender left the answer event reset and holds nothing.
  platform::ScopedSyncHandle answer(platform::OpenEvent(kMessengerAnswerEvent));
  ASSERT_TRUE(answer);
  // A wait of zero only looks at the state. An event left set would release the next sender before
  // its own request was answered.
  EXPECT_EQ(platform::WaitForSingleObject(answer.get(), 0), platform::kWaitTimeout);
  platform::ScopedSyncHandle sender(platform::OpenMutex(kMessengerSenderMutex));
  EXPECT_FALSE(sender) << "the sender mutex is gone with the sender's handle";
}

TEST_F(MessengerExchange, ShowErrorMessageOnCurrentWindowsGoesToTheMessenger) {
  FakeMessenger messenger(Out(), "normal");
  ASSERT_TRUE(messenger.Ready());
  // A version below 6 left by another test would send the failure to a message box, and no request
  // would reach the messenger.
  platform::ResetMachineOsVersion();
  TVLog(-401);
  EXPECT_EQ(messenger.Request(1), GoldenRequest("Spooler Error(-401)"));
}

TEST_F(MessengerExchange, WithoutAMessengerTheSenderReturnsAtOnceAndWritesNothing) {
  auto start = Clock::now();
  SendMessengerRequest(u"Spooler Error(-401)");
  // Not after a wait for a messenger (the default time-outs are minutes; only such a wait comes near this).
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(fs::exists(RequestFile()));
  EXPECT_FALSE(platform::OpenMutex(kMessengerPresenceMutex)) << "the presence mutex is never created by a sender";
  // This is the error of the OpenMutex call just above, so no other platform call may come between
  // them.
  EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
}

TEST_F(MessengerExchange, AMessengerKilledMidRequestReleasesTheSenderBeforeTheAnswerTimeOut) {
  FakeMessenger messenger(Out(), "die");
  ASSERT_TRUE(messenger.Ready());
  auto start = Clock::now();
  SendMessengerRequest(u"Printer Disconnected(-475)");
  auto took = Clock::now() - start;
  // Released by the messenger's end (looked at every second), not by the 10-minute answer time-out.
  EXPECT_LT(took, std::chrono::seconds(60));
  // The request did arrive, so the sender was already waiting for an answer when the messenger
  // ended.
  EXPECT_EQ(messenger.Request(1), GoldenRequest("Printer Disconnected(-475)"));
  EXPECT_FALSE(messenger.Alive());
}

// A Windows directory whose ANSI path does not fit the messenger's buffer:
// the messenger could not find the file, so nothing is sent (no box that only
// says the data were bad) and the folder is named.
TEST_F(MessengerExchange, AWindowsDirectoryTooLongForTheMessengerIsNamedNotSent) {
  // The two names alone have 270 characters, more than the 260-byte field whatever the root's
  // length. They are two because a single file name may have at most 255 bytes.
  const fs::path deep = root_.path() / std::string(150, 'd') / std::string(120, 'e');
  // The order matters: the layout is made under the new root, and the messenger started afterwards
  // inherits it.
  setenv(platform::kMachineRootEnv, deep.c_str(), 1);
  platform::CreateMachineLayout();
  FakeMessenger messenger(Out(), "normal");
  ASSERT_TRUE(messenger.Ready());
  testing::internal::CaptureStderr();
  SendMessengerRequest(u"Internal Error(-2)");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "messenger request: the path \"" +
                                                        platform::Machine::WindowsDirectory().string() +
                                                        "\" does not fit a 260-byte ANSI field\n");
  EXPECT_FALSE(fs::exists(RequestFile()));
  setenv(platform::kMachineRootEnv, root_.path().c_str(), 1);
  EXPECT_TRUE(messenger.Request(1).empty());
}

TEST_F(MessengerExchange, AMessengerThatNeverAnswersReleasesTheSenderAtTheBound) {
  FakeMessenger messenger(Out(), "never");
  ASSERT_TRUE(messenger.Ready());
  MessengerTimeouts t;
  // Cuts the 10-minute answer time-out to 1.5 seconds; TearDown puts the saved values back.
  t.answer = 1500;
  t.answerSlice = 200;
  SetMessengerTimeouts(t);
  auto start = Clock::now();
  SendMessengerRequest(u"Internal Error(-2)");
  auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(1400));
  EXPECT_LT(took, std::chrono::seconds(60));  // released at the bound, not left waiting
  // With the messenger still running, it was the time-out that released the sender and not the
  // messenger's end.
  EXPECT_TRUE(messenger.Alive());
}

TEST_F(MessengerExchange, TwoSendersAreServedInTurnEachReleasedByItsOwnAnswer) {
  FakeMessenger messenger(Out(), "late=300");
  ASSERT_TRUE(messenger.Ready());
  int64_t returned[2] = {0, 0};
  // Either thread may get its turn first, so the order is taken from the recorded requests
  // afterwards. The threads write separate elements, which are read after both joins.
  std::thread a([&] {
    SendMessengerRequest(u"first");
    returned[0] = MonotonicNs();
  });
  std::thread b([&] {
    SendMessengerRequest(u"second");
    returned[1] = MonotonicNs();
  });
  a.join();
  b.join();
  Bytes r1 = messenger.Request(1), r2 = messenger.Request(2);
  // The size is checked before the text is read at offset 4; the zeros after the text end the
  // string.
  ASSERT_EQ(r1.size(), 2024u);
  ASSERT_EQ(r2.size(), 2024u);
  std::string t1(reinterpret_cast<const char*>(r1.data()) + 4), t2(reinterpret_cast<const char*>(r2.data()) + 4);
  EXPECT_THAT((std::vector<std::string>{t1, t2}), ::testing::UnorderedElementsAre("first", "second"));
  EXPECT_EQ(r1, GoldenRequest(t1));
  // Each sender returned only after the answer to its own request.
  int first = t1 == "first" ? 0 : 1;
  // If "second" was served first, first is 1, so returned[1] is held against answer 1 and
  // returned[0] against answer 2.
  EXPECT_GE(returned[first], messenger.AnswerTime(1));
  EXPECT_GE(returned[1 - first], messenger.AnswerTime(2));
  EXPECT_GT(messenger.AnswerTime(2), messenger.AnswerTime(1));
}

TEST_F(MessengerExchange, TheSenderActsAsItselfOnlyForTheWriteAndAlwaysImpersonatesAgain) {
  FakeMessenger messenger(Out(), "normal");
  ASSERT_TRUE(messenger.Ready());
  using ::testing::ElementsAre;
  using ::testing::MatchesRegex;
  platform::SeedThreadImpersonation("client");
  SendMessengerRequest(u"File open failed.(-4)");
  EXPECT_EQ(platform::CurrentThreadIdentity(), "client");
  // The order is forced: the token must be opened before RevertToSelf, after which the thread has
  // none to open, and it must be set again before its handle is closed.
  EXPECT_THAT(
      platform::ImpersonationTranscript(),
      ElementsAre(MatchesRegex("OpenThreadToken\\([1-9][0-9]*\\)"), "RevertToSelf()",
                  MatchesRegex("SetThreadToken\\([1-9][0-9]*\\)"), MatchesRegex("CloseTokenHandle\\([1-9][0-9]*\\)")));
  EXPECT_EQ(messenger.Request(1), GoldenRequest("File open failed.(-4)"));

  // The file cannot be made: the client is impersonated again, and nobody is called.
  platform::ClearImpersonationTranscript();
  fs::remove(RequestFile());
  fs::path windows = platform::Machine::WindowsDirectory();
  // With the Windows directory moved away, the request file cannot be created, so the write fails
  // while the sender is acting as itself.
  fs::rename(windows, root_.path() / "Windows.away");
  auto start = Clock::now();
  SendMessengerRequest(u"second");
  // No request, no wait (for the 10-minute answer time-out: only such a wait comes near this).
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30)) << "no request, no wait";
  EXPECT_EQ(platform::CurrentThreadIdentity(), "client");
  EXPECT_EQ(platform::ImpersonationTranscript().size(), 4u);
  // Entry 2 is the third of the four calls, the one that restores the client; it must happen after
  // a failed write too.
  EXPECT_EQ(platform::ImpersonationTranscript()[2].rfind("SetThreadToken(", 0), 0u);
  // Gives a messenger that was woken by mistake time to record a second request before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(messenger.Request(2).empty()) << "the message event was not set";

  // A link planted at the request file's name is replaced, never written through.
  fs::rename(root_.path() / "Windows.away", windows);
  fs::path victim = root_.path() / "victim";
  std::ofstream(victim) << "keep";
  // The link can be made because the request file was removed above and the failed send did not
  // bring it back.
  fs::create_symlink(victim, RequestFile());
  SendMessengerRequest(u"third");
  // Renaming a new file over a link replaces the link itself, so the file it points to keeps its
  // content.
  EXPECT_EQ(ReadAll(victim), Bytes({'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::is_symlink(RequestFile()));
  // This is number 2 because the failed send never reached the messenger.
  EXPECT_EQ(messenger.Request(2), GoldenRequest("third"));
}

// A sender killed between writing its request and renaming it over the
// request file leaves its temporary ("qvd<hex>.tmp") in the Windows
// directory, held by nobody: the next request's own temporary sweeps it, and
// the messenger reads that request whole.
TEST_F(MessengerExchange, ARequestLeftByAKilledSenderGoesWithTheNext) {
  FakeMessenger messenger(Out(), "");
  ASSERT_TRUE(messenger.Ready());
  const auto left = [] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(platform::Machine::WindowsDirectory())) {
      const std::string name = e.path().filename().string();
      // The size test comes before substr, since a shorter name would make the start position wrap
      // round and throw.
      n += name.rfind("qvd", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp" ? 1 : 0;
    }
    return n;
  };
  // The fault is armed in the child alone, so the parent's later send renames normally. The child
  // must leave through _exit, as a normal return would run the destructors and kill the messenger
  // that the parent still uses.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::fault::Plan plan;
    plan.calls = platform::fault::Bit(platform::fault::Call::kRename);
    plan.nth = 1;
    plan.action = platform::fault::Action::kEnd;
    platform::fault::Arm(plan);
    SendMessengerRequest(u"never placed");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // If the rename had not ended the child, it would have reached _exit(0), which is no signal, and
  // the test would stop here.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the sender was not ended at its rename";
  // Shows that there is a leftover to sweep; without it the last check would prove nothing.
  ASSERT_EQ(left(), 1u);
  SendMessengerRequest(u"after the killed one");
  // The killed sender never signalled the messenger, so this request is the first one it records.
  EXPECT_EQ(messenger.Request(1), GoldenRequest("after the killed one"));
  EXPECT_EQ(left(), 0u) << "the killed sender's temporary stays";
}

}  // namespace
}  // namespace qv::driver
