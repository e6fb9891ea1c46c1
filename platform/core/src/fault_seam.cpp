/*
 * Counts chosen kinds of system calls and, at a planned point in that count, returns an error
 * number or kills the process. Arm copies a Plan into atomics, and Hit takes the kind of a call
 * and answers 0 to let it pass or the planned error. Counters restart with each arming and stay
 * readable after Disarm. Plans also have a text form, which FormatPlan writes and ParsePlan reads.
 * With QV_FAULT_SEAM_ENVIRONMENT defined, such a text in the environment arms the process during
 * static initialisation, and a report line is written at exit.
 */
#include "platform/fault_seam.h"
#include "platform/internal/sys_calls.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace qv::platform::fault {
namespace {

// Indexed by the value of Call, so the order must match the enumeration; parsing and formatting
// both cast the index back to a Call.
constexpr const char* kCallNames[kCallKinds] = {"open",   "read",     "write",   "sync", "rename", "link",
                                                "unlink", "lockwait", "connect", "send", "receive"};

struct ErrorName {
  const char* name;
  int value;
};
constexpr ErrorName kErrorNames[] = {{"ENOSPC", ENOSPC},
                                     {"EIO", EIO},
                                     {"EACCES", EACCES},
                                     {"EINTR", EINTR},
                                     {"EPIPE", EPIPE},
                                     {"ECONNRESET", ECONNRESET},
                                     {"ETIMEDOUT", ETIMEDOUT},
                                     {"EAGAIN", EAGAIN},
                                     {"EDQUOT", EDQUOT},
                                     {"EFBIG", EFBIG},
                                     {"ECONNREFUSED", ECONNREFUSED}};

// The plan lives in atomics so that Hit never takes a lock; Arm and Disarm
// are serialised by their own mutex.
constinit std::atomic<bool> g_armed{false};
// A mask with one Bit for each kind of call that is counted.
constinit std::atomic<uint32_t> g_calls{0};
// Counted from 1; with 0 the calls are counted and traced but none fails.
constinit std::atomic<uint64_t> g_nth{0};
// How many calls in a row fail from the nth on; 0 means there is no end.
constinit std::atomic<uint64_t> g_times{1};
constinit std::atomic<int> g_error{EIO};
constinit std::atomic<uint8_t> g_action{0};
constinit std::atomic<uint8_t> g_scope{0};
// Numbers the armings. A thread belongs to a thread-scoped plan only if its t_generation equals
// this, so a new arming drops the previous thread without touching its variable.
constinit std::atomic<uint64_t> g_generation{0};
constinit std::atomic<uint64_t> g_counted{0};
constinit std::atomic<uint64_t> g_failed{0};
// Zero is also the value of a real kind, so it says something only when g_failed is not zero.
constinit std::atomic<uint8_t> g_lastFailed{0};
// Borrowed from the plan, not owned: the array must outlive the time in which calls can still be
// recorded.
constinit std::atomic<Call*> g_trace{nullptr};
constinit std::atomic<uint64_t> g_traceSize{0};
constinit thread_local uint64_t t_generation = 0;
std::mutex g_arming;

// The caller holds g_arming. The flag goes down before the fields change and comes up after the
// last of them, so a call that sees it down ignores the half-written plan.
void ArmLocked(const Plan& plan) {
  g_armed.store(false, std::memory_order_seq_cst);
  g_calls.store(plan.calls, std::memory_order_relaxed);
  g_nth.store(plan.nth, std::memory_order_relaxed);
  g_times.store(plan.times, std::memory_order_relaxed);
  g_error.store(plan.error, std::memory_order_relaxed);
  g_action.store(static_cast<uint8_t>(plan.action), std::memory_order_relaxed);
  g_scope.store(static_cast<uint8_t>(plan.scope), std::memory_order_relaxed);
  g_counted.store(0, std::memory_order_relaxed);
  g_failed.store(0, std::memory_order_relaxed);
  g_trace.store(plan.trace, std::memory_order_relaxed);
  // A null trace gets size 0, so the one size comparison in HitArmed also guards against the null
  // pointer.
  g_traceSize.store(plan.trace ? plan.traceSize : 0, std::memory_order_relaxed);
  const uint64_t generation = g_generation.fetch_add(1, std::memory_order_relaxed) + 1;
  // The arming thread joins the plan here, so for thread scope Arm has to run on the thread whose
  // calls are meant.
  t_generation = generation;
  g_armed.store(true, std::memory_order_seq_cst);
}

// Calls outside the set, or from another thread under thread scope, return before the count and so
// do not shift the position of nth.
int HitArmed(Call call) noexcept {
  if ((g_calls.load(std::memory_order_relaxed) & Bit(call)) == 0) return 0;
  if (static_cast<Scope>(g_scope.load(std::memory_order_relaxed)) == Scope::kThread &&
      t_generation != g_generation.load(std::memory_order_relaxed)) {
    return 0;
  }
  // The atomic increment gives each call its own number, so concurrent calls write different trace
  // slots and no two are both the nth.
  const uint64_t n = g_counted.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n <= g_traceSize.load(std::memory_order_relaxed)) g_trace.load(std::memory_order_relaxed)[n - 1] = call;
  const uint64_t nth = g_nth.load(std::memory_order_relaxed);
  const uint64_t times = g_times.load(std::memory_order_relaxed);
  // With nth 3 and times 2, calls 3 and 4 fail and call 5 passes, since 5 - 3 >= 2. Testing n <
  // nth first keeps the unsigned subtraction from wrapping.
  if (nth == 0 || n < nth || (times != 0 && n - nth >= times)) return 0;
  // SIGKILL cannot be caught, so no destructor or exit handler runs and a child ended this way
  // writes no report.
  if (static_cast<Action>(g_action.load(std::memory_order_relaxed)) == Action::kEnd) {
    ::kill(::getpid(), SIGKILL);
    ::_exit(137);  // not reached
  }
  g_lastFailed.store(static_cast<uint8_t>(call), std::memory_order_relaxed);
  g_failed.fetch_add(1, std::memory_order_relaxed);
  return g_error.load(std::memory_order_relaxed);
}

