// Per-line costs of the record writer: PackBits coding and decoding, zlib
// line coding at two settings, dot counting, trimming and a whole layer line
// through the writer into a host that drops the data.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "records/line_coding.h"
#include "records/stream_format.h"
#include "records/writer.h"

namespace {

std::atomic<long> g_allocations{0};

using Bytes = std::vector<uint8_t>;

// Content kinds: 0 error-diffused at ~30 % coverage (1-bit dots, or levels
// 1..3 for 2-bit), 1 sparse (short dot clusters on a blank line), 2
// error-diffused light tone at ~4 % coverage (many zero bytes, short runs).
Bytes MakeLine(size_t width, long kind, bool twoBit, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes line(width, 0);
  const unsigned perMille = kind == 2 ? 40 : 300;
  if (kind != 1) {
    for (auto& b : line) {
      uint8_t v = 0;
      if (twoBit) {
        for (int k = 0; k < 4; ++k) v = static_cast<uint8_t>(v << 2 | ((rng() % 1000) < perMille ? 1 + rng() % 3 : 0));
      } else {
        for (int k = 0; k < 8; ++k) v = static_cast<uint8_t>(v << 1 | ((rng() % 1000) < perMille));
      }
      b = v;
    }
    return line;
  }
  for (size_t x = 0; x < width; x += 64 + rng() % 256)
    for (size_t k = 0; k < 6 && x + k < width; ++k) line[x + k] = static_cast<uint8_t>(rng());
  return line;
}

void Args(benchmark::internal::Benchmark* b) {
  for (int width : {2100, 4800})
    for (int kind : {0, 1, 2})
      for (int twoBit : {0, 1}) b->Args({width, kind, twoBit});
  b->ArgNames({"bytes", "content", "twobit"});
}

void BM_PackBitsEncode(benchmark::State& state) {
  const Bytes line = MakeLine(size_t(state.range(0)), state.range(1), state.range(2), 1);
  Bytes out(line.size() + 1);
  uint32_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(qv::img::PackBitsEncode(line.data(), uint32_t(line.size()), out.data(), &n, 100));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_PackBitsEncode)->Apply(Args);

void BM_PackBitsDecode(benchmark::State& state) {
  const Bytes line = MakeLine(size_t(state.range(0)), state.range(1), state.range(2), 1);
  Bytes code(line.size() * 2 + 2), out(line.size());
  uint32_t n = 0;
  if (!qv::img::PackBitsEncode(line.data(), uint32_t(line.size()), code.data(), &n, 100)) {
    // An incompressible line: code it as plain literal runs.
    n = 0;
    for (size_t i = 0; i < line.size(); i += 128) {
      const size_t k = std::min<size_t>(128, line.size() - i);
      code[n++] = uint8_t(k - 1);
      std::copy(line.begin() + long(i), line.begin() + long(i + k), code.begin() + n);
      n += uint32_t(k);
    }
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(qv::img::PackBitsDecode(code.data(), n, out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_PackBitsDecode)->Apply(Args);

void BM_CountDots(benchmark::State& state) {
  const Bytes line = MakeLine(size_t(state.range(0)), state.range(1), state.range(2), 2);
  uint32_t counts[3] = {};
  for (auto _ : state) {
    if (state.range(2))
      qv::img::CountTwoBitDots(line.data(), line.size(), counts);
    else
      qv::img::CountOneBitDots(line.data(), line.size(), counts);
    benchmark::DoNotOptimize(counts);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_CountDots)->Apply(Args);

void BM_TrimMargins(benchmark::State& state) {
  Bytes line = MakeLine(size_t(state.range(0)), state.range(1), state.range(2), 3);
  // Margins as on a page: the outer quarters blank.
  std::fill(line.begin(), line.begin() + long(line.size() / 4), 0);
  std::fill(line.end() - long(line.size() / 4), line.end(), 0);
  int32_t left = 0, right = 0;
  const int32_t dotMode = state.range(2) ? 3 : 6;
  for (auto _ : state) {
    qv::img::TrimMargins(0, line.data(), int32_t(line.size()), dotMode, &left, &right);
    benchmark::DoNotOptimize(left + right);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_TrimMargins)->Apply(Args);

// zlib per line: the format's default level, and level 1 with run-length matching.
void BM_ZlibLine(benchmark::State& state) {
  const Bytes line = MakeLine(size_t(state.range(0)), state.range(1), 0, 4);
  const int level = int(state.range(2)) ? 1 : Z_DEFAULT_COMPRESSION;
  const int strategy = int(state.range(2)) ? Z_RLE : Z_DEFAULT_STRATEGY;
  qv::img::ZlibLineCoder coder(level, strategy);
  Bytes out(line.size());
  uint32_t n = 0;
  size_t coded = 0, lines = 0;
  for (auto _ : state) {
    if (coder.Encode(line.data(), uint32_t(line.size()), out.data(), uint32_t(out.size()), &n))
      coded += n;
    else
      coded += line.size();
    ++lines;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
  state.counters["ratio"] = double(coded) / double(lines * line.size());
}
BENCHMARK(BM_ZlibLine)->ArgsProduct({{2100, 4800}, {0, 1, 2}, {0, 1}})->ArgNames({"bytes", "content", "rle1"});

int32_t DropHost(const uint8_t*, uint32_t, void*, int32_t, int32_t, int32_t) { return 0; }

// One four-plane colour line through the layer writer (masks, trim, PackBits,
// LF and raster records, dot counts) into a host that drops the bytes.
void BM_WriteLayerLine(benchmark::State& state) {
  const int32_t width = int32_t(state.range(0));
  qv::img::PlaneBandHolder band(1, width, 5, 0);
  for (int p = 0; p < 4; ++p) {
    const Bytes line = MakeLine(size_t(width), state.range(1), state.range(2), unsigned(10 + p));
    std::copy(line.begin(), line.end(), band[0].bytePlanes[p]);
  }
  qv::img::PrintDataWriter* w = qv::img::CreatePrintDataWriter(nullptr, &DropHost, 0, 0, 0);
  qv::img::LayerWriter* lw =
      qv::img::CreateLayerWriter(qv::img::LayerDesc{1, -1, -1, 0, 1, 0}, width, state.range(2) ? 3 : 6, 1, 99, 0, 0, w);
  const long before = g_allocations.load();
  for (auto _ : state) {
    qv::img::WriteLayerLine(lw, &band[0], 0);
    lw->lineNumber &= 0x3FFF;
  }
  state.counters["allocs_per_line"] = double(g_allocations.load() - before) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(width) * 4);
  qv::img::FreeLayerWriter(lw);
  qv::img::FreePrintDataWriter(w);
}
BENCHMARK(BM_WriteLayerLine)->Apply(Args);

}  // namespace

// Counting allocator of the bench program (malloc-backed, so free matches).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
