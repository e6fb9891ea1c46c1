// What the fault seam costs when nothing arms it: the one check before a
// system call, and a whole page written into a print file through the file
// door. BM_Check is the check alone (a relaxed load and a predicted branch);
// BM_WriteDirect and BM_WriteThroughSeam write 4 KiB to /dev/null with and
// without it. BM_PageIntoFile hands the default page (the main job's sample
// page through QVR800ImgPrcs, in bands of 600 lines) to a host that writes
// every record through the door into a print file, as a job to a file does;
// its counters:
//   seam_calls      the door's system calls of one page, each behind the check
//                   (counted once, before the timed runs, by a plan that only
//                   counts);
//   seam_cost_us    seam_calls times the check's own time (BM_Check's, measured
//                   here again): what the seam adds to the page.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "job/imgprcs_api.h"
#include "modelfiles/model_files.h"
#include "platform/checked_file.h"
#include "platform/fault_seam.h"
#include "platform/internal/sys_calls.h"
#include "platform/machine.h"
#include "sample_artwork.h"

namespace {

namespace fault = qv::platform::fault;
namespace sys = qv::platform::sys;

void BM_Check(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fault::Hit(fault::Call::kWrite));
}
BENCHMARK(BM_Check);

struct DevNull {
  DevNull() : fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  ~DevNull() { ::close(fd); }
  int fd;
};

void BM_WriteDirect(benchmark::State& state) {
  DevNull out;
  std::vector<char> block(4096, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(::write(out.fd, block.data(), block.size()));
}
BENCHMARK(BM_WriteDirect);

void BM_WriteThroughSeam(benchmark::State& state) {
  DevNull out;
  std::vector<char> block(4096, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(sys::Write(out.fd, block.data(), block.size()));
}
BENCHMARK(BM_WriteThroughSeam);

struct FileHost {
  qv::platform::CheckedFile* file;
  static int32_t Write(const uint8_t* data, uint32_t length, void* user, int32_t, int32_t, int32_t) {
    return static_cast<FileHost*>(user)->file->Write(data, length) ? 0 : -1;
  }
};

// One page into `path` through the door; false when a step failed.
bool PageIntoFile(const std::filesystem::path& path, std::vector<uint8_t>& band) {
  constexpr int kBand = 600;
  const int w = qv::sample::kPageWidth, h = qv::sample::kPageHeight;
  qv::platform::CheckedFile file;
  qv::platform::CheckedFile::Options options;
  options.replace = true;
  if (!file.Open(path, options)) return false;
  FileHost host{&file};
  int32_t rc = 0;
  void* job = OpenTVImgProcessJson(qv::sample::kJobJson, w, &host, &FileHost::Write, &rc);
  if (rc != 0) return false;
  for (int top = 0; top < h && rc == 0; top += kBand) {
    const int n = std::min(kBand, h - top);
    qv::sample::DrawBand(band.data(), w, top, n, h);
    QvBandHeader header{40, w, n, 1, 24, 0, 0, 0, 0, 0, 0};
    rc = TVImgProcess(job, band.data(), &header, top, 0, 0);
  }
  if (rc == 0) rc = TVEndPage(job, 0);
  const int32_t closed = CloseTVImgProcessParam(job);
  return rc == 0 && closed == 0 && file.Close();
}

void BM_PageIntoFile(benchmark::State& state) {
  qv::platform::ScopedMachineRoot root;
  if (qv::modelfiles::WriteModelFilesToDriverDirectory().empty()) {
    state.SkipWithError("model files");
    return;
  }
  const std::filesystem::path out = root.path() / "page.prn";
  std::vector<uint8_t> band(static_cast<size_t>(qv::sample::kPageWidth) * 3 * 600);
  uint64_t calls = 0;
  {
    fault::Plan count;  // only counts
    fault::ScopedPlan armed(count);
    if (!PageIntoFile(out, band)) {
      state.SkipWithError("the counted page failed");
      return;
    }
    calls = fault::Counted();
  }
  // The check's own time, on this machine now.
  constexpr int kChecks = 1 << 24;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kChecks; ++i) benchmark::DoNotOptimize(fault::Hit(fault::Call::kWrite));
  const double checkSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kChecks;
  for (auto _ : state) {
    if (!PageIntoFile(out, band)) {
      state.SkipWithError("the page failed");
      return;
    }
  }
  state.counters["seam_calls"] = static_cast<double>(calls);
  state.counters["seam_cost_us"] = static_cast<double>(calls) * checkSeconds * 1e6;
}
BENCHMARK(BM_PageIntoFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
