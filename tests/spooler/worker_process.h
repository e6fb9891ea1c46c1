// The store worker (qv-spooler-store-worker) as a child process of a test:
// started with the test's environment, its standard output piped to the test
// and, when asked, its standard input too; optionally run by a launcher such
// as `unshare -pf --mount-proc` (looked up on PATH).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace qvtest::spooler {

struct Worker {
  pid_t pid = -1;
  int in = -1;   // the worker's standard input (-1: not piped)
  int out = -1;  // the worker's standard output
};

inline Worker SpawnWorker(const std::vector<std::string>& args, const std::vector<std::string>& launcher = {},
                          bool input = false) {
  Worker w;
  int out[2], in[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return w;
  if (input && ::pipe2(in, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return w;
  }
  std::vector<std::string> all = launcher;
  all.push_back(QV_STORE_WORKER);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  if (input) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (posix_spawnp(&w.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) w.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  w.out = out[0];
  if (input) {
    ::close(in[0]);
    w.in = in[1];
  }
  return w;
}

// The worker's next line of output without its end ("" at the end of it).
inline std::string ReadWorkerLine(const Worker& w) {
  std::string line;
  for (char c; ::read(w.out, &c, 1) == 1 && c != '\n';) line += c;
  return line;
}

// Closes the worker's input, reads its output to its end and waits for it;
// the exit status, or -signal when a signal ended it.
inline int FinishWorker(Worker& w, std::string* output = nullptr) {
  if (w.in >= 0) ::close(w.in);
  w.in = -1;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(w.out, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(w.out);
  w.out = -1;
  int status = 0;
  if (w.pid <= 0 || ::waitpid(w.pid, &status, 0) != w.pid) return -1;
  w.pid = -1;
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace qvtest::spooler
