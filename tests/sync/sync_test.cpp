// Named mutexes and events, across real processes (fork) where it matters.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/sync.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

// A child process running body; it writes one byte to the pipe when it reports
// ready and exits with body's result.
class Child {
 public:
  // The child leaves through _exit, so it never returns into the test body or runs the destructors
  // and exit handlers it inherited from the parent at the fork. Its result becomes the exit status
  // that Join reads back.
  explicit Child(const std::function<int(int readyFd)>& body) {
    int p[2];
    if (pipe(p) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(p[0]);
      _exit(body(p[1]));
    }
    // The parent must drop its copy of the write end. Otherwise a child that exits without calling
    // Ready would leave WaitReady blocked instead of giving it end of file.
    close(p[1]);
    readFd_ = p[0];
  }
  // An ASSERT that fails returns from the test early, so a child sitting in pause() is killed and
  // reaped here. The reaped_ check keeps the signal from a pid the system may have given to
  // another process.
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(readFd_);
  }
  // Waits for the child's ready byte.
  bool WaitReady() {
    // Blocks until the byte arrives or the write end closes. A child that returns before Ready
    // makes read return 0, so the result is false.
    char c;
    return read(readFd_, &c, 1) == 1;
  }
  // SIGKILL cannot be caught, so the child runs no cleanup of its own. Joining afterwards means
  // the process is gone before the test looks at what it left.
  void Kill() {
    kill(pid_, SIGKILL);
    Join();
  }
  // Gives the body's return value after a normal exit and -1 after death by a signal.
  int Join() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int readFd_ = -1;
  bool reaped_ = false;
};

void Ready(int fd) {
  char c = 1;
  (void)!write(fd, &c, 1);
}

class SyncTest : public ::testing::Test {
 protected:
  // As a fixture member this is built before the test body and destroyed after it, so it outlives
  // each Child declared there.
  ScopedMachineRoot root_;
};

