// Peak resident memory of reading and printing a PNG of a few hundred bytes
// whose header claims 30000 x 30000 pixels (3.4 GB of samples), on each road,
// in a child process: the one-call road (PrintPngJob, the body of
// QVR800PrintFile, over the quiet stand-in image library) and the driver road
// (the qv_render_host program with the rendering plug-in). For scale, the
// same roads with an honest picture of the same 8 x 8 pixels.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QVR800Api.h"
#include "modelapi/bitmap_job.h"
#include "modelapi/module.h"
#include "modelapi/options.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "modelfiles/model_files.h"
#include "png_corpus.h"
#include "qvr800/qvr800_model.h"

namespace {

namespace fs = std::filesystem;
namespace ma = qv::modelapi;
namespace pc = qv::test::png;
namespace qp = qv::platform;

fs::path WritePicture(const fs::path& dir, bool lying) {
  std::vector<uint8_t> bytes = pc::Picture(pc::Shape{PNG_COLOR_TYPE_RGB, 8, false, false, {}}, 8, 8).Encode();
  if (lying) pc::ClaimSize(bytes, 30000, 30000);
  const fs::path p = dir / (lying ? "lying.png" : "honest.png");
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return p;
}

// The child's peak resident size in MiB and whether the road refused the file.
struct Peak {
  double mib = -1;
  bool refused = false;
};

Peak DirectRoad(const fs::path& png) {
  const pid_t child = fork();
  if (child == 0) {
    qv::platform::ScopedMachineRoot root;
    const fs::path dir = qv::platform::Machine::SpoolDriverDirectory();
    fs::create_directories(dir);
    fs::copy_file(QV_STUB_V1, dir / "QVR800ImgPrcs.so");
    ma::ModelModule module{ma::qvr800::kDescription};
    module.Attach(nullptr);
    if (auto quiet = reinterpret_cast<void (*)(int32_t)>(module.Function("StubQuiet"))) quiet(1);
    QVR800Options o;
    ma::DefaultOptions(ma::qvr800::kDescription, reinterpret_cast<uint8_t*>(&o));
    std::strcpy(o.szFileName, "/dev/null");
    const int32_t rc = ma::PrintPngJob(module, u"", reinterpret_cast<const uint8_t*>(&o), ma::Placement{0, 0, 999, 999},
                                       qv::platform::Utf8ToUtf16(png.string()), 0);
    module.Detach();
    _exit(rc == 0 ? 0 : 1);
  }
  int status = 0;
  rusage u{};
  if (child < 0 || wait4(child, &status, 0, &u) != child || !WIFEXITED(status)) return {};
  return {double(u.ru_maxrss) / 1024.0, WEXITSTATUS(status) != 0};
}

// A machine root with the model files and a spooler printer on the file
// port, which the host program finds through the environment.
struct Machine {
  Machine() {
    qv::modelfiles::WriteModelFilesToDriverDirectory();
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

Peak DriverRoad(const fs::path& png) {
  static Machine machine;
  const pid_t child = fork();
  if (child == 0) {
    execl(QV_RENDER_HOST, QV_RENDER_HOST, "--plugin", QV_UNI_PLUGIN, "--printer", "QVR800", "--png", png.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (child < 0 || wait4(child, &status, 0, &u) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 127) return {};
  return {double(u.ru_maxrss) / 1024.0, WEXITSTATUS(status) != 0};
}

// args: road (0 one-call, 1 driver), lying header (1) or honest picture (0).
void PngPeakMemory(benchmark::State& state) {
  char name[] = "/tmp/qv_png_bench_XXXXXX";
  if (!mkdtemp(name)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path dir = name;
  const fs::path png = WritePicture(dir, state.range(1) == 1);
  Peak peak;
  for (auto _ : state) peak = state.range(0) == 0 ? DirectRoad(png) : DriverRoad(png);
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (peak.mib < 0) state.SkipWithError("the road did not run");
  state.counters["peak_rss_MiB"] = peak.mib;
  state.counters["refused"] = peak.refused ? 1 : 0;
}

}  // namespace

BENCHMARK(PngPeakMemory)
    ->ArgNames({"driver", "lying"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
