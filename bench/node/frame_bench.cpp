// The printer lock registry and the debug form of log values: the cost each
// operation pays outside the printer connection.
#include <benchmark/benchmark.h>

#include <string>

#include "node/bidi/frame/log_format.h"
#include "node/bidi/frame/printer_locks.h"

namespace {

using qv::node_bidi::PrinterLockRegistry;

// acquire + release for a known printer and for a keyless name, with N known keys.
void BM_AcquireRelease(benchmark::State& state, bool keyless) {
  PrinterLockRegistry registry;
  (void)registry.BuildList("first");
  for (int64_t i = 0; i < state.range(0); ++i) {
    std::string name = "P" + std::to_string(i);
    registry.Learn(name, "SN" + std::to_string(i));
    (void)registry.BuildList(name);
  }
  registry.Learn("target", "SN-target");
  (void)registry.BuildList("target");
  const char* name = keyless ? "keyless" : "target";
  for (auto _ : state) {
    auto list = registry.Acquire(name);
    PrinterLockRegistry::Release(list);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK_CAPTURE(BM_AcquireRelease, known, false)->Arg(0)->Arg(8)->Arg(64);
BENCHMARK_CAPTURE(BM_AcquireRelease, keyless, true)->Arg(0)->Arg(8)->Arg(64);

// A live-status JSON text of 4 KiB, as the live-status fetches log it.
void BM_DebugFormLiveStatus(benchmark::State& state) {
  std::string text = R"({"serial_number":"QV123456","status":{)";
  for (int i = 0; text.size() < 4096; ++i) {
    text += "\"ink_" + std::to_string(i) + "\":{\"level\":" + std::to_string(i % 100) + ",\"name\":\"c\u00e9\"},\n";
  }
  text.resize(4096);
  for (auto _ : state) benchmark::DoNotOptimize(qv::node_bidi::DebugText(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_DebugFormLiveStatus);

}  // namespace
