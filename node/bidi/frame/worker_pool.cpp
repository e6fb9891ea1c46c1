// The module's worker pool (see worker_pool.h).
#include "node/bidi/frame/worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qv::node_bidi {
namespace {

class WorkerPool {
 public:
  WorkerPool() {
    for (size_t i = 0; i < kWorkerCount; ++i) std::thread([this] { Work(); }).detach();
  }
  void Post(std::function<void()> task) {
    {
      std::scoped_lock lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      try {
        task();
      } catch (...) {
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace

void RunOnWorker(std::function<void()> task) {
  // Never destroyed: its threads run until the process ends.
  static auto* pool = new WorkerPool;
  pool->Post(std::move(task));
}

}  // namespace qv::node_bidi
