// Merging, stacking and separating print-data files of about 200 MB of
// input: bytes of input per second, and the peak resident size (which must
// not follow the file size). The argument picks the model's file operations
// (0 QVR800, 1 QVRmax with its 2048-byte padding, 2 QVR5SP over extra-ink
// files: colour layers with a second extra-ink raster a line, layer mode 2
// and an extra-ink dot-count record), 3 QVR2: separation without a survey,
// reversal of ink set 20.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "modelapi/record_ops.h"
#include "modelapi/record_rewrite.h"
#include "platform/checked_file.h"
#include "platform/code_page.h"
#include "qvr800/qvr800_model.h"
#include "qvr5sp/qvr5sp_model.h"
#include "qvr2/qvr2_records.h"
#include "qvrmax/qvrmax_model.h"
#include "qvtest/record_fixture.h"

namespace {

namespace ma = qv::modelapi;
namespace fs = std::filesystem;
const ma::RecordOpsModel& Model(const benchmark::State& state) {
  switch (state.range(0)) {
    case 0: return *ma::qvr800::kDescription.recordOps;
    case 1: return *ma::qvrmax::kDescription.recordOps;
    case 2: return *ma::qvr5sp::kDescription.recordOps;
    default: return ma::qvr2::kRecordOps;
  }
}

struct Files {
  fs::path dir;
  uint64_t whiteBytes = 0, colourBytes = 0, bothBytes = 0;
  std::u16string white, colour, both, out, out2;

  Files(int lines, bool extraInks) {
    std::string t = (fs::temp_directory_path() / "qvrecbenchXXXXXX").string();
    if (!mkdtemp(t.data())) {
      std::fprintf(stderr, "cannot make %s\n", t.c_str());
      std::exit(1);
    }
    dir = t;
    std::vector<int> all;
    for (int i = 0; i < lines; ++i) all.push_back(i);
    qvtest::FixtureLayer w = qvtest::WhiteLayer(all), c = qvtest::ColourLayer(all);
    w.rasterBytes = c.rasterBytes = 6000;
    c.compress = 0;
    std::vector<uint8_t> extraDots;
    if (extraInks) {
      c.raster2 = 0xAB;
      c.extraMode = 2;
      extraDots.assign(40, 0);
      extraDots[0] = 9;
      extraDots[7] = 200;
      extraDots[39] = 50;
    }
    whiteBytes = Write("white", qvtest::WhiteJob({w}), &white);
    qvtest::FixtureJob cj = qvtest::ColourJob(c);
    if (extraInks) {
      cj.inkSet = 0x50;
      cj.extraDots = extraDots;
    }
    colourBytes = Write("colour", cj, &colour);
    qvtest::FixtureJob b;
    b.inkSet = extraInks ? 0x54 : 0x14;
    b.extraDots = extraDots;
    b.layers = {w, c};
    bothBytes = Write("both", b, &both);
    out = Wide("out");
    out2 = Wide("out2");
  }
  ~Files() { fs::remove_all(dir); }
  std::u16string Wide(const char* name) { return qv::platform::Utf8ToUtf16((dir / name).string()); }
  // Built in a child process, so this process's peak size shows the operations only.
  uint64_t Write(const char* name, const qvtest::FixtureJob& job, std::u16string* path) {
    const pid_t pid = fork();
    if (pid == 0) {
      const std::vector<uint8_t> bytes = qvtest::BuildFixtureJob(job);
      std::string message;
      const bool written = qv::platform::WriteWholeFile(
          dir / name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &message);
      if (!written) std::fprintf(stderr, "%s\n", message.c_str());
      _exit(written ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
    *path = Wide(name);
    return fs::file_size(dir / name);
  }
};

// About 100 MB a layer (200 MB an extra-ink colour layer, two rasters a line).
Files& Shared(const benchmark::State& state) {
  if (state.range(0) == 2) {
    static Files extra(16000, true);
    return extra;
  }
  static Files files(16000, false);
  return files;
}

void Report(benchmark::State& state, uint64_t inputBytes) {
  state.SetBytesProcessed(int64_t(state.iterations() * inputBytes));
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["input_MB"] = double(inputBytes) / 1e6;
  state.counters["peak_RSS_MB"] = double(u.ru_maxrss) / 1024.0;
}

void BM_Merge(benchmark::State& state) {
  Files& f = Shared(state);
  const ma::RecordOpsModel& model = Model(state);
  for (auto _ : state)
    if (ma::MergeDataFiles(f.white.c_str(), f.colour.c_str(), f.out.c_str(), model, ma::kMergeResults) != 0)
      state.SkipWithError("merge failed");
  Report(state, f.whiteBytes + f.colourBytes);
}

void BM_Stack(benchmark::State& state) {
  Files& f = Shared(state);
  const ma::RecordOpsModel& model = Model(state);
  for (auto _ : state)
    if (ma::StackDataFiles(f.white.c_str(), f.colour.c_str(), 10, f.out.c_str(), model, ma::kStackExtraInkResults) != 0)
      state.SkipWithError("stack failed");
  Report(state, f.whiteBytes + f.colourBytes);
}

void BM_Separate(benchmark::State& state) {
  Files& f = Shared(state);
  const ma::RecordOpsModel& model = Model(state);
  for (auto _ : state)
    if (ma::SeparateDataFiles(f.both.c_str(), f.out.c_str(), f.out2.c_str(), model, ma::kSeparateResults) != 0)
      state.SkipWithError("separate failed");
  Report(state, f.bothBytes);  // QVR800 and QVRmax read it twice: survey and copy
}

// The colour layer first, then the white one (two passes over the layers by seeking).
void BM_Reverse(benchmark::State& state) {
  Files& f = Shared(state);
  const ma::RecordOpsModel& model = Model(state);
  for (auto _ : state)
    if (ma::ReversalDataFiles(f.both.c_str(), f.out.c_str(), 1, model, ma::kReverseResults) != 0)
      state.SkipWithError("reverse failed");
  Report(state, f.bothBytes);
}

BENCHMARK(BM_Merge)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Stack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Separate)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Reverse)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
