// A call that may block on a named pipe, run with a bounded wait: a reader that
// regresses to waiting on the pipe fails its test instead of hanging the run.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <utility>

namespace qvtest {

// Makes a named pipe at `path` (replacing whatever is there); false on failure.
inline bool MakeFifo(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  return ::mkfifo(path.c_str(), 0600) == 0;
}

// Runs fn() on its own thread and waits at most `limit` for it. nullopt when
// it did not return in time: the pipe's other end is then opened and closed so
// the blocked reader sees its end and the thread can be joined.
template <typename F>
auto CallWithin(std::chrono::milliseconds limit, const std::filesystem::path& fifo, F fn)
    -> std::optional<decltype(fn())> {
  using R = decltype(fn());
  std::packaged_task<R()> task(std::move(fn));
  std::future<R> result = task.get_future();
  std::thread worker(std::move(task));
  if (result.wait_for(limit) == std::future_status::ready) {
    worker.join();
    return result.get();
  }
  for (int i = 0; i < 100 && result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready; ++i) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  if (result.wait_for(std::chrono::seconds(2)) == std::future_status::ready)
    worker.join();
  else
    worker.detach();
  return std::nullopt;
}

}  // namespace qvtest
