// Printer log decoding and batching: split_log_data on synthetic logs of 1, 16
// and 64 MiB with small (8-48 byte) and large (4 KiB) properties, and
// split_logs_to_json on 500k entries with maximum sizes 0, 4 KiB and 1 MiB.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "node/bidi/log_decoding.h"

namespace {

using namespace qv::node_bidi;

// Builds back-to-back entries, each a 16-byte head and then its properties, until the log holds at
// least `bytes` bytes. The fixed seed gives the same log for the same arguments on every run.
// min_props must not exceed max_props, or the modulus below wraps; equal values give entries of
// one fixed size.
std::vector<uint8_t> SyntheticLog(size_t bytes, size_t min_props, size_t max_props) {
  std::mt19937 random(7);
  std::vector<uint8_t> raw;
  // The last entry starts below `bytes` and adds at most 16 + max_props, so the vector never
  // reallocates while it is filled.
  raw.reserve(bytes + 16 + max_props);
  uint32_t time = 1000;
  while (raw.size() < bytes) {
    const size_t props = min_props + random() % (max_props - min_props + 1);
    // The comparison adds 0 or 1, so about three entries in a row share a time.
    time += random() % 3 == 0;
    // Time and property length are stored high byte first. The length keeps 13 bits, so props must
    // stay below 8192: 4096 is stored as 0x10, 0x00.
    const uint8_t head[16] = {'E',
                              'd',
                              'G',
                              'e',
                              uint8_t(time >> 24),
                              uint8_t(time >> 16),
                              uint8_t(time >> 8),
                              uint8_t(time),
                              0,
                              uint8_t(props >> 8 & 0x1F),
                              uint8_t(props),
                              uint8_t(random()),
                              uint8_t(random()),
                              uint8_t(random()),
                              uint8_t(random()),
                              uint8_t(random())};
    raw.insert(raw.end(), head, head + 16);
    for (size_t i = 0; i < props; ++i) raw.push_back(uint8_t('a' + random() % 26));  // never "EdGe"
  }
  return raw;
}

void BM_SplitLogData(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  const bool large = state.range(1) != 0;
  // Large entries take 4112 bytes each, so 1 MiB needs 256 of them and raw ends a little over the
  // size asked for; the byte rate therefore uses raw.size().
  const auto raw = large ? SyntheticLog(bytes, 4096, 4096) : SyntheticLog(bytes, 8, 48);
  size_t entries = 0;
  for (auto _ : state) {
    auto decoded = logs::SplitLogData(raw);
    entries += decoded->size();
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
  state.counters["entries_per_s"] = benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SplitLogData)
    ->ArgsProduct({{1, 16, 64}, {0, 1}})
    ->ArgNames({"MiB", "large"})
    ->Unit(benchmark::kMillisecond);

void BM_SplitLogsToJson(benchmark::State& state) {
  // Built on the first call and kept for all three maximum sizes, so they batch the same entries
  // and the decoding stays outside the timed loop.
  static const auto entries = [] {
    auto raw = SyntheticLog(1, 8, 48);
    raw.clear();
    std::mt19937 random(9);
    for (int i = 0; i < 500000; ++i) {
      const size_t props = 8 + random() % 41;
      // Three neighbouring entries share a time: i = 0 to 2 give 1000, i = 3 gives 1001.
      const uint32_t time = 1000 + i / 3;
      const uint8_t head[16] = {'E',
                                'd',
                                'G',
                                'e',
                                uint8_t(time >> 24),
                                uint8_t(time >> 16),
                                uint8_t(time >> 8),
                                uint8_t(time),
                                0,
                                uint8_t(props >> 8),
                                uint8_t(props),
                                0x1A,
                                0,
                                0,
                                0xAB,
                                0xCD};
      raw.insert(raw.end(), head, head + 16);
      // Any byte value can occur here, not just the lower-case letters of SyntheticLog.
      for (size_t k = 0; k < props; ++k) raw.push_back(uint8_t(random()));
    }
    return *logs::SplitLogData(raw);
  }();
  const auto maximum = static_cast<uint32_t>(state.range(0));
  size_t batches = 0;
  for (auto _ : state) {
    auto out = logs::SplitLogsToJson("client-1", maximum, entries);
    // Assigned, not summed, so the counter shows the batches of one call.
    batches = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["batches"] = static_cast<double>(batches);
  state.counters["entries_per_s"] =
      benchmark::Counter(static_cast<double>(entries.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SplitLogsToJson)->Arg(0)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
