// Child processes. Every program of the tree starts another one here, from an
// argument vector: no shell stands between a path and the program, so a name
// with a blank, an apostrophe, a ";" or "$(...)" reaches the child as it is.
//
// SpawnProcess runs argv[0] (an absolute path, or one relative to the caller's
// current folder; no folder is searched) with argv as its arguments. The child
// inherits the environment (with the changes the options give) and the current
// directory (or the options' folder) and no handle: every descriptor above 2
// is closed in it. Its standard output and error are the caller's, /dev/null,
// or pipes the caller reads (kCapture). RunProcess runs one to its end.
//
// CreateProcessW, the host's call shape, starts the program at an absolute
// application path with posix_spawn; the child reads the exact command line it
// was given with GetCommandLineW: it travels in the child's environment as
// QVR_COMMAND_LINE (UTF-8), which GetCommandLineW takes and which no child
// inherits unless given a new one. Without it, GetCommandLineW joins the
// process's arguments, quoting those with blanks.
//
// Failures set the thread's last error: 2 no such program, 5 not executable,
// 87 a bad argument or handle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

inline constexpr const char* kCommandLineEnv = "QVR_COMMAND_LINE";
inline constexpr uint32_t kStillActive = 259;

struct ProcessState;
using ProcessHandle = ProcessState*;

struct ProcessInformation {
  ProcessHandle process = nullptr;
  uint32_t processId = 0;
};

// Where a child's standard output or error goes.
enum class ChildOutput : uint8_t {
  kInherit,  // the caller's
  kDiscard,  // /dev/null
  kCapture,  // a pipe the caller reads (ProcessOutput, ProcessErrors)
};

struct ChildOptions {
  std::filesystem::path directory;       // the child's current folder; empty: the caller's
  std::vector<std::string> environment;  // "NAME=value" set in the child, "NAME" removed from it
  ChildOutput output = ChildOutput::kInherit;
  ChildOutput errors = ChildOutput::kInherit;
};

// Starts argv[0] with the arguments argv (argv[0] included, as the child's
// own name). False, with the last error, when it cannot start.
bool SpawnProcess(const std::vector<std::string>& argv, const ChildOptions& options, ProcessInformation* out);

// What a child started with kCapture wrote so far. PumpProcessOutput waits at
// most ms for more of it and reads what came: true when it read something,
// false when nothing came or both pipes are at their end (WaitForProcess reads
// them too, so a child never blocks on a full pipe).
bool PumpProcessOutput(ProcessHandle process, uint32_t ms);
const std::string& ProcessOutput(ProcessHandle process);
const std::string& ProcessErrors(ProcessHandle process);

// The end of a child run by RunProcess.
struct ChildResult {
  bool started = false;   // false: it could not be started (error says why)
  uint32_t exitCode = 0;  // as GetExitCodeProcess: 128 + the signal for a killed child
  std::string output;     // its standard output, when captured
  std::string errors;     // its standard error, when captured
  std::string error;      // why it did not start: the program and the reason
};

// Runs argv to its end (see SpawnProcess).
ChildResult RunProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});

// applicationName: the program's absolute path (required). commandLine: the
// text the child reads; its first word is the program as the caller names it.
bool CreateProcessW(std::u16string_view applicationName, std::u16string_view commandLine, ProcessInformation* out);
// 0 when the process has ended, 258 (kWaitTimeout) when not within ms
// (kInfinite waits), 0xFFFFFFFF on a bad handle.
uint32_t WaitForProcess(ProcessHandle process, uint32_t ms);
// The exit code, 259 while the process runs; a child killed by a signal gives
// 128 + the signal number.
bool GetExitCodeProcess(ProcessHandle process, uint32_t* code);
// Ends the process at once (SIGKILL; its exit code then reads 128 + 9).
bool KillProcess(ProcessHandle process);
// Releases the handle (the process runs on; an ended one is reaped).
bool CloseProcessHandle(ProcessHandle process);

// The command line of the running process (see above).
std::u16string GetCommandLineW();

}  // namespace qv::platform
