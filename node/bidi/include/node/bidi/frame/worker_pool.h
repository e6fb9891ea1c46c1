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
// - The pool never has more than its ceiling of threads (kWorkerCeiling),
//   however many operations wait at once: past it, queued tasks wait for a
//   thread to become free. Every wait is for an operation that runs on a pool
//   thread (a held printer lock, a log file another fetch writes) or for
//   JavaScript (a listener), so the threads at the ceiling always include the
//   ones the waits are for, and the work goes on.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace qv::node_bidi {

inline constexpr size_t kWorkerCount = 16;
// The most threads the pool has at once: a host that calls thousands of
// printer names at once, all waiting for one printer's lock, must still be
// able to start processes and threads of its own.
inline constexpr size_t kWorkerCeiling = 256;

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
// For tests: sets the ceiling (held at kWorkerCount at least); answers the one before.
size_t SetWorkerCeiling(size_t ceiling);

}  // namespace qv::node_bidi
