// Walks a road's failures one step at a time through the counting fault seam
// ("platform/fault_seam.h"): the road runs once unarmed to count its failure
// points, then once for every N (a sample where a road has many steps: always
// the first, the last and every step next to a rename, link, unlink or sync),
// failing the Nth counted call with each of the road's errors, and once more
// for every N of the crash sample in a child that the seam kills at its Nth
// call. After each armed run the road's own check judges what it answered and
// what it left; then the road runs again unarmed, must succeed, and must leave
// no temporary behind, held or not. Every run has a bound: a run past it fails
// the walk, it never hangs it.
//
// To look at a failure: QV_WALK_TRACE=1 prints the kinds of the road's steps,
// QV_WALK_STEP=N walks only step N.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault_seam.h"

namespace qvtest::walk {

namespace fault = qv::platform::fault;

// One armed run as the road's check sees it.
struct Outcome {
  uint64_t n = 0;        // the step the seam failed or ended at (0: an unarmed run)
  int error = 0;         // the errno it answered
  bool crash = false;    // the step ended a child: this is the road's next run after it
  int32_t code = 0;      // what the road answered
  uint64_t failed = 0;   // calls the seam failed in the run
  bool removal = false;  // the failed step was an unlink
  // The step, for messages.
  std::string Where() const {
    if (n == 0) return "unarmed";
    return std::string(crash ? "after a kill at step " : "step ") + std::to_string(n) + " (" +
           (crash ? "SIGKILL" : std::strerror(error)) + ")";
  }
};

// A folder whose temporaries the road must not leave: files whose names start
// with `prefix` ("" every file of the folder) and end with `suffix` (the host
// form's ".tmp": "qvd<hex>.tmp" beside the messenger's own "qvdata.qvd").
struct TempFolder {
  std::filesystem::path folder;
  std::string prefix = ".qvpart-";
  // Whether the next run sweeps what a killed run, or a removal that failed,
  // left (false only for temporaries nothing sweeps yet; the road says why):
  // then those two may leave one, which the walk removes itself.
  bool swept = true;
  std::string suffix = "";
};

struct Road {
  std::string name;
  fault::CallSet calls = fault::kAllCalls;         // the kinds the walk counts and fails
  std::vector<int> errors = {ENOSPC, EIO, EINTR};  // each N is failed with each of these
  size_t budget = 30;                              // the most steps a walk fails per error
  size_t crashBudget = 10;                         // the most steps it kills a child at (0: no crash case)
  std::chrono::milliseconds bound{30000};          // the longest one run may take
  // Whether every run makes the same calls. A road that waits on a peer makes
  // as many waits as the peer's pace asks: its steps are a sample of one run.
  bool steady = true;
  // Whose calls count: every thread's, or only the road's own (its run's
  // thread) when peers of the test (a printer emulator) share the process.
  fault::Scope scope = fault::Scope::kProcess;
  // Whether the road runs in a child program: then each run hands the plan to
  // the child it starts (ChildEnvironment(), in builds whose seam reads it),
  // the child reports what it counted, and the crash case is that child killed.
  bool inChild = false;
  std::vector<TempFolder> temporaries;  // where nothing may stay after the next run
  std::vector<uint64_t> found;          // steps whose walk once found a fault: always walked
  // Sets up the state every run starts from (the old output, the inputs...);
  // called before the counting run and before each armed run, never between
  // a crash and the next run.
  std::function<void()> prepare;
  // Sets up what a road's run consumes (a request, its input) before the next
  // run after a failed or killed one, leaving what the last run left alone.
  std::function<void()> again;
  // Whether a run that answered 0 left work that the road's next run carries
  // on (a job the spooler took but has still to deliver): then that next run
  // is made before what the run left is judged.
  std::function<bool()> pending;
  // The road itself: its answer, 0 for success.
  std::function<int32_t()> run;
  // Judges a run: with o.code != 0 what a failed road must leave (the old file
  // intact, nothing cut under a real name); with 0 what a whole one must.
  std::function<void(const Outcome&)> check;
};

struct Report {
  uint64_t steps = 0;    // the road's failure points (counted calls of an unarmed run)
  size_t failed = 0;     // armed runs made
  size_t crashed = 0;    // children killed
  size_t unreached = 0;  // armed runs that ended before their step
};

// The steps to fail out of `steps` counted calls whose kinds are `trace`:
// all of them within the budget, else the first, the last, each state change
// and its neighbours, then evenly spread steps up to the budget.
inline std::vector<uint64_t> Sample(uint64_t steps, const std::vector<fault::Call>& trace, size_t budget) {
  std::set<uint64_t> picked;
  if (steps == 0 || budget == 0) return {};
  if (steps <= budget) {
    for (uint64_t n = 1; n <= steps; ++n) picked.insert(n);
    return {picked.begin(), picked.end()};
  }
  picked.insert(1);
  picked.insert(steps);
  // The state changes and their neighbours; a road with more of them than
  // its budget gets an even spread of them.
  std::vector<uint64_t> near;
  for (uint64_t i = 0; i < trace.size(); ++i) {
    const fault::Call c = trace[i];
    if (c == fault::Call::kRename || c == fault::Call::kLink || c == fault::Call::kUnlink || c == fault::Call::kSync) {
      for (uint64_t n = i; n <= i + 2; ++n)
        if (n >= 1 && n <= steps && (near.empty() || near.back() < n)) near.push_back(n);
    }
  }
  const size_t room = budget > picked.size() ? budget - picked.size() : 0;
  if (near.size() <= room) {
    picked.insert(near.begin(), near.end());
  } else {
    for (size_t k = 0; k < room; ++k) picked.insert(near[k * near.size() / room]);
  }
  const size_t spread = budget > picked.size() ? budget - picked.size() : 0;
  for (size_t k = 1; k <= spread; ++k) picked.insert(1 + (steps - 1) * k / (spread + 1));
  return {picked.begin(), picked.end()};
}

// Files the road left in its temporary folders.
inline std::vector<std::filesystem::path> Leftovers(const Road& road, bool sweptOnly = false) {
  std::vector<std::filesystem::path> left;
  for (const TempFolder& t : road.temporaries) {
    if (sweptOnly && !t.swept) continue;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(t.folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind(t.prefix, 0) == 0 && name.size() >= t.prefix.size() + t.suffix.size() &&
          name.compare(name.size() - t.suffix.size(), t.suffix.size(), t.suffix) == 0)
        left.push_back(it->path());
    }
  }
  return left;
}