TEST_F(SyncTest, CreateAndOpenReportWhetherTheObjectExistedAndItsKind) {
  // Another process makes the mutex and the event and keeps them.
  Child owner([](int ready) {
    SyncHandle m = CreateMutex("Global\\QvTest_Mutex");
    SyncHandle e = CreateEvent("Global\\QvTest_Event");
    // The error value is the one left by CreateEvent, so this also requires that the event was
    // new. Returning before Ready makes WaitReady fail in the parent.
    if (!m || !e || GetLastError() != kErrorSuccess) return 1;
    Ready(ready);
    // Keeps the process and its two handles alive until the Child destructor kills it.
    pause();
    return 0;
  });
  ASSERT_TRUE(owner.WaitReady());

  struct Case {
    const char* what;
    std::function<SyncHandle()> call;
    bool handle;
    uint32_t error;
  } cases[] = {
      {"create existing mutex", [] { return CreateMutex("Global\\QvTest_Mutex"); }, true, kErrorAlreadyExists},
      {"Local\\ is the same namespace", [] { return CreateMutex("Local\\QvTest_Mutex"); }, true, kErrorAlreadyExists},
      {"no prefix too", [] { return OpenMutex("QvTest_Mutex"); }, true, kErrorSuccess},
      {"create existing event", [] { return CreateEvent("Global\\QvTest_Event"); }, true, kErrorAlreadyExists},
      {"open missing mutex", [] { return OpenMutex("Global\\QvTest_None"); }, false, kErrorFileNotFound},
      {"open missing event", [] { return OpenEvent("Global\\QvTest_None"); }, false, kErrorFileNotFound},
      {"event under a mutex name", [] { return CreateEvent("Global\\QvTest_Mutex"); }, false, kErrorInvalidHandle},
      {"open mutex of an event", [] { return OpenMutex("Global\\QvTest_Event"); }, false, kErrorInvalidHandle},
      {"names are case-sensitive", [] { return OpenMutex("Global\\qvtest_mutex"); }, false, kErrorFileNotFound},
      {"empty name", [] { return CreateMutex("Global\\"); }, false, kErrorInvalidParameter},
  };
  for (const Case& c : cases) {
    // A value that no case expects, so a successful call passes only if it sets the last error
    // itself rather than leaving it alone.
    SetLastError(12345);
    SyncHandle h = c.call();
    EXPECT_EQ(h != nullptr, c.handle) << c.what;
    if (c.handle) {
      // Opening reports 0 (only creating tells "existed").
      EXPECT_EQ(GetLastError(), c.error) << c.what;
      CloseHandle(h);
    } else {
      EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
  }
  SyncHandle fresh = CreateMutex("Global\\QvTest_Fresh");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(GetLastError(), kErrorSuccess);
  CloseHandle(fresh);
}

TEST_F(SyncTest, AnObjectGoesWithItsLastHandleOrItsLastLivingHolder) {
  SyncHandle a = CreateEvent("Global\\QvTest_Life");
  SyncHandle b = OpenEvent("Global\\QvTest_Life");
  ASSERT_TRUE(a && b);
  CloseHandle(a);
  SyncHandle c = OpenEvent("Global\\QvTest_Life");
  ASSERT_NE(c, nullptr) << "one handle was still open";
  // With a already closed, b and c are the last two handles, and the open that follows must find
  // nothing.
  CloseHandle(b);
  CloseHandle(c);
  EXPECT_EQ(OpenEvent("Global\\QvTest_Life"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);

  // A holder that dies without closing leaves nothing behind, even a held mutex.
  Child holder([](int ready) {
    SyncHandle m = CreateMutex("Global\\QvTest_Dead", true);
    if (!m) return 1;
    Ready(ready);
    pause();
    return 0;
  });
  ASSERT_TRUE(holder.WaitReady());
  SyncHandle seen = OpenMutex("Global\\QvTest_Dead");
  ASSERT_NE(seen, nullptr);
  // This handle has to go before the kill. Left open, it would keep the object alive and the name
  // would still be found.
  CloseHandle(seen);
  holder.Kill();
  EXPECT_EQ(OpenMutex("Global\\QvTest_Dead"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  SyncHandle again = CreateMutex("Global\\QvTest_Dead");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), kErrorSuccess);
  EXPECT_EQ(WaitForSingleObject(again, 0), kWaitObject0) << "a new object, not the dead one's";
  ReleaseMutex(again);
  CloseHandle(again);
}

TEST_F(SyncTest, WaitsTimeOutAndAKilledOwnerLeavesTheMutexAbandonedToTheWaiter) {
  // This handle stays open while the owner dies, so the mutex outlives its owner and can be
  // reported as abandoned rather than vanish.
  SyncHandle m = CreateMutex("Global\\QvTest_Owner");
  SyncHandle e = CreateEvent("Global\\QvTest_Unset");
  ASSERT_TRUE(m && e);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(e, 100), kWaitTimeout);
  // The bound is 5 ms below the requested 100 ms to tolerate small timing differences.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(95));
  EXPECT_EQ(WaitForSingleObject(e, 0), kWaitTimeout);

  Child owner([](int ready) {
    SyncHandle h = OpenMutex("Global\\QvTest_Owner");
    if (!h || WaitForSingleObject(h, kInfinite) != kWaitObject0) return 1;
    Ready(ready);
    pause();
    return 0;
  });
  ASSERT_TRUE(owner.WaitReady());
  EXPECT_EQ(WaitForSingleObject(m, 0), kWaitTimeout);
  EXPECT_EQ(WaitForSingleObject(m, 50), kWaitTimeout);
  owner.Kill();
  EXPECT_EQ(WaitForSingleObject(m, 1000), kWaitAbandoned0);
  // The waiter owns it now: another process cannot take it until it is released.
  Child other([](int) {
    SyncHandle h = OpenMutex("Global\\QvTest_Owner");
    return h && WaitForSingleObject(h, 0) == kWaitTimeout ? 0 : 1;
  });
  // The child exits with 0 only if it opened the mutex and its zero wait timed out. Join is enough
  // to synchronise, so it sends no ready byte.
  EXPECT_EQ(other.Join(), 0);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), kWaitObject0) << "abandoned is reported once";
  ReleaseMutex(m);
  CloseHandle(m);
  CloseHandle(e);
}

