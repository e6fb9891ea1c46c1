// Decoding and serialising each status document from its golden block.
#include <benchmark/benchmark.h>

#include "bidi/live_status.h"
#include "status_golden.h"

namespace {

// The argument is an index into the golden table. The block is loaded before the loop, so file
// access is not timed, and the label names the file behind each index.
void BM_StatusDocument(benchmark::State& state) {
  const auto& g = qvtest::kGoldenDocuments.at(static_cast<size_t>(state.range(0)));
  const qvtest::Golden golden = qvtest::LoadGolden(g.file);
  state.SetLabel(g.file);
  for (auto _ : state) benchmark::DoNotOptimize(qv::bidi::StatusJson(g.document, golden.block));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(golden.block.size()));
}
// DenseRange includes its upper end, hence the - 1.
BENCHMARK(BM_StatusDocument)->DenseRange(0, qv::bidi::kStatusDocumentCount - 1);

void BM_InkCartridgeStatus(benchmark::State& state) {
  std::vector<uint8_t> answer(124, 1);
  // The first four bytes become 0; the other 120 stay 1.
  answer[0] = answer[1] = answer[2] = answer[3] = 0;
  for (auto _ : state) benchmark::DoNotOptimize(qv::bidi::InkCartridgeStatusJson(answer, true));
}
BENCHMARK(BM_InkCartridgeStatus);

}  // namespace
