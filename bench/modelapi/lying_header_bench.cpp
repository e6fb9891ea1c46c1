// The file operations over a print file whose "##" record announces far more
// bytes than any real print file holds, in a sparse file that really holds
// them (zeros): the peak resident size of each operation, run in its own
// child process, must stay flat whatever the record claims (target: under
// 64 MB). The argument is the announced length in MiB (2047: 0x7FFFFF00).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "modelapi/record_ops.h"
#include "modelapi/record_rewrite.h"
#include "platform/code_page.h"
#include "qvr800/qvr800_model.h"
#include "qvtest/record_fixture.h"

namespace {

namespace ma = qv::modelapi;
namespace fs = std::filesystem;

const ma::RecordOpsModel& Model() { return *ma::qvr800::kDescription.recordOps; }

struct Folder {
  fs::path dir;
  Folder() {
    std::string t = (fs::temp_directory_path() / "qvliarbenchXXXXXX").string();
    if (!mkdtemp(t.data())) {
      std::fprintf(stderr, "cannot make %s\n", t.c_str());
      std::exit(1);
    }
    dir = t;
  }
  ~Folder() { fs::remove_all(dir); }
};

// A start record, then a "##" record announcing `announced` bytes, the file
// sparse up to just past them.
std::u16string LyingFile(const Folder& f, uint64_t announced) {
  std::vector<uint8_t> bytes = qvtest::BuildFixtureJob(qvtest::WhiteJob({qvtest::WhiteLayer({1})}));
  bytes.resize(16);
  const uint32_t n = uint32_t(announced);
  for (uint8_t b : {uint8_t(0x23), uint8_t(0x23), uint8_t(0x00), uint8_t(0x65), uint8_t(n >> 24), uint8_t(n >> 16),
                    uint8_t(n >> 8), uint8_t(n)})
    bytes.push_back(b);
  const fs::path path = f.dir / ("liar-" + std::to_string(announced));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  fs::resize_file(path, bytes.size() + announced + 16);
  return qv::platform::Utf8ToUtf16(path.string());
}

// Runs the operation in a child: its peak resident size in MB (-1 on failure).
double ChildPeakMb(const std::function<void()>& operation) {
  const pid_t pid = fork();
  if (pid == 0) {
    operation();
    _exit(0);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status)) return -1;
  return double(u.ru_maxrss) / 1024.0;
}

uint64_t Announced(const benchmark::State& state) {
  return state.range(0) >= 2047 ? 0x7FFFFF00ull : uint64_t(state.range(0)) << 20;
}

void Run(benchmark::State& state, const std::function<int32_t(const std::u16string&, const std::u16string&)>& op) {
  Folder f;
  const std::u16string in = LyingFile(f, Announced(state));
  const std::u16string out = qv::platform::Utf8ToUtf16((f.dir / "out").string());
  double peak = 0;
  for (auto _ : state) peak = std::max(peak, ChildPeakMb([&] { benchmark::DoNotOptimize(op(in, out)); }));
  state.counters["announced_MB"] = double(Announced(state)) / 1e6;
  state.counters["peak_RSS_MB"] = peak;
}

void BM_SeparateLyingHeader(benchmark::State& state) {
  Run(state, [](const std::u16string& in, const std::u16string& out) {
    const std::u16string out2 = out + u"2";
    return ma::SeparateDataFiles(in.c_str(), out.c_str(), out2.c_str(), Model(), ma::kSeparateResults);
  });
}
void BM_ReverseLyingHeader(benchmark::State& state) {
  Run(state, [](const std::u16string& in, const std::u16string& out) {
    return ma::ReversalDataFiles(in.c_str(), out.c_str(), 1, Model(), ma::kReverseResults);
  });
}
void BM_PrintTimeLyingHeader(benchmark::State& state) {
  Run(state,
      [](const std::u16string& in, const std::u16string& out) { return ma::PrintTimeFile(in.c_str(), out.c_str()); });
}
void BM_ModifyDivide2LyingHeader(benchmark::State& state) {
  Run(state, [](const std::u16string& in, const std::u16string& out) {
    return ma::ModifyDivide2Files(in.c_str(), out.c_str(), 1, 1, Model(), ma::kModifyDivideResults);
  });
}

// Announced lengths from below the unit limit to just under 2 GiB.
void Lengths(benchmark::internal::Benchmark* b) {
  for (int mib : {1, 7, 64, 512, 2047}) b->Arg(mib);
  b->Unit(benchmark::kMillisecond)->Iterations(2);
}
BENCHMARK(BM_SeparateLyingHeader)->Apply(Lengths);
BENCHMARK(BM_ReverseLyingHeader)->Apply(Lengths);
BENCHMARK(BM_PrintTimeLyingHeader)->Apply(Lengths);
BENCHMARK(BM_ModifyDivide2LyingHeader)->Apply(Lengths);

}  // namespace
