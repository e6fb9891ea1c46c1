// The lock piece: a wait ends at its bound while a stopped holder keeps the
// lock, a signal that lands during the wait is waited through, a lock file
// that is no file is broken at once, and the seam fails a wait as the kernel
// would.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/fault_seam.h"
#include "platform/file_lock.h"
#include "platform/machine.h"
#include "qvtest/bounded_call.h"

namespace qp = qv::platform;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

namespace {

// The lock is held by a forked child, so each wait runs against another process that can be
// stopped, killed or left to exit.
class FileLockTest : public ::testing::Test {
 protected:
  std::filesystem::path LockPath() const { return root_.path() / "state.lock"; }

  // A child process that holds the lock file exclusively, then stops itself
  // (as Ctrl-Z stops it) or lets go after `holdFor`; returns once it holds.
  pid_t Holder(bool stop, milliseconds holdFor = milliseconds(0)) {
    // The child writes one byte only after Take gave kHeld. If it exits first, its end closes and
    // the read returns 0, so the caller gets -1. That end of file arrives only because the parent
    // closes its own write end before reading.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      qp::FileLock lock;
      if (lock.Take(LockPath()) != qp::LockResult::kHeld) ::_exit(1);
      (void)!::write(ready[1], "h", 1);
      // SIGSTOP cannot be caught, so the child stays stopped with the lock held until the test
      // kills it.
      if (stop) ::raise(SIGSTOP);
      ::usleep(useconds_t(holdFor.count() * 1000));
      ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    const bool held = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    return held ? pid : -1;
  }

