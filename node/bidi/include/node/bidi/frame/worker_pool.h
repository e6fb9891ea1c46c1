// The module's own worker pool: printer operations block for seconds (on printer
// locks and inside the library), so they never run on the host's async work
// threads. One pool per process, started on first use with kWorkerCount threads
// that live as long as the process; tasks run in the order they were queued, a
// task beyond the pool's size waits for a free worker.
#pragma once

#include <cstddef>
#include <functional>

namespace qv::node_bidi {

inline constexpr size_t kWorkerCount = 16;

// Queues `task`; it must not throw (an escaping exception is dropped).
void RunOnWorker(std::function<void()> task);

}  // namespace qv::node_bidi
