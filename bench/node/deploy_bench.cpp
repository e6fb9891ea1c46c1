// First-use deployment of the embedded communication library: writing the file
// into an empty folder, or finding an identical one, then the checked load.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "node/bidi/bindings/qvbidi_library.h"
#include "node/common/embedded_file.h"
#include "platform/dynlib.h"

namespace {

namespace fs = std::filesystem;

std::string NewDir() {
  std::string pattern = (fs::temp_directory_path() / "qvnode-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

// Deploy and load as the first printer operation of a process does; the library
// is freed again so every iteration maps it anew.
void DeployAndLoad(benchmark::State& state, const std::string& dir) {
  const auto bytes = qv::node_bidi::EmbeddedQvbidiLibrary();
  qv::node::DeployedFile file;
  qv::node::DeployFailure failure;
  if (!qv::node::WriteEmbeddedFile("qvbidi.dll", dir, true, bytes, &file, &failure)) {
    state.SkipWithError(failure.message.c_str());
    return;
  }
  void* handle = qv::node::LoadVerifiedLibrary(file.path, &bytes, &failure);
  if (handle == nullptr) {
    state.SkipWithError(failure.message.c_str());
    return;
  }
  qv::platform::FreeModule(handle);
}

void BM_FirstLoadNoFile(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = NewDir();
    state.ResumeTiming();
    DeployAndLoad(state, dir + "/out");
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(qv::node_bidi::EmbeddedQvbidiLibrary().size()));
  state.counters["library_bytes"] = static_cast<double>(qv::node_bidi::EmbeddedQvbidiLibrary().size());
}
BENCHMARK(BM_FirstLoadNoFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstLoadIdenticalFile(benchmark::State& state) {
  const std::string dir = NewDir();
  qv::node::DeployedFile file;
  qv::node::DeployFailure failure;
  qv::node::WriteEmbeddedFile("qvbidi.dll", dir, true, qv::node_bidi::EmbeddedQvbidiLibrary(), &file, &failure);
  for (auto _ : state) DeployAndLoad(state, dir);
  fs::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(qv::node_bidi::EmbeddedQvbidiLibrary().size()));
}
BENCHMARK(BM_FirstLoadIdenticalFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