  qp::ScopedMachineRoot root_;
};

// An empty handler is still needed: by default SIGALRM ends the process, and an ignored signal
// would not interrupt the wait.
void OnTick(int) {}

TEST_F(FileLockTest, AWaitEndsAtItsBoundWhileAStoppedHolderKeepsTheLock) {
  const pid_t holder = Holder(true);
  ASSERT_GT(holder, 0);
  qp::FileLock lock;
  const auto start = Clock::now();
  EXPECT_EQ(lock.Take(LockPath(), qp::LockKind::kExclusive, milliseconds(300)), qp::LockResult::kBusy);
  const auto waited = Clock::now() - start;
  EXPECT_EQ(lock.error(), ETIMEDOUT);
  EXPECT_GE(waited, milliseconds(300));
  // Ten times the bound, which leaves room for a loaded machine yet still catches a wait that
  // hangs.
  EXPECT_LT(waited, milliseconds(3000));
  EXPECT_FALSE(lock.held());
  // A zero wait is a single try, told apart by EWOULDBLOCK instead of ETIMEDOUT.
  EXPECT_EQ(lock.Take(LockPath(), qp::LockKind::kShared, milliseconds(0)), qp::LockResult::kBusy);
  EXPECT_EQ(lock.error(), EWOULDBLOCK);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // waitpid has returned, so the holder is gone and its lock with it; a zero wait is enough.
  EXPECT_EQ(lock.Take(LockPath(), qp::LockKind::kExclusive, milliseconds(0)), qp::LockResult::kHeld);
}

// A timer every 200 us whose handler has no SA_RESTART, as host languages
// install theirs: the wait goes on until the holder lets go.
TEST_F(FileLockTest, ASignalDuringTheWaitIsWaitedThrough) {
  const pid_t holder = Holder(false, milliseconds(300));
  ASSERT_GT(holder, 0);
  struct sigaction action {
  }, before{};
  action.sa_handler = OnTick;
  action.sa_flags = 0;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &action, &before), 0);
  // The first field is the interval, the second the first expiry, so a 300 ms hold can see up to
  // about 1500 ticks. The all-zero value disarms the timer.
  const itimerval every{{0, 200}, {0, 200}}, off{};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);
  qp::FileLock lock;
  // The result is checked only after the timer is off and the old handler is back, so that no tick
  // interrupts the waitpid below.
  const qp::LockResult taken = lock.Take(LockPath(), qp::LockKind::kExclusive, milliseconds(10000));
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &before, nullptr);
  EXPECT_EQ(taken, qp::LockResult::kHeld) << lock.error();
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileLockTest, ALockFileThatIsNoFileIsBrokenAtOnce) {
  // The link's target exists and is a regular file, so the refusal comes from the link itself.
  const std::filesystem::path elsewhere = root_.path() / "elsewhere.lock";
  std::ofstream(elsewhere).put('\n');
  const struct {
    const char* kind;
    std::function<bool(const std::filesystem::path&)> make;
    int error;
  } cases[] = {
      {"folder", [](const std::filesystem::path& p) { return std::filesystem::create_directory(p); }, EISDIR},
      {"named pipe", [](const std::filesystem::path& p) { return qvtest::MakeFifo(p); }, EINVAL},
      {"link", [&](const std::filesystem::path& p) { return ::symlink(elsewhere.c_str(), p.c_str()) == 0; }, ELOOP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::filesystem::remove_all(LockPath());
    ASSERT_TRUE(c.make(LockPath()));
    qp::FileLock lock;
    const auto start = Clock::now();
    EXPECT_EQ(lock.Take(LockPath(), qp::LockKind::kExclusive, milliseconds(5000)), qp::LockResult::kBroken);
    // The bound given is 5000 ms; an answer within 1000 ms shows that none of it was waited out.
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    EXPECT_EQ(lock.error(), c.error);
    EXPECT_FALSE(lock.held());
  }
}

TEST_F(FileLockTest, TheSeamFailsAWaitAsTheKernelWould) {
  const struct {
    int error;
    // Nobody else holds the lock, so each result other than kHeld comes from the injected error.
    // EINTR alone is retried, and the second try succeeds.
    qp::LockResult result;
  } cases[] = {{EINTR, qp::LockResult::kHeld},
               {ETIMEDOUT, qp::LockResult::kBusy},
               {EIO, qp::LockResult::kBroken},
               {ENOLCK, qp::LockResult::kBroken}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    qp::fault::Plan plan;
    plan.calls = qp::fault::Bit(qp::fault::Call::kLockWait);
    plan.nth = 1;
    plan.error = c.error;
    plan.scope = qp::fault::Scope::kThread;
    qp::FileLock lock;
    qp::fault::ScopedPlan armed(plan);
    EXPECT_EQ(lock.Take(LockPath(), qp::LockKind::kExclusive, milliseconds(2000)), c.result);
    // Exactly one injected failure proves that the wait reached the seam.
    EXPECT_EQ(qp::fault::Failed(), 1u);
    EXPECT_EQ(lock.held(), c.result == qp::LockResult::kHeld);
  }
}

TEST_F(FileLockTest, SharedHoldersShareAndAnExclusiveOneWaitsForThem) {
  // All three objects live in one process and still exclude each other, so the lock belongs to the
  // object, not the process.
  qp::FileLock first, second, sole;
  ASSERT_EQ(first.Take(LockPath(), qp::LockKind::kShared), qp::LockResult::kHeld);
  ASSERT_EQ(second.Take(LockPath(), qp::LockKind::kShared, milliseconds(0)), qp::LockResult::kHeld);
  EXPECT_EQ(sole.Take(LockPath(), qp::LockKind::kExclusive, milliseconds(50)), qp::LockResult::kBusy);
  first.Release();
  second.Release();
  EXPECT_EQ(sole.Take(LockPath(), qp::LockKind::kExclusive, milliseconds(0)), qp::LockResult::kHeld);
  qp::FileLock moved = std::move(sole);
  EXPECT_TRUE(moved.held());
  EXPECT_FALSE(sole.held());
  // The refusal shows that the move carried the lock over without letting go of it.
  EXPECT_EQ(first.Take(LockPath(), qp::LockKind::kShared, milliseconds(0)), qp::LockResult::kBusy);
}

}  // namespace
