// A page by the driver road (the rendering plug-in run by the rendering host
// into a spooler printer) against the direct road (the same records straight
// into the image-processing library), and each road's peak memory for a page
// drawn a band at a time, at two page heights.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/private_devmode.h"
#include "job/imgprcs_api.h"
#include "modelfiles/model_files.h"
#include "platform/checked_file.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/spooler.h"
#include "render_host/render_host.h"
#include "driver/render_job.h"
#include "sample_artwork.h"

namespace {

namespace qp = qv::platform;
namespace rh = qv::renderhost;

constexpr int kWidth = qv::sample::kPageWidth;
constexpr int kBand = 64;

struct Machine {
  Machine() {
    qv::modelfiles::WriteModelFilesToDriverDirectory();
    qp::SetMachineMemoryStatus(qp::MemoryStatus{8ull << 30, 4ull << 30, 100ull << 30});
    qp::DriverInfo driver;
    driver.name = "Velmora QVR800";
    qp::PortInfo port;
    port.name = "QVR800FPort";
    port.kind = qp::PortKind::kFile;
    port.outputPath = "out/bench.prn";
    qp::PrinterInfo printer;
    printer.name = "QVR800";
    printer.driver = driver.name;
    printer.port = port.name;
    qp::Spooler::AddPrinterDriver(driver);
    qp::Spooler::AddPort(port);
    qp::Spooler::AddPrinter(printer);
  }
  qp::ScopedMachineRoot root;
};

Machine& TheMachine() {
  static Machine m;
  return m;
}

rh::RgbImage Page(int height) {
  rh::RgbImage page{kWidth, height, std::vector<uint8_t>(size_t(kWidth) * 3 * size_t(height))};
  for (int top = 0; top < height; top += kBand)
    qv::sample::DrawBand(page.rgb.data() + size_t(top) * kWidth * 3, kWidth, top, std::min(kBand, height - top),
                         height);
  return page;
}

// The direct road as the main job runs it: the print data go to a file, the
// layer streams kept apart and appended at their finish calls.
struct FileHost {
  qp::CheckedFile file;
  std::vector<uint8_t> layers[4];
  uint32_t pad = 0;
  static int32_t Write(const uint8_t* data, uint32_t n, void* user, int32_t padFlag, int32_t stream, int32_t finish) {
    auto* h = static_cast<FileHost*>(user);
    if (finish) {
      const bool written = h->file.Write(h->layers[stream].data(), h->layers[stream].size());
      h->layers[stream].clear();
      return written ? 0 : -1;
    }
    static const uint8_t kZeros[4] = {};
    h->pad = (h->pad + n) % 4;
    const uint32_t pad = padFlag && h->pad ? 4 - h->pad : 0;
    if (padFlag) h->pad = 0;
    if (stream == 0) {
      if (!h->file.Write(data, n) || !h->file.Write(kZeros, pad)) return -1;
    } else {
      h->layers[stream].insert(h->layers[stream].end(), data, data + n);
      h->layers[stream].insert(h->layers[stream].end(), kZeros, kZeros + pad);
    }
    return 0;
  }
};

void DirectRoad(benchmark::State& state) {
  TheMachine();
  const rh::RgbImage page = Page(int(state.range(0)));
  qv::driver::PrivateDevmode dm{};
  qv::driver::InitPrivateDevmode(&dm);
  dm.bFilePort = 1;
  qv::driver::OemPdev records;
  records.platenId = 205;
  if (qv::driver::MakeJobRecords(records, dm) < 0) state.SkipWithError("records");
  records.printAreaParam.iCopies = 1;
  QvPrintAreaRecord area;
  QvImgProcessRecord param;
  std::memcpy(&area, &records.printAreaParam, sizeof area);
  std::memcpy(&param, &records.imgProcessParam, sizeof param);
  const std::string out = (qp::Machine::TempDirectory() / "direct.prn").string();
  for (auto _ : state) {
    int32_t rc = 0;
    FileHost host;
    if (!host.file.Open(out)) {
      state.SkipWithError(host.file.ErrorMessage().c_str());
      break;
    }
    void* job = OpenTVImgProcessParam(area, param, kWidth, &host, &FileHost::Write, &rc);
    for (int top = 0; top < page.height; top += kBand) {
      const int n = std::min(kBand, page.height - top);
      QvBandHeader h{40, kWidth, n, 1, 24, 0, 0, 0, 0, 0, 0};
      TVImgProcess(job, page.rgb.data() + size_t(top) * kWidth * 3, &h, top, 0, 0);
    }
    TVEndPage(job, 0);
    CloseTVImgProcessParam(job);
    if (!host.file.Close()) {
      state.SkipWithError(host.file.ErrorMessage().c_str());
      break;
    }
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MiB"] = double(u.ru_maxrss) / 1024.0;
}

void DriverRoad(benchmark::State& state) {
  TheMachine();
  const rh::RgbImage page = Page(int(state.range(0)));
  rh::RenderOptions o;
  o.plugin = QV_UNI_PLUGIN;
  o.printer = "QVR800";
  o.platenCommand = 205;
  o.bandHeight = kBand;
  for (auto _ : state) {
    const rh::RenderResult r = rh::RunRenderJob(o, page);
    if (!r.failedStep.empty()) state.SkipWithError(r.failedStep.c_str());
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  state.counters["peak_rss_MiB"] = double(u.ru_maxrss) / 1024.0;
}

// The artwork drawn a band at a time: nothing holds the whole page.
rh::PageSource BandedPage(int height) {
  return rh::PageSource{kWidth, height, [height](int32_t top, int32_t rows, uint8_t* out, size_t stride) {
                          if (stride == size_t(kWidth) * 3) {
                            qv::sample::DrawBand(out, kWidth, top, rows, height);
                            return;
                          }
                          std::vector<uint8_t> packed(size_t(kWidth) * 3 * size_t(rows));
                          qv::sample::DrawBand(packed.data(), kWidth, top, rows, height);
                          for (int32_t y = 0; y < rows; ++y)
                            std::memcpy(out + size_t(y) * stride, packed.data() + size_t(y) * kWidth * 3,
                                        size_t(kWidth) * 3);
                        }};
}

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One page of a road in a child process: the child's peak resident size less
// what it inherited, in MiB (negative when the child failed).
double RoadPeakMiB(bool driver, int height) {
  const long inherited = ResidentKiB();
  const pid_t child = fork();
  if (child == 0) {
    bool ok = true;
    if (driver) {
      rh::RenderOptions o;
      o.plugin = QV_UNI_PLUGIN;
      o.printer = "QVR800";
      o.platenCommand = 205;
      o.bandHeight = kBand;
      ok = rh::RunRenderJob(o, BandedPage(height)).failedStep.empty();
    } else {
      qv::driver::PrivateDevmode dm{};
      qv::driver::InitPrivateDevmode(&dm);
      dm.bFilePort = 1;
      qv::driver::OemPdev records;
      records.platenId = 205;
      ok = qv::driver::MakeJobRecords(records, dm) >= 0;
      records.printAreaParam.iCopies = 1;
      QvPrintAreaRecord area;
      QvImgProcessRecord param;
      std::memcpy(&area, &records.printAreaParam, sizeof area);
      std::memcpy(&param, &records.imgProcessParam, sizeof param);
      FileHost host;
      ok = host.file.Open(qp::Machine::TempDirectory() / "direct-peak.prn");
      int32_t rc = 0;
      void* job = OpenTVImgProcessParam(area, param, kWidth, &host, &FileHost::Write, &rc);
      std::vector<uint8_t> band(size_t(kWidth) * 3 * kBand);
      for (int top = 0; top < height && ok; top += kBand) {
        const int n = std::min(kBand, height - top);
        qv::sample::DrawBand(band.data(), kWidth, top, n, height);
        QvBandHeader h{40, kWidth, n, 1, 24, 0, 0, 0, 0, 0, 0};
        ok = TVImgProcess(job, band.data(), &h, top, 0, 0) >= 0;
      }
      ok = TVEndPage(job, 0) >= 0 && ok;
      CloseTVImgProcessParam(job);
      ok = host.file.Close() && ok;
    }
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  rusage u{};
  if (child < 0 || wait4(child, &status, 0, &u) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
  return double(u.ru_maxrss - inherited) / 1024.0;
}

// Peak memory of one page per road and page height (arguments: road 0 direct,
// 1 driver; height). The time is that of the child process.
void RoadPeakMemory(benchmark::State& state) {
  TheMachine();
  double peak = 0;
  for (auto _ : state) peak = RoadPeakMiB(state.range(0) == 1, int(state.range(1)));
  if (peak < 0) state.SkipWithError("the road failed");
  state.counters["road_peak_MiB"] = peak;
}

}  // namespace

BENCHMARK(RoadPeakMemory)
    ->ArgNames({"driver", "lines"})
    ->Args({0, 1200})
    ->Args({0, 4800})
    ->Args({1, 1200})
    ->Args({1, 4800})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(DirectRoad)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DriverRoad)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond)->UseRealTime();
