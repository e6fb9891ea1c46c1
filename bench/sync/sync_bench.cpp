// Named objects: an event ping-pong between two processes (one round trip = two
// sets and two waits) and an uncontended mutex take and release.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "platform/machine.h"
#include "platform/sync.h"

namespace {

using namespace qv::platform;

// Measures named events between a parent and a forked child, and a mutex nobody else holds. The
// parent creates both events before forking, so the child can open them by name. Each side waits,
// resets what it waited for, then signals the other.
void BM_EventPingPongAcrossProcesses(benchmark::State& state) {
  ScopedMachineRoot root;
  SyncHandle ping = CreateEvent("Global\\QvBench_Ping");
  SyncHandle pong = CreateEvent("Global\\QvBench_Pong");
  pid_t child = fork();
  if (child == 0) {
    SyncHandle a = OpenEvent("Global\\QvBench_Ping");
    SyncHandle b = OpenEvent("Global\\QvBench_Pong");
    for (;;) {
      if (WaitForSingleObject(a, 5000) != kWaitObject0) _exit(0);
      // The reset must come before the reply: once pong is set, the parent may set ping again, and
      // a later reset would wipe that signal out.
      ResetEvent(a);
      SetEvent(b);
    }
  }
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, kInfinite);
    ResetEvent(pong);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  CloseHandle(ping);
  CloseHandle(pong);
}
BENCHMARK(BM_EventPingPongAcrossProcesses)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_UncontendedMutex(benchmark::State& state) {
  ScopedMachineRoot root;
  SyncHandle m = CreateMutex("Global\\QvBench_Mutex");
  for (auto _ : state) {
    WaitForSingleObject(m, kInfinite);
    ReleaseMutex(m);
  }
  CloseHandle(m);
}
BENCHMARK(BM_UncontendedMutex);

}  // namespace
