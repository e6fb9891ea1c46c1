// A parts log of 16 or 64 MiB over TCP 48000 and over the control port
// 48001. The printer emulator runs in a child process, so the peak resident
// size reported ("peak_rss_mib", of this process only) is the library's and
// does not hold the emulator's copy of the log.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "bidi/network.h"
#include "bidi/qvbidi.h"
#include "platform/icmp.h"
#include "platform/machine.h"
#include "platform/socket.h"
#include "qvemu/bidi_printer.h"
#include "qvemu/control_printer.h"
#include "forked_printer.h"

namespace {

std::vector<uint8_t> PartsLogItem(size_t log) {
  std::vector<uint8_t> item(36 + log, 0x5A);
  std::memset(item.data(), 0, 36);
  return item;
}

bool Count(void* user, const uint8_t*, uint64_t size) {
  *static_cast<uint64_t*>(user) += size;
  return true;
}

template <auto Entry>
void BM_PartsLog(benchmark::State& state) {
  const size_t log = static_cast<size_t>(state.range(0)) << 20;
  qvbench::ForkedPrinter printer(100 + static_cast<int>(log >> 24),
                                 [log](qvemu::bidi::BidiPrinter& bidi, qvemu::bidi::ControlPrinter& control) {
                                   control.emulator().SetKeepData(false);
                                   std::vector<uint8_t> item = PartsLogItem(log);
                                   bidi.SetAnswer(151, {{97, item}});
                                   control.SetAnswer(0x000B, qvemu::bidi::ControlAnswer{0x010B, std::move(item)});
                                 });
  qvbidi_error_tag error{};
  for (auto _ : state) {
    uint64_t total = 0;
    char* json = Entry(printer.handle, 946684800, 0, Count, &total, &error);
    if (json == nullptr || total != log) {
      state.SkipWithError(
          ("parts log failed: " + std::to_string(error.code) + " after " + std::to_string(total)).c_str());
      break;
    }
    qvbidi_free_string(json);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(log));
  state.counters["peak_rss_mib"] = qvbench::PeakRssMiB();
}
BENCHMARK_TEMPLATE(BM_PartsLog, qvbidi_fetch_parts_log)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PartsLog, qvbidictrl_fetch_parts_log)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
