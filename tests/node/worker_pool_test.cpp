// The module's worker pool: a lane's tasks run one at a time in order and wait
// without a worker; a worker that waits for another operation leaves its place,
// so more waits than the pool has workers never hold other work back; the
// threads started for the waits leave once the waits end.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "node/bidi/frame/worker_pool.h"

namespace qv::node_bidi {
namespace {

using namespace std::chrono_literals;

// A gate the tasks wait at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int arrived = 0;
  void Arrive() {
    std::lock_guard lock(mutex);
    ++arrived;
    changed.notify_all();
  }
  // False when `count` did not arrive within the hang guard.
  bool WaitFor(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return arrived >= count; });
  }
  void WaitOpen() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return open; });
  }
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(WorkerPool, WaitsBeyondThePoolsSizeNeverHoldOtherWorkBack) {
  // Twice as many tasks as workers, each in a lane of its own, each waiting
  // (as for a listener) until all of them have started, then a task without a lane.
  constexpr int kTasks = int(kWorkerCount) * 2;
  Gate gate;
  for (int i = 0; i < kTasks; ++i) {
    RunOnWorker("printer " + std::to_string(i), [&] {
      WorkerWait wait;
      gate.Arrive();
      gate.WaitOpen();
    });
  }
  ASSERT_TRUE(gate.WaitFor(kTasks)) << "only " << gate.arrived << " of the waiting tasks started";
  std::promise<void> other;
  RunOnWorker([&] { other.set_value(); });
  EXPECT_EQ(other.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(CurrentWorkerCounts().waiting, size_t(kTasks));
  gate.Open();
  // The threads started for the waits leave as they become free.
  for (int i = 0; i < 3000 && CurrentWorkerCounts().threads != kWorkerCount; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(CurrentWorkerCounts().threads, kWorkerCount);
  EXPECT_EQ(CurrentWorkerCounts().waiting, 0u);
}

TEST(WorkerPool, ALanesTasksRunOneAtATimeInOrderAndWaitWithoutAWorker) {
  // The first task of lane A holds it; more tasks of A than the pool has
  // workers queue behind it, then one task of lane B, which runs while A's first still holds.
  Gate gate;
  std::mutex mutex;
  std::vector<int> ran;
  int running = 0, most = 0;
  const auto task = [&](int n) {
    return [&, n] {
      {
        std::lock_guard lock(mutex);
        most = std::max(most, ++running);
      }
      if (n == 0) {
        gate.Arrive();
        gate.WaitOpen();
      }
      std::lock_guard lock(mutex);
      ran.push_back(n);
      --running;
    };
  };
  constexpr int kLaneTasks = int(kWorkerCount) + 8;
  for (int n = 0; n < kLaneTasks; ++n) RunOnWorker("A", task(n));
  ASSERT_TRUE(gate.WaitFor(1));
  std::promise<void> other;
  RunOnWorker("B", [&] { other.set_value(); });
  EXPECT_EQ(other.get_future().wait_for(30s), std::future_status::ready);
  gate.Open();
  for (int i = 0; i < 3000; ++i) {
    {
      std::lock_guard lock(mutex);
      if (int(ran.size()) == kLaneTasks) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard lock(mutex);
  std::vector<int> inOrder(kLaneTasks);
  for (int n = 0; n < kLaneTasks; ++n) inOrder[n] = n;
  EXPECT_EQ(ran, inOrder);
  EXPECT_EQ(most, 1);
}

TEST(WorkerPool, WaitsBeyondTheCeilingQueueInsteadOfStartingThreads) {
  // More waiting tasks than the ceiling, each in a lane of its own: the pool
  // stops at the ceiling, the tasks past it wait queued and all run once the
  // first ones' waits end.
  constexpr size_t kCeiling = kWorkerCount + 8;
  const size_t before = SetWorkerCeiling(kCeiling);
  constexpr int kTasks = int(kCeiling) + 24;
  Gate gate;
  std::mutex mutex;
  size_t most = 0;
  for (int i = 0; i < kTasks; ++i) {
    RunOnWorker("printer " + std::to_string(i), [&] {
      WorkerWait wait;
      {
        std::lock_guard lock(mutex);
        most = std::max(most, CurrentWorkerCounts().threads);
      }
      gate.Arrive();
      gate.WaitOpen();
    });
  }
  ASSERT_TRUE(gate.WaitFor(int(kCeiling))) << "only " << gate.arrived << " of the waiting tasks started";
  gate.Open();
  EXPECT_TRUE(gate.WaitFor(kTasks)) << "only " << gate.arrived << " of the tasks ran";
  {
    std::lock_guard lock(mutex);
    EXPECT_LE(most, kCeiling);
  }
  SetWorkerCeiling(before);
  for (int i = 0; i < 3000 && CurrentWorkerCounts().threads != kWorkerCount; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(CurrentWorkerCounts().threads, kWorkerCount);
}

}  // namespace
}  // namespace qv::node_bidi