TEST_F(SyncTest, MutexesBelongToAThreadAndAreRecursive) {
  SyncHandle m = CreateMutex("Global\\QvTest_Recursive");
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(WaitForSingleObject(m, 0), kWaitObject0);
  // The same thread takes the mutex a second time, so two releases are needed below. Without
  // recursion this infinite wait would hang.
  ASSERT_EQ(WaitForSingleObject(m, kInfinite), kWaitObject0);
  // otherRelease starts at 1 so that the expected 0 can only come from the failed call.
  uint32_t otherWait = 0, otherRelease = 1, otherError = 0;
  auto probe = [&] {
    std::thread t([&] {
      otherWait = WaitForSingleObject(m, 20);
      otherRelease = ReleaseMutex(m);
      // Read inside the thread whose release failed, before it ends.
      otherError = GetLastError();
    });
    t.join();
  };
  probe();
  EXPECT_EQ(otherWait, kWaitTimeout);
  EXPECT_EQ(otherRelease, 0u);
  EXPECT_EQ(otherError, kErrorNotOwner);
  // A forked copy of the owning thread is another thread: it owns nothing.
  Child forked([&](int) { return !ReleaseMutex(m) && GetLastError() == kErrorNotOwner ? 0 : 1; });
  EXPECT_EQ(forked.Join(), 0);
  // The hold count goes from 2 to 1, so the next probe still times out. The second release brings
  // it to 0 and a third one fails.
  EXPECT_TRUE(ReleaseMutex(m));
  probe();
  EXPECT_EQ(otherWait, kWaitTimeout) << "still held once";
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), kErrorNotOwner);
  // A new thread can take the mutex now, and it must release it itself because ownership belongs
  // to the thread.
  std::thread([&] {
    otherWait = WaitForSingleObject(m, 0);
    ReleaseMutex(m);
  }).join();
  EXPECT_EQ(otherWait, kWaitObject0);
  CloseHandle(m);
}

TEST_F(SyncTest, SetThenResetReleasesEveryWaitingProcess) {
  SyncHandle e = CreateEvent("Global\\QvTest_Pulse");
  ASSERT_NE(e, nullptr);
  // Held by pointer because copying a Child would duplicate its pid, and destroying either copy
  // would kill the process.
  std::vector<std::unique_ptr<Child>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(std::make_unique<Child>([](int ready) {
      SyncHandle h = OpenEvent("Global\\QvTest_Pulse");
      if (!h) return 2;
      // Sent before the wait begins, so it proves only that the event was opened.
      Ready(ready);
      return WaitForSingleObject(h, 20000) == kWaitObject0 ? 0 : 1;
    }));
  }
  for (auto& w : waiters) ASSERT_TRUE(w->WaitReady());
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Polls until all three children are counted as waiting. If the set and reset ran earlier, a
  // child that had not begun its wait would miss the pulse, time out and return 1. The 15 second
  // limit ends before the children's own 20 second waits.
  while (SyncWaiterCount(e) < 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(SyncWaiterCount(e), 3u);
  ASSERT_TRUE(SetEvent(e));
  // Reset follows at once, so a waiter may run only after the event is unset again, and it must
  // still count as released.
  ASSERT_TRUE(ResetEvent(e));
  for (auto& w : waiters) EXPECT_EQ(w->Join(), 0);
  EXPECT_EQ(WaitForSingleObject(e, 0), kWaitTimeout) << "reset stays reset for later waits";
  ASSERT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(e, 0), kWaitObject0) << "manual reset: stays set";
  CloseHandle(e);
}

