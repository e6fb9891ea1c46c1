// Child processes through posix_spawn, from an argument vector.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_door.h"
#include "platform/host_constants.h"
#include "platform/last_error.h"
#include "platform/paths.h"

// Starts children and follows each through a heap-allocated ProcessState that the caller holds as
// a handle. SpawnProcess is where a child is started; RunProcess and CreateProcessW both go
// through it. Two helpers then move the state forward: Poll reaps the child and records its exit
// code, and Drain moves bytes from the captured pipes into the state's strings. WaitForProcess
// alternates the two until the child has ended or the time is up. The state has no lock, so calls
// on one handle must not overlap, and none may follow CloseProcessHandle, which deletes it.
extern char** environ;

namespace qv::platform {

struct ProcessState {
  pid_t pid = -1;
  // Set once the child is reaped. From then on pid is passed neither to waitpid nor to kill,
  // because the system may give the number to another process.
  bool ended = false;
  uint32_t exitCode = kStillActive;
  // The read ends of the captured pipes (kNoDescriptor once at their end).
  int outputPipe = kNoDescriptor;
  int errorPipe = kNoDescriptor;
  std::string output;
  std::string errors;
};

namespace {

// Lets a failing call set the last error and return false in one statement.
bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// Reaps the child when it has ended; true then.
bool Poll(ProcessState* p) {
  if (p->ended) return true;
  int status = 0;
  // WNOHANG makes this a check, not a wait: 0 comes back while the child runs, and the state stays
  // as it is.
  pid_t r = ::waitpid(p->pid, &status, WNOHANG);
  if (r == p->pid) {
    p->ended = true;
    // A normal exit keeps its own code; a child ended by signal 9 gives 128 + 9 = 137.
    p->exitCode = WIFEXITED(status)     ? uint32_t(WEXITSTATUS(status))
                  : WIFSIGNALED(status) ? uint32_t(128 + WTERMSIG(status))
                                        : 1u;
  } else if (r < 0 && errno == ECHILD) {
    // ECHILD means there is no such child left to reap, so its real status is lost. It counts as
    // ended with code 1, otherwise an infinite wait would never finish.
    p->ended = true;
    p->exitCode = 1;
  }
  return p->ended;
}

void ClosePipe(int* fd) {
  if (*fd != kNoDescriptor) ::close(*fd);
  *fd = kNoDescriptor;
}

// Reads what the captured pipes hold, waiting at most ms for the first byte;
// true when it read something (false: nothing came, or both are at their end).
bool Drain(ProcessState* p, int ms) {
  pollfd fds[2] = {{p->outputPipe, POLLIN, 0}, {p->errorPipe, POLLIN, 0}};
  std::string* into[2] = {&p->output, &p->errors};
  int* pipes[2] = {&p->outputPipe, &p->errorPipe};
  // Returns at once, without using up ms, when nothing is captured. A caller that loops has to
  // sleep by itself, as WaitForProcess does.
  if (fds[0].fd == kNoDescriptor && fds[1].fd == kNoDescriptor) return false;
  const int ready = ::poll(fds, 2, ms);
  bool read = false;
  for (int i = 0; i < 2 && ready > 0; ++i) {
    // Any event leads to a read, not just POLLIN: a hang-up must be read too, so that the
    // remaining bytes and then the end of the pipe are seen.
    if (fds[i].fd == kNoDescriptor || !fds[i].revents) continue;
    char buffer[65536];
    // One read per pipe and call, so at most 65536 bytes each. Emptying a pipe takes repeated
    // calls until one returns false.
    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
    if (n > 0) {
      into[i]->append(buffer, size_t(n));
      read = true;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // Reached at the end of the pipe or on a lasting error. EINTR and EAGAIN leave the pipe open
      // for the next call.
      ClosePipe(pipes[i]);
    }
  }
  return read;
}

// A child's standard stream fd: its file action, and for a capture the pipe's
// ends (the caller keeps ends[0]; ends[1] is closed once the child started).
bool PrepareStream(ChildOutput how, int fd, posix_spawn_file_actions_t* actions, int ends[2]) {
  if (how == ChildOutput::kDiscard) return posix_spawn_file_actions_addopen(actions, fd, "/dev/null", O_WRONLY, 0) == 0;
  if (how != ChildOutput::kCapture) return true;
  // Close-on-exec keeps a child started elsewhere in the process from holding the write end, which
  // would delay the end of the pipe.
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  // dup2 clears close-on-exec on the child's copy; closefrom(3) drops the originals.
  return posix_spawn_file_actions_adddup2(actions, ends[1], fd) == 0;
}

// Makes an argument readable as one word of a command line: a b becomes "a b", an empty argument
// becomes "", and an inner quote gets a backslash before it.
std::string QuoteIfNeeded(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out + "\"";
}

// What ProcessOutput and ProcessErrors refer to for a null handle, since they return references.
const std::string kNothing;
constexpr int kPollWithoutEnd = -1;  // poll(2)'s timeout that waits until a pipe is ready

}  // namespace

bool SpawnProcess(const std::vector<std::string>& argv, const ChildOptions& options, ProcessInformation* out) {
  if (!out || argv.empty() || argv[0].empty()) return Fail(kErrorInvalidParameter);
  *out = {};
  std::error_code ec;
  // Made absolute before the spawn because the options' folder is entered before the program is
  // executed; a relative path would then be looked up there. The child still sees argv[0] as it
  // was given.
  const std::string path = std::filesystem::absolute(argv[0], ec).string();
  if (ec) return Fail(kErrorInvalidParameter);
  // Two checks, so that a missing program (2) can be told from one that may not be executed (5).
  if (::access(path.c_str(), F_OK) != 0) return Fail(kErrorFileNotFound);
  if (::access(path.c_str(), X_OK) != 0) return Fail(kErrorAccessDenied);

  // The environment: the caller's without a command line of its own (no child
  // inherits one) and without the names the options set or remove.
  auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  // Filters inherited entries only. A QVR_COMMAND_LINE in options.environment is still added
  // below, which is how CreateProcessW hands one over.
  auto changed = [&](std::string_view entry) {
    if (nameOf(entry) == kCommandLineEnv) return true;
    for (const std::string& c : options.environment)
      if (nameOf(c) == nameOf(entry)) return true;
    return false;
  };
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e)
    if (!changed(*e)) env.push_back(*e);
  // An entry without "=" only removes the name, which the filter above has done. The pointers lead
  // into options.environment, which must stay unchanged until posix_spawn returns.
  for (const std::string& c : options.environment)
    if (c.find('=') != std::string::npos) env.push_back(const_cast<char*>(c.c_str()));
  env.push_back(nullptr);