// What an armed run counted.
struct Counts {
  int32_t code = 0;
  uint64_t counted = 0;
  uint64_t failed = 0;
  fault::Call lastFailed = fault::Call::kOpen;
  std::vector<fault::Call> trace;  // a child's counted kinds
};

// The environment a child road's run hands to the program it starts
// (NAME=value entries): the walk's plan and where to report. Empty outside
// an armed run.
inline thread_local std::vector<std::string> t_childEnvironment;
inline const std::vector<std::string>& ChildEnvironment() { return t_childEnvironment; }

// Reads what the children of a run reported (QV_FAULT_REPORT): every copy of
// the seam in every child adds its line.
inline void ReadChildReport(const std::filesystem::path& report, Counts* c) {
  std::ifstream in(report);
  uint64_t counted = 0, failed = 0;
  unsigned last = 0;
  std::string kinds;
  while (in >> counted >> failed >> last) {
    std::getline(in, kinds);
    c->counted += counted;
    c->failed += failed;
    if (failed > 0) c->lastFailed = static_cast<fault::Call>(last);
    if (c->trace.empty()) {
      for (char k : kinds)
        if (k >= 'a' && k < char('a' + fault::kCallKinds)) c->trace.push_back(static_cast<fault::Call>(k - 'a'));
    }
  }
}

// Runs the road on a thread of its own, armed with `plan` there (none: not
// armed), at most `bound`; a run past it ends the test program (a hung road
// must fail the walk, not hold the suite).
inline Counts RunBounded(const Road& road, const std::string& where, const fault::Plan* plan = nullptr) {
  static std::atomic<int> s_reports{0};
  const std::filesystem::path report = std::filesystem::temp_directory_path() /
                                       ("qv-walk-" + std::to_string(::getpid()) + "-" + std::to_string(++s_reports));
  std::packaged_task<Counts()> task([&road, plan, &report] {
    Counts c;
    if (plan && road.inChild) {
      fault::Plan child = *plan;
      t_childEnvironment = {std::string(fault::kPlanVariable) + "=" + fault::FormatPlan(child),
                            std::string(fault::kReportVariable) + "=" + report.string()};
      c.code = road.run();
      t_childEnvironment.clear();
      ReadChildReport(report, &c);
      std::error_code ec;
      std::filesystem::remove(report, ec);
      return c;
    }
    if (plan) fault::Arm(*plan);
    c.code = road.run();
    if (plan) {
      c.counted = fault::Counted();
      c.failed = fault::Failed();
      c.lastFailed = fault::LastFailed();
      fault::Disarm();
    }
    return c;
  });
  std::future<Counts> result = task.get_future();
  std::thread worker(std::move(task));
  if (result.wait_for(road.bound) != std::future_status::ready) {
    std::fprintf(stderr, "walk %s: %s did not end within %lld ms\n", road.name.c_str(), where.c_str(),
                 static_cast<long long>(road.bound.count()));
    std::fflush(stderr);
    std::abort();
  }
  worker.join();
  return result.get();
}

