// White choke per line on a mixed page as wide as the default platen (8400 pixels):
// white-alone ground with coloured blocks and discs and strips without white.
#include <benchmark/benchmark.h>

#include <random>

#include "stage/cut_white.h"

namespace qv::img {
namespace {

// Times the white choke one line at a time. A synthetic page is built once, before the timed loop;
// its 512 lines are then fed round and round into one choke object, each AddLine followed by a
// ChokeLine that writes into a separate work band.
constexpr int kWidth = 8400;
constexpr int kLines = 512;

PlaneBandHolder MixedPage() {
  PlaneBandHolder band(kLines, kWidth, 5, 1);
  std::mt19937 rng(3);
  for (int y = 0; y < kLines; ++y) {
    PlaneLine& l = band[y];
    for (int x = 0; x < kWidth; ++x) {
      const int cx = x % 700 - 350, cy = y % 256 - 128;
      const bool disc = cx * cx + cy * cy < 110 * 110;
      const bool block = (x / 1300) % 2 == 1 && (y / 90) % 3 != 0;
      const bool noWhite = (x / 2100) % 4 == 3 && y % 128 < 40;
      l.wordPlanes[kPlaneW][x] = noWhite ? 0 : 52000;
      // Adding 1 gives a range of 1 to 60000, so a coloured pixel never ends up with zero cyan.
      if (disc || block) l.wordPlanes[kPlaneC][x] = static_cast<uint16_t>(rng() % 60000 + 1);
    }
  }
  return band;
}

void RunChoke(benchmark::State& state, CutWhiteConfig config) {
  PlaneBandHolder page = MixedPage();
  PlaneBandHolder work(kLines, kWidth, 5, 1);
  CutWhiteImpl choke(config, kWidth);
  const int half = choke.half();
  int64_t y = 0;
  for (auto _ : state) {
    const int in = static_cast<int>(y % kLines);
    choke.AddLine(&page[in]);
    // The output slot lies half lines behind the line just added. Adding 2048 first keeps the
    // remainder from going negative at the start: with a half of 2, y = 0 gives 2046 % 512 = 510.
    PlaneLine& out = work[static_cast<int>((y - half + kLines * 4) % kLines)];
    choke.ChokeLine(&out);
    benchmark::DoNotOptimize(out.wordPlanes[kPlaneW][0]);
    ++y;
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}

void BM_ChokeLine_Choke2(benchmark::State& state) { RunChoke(state, {2, 2, 0, 0, 20000}); }
void BM_ChokeLine_Choke2NonBleed(benchmark::State& state) { RunChoke(state, {2, 2, 100, 100, 20000}); }
void BM_ChokeLine_Choke10(benchmark::State& state) { RunChoke(state, {10, 10, 0, 0, 20000}); }
BENCHMARK(BM_ChokeLine_Choke2);
BENCHMARK(BM_ChokeLine_Choke2NonBleed);
BENCHMARK(BM_ChokeLine_Choke10);

}  // namespace
}  // namespace qv::img
