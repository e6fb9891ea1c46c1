// The port lock of a USB printer against other processes and threads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bidi/usb.h"
#include "net_fixture.h"
#include "platform/code_page.h"
#include "platform/sync.h"
#include "usb_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvemu::bidi::AnswerItem;
using qvtest::TakeText;
using qvtest::UsbMachine;

constexpr const char* kLock = "qvbidi_USB_VID_1234&PID_5678_A1B2C3";

// A copy of this program, started anew, takes the printer's lock, tells the
// test, and then, when told, releases it or dies holding it. (A fresh program
// rather than a bare fork: the test process already runs threads.)
constexpr const char* kHolderEnv = "QVTEST_USB_LOCK_HOLDER";

[[maybe_unused]] const bool g_isHolder = [] {
  const char* spec = std::getenv(kHolderEnv);  // "<ready fd>,<stop fd>,<die holding>"
  if (!spec) return false;
  int ready = -1, stop = -1, die = 0;
  if (std::sscanf(spec, "%d,%d,%d", &ready, &stop, &die) != 3) _exit(2);
  qv::platform::SyncHandle m = qv::platform::CreateMutex(kLock);
  const bool owned = m && qv::platform::WaitForSingleObject(m, 0) == 0;
  char c = owned ? 'y' : 'n';
  (void)!write(ready, &c, 1);
  (void)!read(stop, &c, 1);
  if (!die) qv::platform::ReleaseMutex(m);
  _exit(0);
}();

struct LockHolder {
  explicit LockHolder(bool dieHolding) {
    EXPECT_EQ(pipe(ready_), 0);
    EXPECT_EQ(pipe(stop_), 0);
    // Everything the child needs is made before the fork.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kHolderEnv) + "=" + std::to_string(ready_[1]) + "," + std::to_string(stop_[0]) + "," +
                  (dieHolding ? "1" : "0"));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      execve(self, argv, envp.data());
      _exit(3);
    }
    char c = 0;
    EXPECT_EQ(read(ready_[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
  }
  ~LockHolder() {
    Stop();
    for (int fd : {ready_[0], ready_[1], stop_[0], stop_[1]}) close(fd);
  }
  // Ends the child: it releases the lock, or dies holding it.
  void Stop() {
    if (pid_ <= 0) return;
    (void)!write(stop_[1], "x", 1);
    int status = 0;
    waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  int ready_[2]{}, stop_[2]{};
};

void Script(UsbMachine& m) { m.printer.SetAnswer(27, {AnswerItem{0, std::vector<uint8_t>(32, 0)}}); }

TEST(BidiUsbLock, HolderInAnotherProcessGivesBusyAfterASecond) {
  UsbMachine m;
  Script(m);
  LockHolder holder(/*dieHolding=*/false);
  testing::internal::CaptureStderr();
  auto start = Clock::now();
  EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(m.error.code, 1009);
  EXPECT_GE(waited, 950);
  EXPECT_LT(waited, 3000);
  EXPECT_EQ(err, "Mutex already locked\n");
  EXPECT_TRUE(m.printer.Requests().empty());
  EXPECT_EQ(qv::platform::usb::UsbStore::Stats().opens, 0u);  // the device was never opened
}

TEST(BidiUsbLock, DeadHolderCostsOneBusyAnswer) {
  UsbMachine m;
  Script(m);
  LockHolder holder(/*dieHolding=*/true);
  // Another user of the lock keeps it in existence while the holder dies.
  qv::platform::ScopedSyncHandle other(qv::platform::CreateMutex(kLock));
  ASSERT_TRUE(other);
  holder.Stop();
  testing::internal::CaptureStderr();
  EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
  EXPECT_EQ(m.error.code, 1009);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mutex already locked\n");
  EXPECT_NE(TakeText(qvbidi_fetch_printer_status(m.handle, &m.error)), "(null)");
  EXPECT_EQ(m.error.code, 0);
}

TEST(BidiUsbLock, TwoThreadsOnOnePrinterBothSucceed) {
  UsbMachine m;
  Script(m);
  m.printer.SetShape(qvtest::With<qvemu::bidi::Shape>([](auto& s) { s.delayMs = 100; }));
  int32_t codes[2] = {-99, -99};
  std::thread threads[2];
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&, i] {
      qvbidi_error_tag error{};
      qvbidi_free_string(qvbidi_fetch_printer_status(m.handle, &error));
      codes[i] = error.code;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 0);
  EXPECT_EQ(m.printer.Requests().size(), 2u);
}

}  // namespace