TEST_F(SyncTest, WaitForAnyReportsTheLowestSignalledIndex) {
  SyncHandle m = CreateMutex("Global\\QvTest_AnyMutex");
  SyncHandle e1 = CreateEvent("Global\\QvTest_Any1");
  SyncHandle e2 = CreateEvent("Global\\QvTest_Any2");
  ASSERT_TRUE(m && e1 && e2);
  Child owner([](int ready) {
    SyncHandle h = OpenMutex("Global\\QvTest_AnyMutex");
    if (!h || WaitForSingleObject(h, 0) != kWaitObject0) return 1;
    Ready(ready);
    pause();
    return 0;
  });
  ASSERT_TRUE(owner.WaitReady());
  // The order fixes the results: m is index 0, e1 is 1 and e2 is 2.
  SyncHandle all[] = {m, e1, e2};
  EXPECT_EQ(WaitForMultipleObjects(3, all, false, 30), kWaitTimeout);
  SetEvent(e2);
  EXPECT_EQ(WaitForMultipleObjects(3, all, false, 0), kWaitObject0 + 2);
  SetEvent(e1);
  // Both events are set here, and the lower index wins: 1, not 2.
  EXPECT_EQ(WaitForMultipleObjects(3, all, false, kInfinite), kWaitObject0 + 1);
  // Both must be unset again, or the wait below would return at once without sleeping.
  ResetEvent(e1);
  ResetEvent(e2);

  // A set from another process wakes a sleeping wait for any.
  Child setter([](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SyncHandle h = OpenEvent("Global\\QvTest_Any2");
    return h && SetEvent(h) ? 0 : 1;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForMultipleObjects(3, all, false, 60000), kWaitObject0 + 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));  // woken by the set
  EXPECT_EQ(setter.Join(), 0);

  // The mutex comes first once its owner died.
  owner.Kill();
  // e2 is still set by the other process, so index 2 is ready as well. The abandoned mutex at
  // index 0 must win.
  EXPECT_EQ(WaitForMultipleObjects(3, all, false, 1000), kWaitAbandoned0 + 0);
  ReleaseMutex(m);

  EXPECT_EQ(WaitForMultipleObjects(0, all, false, 0), kWaitFailed);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
  // Waiting for all the objects at once is refused with its own error, distinct from the one for a
  // count of zero.
  EXPECT_EQ(WaitForMultipleObjects(3, all, true, 0), kWaitFailed);
  EXPECT_EQ(GetLastError(), kErrorNotSupported);
  for (SyncHandle h : all) CloseHandle(h);
}

TEST_F(SyncTest, BadHandlesFailWithInvalidHandle) {
  SyncHandle e = CreateEvent("Global\\QvTest_Kind");
  ASSERT_NE(e, nullptr);
  // The handle is valid but names an event, so the kind is checked as well as the handle.
  EXPECT_FALSE(ReleaseMutex(e));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_TRUE(CloseHandle(e));
  // The second close passes a handle that is no longer open, and it must fail rather than succeed
  // again.
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), kWaitFailed);
  EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
  EXPECT_FALSE(SetEvent(nullptr));
}

TEST_F(SyncTest, TheNamespaceIsPrivateToItsUser) {
  // The directory is named after the effective user id. It is examined only after CreateMutex,
  // since the object's file must exist by then.
  fs::path dir = Machine::StateDirectory("sync") / std::to_string(geteuid());
  SyncHandle h = CreateMutex("Global\\QvTest_Private");
  ASSERT_NE(h, nullptr);
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The file carries the object's name without the Global prefix.
  ASSERT_EQ(stat((dir / "QvTest_Private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CloseHandle(h);

  // A directory open to others, or a link in its place, is refused.
  chmod(dir.c_str(), 0755);
  EXPECT_EQ(CreateMutex("Global\\QvTest_Private"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  fs::remove_all(dir);
  fs::create_directories(root_.path() / "elsewhere");
  // The target gets the mode that was accepted above, so the link itself is the only ground left
  // for refusal.
  chmod((root_.path() / "elsewhere").c_str(), 0700);
  fs::create_directory_symlink(root_.path() / "elsewhere", dir);
  EXPECT_EQ(CreateEvent("Global\\QvTest_Private"), nullptr);
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  // Nothing may have been created through the link before the refusal.
  EXPECT_TRUE(fs::is_empty(root_.path() / "elsewhere"));
}

}  // namespace
}  // namespace qv::platform
