// A page by the driver road (the rendering plug-in run by the rendering host
// into a spooler printer) against the direct road (the same records straight
// into the image-processing library), and the process's peak memory for two
// page heights.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/private_devmode.h"
#include "job/imgprcs_api.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/spooler.h"
#include "render_host/render_host.h"
#include "render_job.h"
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
  std::FILE* file = nullptr;
  std::vector<uint8_t> layers[4];
  uint32_t pad = 0;
  static int32_t Write(const uint8_t* data, uint32_t n, void* user, int32_t padFlag, int32_t stream,
                       int32_t finish) {
    auto* h = static_cast<FileHost*>(user);
    if (finish) {
      std::fwrite(h->layers[stream].data(), 1, h->layers[stream].size(), h->file);
      h->layers[stream].clear();
      return 0;
    }
    static const uint8_t kZeros[4] = {};
    h->pad = (h->pad + n) % 4;
    const uint32_t pad = padFlag && h->pad ? 4 - h->pad : 0;
    if (padFlag) h->pad = 0;
    if (stream == 0) {
      std::fwrite(data, 1, n, h->file);
      std::fwrite(kZeros, 1, pad, h->file);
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
    host.file = std::fopen(out.c_str(), "wb");
    void* job = OpenTVImgProcessParam(area, param, kWidth, &host, &FileHost::Write, &rc);
    for (int top = 0; top < page.height; top += kBand) {
      const int n = std::min(kBand, page.height - top);
      QvBandHeader h{40, kWidth, n, 1, 24, 0, 0, 0, 0, 0, 0};
      TVImgProcess(job, page.rgb.data() + size_t(top) * kWidth * 3, &h, top, 0, 0);
    }
    TVEndPage(job, 0);
    CloseTVImgProcessParam(job);
    std::fclose(host.file);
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

}  // namespace

BENCHMARK(DirectRoad)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DriverRoad)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond)->UseRealTime();
