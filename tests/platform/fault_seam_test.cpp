// The counting fault seam: plans as text, which calls a plan picks, whose
// calls count, and a walk of the door's own whole write that fails each of its
// steps in turn (the pattern every road's walk follows).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/checked_file.h"
#include "platform/fault_seam.h"
#include "platform/file_door.h"
#include "platform/machine.h"

using namespace qv::platform;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// rfind with position 0 can match only at the start of the name, so this is a prefix test, and its
// bool adds 1 for each temporary found.
int PartsIn(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().rfind(".qvpart-", 0) == 0;
  return n;
}

TEST(FaultSeam, PlansReadAndWriteAsText) {
  struct Case {
    const char* text;
    bool ok;
  };
  // An empty text is a valid plan made of defaults, while an empty value such as "calls=" is
  // refused. error=0 is refused too: Hit answers 0 for a call that goes ahead, so a planned 0
  // could not be told from no failure.
  const Case cases[] = {
      {"calls=write,rename;nth=3;times=2;error=ENOSPC;action=fail;scope=thread", true},
      {"calls=all;nth=1;error=ECONNRESET", true},
      {"calls=file;nth=7;times=0;error=EIO;action=end", true},
      {"calls=socket;nth=2;error=ETIMEDOUT", true},
      {"nth=4;error=28", true},
      {"", true},
      {"calls=write;nth=x", false},
      {"calls=nothing", false},
      {"calls=", false},
      {"error=EWHAT", false},
      {"error=0", false},
      {"action=crash", false},
      {"nth", false},
      {"colour=red", false},
  };
  for (const Case& c : cases) {
    const auto plan = fault::ParsePlan(c.text);
    ASSERT_EQ(plan.has_value(), c.ok) << c.text;
    if (!plan) continue;
    // The round trip is compared field by field, not as text, so FormatPlan may spell a plan
    // differently from its source, as with the numeric error=28.
    const auto again = fault::ParsePlan(fault::FormatPlan(*plan));
    ASSERT_TRUE(again.has_value()) << fault::FormatPlan(*plan);
    EXPECT_EQ(again->calls, plan->calls) << c.text;
    EXPECT_EQ(again->nth, plan->nth) << c.text;
    EXPECT_EQ(again->times, plan->times) << c.text;
    EXPECT_EQ(again->error, plan->error) << c.text;
    EXPECT_EQ(again->action, plan->action) << c.text;
    EXPECT_EQ(again->scope, plan->scope) << c.text;
  }
  // A round trip would also pass if parser and formatter shared a wrong reading, so these checks
  // pin the parsed values themselves.
  const auto plan = fault::ParsePlan("calls=write,rename;nth=3;times=2;error=ENOSPC;scope=thread");
  EXPECT_EQ(plan->calls, fault::Bit(fault::Call::kWrite) | fault::Bit(fault::Call::kRename));
  EXPECT_EQ(plan->error, ENOSPC);
  EXPECT_EQ(plan->scope, fault::Scope::kThread);
}

TEST(FaultSeam, APlanPicksItsCallsFromTheNthOnAndOnlyThoseKinds) {
  fault::Plan plan;
  plan.calls = fault::Bit(fault::Call::kWrite);
  plan.nth = 2;
  plan.times = 2;
  plan.error = ENOSPC;
  {
    // With nth 2 and times 2, write 1 passes, 2 and 3 fail, and 4 passes. Counted is then 4, since
    // passing writes count and the read does not, and Failed is 2.
    fault::ScopedPlan armed(plan);
    EXPECT_EQ(fault::Hit(fault::Call::kRead), 0);  // another kind: not counted
    EXPECT_EQ(fault::Hit(fault::Call::kWrite), 0);
    EXPECT_EQ(fault::Hit(fault::Call::kWrite), ENOSPC);
    EXPECT_EQ(fault::Hit(fault::Call::kWrite), ENOSPC);
    EXPECT_EQ(fault::Hit(fault::Call::kWrite), 0);
    EXPECT_EQ(fault::Counted(), 4u);
    EXPECT_EQ(fault::Failed(), 2u);
  }
  EXPECT_FALSE(fault::Armed());
  EXPECT_EQ(fault::Hit(fault::Call::kWrite), 0);

  plan.times = 0;  // every call from the nth on: a disk that stays full
  // Arming again starts a new count: the first write passes because nth is still 2, and the five
  // after it fail.
  fault::ScopedPlan armed(plan);
  EXPECT_EQ(fault::Hit(fault::Call::kWrite), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fault::Hit(fault::Call::kWrite), ENOSPC);
}