// Reports what the road left in its temporary folders (unswept: only in the
// folders that are swept), then removes it: reported once, it must not pile up
// over the next steps.
inline void ReportLeftovers(const Road& road, const Outcome& after, bool unswept) {
  for (const auto& left : Leftovers(road, unswept))
    ADD_FAILURE() << road.name << ": " << left << " left " << after.Where();
  std::error_code ec;
  for (const auto& left : Leftovers(road)) std::filesystem::remove(left, ec);
}

// The road's next run after a failed or killed one: unarmed, it must succeed
// and leave no temporary.
inline void NextRun(const Road& road, const Outcome& after) {
  if (road.again) road.again();
  Outcome next;
  next.code = RunBounded(road, "the next run " + after.Where()).code;
  EXPECT_EQ(next.code, 0) << road.name << ": the next run " << after.Where();
  if (road.check) road.check(next);
  ReportLeftovers(road, after, after.crash || after.removal);
}

// Kills a child at step n of the road, then runs the road's next run here.
inline void CrashAt(const Road& road, uint64_t n) {
  fault::Plan plan;
  plan.calls = road.calls;
  plan.nth = n;
  plan.action = fault::Action::kEnd;
  plan.scope = road.scope;
  if (road.inChild) {  // the road's own child is killed
    RunBounded(road, "the kill at step " + std::to_string(n), &plan);
    Outcome o;
    o.n = n;
    o.crash = true;
    NextRun(road, o);
    return;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(unsigned(road.bound.count() / 1000 + 1));
    fault::Arm(plan);
    road.run();
    ::_exit(0);  // the road ended before step n
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  Outcome o;
  o.n = n;
  o.crash = true;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
    ADD_FAILURE() << road.name << ": a child killed at step " << n << " outlived its bound";
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << road.name << ": the child of step " << n << " ended with " << status;
  NextRun(road, o);
}

// Files a road replaces. Before each run each holds its old bytes; after a
// failed run each holds its old bytes or the whole new ones (a road of several
// files may have placed some before it failed, never a cut one), after a run
// that answered 0 each holds the whole new ones, learned from the unarmed run.
class Outputs {
 public:
  explicit Outputs(std::vector<std::filesystem::path> files, std::string old = "the old file\n")
      : files_(std::move(files)), old_(std::move(old)), whole_(files_.size()) {}

  const std::vector<std::filesystem::path>& files() const { return files_; }
  static std::optional<std::string> Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void Prepare() const {
    for (const auto& f : files_) {
      std::ofstream(f, std::ios::binary | std::ios::trunc) << old_;
      ASSERT_EQ(Read(f), old_) << f;
    }
  }
  void Check(const std::string& road, const Outcome& o) {
    for (size_t i = 0; i < files_.size(); ++i) {
      const std::optional<std::string> now = Read(files_[i]);
      if (o.n == 0 && o.code == 0 && !whole_[i]) whole_[i] = now;
      ASSERT_TRUE(whole_[i]) << road << ": the unarmed run left no " << files_[i];
      if (o.code != 0) {
        EXPECT_TRUE(now == old_ || now == whole_[i])
            << road << ": a run that failed at " << o.Where() << " left " << files_[i] << " neither old nor whole ("
            << (now ? std::to_string(now->size()) + " bytes" : "missing") << ")";
      } else {
        EXPECT_TRUE(now == whole_[i]) << road << ": a run that answered 0 at " << o.Where() << " left " << files_[i]
                                      << " " << (now == old_ ? "old" : "cut or changed");
      }
    }
  }

 private:
  std::vector<std::filesystem::path> files_;
  std::string old_;
  std::vector<std::optional<std::string>> whole_;
};

// A road that replaces `outputs`: prepare and check come from them (and an
// extra check of the road's own, if given).
inline Road FileRoad(std::string name, std::shared_ptr<Outputs> outputs, std::function<int32_t()> run,
                     std::vector<TempFolder> temporaries) {
  Road road;
  road.name = std::move(name);
  road.temporaries = std::move(temporaries);
  for (const auto& f : outputs->files()) {
    const bool listed = std::any_of(road.temporaries.begin(), road.temporaries.end(), [&](const TempFolder& t) {
      return t.folder == f.parent_path() && t.prefix.empty();
    });
    if (!listed) road.temporaries.push_back({f.parent_path(), ".qvpart-"});
  }
  road.prepare = [outputs] { outputs->Prepare(); };
  road.run = std::move(run);
  road.check = [outputs, label = road.name](const Outcome& o) { outputs->Check(label, o); };
  return road;
}

// Walks the road; its failures are reported as the test's own.
inline Report Walk(const Road& road) {
  Report report;
  if (road.inChild && !fault::ReadsEnvironment()) {  // the test skips first; nothing to walk here
    ADD_FAILURE() << road.name << ": this build's children do not read " << fault::kPlanVariable;
    return report;
  }
  if (road.prepare) road.prepare();
  std::vector<fault::Call> trace(1u << 16);
  {
    fault::Plan count;
    count.calls = road.calls;
    count.trace = trace.data();
    count.traceSize = trace.size();
    count.scope = road.scope;
    const Counts counts = RunBounded(road, "the counting run", &count);
    const int32_t code = counts.code;
    report.steps = counts.counted;
    if (road.inChild) trace = counts.trace;
    EXPECT_EQ(code, 0) << road.name << ": the unarmed road fails";
    if (code != 0) return report;
    if (road.check) road.check(Outcome{});
    ReportLeftovers(road, Outcome{}, false);
  }
  EXPECT_GT(report.steps, 0u) << road.name << ": the seam counts none of its calls";
  trace.resize(std::min<uint64_t>(report.steps, trace.size()));
  if (std::getenv("QV_WALK_TRACE") != nullptr) {  // the steps, for whoever reads a walk's failure
    for (size_t i = 0; i < trace.size(); ++i) std::printf("  step %zu: %s\n", i + 1, fault::CallName(trace[i]));
  }

  std::vector<uint64_t> steps = Sample(report.steps, trace, road.budget);
  std::vector<uint64_t> crashSteps = Sample(report.steps, trace, road.crashBudget);
  for (const uint64_t n : road.found) {
    if (n <= report.steps && std::find(steps.begin(), steps.end(), n) == steps.end()) steps.push_back(n);
    if (n <= report.steps && std::find(crashSteps.begin(), crashSteps.end(), n) == crashSteps.end())
      crashSteps.push_back(n);
  }
  if (const char* only = std::getenv("QV_WALK_STEP")) {  // one step, to look at a walk's failure
    steps = crashSteps = {std::strtoull(only, nullptr, 10)};
  }
  for (const int error : road.errors) {
    for (const uint64_t n : steps) {
      if (::testing::Test::HasFatalFailure()) return report;
      if (road.prepare) road.prepare();
      fault::Plan plan;
      plan.calls = road.calls;
      plan.nth = n;
      plan.error = error;
      plan.scope = road.scope;
      Outcome o;
      o.n = n;
      o.error = error;
      const Counts counts = RunBounded(road, "step " + std::to_string(n), &plan);
      o.code = counts.code;
      o.failed = counts.failed;
      o.removal = o.failed > 0 && counts.lastFailed == fault::Call::kUnlink;
      ++report.failed;
      // A road whose steps vary from run to run (a wait's polls) may end
      // before step n: then nothing failed, and the road must have succeeded.
      if (o.failed == 0) {
        ++report.unreached;
        EXPECT_EQ(o.code, 0) << road.name << ": " << o.Where() << " was not reached, yet the road failed";
      }
      if (road.check) road.check(o);
      // A road that answered 0 had nothing to mend unless a removal failed or
      // it left work for its next run: what it left is judged at once.
      if (o.code != 0 || o.removal || (road.pending && road.pending())) {
        NextRun(road, o);
      } else {
        ReportLeftovers(road, o, false);
      }
    }
  }
  // One step past the last: the road runs whole under the armed seam.
  {
    if (road.prepare) road.prepare();
    fault::Plan plan;
    plan.calls = road.calls;
    plan.nth = report.steps + 1;
    plan.scope = road.scope;
    Outcome o;
    const Counts counts = RunBounded(road, "past the last step", &plan);
    o.code = counts.code;
    o.failed = counts.failed;
    if (road.steady || o.failed == 0) {
      EXPECT_EQ(o.code, 0) << road.name << ": the road fails with no step failed";
    }
    if (road.steady) {
      EXPECT_EQ(o.failed, 0u) << road.name << ": the road has more steps than its counting run";
    }
  }
  for (const uint64_t n : crashSteps) {
    if (::testing::Test::HasFatalFailure()) return report;
    if (road.prepare) road.prepare();
    CrashAt(road, n);
    ++report.crashed;
  }
  std::printf("walk %s: %llu failure points, %zu armed runs (%zu ended before their step), %zu killed children\n",
              road.name.c_str(), static_cast<unsigned long long>(report.steps), report.failed, report.unreached,
              report.crashed);
  return report;
}

}  // namespace qvtest::walk
