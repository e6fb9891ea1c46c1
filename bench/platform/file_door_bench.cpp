// The file door's replacement: one small file written beside its target and
// renamed over it, in folders of 10, 1,000 and 100,000 other files. The sweep
// of dead writers' temporaries that starts every replacement must not cost
// more as the folder grows. A private temporary of a job (the layer streams'
// form) made and removed in its folder is measured beside it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/checked_file.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;
using namespace qv::platform;

// A folder under the machine root holding `count` empty files.
fs::path FolderOf(int64_t count) {
  const fs::path dir = Machine::TempDirectory() / ("door-" + std::to_string(count));
  fs::create_directories(dir);
  for (int64_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file-%06lld.dat", static_cast<long long>(i));
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  return dir;
}

void BM_ReplaceInFolderOf(benchmark::State& state) {
  ScopedMachineRoot root;
  const fs::path dir = FolderOf(state.range(0));
  const fs::path target = dir / "print.tvx3";
  const std::string bytes(4096, 'x');
  for (auto _ : state) {
    if (!WriteWholeFile(target, bytes)) {
      state.SkipWithError("the replacement failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["replacements/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplaceInFolderOf)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
