// The default page (the main job's sample page: 8400 x 9924, colour and
// white underbase, doubled lines, halftone type 6) through the exported
// interface of QVR800ImgPrcs, in bands of 64 and 600 lines, with a host that
// only counts bytes. The iteration time is the library time: the wall time
// spent inside the library's calls (the host's drawing of the next band runs
// while the library's workers carry on). Counters:
//   cpu_s          process CPU seconds of the page (the drawing included);
//   cpu_per_wall   process CPU seconds over the page's wall seconds;
//   chain_cpu_s    CPU seconds of the busiest plane chain worker ("qv-chain*"),
//                  the serial floor of the page: on an idle machine with a
//                  core per worker the library time approaches it, on a
//                  loaded one the gap shows the load;
//   choke_cpu_s    CPU seconds of the choke worker;
//   draw_s         the host's drawing, not part of the library time;
//   peak_RSS_MB    the process's peak resident set.
// Run each case in its own process (--benchmark_filter) to read its peak;
// the half-height page (4962 lines) shows that the peak does not follow the
// page height.
//
// BM_ClaimedGeometryPeak runs each case of a caller claiming more than it
// sends in a child process and reports the child's peak resident set
// (peak_RSS_MB) and whether the library refused it (refused): a blank band
// of a whole 24x24-inch platen on the widest line (14400 x 14400), the same
// in 64-line blank bands, a blank RGBA band of 1024 lines, a band claiming
// 2^20 lines and an open at a width of 2 x 10^7 with no band.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "job/imgprcs_api.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "sample_artwork.h"

namespace {

struct CountingHost {
  uint64_t bytes = 0;
  static int32_t Write(const uint8_t*, uint32_t length, void* user, int32_t, int32_t, int32_t) {
    static_cast<CountingHost*>(user)->bytes += length;
    return 0;
  }
};

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of this process's threads whose name starts with `prefix`:
// the largest of them (max) and their sum.
void ThreadCpu(const std::string& prefix, double* max, double* sum) {
  *max = *sum = 0;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name.rfind(prefix, 0) != 0) continue;
    std::string stat;
    std::getline(std::ifstream(task.path() / "stat"), stat);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < stat.size() && fields.size() < 13) {
      const size_t space = stat.find(' ', at);
      fields.push_back(stat.substr(at, space - at));
      at = space == std::string::npos ? stat.size() : space + 1;
    }
    if (fields.size() < 13) continue;
    const double cpu = (std::stod(fields[11]) + std::stod(fields[12])) / tick;
    *sum += cpu;
    if (cpu > *max) *max = cpu;
  }
}

