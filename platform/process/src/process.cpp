// Child processes through posix_spawn.
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_door.h"
#include "platform/host_constants.h"
#include "platform/last_error.h"
#include "platform/paths.h"

extern char** environ;

namespace qv::platform {

struct ProcessState {
  pid_t pid = -1;
  bool ended = false;
  uint32_t exitCode = kStillActive;
};

namespace {

bool Fail(uint32_t error) {
  SetLastError(error);
  return false;
}

// Reaps the child when it has ended; true then.
bool Poll(ProcessState* p) {
  if (p->ended) return true;
  int status = 0;
  pid_t r = ::waitpid(p->pid, &status, WNOHANG);
  if (r == p->pid) {
    p->ended = true;
    p->exitCode = WIFEXITED(status)     ? uint32_t(WEXITSTATUS(status))
                  : WIFSIGNALED(status) ? uint32_t(128 + WTERMSIG(status))
                                        : 1u;
  } else if (r < 0 && errno == ECHILD) {
    p->ended = true;
    p->exitCode = 1;
  }
  return p->ended;
}

std::string QuoteIfNeeded(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

bool CreateProcessW(std::u16string_view applicationName, std::u16string_view commandLine, ProcessInformation* out) {
  if (!out || applicationName.empty()) return Fail(kErrorInvalidParameter);
  *out = {};
  const std::string path = PathFromWide(applicationName).string();
  if (path.empty() || path[0] != '/') return Fail(kErrorFileNotFound);  // no search, ever
  if (::access(path.c_str(), F_OK) != 0) return Fail(kErrorFileNotFound);
  if (::access(path.c_str(), X_OK) != 0) return Fail(kErrorAccessDenied);

  // The environment: the caller's, with the command line in place of any inherited one.
  const std::string lineEntry = std::string(kCommandLineEnv) + "=" + Utf16ToUtf8(commandLine);
  const std::string prefix = std::string(kCommandLineEnv) + "=";
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.push_back(*e);
  env.push_back(const_cast<char*>(lineEntry.c_str()));
  env.push_back(nullptr);

  std::string arg0 = path;
  char* argv[] = {arg0.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // no handle is inherited
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Fail(rc == ENOENT ? kErrorFileNotFound : kErrorAccessDenied);
  auto* state = new ProcessState();
  state->pid = pid;
  out->process = state;
  out->processId = uint32_t(pid);
  return true;
}

uint32_t WaitForProcess(ProcessHandle process, uint32_t ms) {
  if (!process) {
    SetLastError(kErrorInvalidHandle);
    return kWaitFailed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (Poll(process)) return kWaitObject0;
    if (ms != kInfinite && std::chrono::steady_clock::now() >= deadline) return kWaitTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool GetExitCodeProcess(ProcessHandle process, uint32_t* code) {
  if (!process || !code) return Fail(kErrorInvalidHandle);
  Poll(process);
  *code = process->ended ? process->exitCode : kStillActive;
  return true;
}

bool CloseProcessHandle(ProcessHandle process) {
  if (!process) return Fail(kErrorInvalidHandle);
  Poll(process);
  delete process;
  return true;
}

std::u16string GetCommandLineW() {
  if (const char* line = std::getenv(kCommandLineEnv)) return Utf8ToUtf16(line);
  const std::string all = ReadInput("/proc/self/cmdline", InputKind::kSystemText).value_or("");
  std::string line;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    if (!line.empty()) line += ' ';
    line += QuoteIfNeeded(all.substr(start, end - start));
    start = end + 1;
  }
  return Utf8ToUtf16(line);
}

}  // namespace qv::platform
