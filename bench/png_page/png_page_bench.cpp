// The main job's two roads of one page, timed in the same run: the sample
// page as RGB bands of 600 lines through QVR800OpenPrinter, QVR800ProcessImage
// and QVR800ClosePrinter (the page road, the page drawn beforehand), and the
// same page as a 24-bit PNG printed in one call with QVR800PrintFile (placed
// 1:1), both into a print file on the real image library. Each iteration runs
// both, in turn first; the counters are each road's mean seconds and
// png_over_page, the ratio of their sums.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "QVR800Api.h"
#include "example/example_support.h"
#include "example/png_rows.h"
#include "modelapi/options.h"
#include "modelfiles/model_files.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "qvr800/qvr800_model.h"
#include "sample_artwork.h"

namespace {

namespace fs = std::filesystem;
namespace qp = qv::platform;

constexpr int kWidth = qv::sample::kPageWidth, kHeight = qv::sample::kPageHeight, kBand = 600;

// A machine root with the model files and the real image library, the
// QVR800 interface loaded over it, the page drawn and written as a PNG.
struct Rig {
  qp::ScopedMachineRoot root;
  void* dl = nullptr;
  decltype(&QVR800PrintFile) printFile = nullptr;
  decltype(&QVR800OpenPrinter) openPrinter = nullptr;
  decltype(&QVR800ProcessImage) processImage = nullptr;
  decltype(&QVR800ClosePrinter) closePrinter = nullptr;
  std::vector<uint8_t> page;
  fs::path png, out;
  QVR800Options options{};
  std::string error;

  Rig() {
    qp::MemoryStatus memory;
    memory.totalPhysical = 8ull << 30;
    memory.availablePhysical = 4ull << 30;
    memory.availableVirtual = 100ull << 30;
    qp::SetMachineMemoryStatus(memory);
    const fs::path driverDir = qv::modelfiles::WriteModelFilesToDriverDirectory();
    if (driverDir.empty() || !qv::example::InstallLibrary(QV_SAMPLE_LIBRARY, driverDir / "QVR800ImgPrcs.so")) {
      error = "cannot install the model files or the image library";
      return;
    }
    dl = qv::example::OpenLibrary(QV_API_LIBRARY);
    if (!dl) {
      error = "cannot load QVR800Api";
      return;
    }
    printFile = qv::example::Find<decltype(&QVR800PrintFile)>(dl, "QVR800PrintFile");
    openPrinter = qv::example::Find<decltype(&QVR800OpenPrinter)>(dl, "QVR800OpenPrinter");
    processImage = qv::example::Find<decltype(&QVR800ProcessImage)>(dl, "QVR800ProcessImage");
    closePrinter = qv::example::Find<decltype(&QVR800ClosePrinter)>(dl, "QVR800ClosePrinter");
    page.resize(size_t(kWidth) * 3 * kHeight);
    for (int top = 0; top < kHeight; top += kBand)
      qv::sample::DrawBand(page.data() + size_t(top) * kWidth * 3, kWidth, top, std::min(kBand, kHeight - top),
                           kHeight);
    png = qp::Machine::TempDirectory() / "sample-page-24.png";
    out = qp::Machine::TempDirectory() / "sample-page.tvx3";
    if (!qv::example::WriteRgbPng(png, kWidth, kHeight, 1, [this](int y, uint8_t* line) {
          std::copy_n(page.data() + size_t(y) * kWidth * 3, size_t(kWidth) * 3, line);
        })) {
      error = "cannot write the PNG";
      return;
    }
    qv::modelapi::ParseOptionsJson(qv::modelapi::qvr800::kDescription, qv::sample::kJobJson,
                                   reinterpret_cast<uint8_t*>(&options));
    if (!printFile || !openPrinter || !processImage || !closePrinter ||
        !qv::example::SetFileNameField(options.szFileName, out))
      error = "QVR800Api lacks an export, or the output path does not fit";
  }
  ~Rig() {
    std::error_code ec;
    fs::remove(png, ec);
    fs::remove(out, ec);
  }

  int32_t PageRoad() {
    QVR800Job* job = nullptr;
    int32_t rc = openPrinter(&job, u"", options);
    if (rc != 0) return rc;
    for (int top = 0; top < kHeight && rc == 0; top += kBand)
      rc = processImage(job, QVR800Size{kWidth, std::min(kBand, kHeight - top)}, page.data() + size_t(top) * kWidth * 3,
                        top);
    const int32_t closed = closePrinter(job);
    return rc != 0 ? rc : closed;
  }
  int32_t PngRoad() {
    const RECT place{0, 0, kWidth - 1, kHeight - 1};
    const std::u16string path = qp::Utf8ToUtf16(png.string());
    return printFile(u"", options, &place, path.c_str(), 0);
  }
};

void PngRoadAgainstPageRoad(benchmark::State& state) {
  Rig rig;
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  using Clock = std::chrono::steady_clock;
  double page = 0, png = 0;
  bool pngFirst = false;  // the order alternates, so neither road runs on a warmer machine
  for (auto _ : state) {
    int32_t pageRc = 0, pngRc = 0;
    auto timed = [](auto road, int32_t* rc) {
      const auto start = Clock::now();
      *rc = road();
      return std::chrono::duration<double>(Clock::now() - start).count();
    };
    if (pngFirst) png += timed([&] { return rig.PngRoad(); }, &pngRc);
    page += timed([&] { return rig.PageRoad(); }, &pageRc);
    if (!pngFirst) png += timed([&] { return rig.PngRoad(); }, &pngRc);
    pngFirst = !pngFirst;
    if (pageRc != 0 || pngRc != 0) {
      state.SkipWithError(("a road failed: page " + std::to_string(pageRc) + ", PNG " + std::to_string(pngRc)).c_str());
      return;
    }
  }
  const double n = double(state.iterations());
  state.counters["page_s"] = page / n;
  state.counters["png_s"] = png / n;
  state.counters["png_over_page"] = png / page;
}

}  // namespace

BENCHMARK(PngRoadAgainstPageRoad)->Iterations(4)->Unit(benchmark::kSecond)->UseRealTime();
