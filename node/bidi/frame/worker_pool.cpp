// The module's worker pool (see worker_pool.h).
#include "node/bidi/frame/worker_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace qv::node_bidi {
namespace {

class WorkerPool;
// The pool the calling thread works for, if any.
thread_local WorkerPool* t_pool = nullptr;

class WorkerPool {
 public:
  WorkerPool() {
    std::scoped_lock lock(mutex_);
    for (size_t i = 0; i < kWorkerCount; ++i) StartThreadLocked();
  }

  void Post(std::function<void()> task, std::string lane) {
    {
      std::scoped_lock lock(mutex_);
      if (lane.empty()) {
        QueueLocked({std::move(task), std::nullopt});
      } else if (auto it = lanes_.find(lane); it != lanes_.end()) {
        it->second.push_back(std::move(task));  // behind the lane's task that is queued or running
      } else {
        lanes_.emplace(lane, std::deque<std::function<void()>>{});
        QueueLocked({std::move(task), std::move(lane)});
      }
    }
  }

  void BeginWait() {
    std::scoped_lock lock(mutex_);
    ++waiting_;
    if (!queue_.empty()) WakeOrStartLocked();
  }

  void EndWait() {
    std::scoped_lock lock(mutex_);
    --waiting_;
    // A thread started for the wait that is now free leaves.
    if (SurplusLocked() && idle_ > 0) ready_.notify_all();
  }

  WorkerCounts Counts() {
    std::scoped_lock lock(mutex_);
    return {threads_, waiting_};
  }

  size_t SetCeiling(size_t ceiling) {
    std::scoped_lock lock(mutex_);
    const size_t before = ceiling_;
    ceiling_ = std::max(ceiling, kWorkerCount);
    if (!queue_.empty()) WakeOrStartLocked();
    return before;
  }

 private:
  struct Item {
    std::function<void()> task;
    std::optional<std::string> lane;
  };

  void QueueLocked(Item item) {
    queue_.push_back(std::move(item));
    WakeOrStartLocked();
  }

  void WakeOrStartLocked() {
    if (idle_ > 0) {
      ready_.notify_one();
    } else if (threads_ - waiting_ < kWorkerCount && threads_ < ceiling_) {
      StartThreadLocked();
    }
  }

  void StartThreadLocked() {
    try {
      std::thread([this] { Work(); }).detach();
      ++threads_;
    } catch (const std::system_error&) {
      // No thread now: the queued work waits for a worker that becomes free.
    }
  }

  // More workers not waiting than the pool's size.
  bool SurplusLocked() const { return threads_ - waiting_ > kWorkerCount; }

  void Work() {
    t_pool = this;
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      ready_.wait(lock, [this] { return !queue_.empty() || SurplusLocked(); });
      --idle_;
      if (queue_.empty()) break;  // surplus
      Item item = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        item.task();
      } catch (...) {
      }
      item.task = nullptr;  // what the task holds goes before the lock is taken
      lock.lock();
      if (item.lane) {
        auto it = lanes_.find(*item.lane);
        if (it->second.empty()) {
          lanes_.erase(it);
        } else {
          Item next{std::move(it->second.front()), std::move(item.lane)};
          it->second.pop_front();
          QueueLocked(std::move(next));
        }
      }
      if (SurplusLocked()) break;
    }
    --threads_;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> queue_;  // tasks a free worker may take, in order
  // A lane is here while one of its tasks is queued or running; the tasks behind it, in order.
  std::unordered_map<std::string, std::deque<std::function<void()>>> lanes_;
  size_t threads_ = 0;  // live threads
  size_t idle_ = 0;     // threads waiting for a task
  size_t waiting_ = 0;  // threads inside a WorkerWait
  size_t ceiling_ = kWorkerCeiling;
};

WorkerPool& Pool() {
  // Never destroyed: its threads run until the process ends.
  static auto* pool = new WorkerPool;
  return *pool;
}

}  // namespace

void RunOnWorker(std::function<void()> task) { Pool().Post(std::move(task), {}); }

void RunOnWorker(std::string lane, std::function<void()> task) { Pool().Post(std::move(task), std::move(lane)); }

WorkerWait::WorkerWait() : counted_(t_pool != nullptr) {
  if (counted_) t_pool->BeginWait();
}

WorkerWait::~WorkerWait() {
  if (counted_) t_pool->EndWait();
}

WorkerCounts CurrentWorkerCounts() { return Pool().Counts(); }

size_t SetWorkerCeiling(size_t ceiling) { return Pool().SetCeiling(ceiling); }

}  // namespace qv::node_bidi