bool ParseNumber(std::string_view text, uint64_t* out) {
  // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the loop needs no
  // overflow check.
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  *out = v;
  return true;
}

// Joins the names into one set, so "file,connect" adds connect to the file group. An unknown name
// or an empty list fails, and out is written only on success.
bool ParseCalls(std::string_view text, CallSet* out) {
  CallSet set = 0;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    // The npos case must be handled apart: npos + 1 is 0, and the loop would read the same text
    // for ever.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (name == "all") {
      set |= kAllCalls;
      continue;
    }
    if (name == "file") {
      set |= kFileCalls;
      continue;
    }
    if (name == "socket") {
      set |= kSocketCalls;
      continue;
    }
    bool found = false;
    for (int i = 0; i < kCallKinds; ++i) {
      if (name == kCallNames[i]) {
        set |= Bit(static_cast<Call>(i));
        found = true;
      }
    }
    if (!found) return false;
  }
  if (set == 0) return false;
  *out = set;
  return true;
}

bool ParseError(std::string_view text, int* out) {
  for (const ErrorName& e : kErrorNames) {
    if (text == e.name) {
      *out = e.value;
      return true;
    }
  }
  uint64_t v = 0;
  // Zero is refused because Hit returns 0 for a call that may go ahead.
  if (!ParseNumber(text, &v) || v == 0 || v > 4095) return false;
  *out = int(v);
  return true;
}

#ifdef QV_FAULT_SEAM_ENVIRONMENT
// A child armed by the environment records the kinds of its first calls here.
constexpr size_t kChildTraceSize = size_t{1} << 16;
// Static storage, so it is still there for calls made late in the process and for the report.
Call s_childTrace[kChildTraceSize];

// Set only by the initialiser below; a plan given through Arm leads to no report.
constinit std::atomic<bool> g_armedFromEnvironment{false};