  // A copy, because posix_spawn takes non-const char pointers. args must not change once list
  // points into its strings.
  std::vector<std::string> args = argv;
  std::vector<char*> list;
  for (std::string& a : args) list.push_back(a.data());
  list.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int outputEnds[2] = {kNoDescriptor, kNoDescriptor};
  int errorEnds[2] = {kNoDescriptor, kNoDescriptor};
  // Stops at the first action that fails; rc then becomes EINVAL and nothing is started. closefrom
  // comes last, after the dup2 actions have used the pipe ends it closes.
  bool ready =
      PrepareStream(options.output, 1, &actions, outputEnds) && PrepareStream(options.errors, 2, &actions, errorEnds) &&
      (options.directory.empty() || posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str()) == 0) &&
      posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;  // no handle is inherited
  pid_t pid = -1;
  const int rc = ready ? ::posix_spawn(&pid, path.c_str(), &actions, nullptr, list.data(), env.data()) : EINVAL;
  posix_spawn_file_actions_destroy(&actions);
  // The caller must drop its write ends, or its reads would never reach the end of the pipe.
  // ClosePipe ignores streams that were not captured.
  ClosePipe(&outputEnds[1]);
  ClosePipe(&errorEnds[1]);
  if (rc != 0) {
    ClosePipe(&outputEnds[0]);
    ClosePipe(&errorEnds[0]);
    return Fail(rc == ENOENT ? kErrorFileNotFound : rc == EINVAL ? kErrorInvalidParameter : kErrorAccessDenied);
  }
  // From here the state owns the read ends, and the caller owns the state until
  // CloseProcessHandle.
  auto* state = new ProcessState();
  state->pid = pid;
  state->outputPipe = outputEnds[0];
  state->errorPipe = errorEnds[0];
  out->process = state;
  out->processId = uint32_t(pid);
  return true;
}

bool PumpProcessOutput(ProcessHandle process, uint32_t ms) {
  if (!process) return Fail(kErrorInvalidHandle);
  return Drain(process, ms == kInfinite ? kPollWithoutEnd : int(ms));
}

