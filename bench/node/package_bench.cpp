// The firmware package store: readZelData on a 32 MiB package (time, and the
// process's peak memory, which should grow by one copy of the file), and the
// update records built over the stored bytes (no copy of any image).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "node/bidi/firmware_package.h"
#include "platform/checked_file.h"

namespace {

using namespace qv::node_bidi;

// Peak resident memory of the process in bytes (VmHWM).
double PeakBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) * 1024.0;
  }
  return 0;
}

// A package of `size` bytes: eight components of equal length after the header,
// written in pieces so making it does not raise the peak itself.
std::string MakePackage(size_t size) {
  static const uint32_t kVersion[] = {104, 111, 121, 132, 139, 145, 147, 109};
  static const uint32_t kOffset[] = {151, 160, 179, 189, 215, 229, 242, 168};
  static const uint32_t kLength[] = {162, 190, 184, 204, 224, 239, 248, 173};
  std::vector<char> header(1024, 0);
  auto put = [&](uint32_t word, uint32_t value) {
    for (int i = 0; i < 4; ++i) header[word * 4 + i] = static_cast<char>(value >> (24 - 8 * i));
  };
  const uint32_t each = static_cast<uint32_t>((size - 1024) / 8);
  for (uint32_t row = 0; row < 8; ++row) {
    put(kVersion[row], 0x01000000 + row);
    put(kOffset[row], 1024 + row * each);
    put(kLength[row], each);
  }
  const std::string path = "/tmp/qv-package-bench-" + std::to_string(::getpid()) + ".bin";
  // Made exclusively (never through a name someone put there first) and checked to the close.
  qv::platform::CheckedFile out;
  qv::platform::CheckedFile::Options fresh;
  fresh.exclusive = fresh.noFollow = true;
  fresh.mode = 0600;
  bool written = out.Open(path, fresh) && out.Write(header.data(), header.size());
  const std::vector<char> piece(1 << 16, 0x5a);
  for (size_t left = size - header.size(); written && left > 0;) {
    const size_t n = std::min(left, piece.size());
    written = out.Write(piece.data(), n);
    left -= n;
  }
  if (!out.Close() || !written) {
    std::fprintf(stderr, "%s\n", out.ErrorMessage().c_str());
    out.Discard();
    std::exit(1);
  }
  return path;
}

const std::vector<std::string> kInstalled(8, "00.00.0000");
// Google Benchmark runs a function more than once: peaks count from the start.
const double kStartPeak = PeakBytes();

void BM_ReadZelData(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  const std::string path = MakePackage(size);
  firmware::EmptyStore();
  for (auto _ : state) {
    auto result = firmware::ReadPackage(1024, path, kInstalled);
    benchmark::DoNotOptimize(result);
  }
  state.counters["store_bytes"] = static_cast<double>(firmware::InspectStore().bytes);
  state.counters["peak_growth_bytes"] = PeakBytes() - kStartPeak;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  std::remove(path.c_str());
}
BENCHMARK(BM_ReadZelData)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_UpdateRecords(benchmark::State& state) {
  const std::string path = MakePackage(32u << 20);
  firmware::ReadPackage(1024, path, kInstalled);
  size_t sent = 0;
  for (auto _ : state) {
    firmware::SendNewerComponents(1024, [&](std::span<const qvbidi_firmware_update_record_tag> records) {
      for (const auto& r : records) sent += r.size;
      benchmark::DoNotOptimize(records.data());
    });
  }
  state.counters["bytes_per_update"] = static_cast<double>(sent / state.iterations());
  state.counters["peak_growth_bytes"] = PeakBytes() - kStartPeak;
  firmware::EmptyStore();
  std::remove(path.c_str());
}
BENCHMARK(BM_UpdateRecords)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