void BM_DefaultPage(benchmark::State& state) {
  const int bandLines = static_cast<int>(state.range(0));
  const int w = qv::sample::kPageWidth, h = static_cast<int>(state.range(1));
  qv::platform::ScopedMachineRoot root;
  if (qv::modelfiles::WriteModelFilesToDriverDirectory().empty()) {
    state.SkipWithError("model files");
    return;
  }
  std::vector<uint8_t> band(static_cast<size_t>(w) * 3 * bandLines);
  uint64_t outBytes = 0;
  double cpu = 0, wall = 0, draw = 0, chain = 0, choke = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    CountingHost host;
    int32_t rc = 0;
    const double cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto wall0 = Clock::now();
    Clock::duration inLibrary{};
    auto t0 = Clock::now();
    void* job = OpenTVImgProcessJson(qv::sample::kJobJson, w, &host, &CountingHost::Write, &rc);
    inLibrary += Clock::now() - t0;
    if (rc != 0) {
      state.SkipWithError("open");
      return;
    }
    for (int top = 0; top < h && rc == 0; top += bandLines) {
      const int n = std::min(bandLines, h - top);
      const double d0 = Seconds(CLOCK_THREAD_CPUTIME_ID);
      qv::sample::DrawBand(band.data(), w, top, n, h);
      draw += Seconds(CLOCK_THREAD_CPUTIME_ID) - d0;
      QvBandHeader header{40, w, n, 1, 24, 0, 0, 0, 0, 0, 0};
      t0 = Clock::now();
      rc = TVImgProcess(job, band.data(), &header, top, 0, 0);
      inLibrary += Clock::now() - t0;
    }
    t0 = Clock::now();
    if (rc == 0) rc = TVEndPage(job, 0);
    inLibrary += Clock::now() - t0;
    double chainMax, chainSum, chokeMax, chokeSum;
    ThreadCpu("qv-chain", &chainMax, &chainSum);
    ThreadCpu("qv-choke", &chokeMax, &chokeSum);
    chain += chainMax;
    choke += chokeMax;
    t0 = Clock::now();
    const int32_t closeRc = CloseTVImgProcessParam(job);
    inLibrary += Clock::now() - t0;
    wall += std::chrono::duration<double>(Clock::now() - wall0).count();
    cpu += Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    if (closeRc != 0 || rc != 0) {
      state.SkipWithError("job");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(inLibrary).count());
    outBytes = host.bytes;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["cpu_s"] = cpu / iterations;
  state.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0;
  state.counters["chain_cpu_s"] = chain / iterations;
  state.counters["choke_cpu_s"] = choke / iterations;
  state.counters["draw_s"] = draw / iterations;
  state.counters["output_MB"] = static_cast<double>(outBytes) / 1e6;
  state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One claimed geometry in a child: 0 blank band of 14400 x 14400, 1 the same
// page in blank bands of 64 lines, 2 a blank RGBA band of 14400 x 1024, 3 a
// band claiming 2^20 lines, 4 an open at width 2 x 10^7. The child's exit
// status is 0 when every call succeeded, 1 when the library refused.
int RunClaim(int which) {
  constexpr int32_t kWidest = 14400;
  const int32_t width = which == 4 ? 20000000 : kWidest;
  CountingHost host;
  int32_t rc = 0;
  void* job = OpenTVImgProcessJson("{}", width, &host, &CountingHost::Write, &rc);
  if (rc != 0) return 1;
  if (which == 0 || which == 3) {
    const QvBandHeader header{40, kWidest, which == 0 ? kWidest : 1 << 20, 1, 24, 0, 0, 0, 0, 0, 0};
    rc = TVImgProcess(job, nullptr, &header, 0, 0, 0);
  } else if (which == 1) {
    for (int top = 0; top < kWidest && rc == 0; top += 64) {
      const QvBandHeader header{40, kWidest, 64, 1, 24, 0, 0, 0, 0, 0, 0};
      rc = TVImgProcess(job, nullptr, &header, top, 0, 0);
    }
  } else if (which == 2) {
    const QvBandHeader header{40, kWidest, 1024, 1, 32, 0, 0, 0, 0, 0, 0};
    rc = TVImgProcess_RGBA(job, nullptr, &header, 0, 0, 0);
  }
  if (rc == 0) rc = TVEndPage(job, 0);
  const int32_t closeRc = CloseTVImgProcessParam(job);
  return rc == 0 && closeRc == 0 ? 0 : 1;
}

void BM_ClaimedGeometryPeak(benchmark::State& state) {
  qv::platform::ScopedMachineRoot root;
  if (qv::modelfiles::WriteModelFilesToDriverDirectory().empty()) {
    state.SkipWithError("model files");
    return;
  }
  double peak = 0, refused = 0;
  for (auto _ : state) {
    const pid_t child = fork();
    if (child == 0) _exit(RunClaim(static_cast<int>(state.range(0))));
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) {
      state.SkipWithError("child");
      return;
    }
    peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
    refused = WEXITSTATUS(status) != 0 ? 1 : 0;
  }
  state.counters["peak_RSS_MB"] = peak;
  state.counters["refused"] = refused;
}

BENCHMARK(BM_ClaimedGeometryPeak)->ArgName("claim")->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_DefaultPage)
    ->ArgNames({"band", "height"})
    ->Args({64, qv::sample::kPageHeight})
    ->Args({600, qv::sample::kPageHeight})
    ->Args({64, qv::sample::kPageHeight / 2})
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(2);

}  // namespace
