// Per-line throughput of the halftoning engines on photo-like ink levels.
// Arguments: output pixels per line (16800 = 14x16.5 platen, 19200 = 16x21
// at 1200 dpi) and doubling; figures are output pixels per second per plane.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "halftone/diffusion.h"
#include "halftone/dither.h"
#include "halftone/table_engine.h"
#include "halftone/tables.h"

namespace qv::img {
namespace {

// Smooth tones with grain, some paper-white and full-ink stretches.
std::vector<uint16_t> PhotoLine(int width, int seed) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::vector<uint16_t> line(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    // Stays between 0.05 and 0.95 of the full level before the grain is added.
    double t = 0.5 + 0.45 * std::sin(x * 0.0031 + seed) * std::cos(x * 0.00071);
    // The random value is cast to int before 1024 is subtracted, so the grain runs from -1024 to
    // 1023 instead of wrapping as unsigned.
    int v = static_cast<int>(t * kFullLevel) + static_cast<int>(rng() % 2048) - 1024;
    if ((x / 700) % 9 == 0) v = 0;
    // Runs after the zero stretches and wins where both apply: pixels 12600 to 13299 meet both
    // conditions and end at full level.
    if ((x / 900) % 13 == 1) v = kFullLevel;
    // Clamping before the cast keeps a value outside the range from wrapping in 16 bits.
    line[static_cast<size_t>(x)] = static_cast<uint16_t>(std::clamp(v, 0, kFullLevel));
  }
  return line;
}

void BM_DiffuseLine(benchmark::State& state, DiffusionVariant variant) {
  const int out = static_cast<int>(state.range(0));
  const bool doubled = state.range(1) != 0;
  // A doubled line makes two output pixels from each input pixel: 16800 output pixels need 8400
  // levels. Items are counted in output pixels, so both modes compare directly.
  const int width = doubled ? out / 2 : out;
  std::unique_ptr<DiffusionEngine, void (*)(DiffusionEngine*)> e(
      CreateDiffusionEngine(variant, static_cast<uint32_t>(width), 5, doubled), DestroyDiffusionEngine);
  std::vector<std::vector<uint16_t>> lines;
  // Eight different lines are prepared up front and cycled with n & 7, which relies on the count
  // being a power of two.
  for (int i = 0; i < 8; ++i) lines.push_back(PhotoLine(width, i));
  // One bit per output pixel, rounded up to whole bytes: 2100 bytes for 16800.
  std::vector<uint8_t> packed(static_cast<size_t>((out + 7) / 8));
  uint32_t s = 1;
  size_t n = 0;
  for (auto _ : state) {
    const uint32_t start = DrawStartPosition(s);
    // The same plane object is passed on every call, so what it keeps carries over from line to
    // line, and the flag before doubled flips with each line.
    DiffuseLine(e->planes[0], variant, lines[n & 7].data(), packed.data(), width, start, (n & 1) == 0, doubled);
    benchmark::DoNotOptimize(packed.data());
    ++n;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * out);
}

void BM_TableLine(benchmark::State& state, TableStep step) {
  const int out = static_cast<int>(state.range(0));
  const bool doubled = state.range(1) != 0;
  const int width = doubled ? out / 2 : out;
  std::unique_ptr<TableEngine, void (*)(TableEngine*)> e(CreateTableEngine(width, doubled), DestroyTableEngine);
  // The parameters are loaded once, before the first line goes through the engine.
  BuiltinTableParams(e.get(), kBuiltinParams);
  std::vector<std::vector<uint16_t>> lines;
  for (int i = 0; i < 8; ++i) lines.push_back(PhotoLine(width, i));
  // Sized for two bits per output pixel, 4200 bytes for 16800, and used for the one-bit step as
  // well.
  std::vector<uint8_t> packed(static_cast<size_t>((out + 3) / 4));
  // Only slot 4 is filled, here and in the inputs, because the White group is the one being run.
  uint8_t* outs[5] = {nullptr, nullptr, nullptr, nullptr, packed.data()};
  size_t n = 0;
  for (auto _ : state) {
    const uint16_t* in[5] = {nullptr, nullptr, nullptr, nullptr, lines[n & 7].data()};
    TableLine(e.get(), TableGroup::White, step, in, outs, width);  // one plane
    benchmark::DoNotOptimize(packed.data());
    ++n;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * out);
}

void BM_QuantizeLine(benchmark::State& state) {
  const int out = static_cast<int>(state.range(0));
  const bool doubled = state.range(1) != 0;
  const int width = doubled ? out / 2 : out;
  std::vector<uint16_t> line = PhotoLine(width, 3);
  // Four output pixels per byte plus one spare byte: 4201 for 16800.
  std::vector<uint8_t> packed(static_cast<size_t>(out / 4 + 1));
  for (auto _ : state) {
    QuantizeLine(doubled, line.data(), packed.data(), width);
    benchmark::DoNotOptimize(packed.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * out);
}

void BM_DitherPlanes(benchmark::State& state) {
  const int out = static_cast<int>(state.range(0));
  const bool doubled = state.range(1) != 0;
  const int width = doubled ? out / 2 : out;
  // Released by hand after the loop, so an early return added in between would leak the engine.
  DitherEngine* e = CreateDitherEngine(doubled);
  std::vector<uint16_t> line = PhotoLine(width, 4);
  std::vector<uint8_t> packed(static_cast<size_t>((out + 7) / 8));
  const uint16_t* in[5] = {line.data(), line.data(), line.data(), line.data(), line.data()};
  // All five slots share one buffer, so planes overwrite each other; only the time matters, not
  // the bits.
  uint8_t* outs[5] = {packed.data(), packed.data(), packed.data(), packed.data(), packed.data()};
  int32_t n = 0;
  for (auto _ : state) {
    // n advances with each call, so successive iterations do not repeat the same position.
    DitherPlanes(e, in, outs, width, n++, 0, 1);
    benchmark::DoNotOptimize(packed.data());
  }
  DestroyDitherEngine(e);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * out);
}

// Registers four cases, both widths with doubling off and on. The order of the pair must match
// range(0) and range(1) in the benchmarks above.
void Widths(benchmark::internal::Benchmark* b) {
  for (int w : {16800, 19200})
    for (int d : {0, 1}) b->Args({w, d});
  b->ArgNames({"outpx", "doubled"});
}

BENCHMARK_CAPTURE(BM_DiffuseLine, Uniform, DiffusionVariant::Uniform)->Apply(Widths);
BENCHMARK_CAPTURE(BM_DiffuseLine, LevelWeighted, DiffusionVariant::LevelWeighted)->Apply(Widths);
BENCHMARK_CAPTURE(BM_TableLine, OneBit, TableStep::OneBit)->Apply(Widths);
BENCHMARK_CAPTURE(BM_TableLine, TwoBit, TableStep::TwoBit)->Apply(Widths);
BENCHMARK(BM_QuantizeLine)->Apply(Widths);
BENCHMARK(BM_DitherPlanes)->Apply(Widths);

}  // namespace
}  // namespace qv::img
