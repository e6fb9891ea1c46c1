// Child processes in the host's call shapes. CreateProcessW starts the program
// at an absolute application path (no search of any folder) with posix_spawn;
// the child inherits the environment and the current directory and no handle
// (every descriptor above 2 is closed in it). The child reads the exact
// command line it was given with GetCommandLineW: it travels in the child's
// environment as QVR_COMMAND_LINE (UTF-8), which GetCommandLineW takes and
// which no grandchild inherits unless given a new one. Without it,
// GetCommandLineW joins the process's arguments, quoting those with blanks.
//
// Failures set the thread's last error: 2 no such program, 5 not executable,
// 87 a bad argument or handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::platform {

inline constexpr const char* kCommandLineEnv = "QVR_COMMAND_LINE";
inline constexpr uint32_t kStillActive = 259;

struct ProcessState;
using ProcessHandle = ProcessState*;

struct ProcessInformation {
  ProcessHandle process = nullptr;
  uint32_t processId = 0;
};

// applicationName: the program's absolute path (required). commandLine: the
// text the child reads; its first word is the program as the caller names it.
bool CreateProcessW(std::u16string_view applicationName, std::u16string_view commandLine, ProcessInformation* out);
// 0 when the process has ended, 258 (kWaitTimeout) when not within ms
// (kInfinite waits), 0xFFFFFFFF on a bad handle.
uint32_t WaitForProcess(ProcessHandle process, uint32_t ms);
// The exit code, 259 while the process runs; a child killed by a signal gives
// 128 + the signal number.
bool GetExitCodeProcess(ProcessHandle process, uint32_t* code);
// Releases the handle (the process runs on; an ended one is reaped).
bool CloseProcessHandle(ProcessHandle process);

// The command line of the running process (see above).
std::u16string GetCommandLineW();

}  // namespace qv::platform