TEST(FaultSeam, AThreadPlanCountsOnlyTheArmingThreadsCalls) {
  fault::Plan plan;
  plan.nth = 1;
  plan.times = 0;
  plan.scope = fault::Scope::kThread;
  fault::ScopedPlan armed(plan);
  // The -1 differs from both a pass and an errno, so the check also proves that the thread ran.
  // The join makes reading it here free of a race.
  int other = -1;
  std::thread([&] { other = fault::Hit(fault::Call::kOpen); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(fault::Counted(), 0u);
  // This is call 1 of the plan only because the other thread's open was not counted.
  EXPECT_EQ(fault::Hit(fault::Call::kOpen), EIO);
}

// The door's whole write, failed at each of its calls in turn: the call says
// so, the old file stays whole, and the next write leaves no temporary.
TEST(FaultSeam, EveryStepOfAWholeWriteFailsCleanly) {
  const fs::path dir = Machine::TempDirectory() / "seam-walk";
  fs::create_directories(dir);
  const fs::path target = dir / "out.bin";
  // The two contents differ in length and in byte, so a cut or mixed file equals neither.
  const std::string old(5000, 'o');
  const std::string fresh(70000, 'n');
  ASSERT_TRUE(WriteWholeFile(target, old));

  // A dry run: this plan is expected to let the write succeed while it counts the calls the walk
  // will fail one by one.
  fault::Plan count;
  count.calls = fault::kFileCalls | fault::Bit(fault::Call::kLockWait);
  uint64_t steps = 0;
  {
    fault::ScopedPlan armed(count);
    ASSERT_TRUE(WriteWholeFile(target, old));
    steps = fault::Counted();
  }
  ASSERT_GT(steps, 3u);
  for (const int error : {ENOSPC, EIO, EINTR}) {
    // If 8 calls were counted, n runs from 1 to 9, so the last round aims one past the counted
    // steps.
    for (uint64_t n = 1; n <= steps + 1; ++n) {
      fault::Plan plan = count;
      plan.nth = n;
      plan.error = error;
      bool ok = false;
      std::string message;
      {
        // The plan covers this one write; it must be disarmed before the restoring write below,
        // which has to succeed.
        fault::ScopedPlan armed(plan);
        ok = WriteWholeFile(target, fresh, &message);
      }
      const std::string now = Slurp(target);
      // A failed call need not fail the whole write, so both results are accepted, but each must
      // match the file: success means all new bytes, failure means all old bytes and a message.
      if (ok) {
        EXPECT_EQ(now, fresh) << "step " << n << " errno " << error;
      } else {
        EXPECT_EQ(now, old) << "step " << n << " errno " << error << ": " << message;
        EXPECT_FALSE(message.empty()) << "step " << n;
      }
      // This puts the old content back for the next round. Temporaries are counted only after it,
      // since a failed write may leave one for the next write to sweep.
      ASSERT_TRUE(WriteWholeFile(target, old));
      EXPECT_EQ(PartsIn(dir), 0) << "step " << n << " errno " << error;
    }
  }
}

// A child is armed by the environment, in builds that read it.
TEST(FaultSeam, AChildIsArmedByTheEnvironment) {
  if (!fault::ReadsEnvironment()) GTEST_SKIP() << "this build does not read " << fault::kPlanVariable;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The variable is set in the child alone, so the parent's later tests stay unarmed. Exec runs
  // this same binary again with only the case below; if exec fails, 127 is a normal exit and the
  // signal check catches it.
  if (child == 0) {
    ::setenv(fault::kPlanVariable, "calls=open;nth=1;action=end", 1);
    ::execl("/proc/self/exe", "/proc/self/exe", "--gtest_filter=FaultSeam.ChildWritesAFile", nullptr);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// Run only as the child of the case above: its first open ends it.
TEST(FaultSeam, ChildWritesAFile) {
  // In an ordinary run the variable is unset and the case is skipped.
  if (std::getenv(fault::kPlanVariable) == nullptr) GTEST_SKIP() << "the child of AChildIsArmedByTheEnvironment";
  WriteWholeFile(Machine::TempDirectory() / "child.bin", "x");
  // Getting here makes the child exit normally with a failure, so the parent's WIFSIGNALED check
  // fails as well.
  ADD_FAILURE() << "the planned open did not end the process";
}

}  // namespace
