// Page preview: sampling one 64-line band of the widest platen, and the
// render and PNG encoding at page end.
#include <benchmark/benchmark.h>

#include <random>

#include "stage/page_preview.h"

namespace qv::img {
namespace {

// Measures the two costs of a page preview separately: adding a 64-line band of random pixels to
// it, and turning a filled preview into a PNG. The second benchmark feeds a whole page before its
// timed loop, so only the encoding is timed.
void BM_PreviewAccumulateBand(benchmark::State& state) {
  const PreviewSetup s{8400, 8400, 9924, 0, kPreviewColourAndWhite, 0, 0, 0};
  auto p = CreatePagePreview(s);
  std::vector<uint8_t> band(8400u * 3 * 64);
  std::mt19937 rng(1);
  for (auto& b : band) b = static_cast<uint8_t>(rng());
  int32_t top = 0;
  for (auto _ : state) {
    AccumulatePreviewBand(p.get(), band.data(), nullptr, top, 64);
    top = (top + 64) % 9924;
  }
  state.SetItemsProcessed(state.iterations() * 8400 * 64);
}
BENCHMARK(BM_PreviewAccumulateBand);

void BM_PreviewEncodePng(benchmark::State& state) {
  const PreviewSetup s{8400, 8400, 9924, 0, kPreviewColourAndWhite, 0, 0, 0};
  auto p = CreatePagePreview(s);
  std::vector<uint8_t> band(8400u * 3 * 64);
  std::mt19937 rng(2);
  for (int32_t top = 0; top < 9924; top += 64) {
    // A diagonal ramp with noise of 0 to 7 on each byte; sums above 255 wrap around in the cast.
    for (size_t n = 0; n < band.size(); ++n) band[n] = static_cast<uint8_t>((n / 3 % 8400) / 40 + top / 50 + rng() % 8);
    // 9924 is not a multiple of 64, so the last band, at 9920, passes only 4 lines.
    AccumulatePreviewBand(p.get(), band.data(), nullptr, top, std::min(64, 9924 - top));
  }
  std::vector<uint8_t> png;
  for (auto _ : state) {
    EncodePreviewPng(*p, png);
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_PreviewEncodePng);

}  // namespace
}  // namespace qv::img