// The reference leads into the state: later reads append to the string, and CloseProcessHandle
// ends its life.
const std::string& ProcessOutput(ProcessHandle process) { return process ? process->output : kNothing; }
const std::string& ProcessErrors(ProcessHandle process) { return process ? process->errors : kNothing; }

ChildResult RunProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
  ChildResult result;
  ProcessInformation child;
  if (!SpawnProcess(argv, options, &child)) {
    // Read before anything else runs that could change the thread's last error.
    const uint32_t error = GetLastError();
    result.error = "cannot start " + (argv.empty() ? std::string("(no program)") : argv[0]) + ": " +
                   (error == kErrorFileNotFound   ? "no such program"
                    : error == kErrorAccessDenied ? "not executable"
                                                  : "bad arguments");
    return result;
  }
  result.started = true;
  // Also reads the pipes while waiting, so a child that writes more than a pipe holds can still
  // finish.
  WaitForProcess(child.process, kInfinite);
  // What is left in the pipes; a grandchild that keeps them open adds no wait.
  while (Drain(child.process, 0)) {
  }
  GetExitCodeProcess(child.process, &result.exitCode);
  // The strings must be moved out before CloseProcessHandle deletes the state.
  result.output = std::move(child.process->output);
  result.errors = std::move(child.process->errors);
  CloseProcessHandle(child.process);
  return result;
}

bool CreateProcessW(std::u16string_view applicationName, std::u16string_view commandLine, ProcessInformation* out) {
  if (!out || applicationName.empty()) return Fail(kErrorInvalidParameter);
  *out = {};
  const std::string path = PathFromWide(applicationName).string();
  if (path.empty() || path[0] != '/') return Fail(kErrorFileNotFound);  // no search, ever
  ChildOptions options;
  // The child's argument vector holds just the path; the command line travels beside it, unsplit
  // and unquoted, in the environment.
  options.environment.push_back(std::string(kCommandLineEnv) + "=" + Utf16ToUtf8(commandLine));
  return SpawnProcess({path}, options, out);
}

uint32_t WaitForProcess(ProcessHandle process, uint32_t ms) {
  if (!process) {
    SetLastError(kErrorInvalidHandle);
    return kWaitFailed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Checked before the deadline, so ms = 0 asks once and returns, and a child that ended in time
    // is not reported as a time-out.
    if (Poll(process)) return kWaitObject0;
    if (ms != kInfinite && std::chrono::steady_clock::now() >= deadline) return kWaitTimeout;
    // A captured child's pipes are read meanwhile, so it never blocks on a full one.
    if (!Drain(process, 2)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool GetExitCodeProcess(ProcessHandle process, uint32_t* code) {
  if (!process || !code) return Fail(kErrorInvalidHandle);
  Poll(process);
  *code = process->ended ? process->exitCode : kStillActive;
  return true;
}

bool KillProcess(ProcessHandle process) {
  if (!process) return Fail(kErrorInvalidHandle);
  // Poll first: an ended child is reaped here and not signalled. After the signal the child still
  // has to be reaped by a later call.
  if (!Poll(process)) ::kill(process->pid, SIGKILL);
  return true;
}

bool CloseProcessHandle(ProcessHandle process) {
  if (!process) return Fail(kErrorInvalidHandle);
  // Reaps an ended child without waiting; one still running is not killed.
  Poll(process);
  ClosePipe(&process->outputPipe);
  ClosePipe(&process->errorPipe);
  delete process;
  return true;
}

std::u16string GetCommandLineW() {
  if (const char* line = std::getenv(kCommandLineEnv)) return Utf8ToUtf16(line);
  // Holds the arguments, each followed by a zero byte. If it cannot be read, the result is an
  // empty string.
  const std::string all = ReadInput("/proc/self/cmdline", InputKind::kSystemText).value_or("");
  std::string line;
  size_t start = 0;
  while (start < all.size()) {
    // With "prog", zero, "a b", zero the loop gives prog "a b". The last zero moves start to the
    // size, so no empty argument is added at the end.
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    if (!line.empty()) line += ' ';
    line += QuoteIfNeeded(all.substr(start, end - start));
    start = end + 1;
  }
  return Utf8ToUtf16(line);
}

}  // namespace qv::platform
