// The counting fault seam: one check before every system call of the file
// door, the lock piece and the socket piece, so that a test can fail the Nth
// open, read, write, sync, rename, link, unlink, lock wait, connect, send or
// receive with a chosen error, or end the process there, and walk a road's
// failures one step at a time from its own code.
//
// Unarmed, Hit() is one relaxed load and a predicted branch. A test arms the
// seam with a Plan from its own code (Arm); a child process is armed by the
// environment variable QV_FAULT_PLAN, which only builds configured with
// QV_TEST_SEAMS read (ReadsEnvironment()). A library that carries the
// platform's archives inside it (the communication library, qvlib) has a seam
// of its own: the code-driven plan arms the copy in libqvplatform.so, the
// environment arms every copy of the process.
//
// What the seam counts and how a road is walked: docs/platform.md, "The fault
// seam".
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform::fault {

// The system calls the seam counts.
enum class Call : uint8_t {
  kOpen,      // open, openat, O_TMPFILE opens, mkdir of a private folder
  kRead,      // read, pread
  kWrite,     // write, pwrite, ftruncate, fchown
  kSync,      // fsync of a file or a folder
  kRename,    // rename, renameat
  kLink,      // link, linkat, symlink
  kUnlink,    // unlink, unlinkat, rmdir
  kLockWait,  // a wait for a lock (flock, a lock piece's wait)
  kConnect,   // connect of a socket
  kSend,      // send, a wait for a socket to take bytes
  kReceive,   // recv, a wait for a socket's bytes
};
inline constexpr int kCallKinds = 11;

using CallSet = uint32_t;
constexpr CallSet Bit(Call call) { return CallSet{1} << static_cast<unsigned>(call); }
inline constexpr CallSet kAllCalls = (CallSet{1} << kCallKinds) - 1;
inline constexpr CallSet kFileCalls = Bit(Call::kOpen) | Bit(Call::kRead) | Bit(Call::kWrite) | Bit(Call::kSync) |
                                      Bit(Call::kRename) | Bit(Call::kLink) | Bit(Call::kUnlink);
inline constexpr CallSet kSocketCalls = Bit(Call::kConnect) | Bit(Call::kSend) | Bit(Call::kReceive);

// What happens at a call the plan picks.
enum class Action : uint8_t {
  kFail,  // the call is not made and answers the plan's error
  kEnd,   // the process is killed there (SIGKILL: no exit handler, no flush), the crash case
};

// Whose calls count.
enum class Scope : uint8_t {
  kProcess,  // every thread's calls, on one counter
  kThread,   // only the calls of the thread that armed the plan
};

struct Plan {
  CallSet calls = kAllCalls;  // the kinds that count
  uint64_t nth = 0;           // the first counted call the plan picks (from 1); 0 only counts
  uint64_t times = 1;         // how many counted calls from nth on it picks; 0 every later one (a full disk stays full)
  int error = EIO;            // the errno a failed call answers; ETIMEDOUT makes a wait run out
  Action action = Action::kFail;
  Scope scope = Scope::kProcess;
  // Where to record the kind of each counted call, in order (the first
  // traceSize of them): a walk learns from it which steps change state.
  Call* trace = nullptr;
  uint64_t traceSize = 0;
};

// Arms the seam with a plan; the counters start again from 0.
void Arm(const Plan& plan);
// Disarms it: every call is made again. The counters keep their last values.
void Disarm();
bool Armed();
// Calls counted since the last Arm, and how many of them were failed.
uint64_t Counted();
uint64_t Failed();
// The kind of the last call the seam failed (meaningful once Failed() > 0).
Call LastFailed();

// The one check before a system call: 0 to make the call, else the errno to
// fail it with (or the process ends here).
int Hit(Call call) noexcept;

// Whether this build reads QV_FAULT_PLAN (a build configured with QV_TEST_SEAMS).
bool ReadsEnvironment();
inline constexpr const char* kPlanVariable = "QV_FAULT_PLAN";
// Where a child armed by the environment reports, at its exit, what it counted
// (one line a copy of the seam: counted, failed, the last failed kind, and the
// counted kinds as letters from 'a', the order of Call).
inline constexpr const char* kReportVariable = "QV_FAULT_REPORT";

// A plan as text, the form of QV_FAULT_PLAN: fields separated by ';', each
// name=value: calls=open,write,... (or all, file, socket), nth=N, times=N,
// error=ENOSPC|EIO|EACCES|EINTR|ECONNRESET|ETIMEDOUT|EPIPE|EAGAIN|<number>,
// action=fail|end, scope=process|thread. Unknown fields or values: nullopt.
std::optional<Plan> ParsePlan(std::string_view text);
std::string FormatPlan(const Plan& plan);
const char* CallName(Call call);

// Arms the seam for a scope of a test and disarms it when it ends.
class ScopedPlan {
 public:
  explicit ScopedPlan(const Plan& plan) { Arm(plan); }
  ~ScopedPlan() { Disarm(); }
  ScopedPlan(const ScopedPlan&) = delete;
  ScopedPlan& operator=(const ScopedPlan&) = delete;
};

}  // namespace qv::platform::fault
