// A page by the driver road (the rendering plug-in run by the rendering host
// into a spooler printer) against the direct road (the same records straight
// into the image-processing library), and each road's peak memory for a page
// drawn a band at a time, at two page heights.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QVR800Api.h"
#include "driver/private_devmode.h"
#include "job/imgprcs_api.h"
#include "modelapi/bitmap_job.h"
#include "modelapi/module.h"
#include "modelapi/options.h"
#include "modelfiles/model_files.h"
#include "platform/checked_file.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/spooler.h"
#include "png_corpus.h"
#include "qvr800/qvr800_model.h"
#include "render_host/render_host.h"
#include "driver/render_job.h"
#include "sample_artwork.h"

namespace {

namespace qp = qv::platform;
namespace rh = qv::renderhost;
namespace fs = std::filesystem;
namespace ma = qv::modelapi;
namespace pc = qv::test::png;

constexpr int kWidth = qv::sample::kPageWidth;
constexpr int kBand = 64;

struct Machine {
  Machine() {
    qv::modelfiles::WriteModelFilesToDriverDirectory();
    qp::SetMachineMemoryStatus(qp::MemoryStatus{8ull << 30, 4ull << 30, 100ull << 30});
    rh::AddFilePortPrinter("QVR800", "QVR800FPort", "out/bench.prn");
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
                            return true;
                          }
                          std::vector<uint8_t> packed(size_t(kWidth) * 3 * size_t(rows));
                          qv::sample::DrawBand(packed.data(), kWidth, top, rows, height);
                          for (int32_t y = 0; y < rows; ++y)
                            std::memcpy(out + size_t(y) * stride, packed.data() + size_t(y) * kWidth * 3,
                                        size_t(kWidth) * 3);
                          return true;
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

// PNG files read and printed on each road in a child process: the one-call
// road (PrintPngJob, the body of QVR800PrintFile, over the quiet stand-in
// image library) and the driver road (the qv_render_host program with the
// rendering plug-in). The pictures: an honest 8 x 8 one for scale; the same
// bytes whose header claims 30000 x 30000 (3.4 GB of samples in a few hundred
// bytes); a 3.5 MB file claiming 30000 x 30000 RGBA whose data give four
// rows and then junk; a genuine 1-bit picture of 32768 x 32768; and a 1-bit
// palette picture of that size with transparency whose 131 KB of data are no
// zlib stream.
enum Picture { kHonest, kLyingSmall, kLyingRgba, kGenuineOneBit, kPaletteNoStream };

fs::path WritePicture(const fs::path& dir, int kind) {
  std::vector<uint8_t> bytes;
  if (kind == kLyingRgba) {
    bytes = pc::LyingRgba();
  } else if (kind == kGenuineOneBit) {
    bytes = pc::GenuineOneBit();
  } else if (kind == kPaletteNoStream) {
    bytes = pc::PaletteNoStream();
  } else {
    bytes = pc::Picture(pc::Shape{PNG_COLOR_TYPE_RGB, 8, false, false, {}}, 8, 8).Encode();
    if (kind == kLyingSmall) pc::ClaimSize(bytes, 30000, 30000);
  }
  const fs::path p = dir / ("picture" + std::to_string(kind) + ".png");
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return p;
}

// The child's peak resident size in MiB and whether the road refused the file.
struct Peak {
  double mib = -1;
  bool refused = false;
};

// The child uses the benchmark's machine root (a root of its own would stay
// behind: the child ends with _exit); the stand-in library is the model
// interface's, the plug-in takes the one beside it.
Peak DirectRoadOfPng(const fs::path& png) {
  TheMachine();
  const pid_t child = fork();
  if (child == 0) {
    const fs::path dir = qv::platform::Machine::SpoolDriverDirectory();
    std::error_code ec;
    fs::copy_file(QV_STUB_V1, dir / "QVR800ImgPrcs.so", fs::copy_options::overwrite_existing, ec);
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

Peak DriverRoadOfPng(const fs::path& png) {
  TheMachine();
  const pid_t child = fork();
  if (child == 0) {
    const int quiet = ::open("/dev/null", O_WRONLY);  // the host's summary lines
    if (quiet >= 0) {
      ::dup2(quiet, 1);
      ::dup2(quiet, 2);
    }
    execl(QV_RENDER_HOST, QV_RENDER_HOST, "--plugin", QV_UNI_PLUGIN, "--printer", "QVR800", "--png", png.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (child < 0 || wait4(child, &status, 0, &u) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 127) return {};
  return {double(u.ru_maxrss) / 1024.0, WEXITSTATUS(status) != 0};
}

// args: road (0 one-call, 1 driver), picture (Picture).
void PngPeakMemory(benchmark::State& state) {
  char name[] = "/tmp/qv_png_bench_XXXXXX";
  if (!mkdtemp(name)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path dir = name;
  const fs::path png = WritePicture(dir, int(state.range(1)));
  Peak peak;
  for (auto _ : state) peak = state.range(0) == 0 ? DirectRoadOfPng(png) : DriverRoadOfPng(png);
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (peak.mib < 0) state.SkipWithError("the road did not run");
  state.counters["peak_rss_MiB"] = peak.mib;
  state.counters["refused"] = peak.refused ? 1 : 0;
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
BENCHMARK(PngPeakMemory)
    ->ArgNames({"driver", "picture"})
    ->ArgsProduct({{0, 1}, {kHonest, kLyingSmall, kLyingRgba, kGenuineOneBit, kPaletteNoStream}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