// At the child's exit, one line into QV_FAULT_REPORT (appended: every copy of
// the seam in the process adds its own): the calls counted and failed, the
// kind of the last failed call, and the kinds of the counted calls, one
// letter each ('a' open ... 'k' receive). A finaliser, not an atexit
// registration: a module that carries the seam registers no exit handler.
[[gnu::destructor]] void WriteChildReport() {
  if (!g_armedFromEnvironment.load(std::memory_order_relaxed)) return;
  const char* path = std::getenv(kReportVariable);
  if (path == nullptr || *path == '\0') return;
  // Five calls, of which one write failed, might read "5 1 2 abcca". Past kChildTraceSize the
  // count goes on but the letters stop.
  const uint64_t counted = g_counted.load(std::memory_order_relaxed);
  std::string line = std::to_string(counted) + ' ' + std::to_string(g_failed.load(std::memory_order_relaxed)) + ' ' +
                     std::to_string(unsigned(g_lastFailed.load(std::memory_order_relaxed))) + ' ';
  for (uint64_t i = 0; i < counted && i < kChildTraceSize; ++i)
    line += char('a' + static_cast<unsigned>(s_childTrace[i]));
  line += '\n';
  // Disarmed first: the report is no step of the road.
  g_armed.store(false, std::memory_order_seq_cst);
  const int fd = sys::Open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Write may accept only part of the line, so it goes on from where it stopped; an error or zero
  // gives up on the rest.
  for (size_t done = 0; done < line.size();) {
    const ssize_t n = sys::Write(fd, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
}

// A child of a walking test is armed before its first system call.
[[maybe_unused]] const bool s_fromEnvironment = [] {
  const char* text = std::getenv(kPlanVariable);
  if (text == nullptr || *text == '\0') return false;
  std::optional<Plan> plan = ParsePlan(text);
  if (!plan) return false;
  plan->trace = s_childTrace;
  plan->traceSize = kChildTraceSize;
  std::lock_guard lock(g_arming);
  // The atomics are constinit, so they hold their defaults before this initialiser runs and are
  // not reset after it. For thread scope, the thread running it is the one that counts.
  ArmLocked(*plan);
  g_armedFromEnvironment.store(true, std::memory_order_relaxed);
  return true;
}();
#endif

}  // namespace

void Arm(const Plan& plan) {
  std::lock_guard lock(g_arming);
  ArmLocked(plan);
}

// Leaves the counters and trace as they are, so results can be read afterwards. The mutex keeps it
// from falling inside an arming, whose last store would raise the flag again.
void Disarm() {
  std::lock_guard lock(g_arming);
  g_armed.store(false, std::memory_order_seq_cst);
}

bool Armed() { return g_armed.load(std::memory_order_relaxed); }
uint64_t Counted() { return g_counted.load(std::memory_order_relaxed); }
uint64_t Failed() { return g_failed.load(std::memory_order_relaxed); }
Call LastFailed() { return static_cast<Call>(g_lastFailed.load(std::memory_order_relaxed)); }

// While disarmed this costs one relaxed load and a branch.
int Hit(Call call) noexcept {
  if (__builtin_expect(!g_armed.load(std::memory_order_relaxed), 1)) return 0;
  return HitArmed(call);
}

bool ReadsEnvironment() {
#ifdef QV_FAULT_SEAM_ENVIRONMENT
  return true;
#else
  return false;
#endif
}

const char* CallName(Call call) {
  const auto i = static_cast<unsigned>(call);
  // The unsigned cast turns a negative value into a large one, so a single comparison covers both
  // ends.
  return i < unsigned(kCallKinds) ? kCallNames[i] : "?";
}

// Reads fields such as "calls=write;nth=3;error=ENOSPC". Empty fields are skipped, fields not
// given keep the defaults of Plan, and a repeated name takes its last value. An unknown name
// leaves ok false, so it rejects the whole text just as a bad value does.
std::optional<Plan> ParsePlan(std::string_view text) {
  Plan plan;
  while (!text.empty()) {
    const size_t semi = text.find(';');
    const std::string_view field = text.substr(0, semi);
    text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
    if (field.empty()) continue;
    const size_t eq = field.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = field.substr(0, eq);
    const std::string_view value = field.substr(eq + 1);
    bool ok = false;
    if (name == "calls") {
      ok = ParseCalls(value, &plan.calls);
    } else if (name == "nth") {
      ok = ParseNumber(value, &plan.nth);
    } else if (name == "times") {
      ok = ParseNumber(value, &plan.times);
    } else if (name == "error") {
      ok = ParseError(value, &plan.error);
    } else if (name == "action") {
      ok = value == "fail" || value == "end";
      plan.action = value == "end" ? Action::kEnd : Action::kFail;
    } else if (name == "scope") {
      ok = value == "process" || value == "thread";
      plan.scope = value == "thread" ? Scope::kThread : Scope::kProcess;
    }
    if (!ok) return std::nullopt;
  }
  return plan;
}

// Lists each kind by name, never as a group. An empty set gives "calls=", which ParsePlan refuses.
std::string FormatPlan(const Plan& plan) {
  std::string calls;
  for (int i = 0; i < kCallKinds; ++i) {
    if ((plan.calls & Bit(static_cast<Call>(i))) == 0) continue;
    if (!calls.empty()) calls += ',';
    calls += kCallNames[i];
  }
  // The number remains when no name matches; ParseError accepts it back from 1 to 4095.
  std::string error = std::to_string(plan.error);
  for (const ErrorName& e : kErrorNames) {
    if (e.value == plan.error) error = e.name;
  }
  return "calls=" + calls + ";nth=" + std::to_string(plan.nth) + ";times=" + std::to_string(plan.times) +
         ";error=" + error + ";action=" + (plan.action == Action::kEnd ? "end" : "fail") +
         ";scope=" + (plan.scope == Scope::kThread ? "thread" : "process");
}

}  // namespace qv::platform::fault
