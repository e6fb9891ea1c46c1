// The module's own worker pool: printer operations block for seconds (on printer
// locks and inside the library), so they never run on the host's async work
// threads. One pool per process, started on first use with kWorkerCount threads
// that live as long as the process.
//
// Two rules keep one printer's slow work from holding another printer's call:
// - Tasks of one lane (a printer's name as the caller gave it) run one at a
//   time in the order queued; while one runs, the later ones wait in their lane
//   and take no worker. Tasks of other lanes, and tasks without a lane, run in
//   the order queued on the free workers.
// - A worker that waits for another operation (a printer lock another lane
//   holds, the listener of its stream) says so with a WorkerWait: while it
//   waits it does not count as a worker, and the pool starts another thread
//   when work is queued and no worker is free. Once the waits end, threads
//   beyond kWorkerCount leave as they become free.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace qv::node_bidi {

inline constexpr size_t kWorkerCount = 16;

// Queues `task` without a lane, or in `lane` (empty: none); it must not throw
// (an escaping exception is dropped).
void RunOnWorker(std::function<void()> task);
void RunOnWorker(std::string lane, std::function<void()> task);

// For its scope, marks the calling pool worker as waiting for another
// operation (see above). On any other thread it does nothing.
class WorkerWait {
 public:
  WorkerWait();
  ~WorkerWait();
  WorkerWait(const WorkerWait&) = delete;
  WorkerWait& operator=(const WorkerWait&) = delete;

 private:
  bool counted_;
};

// For tests: the pool's threads now, and how many of them wait.
struct WorkerCounts {
  size_t threads = 0;
  size_t waiting = 0;
};
WorkerCounts CurrentWorkerCounts();

}  // namespace qv::node_bidi
