// A model interface's attach runs once per process: tests load the
// deliverable in a fresh child process and read its results back through a
// pipe. Api opens the library in its constructor (member `dl`).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <vector>

namespace qv::modelapi::test {

// Runs body in a child process; its results come back in order (INT32_MIN
// alone when the library did not load).
template <typename Api>
std::vector<int32_t> RunInChild(const std::function<std::vector<int32_t>(Api&)>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Api api;
    std::vector<int32_t> out;
    if (!api.dl)
      out.push_back(INT32_MIN);
    else
      out = body(api);
    const ssize_t n = write(fds[1], out.data(), out.size() * sizeof(int32_t));
    _exit(n < 0 ? 1 : 0);
  }
  close(fds[1]);
  std::vector<int32_t> results;
  int32_t v;
  while (read(fds[0], &v, sizeof v) == ssize_t(sizeof v)) results.push_back(v);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return results;
}

}  // namespace qv::modelapi::test
