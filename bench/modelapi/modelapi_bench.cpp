// RGBA bands through the model interface's job: the in-place rewrite (laid
// over white for colour-only jobs, pure white replaced for white-ink jobs),
// the clipping and the library call, on a stand-in library that does nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <filesystem>
#include <vector>

#include "QVR800Api.h"
#include "modelapi/bitmap_job.h"
#include "modelapi/module.h"
#include "modelapi/options.h"
#include "modelapi/print_job.h"
#include "platform/gdi.h"
#include "platform/machine.h"
#include "qvr800/qvr800_model.h"
#include "qvrmax/qvrmax_model.h"
#include "qvr2/qvr2_model.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"
#include "qvr5sp/qvr5sp_model.h"

// Heap allocations of the process (the loaded libraries included), to show
// that a band allocates nothing.
std::atomic<uint64_t> g_allocations{0};
void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
// The replaced operators take their memory from malloc, so free gives it back.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;
namespace ma = qv::modelapi;
namespace gdi = qv::platform::gdi;

// A machine root with a model's quiet stand-in image library in its spool driver
// directory, attached through the model's description.
struct ModelRig {
  qv::platform::ScopedMachineRoot root;
  ma::ModelModule module;
  ModelRig(const ma::ModelDescription& model, const char* stub, const char* libraryName) : module{model} {
    const fs::path dir = qv::platform::Machine::SpoolDriverDirectory();
    fs::create_directories(dir);
    fs::copy_file(stub, dir / libraryName);
    module.Attach(nullptr);
    auto quiet = reinterpret_cast<void (*)(int32_t)>(module.Function("StubQuiet"));
    if (quiet) quiet(1);
  }
  ~ModelRig() { module.Detach(); }
};

// Bands of 600 lines of the job's width from a copy of source (RGB with 3
// bytes a pixel, else RGBA with pure white replaced): time, allocations, Mpx/s.
void TimeBands(benchmark::State& state, const ma::ModelModule& module, ma::PrinterJob* job,
               const std::vector<uint8_t>& source, int bytesPerPixel) {
  const int32_t width = job->width, lines = 600;
  std::vector<uint8_t> band(source.size());
  uint64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(band.data(), source.data(), band.size());
    state.ResumeTiming();
    const uint64_t before = g_allocations.load(std::memory_order_relaxed);
    const int32_t rc = bytesPerPixel == 3 ? ma::ProcessImageJob(module, job, width, lines, band.data(), 0)
                                          : ma::ProcessImageRgbaJob(module, job, width, lines, band.data(), 0, 1);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
  state.counters["allocs/band"] = double(allocations) / double(state.iterations());
  state.counters["Mpx/s"] =
      benchmark::Counter(double(width) * lines * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

struct Rig : ModelRig {
  Rig() : ModelRig(ma::qvr800::kDescription, QV_STUB_V1, "QVR800ImgPrcs.so") {}
};

// Options of a 16x21 page printed into /dev/null.
QVR800Options PageOptions(uint8_t ink) {
  QVR800Options o;
  ma::DefaultOptions(ma::qvr800::kDescription, reinterpret_cast<uint8_t*>(&o));
  o.byPlatenSize = 0;
  o.byInk = ink;
  std::strcpy(o.szFileName, "/dev/null");
  return o;
}

// args: band width (9600: the 16x21 platen; 14400: the 24x24 platen, which the
// QVR800 options do not offer, so the job is opened on 16x21 and widened),
// ink (0 colour only: laid over white; 2 with white: pure white replaced).
void BM_ProcessImageRgba(benchmark::State& state) {
  Rig rig;
  const QVR800Options o = PageOptions(uint8_t(state.range(1)));
  ma::PrinterJob* job = nullptr;
  if (ma::OpenPrinterJob(rig.module, &job, u"", reinterpret_cast<const uint8_t*>(&o), nullptr) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  job->width = int32_t(state.range(0));
  const int32_t width = job->width, lines = 600;
  std::vector<uint8_t> source(size_t(width) * 4 * lines);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t((i * 2654435761u) >> 13);
  for (size_t i = 0; i < source.size(); i += 16) std::memset(&source[i], 255, 4);  // some pure white
  TimeBands(state, rig.module, job, source, 4);
  ma::ClosePrinterJob(rig.module, job);
}
BENCHMARK(BM_ProcessImageRgba)
    ->ArgNames({"width", "ink"})
    ->Args({9600, 0})
    ->Args({9600, 2})
    ->Args({14400, 0})
    ->Args({14400, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// QVR5SPProcessImage_RGBA_SP: 14400 x 600 bands (the 24x24 platen) with the
// extra-ink band, the 2-byte plane allocated per call; ink 0 (colour only:
// alpha-scaled extra inks, laid over white) or 2 (with white).
void BM_QVR5SPProcessImage_RGBA_SP(benchmark::State& state) {
  ModelRig rig(ma::qvr5sp::kDescription, QV_QVR5SP_STUB, "QVR5SPImgPrcs.so");
  QVR5SPOptions o;
  ma::DefaultOptions(ma::qvr5sp::kDescription, reinterpret_cast<uint8_t*>(&o));
  o.byPlatenSize = 5;
  o.byInk = uint8_t(state.range(0));
  std::strcpy(o.szFileName, "/dev/null");
  ma::PrinterJob* job = nullptr;
  if (ma::OpenPrinterJob(rig.module, &job, u"", reinterpret_cast<const uint8_t*>(&o), nullptr) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  const int32_t width = job->width, lines = 600;
  std::vector<uint8_t> source(size_t(width) * 4 * lines), extra(source.size());
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t((i * 2654435761u) >> 13);
  for (size_t i = 0; i < extra.size(); i += 4) {
    const uint32_t r = uint32_t((i * 2246822519u) >> 11);
    // A third orange, a third green, a third without extra ink.
    const uint8_t px[3][4] = {
        {255, 255, uint8_t(r), uint8_t(r >> 8)}, {255, uint8_t(r), 255, uint8_t(r >> 8)}, {uint8_t(r), 0, 0, 255}};
    std::memcpy(&extra[i], px[(i / 4) % 3], 4);
  }
  std::vector<uint8_t> band(source.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(band.data(), source.data(), band.size());
    state.ResumeTiming();
    const int32_t rc = ma::ProcessImageRgbaSpJob(rig.module, job, width, lines, band.data(), extra.data(), 0, 1);
    benchmark::DoNotOptimize(rc);
    benchmark::ClobberMemory();
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(double(width) * lines * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  ma::ClosePrinterJob(rig.module, job);
}
BENCHMARK(BM_QVR5SPProcessImage_RGBA_SP)
    ->ArgNames({"ink"})
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The band read of a bitmap: rows read as 24 bits, turned top-down with blue
// and red swapped, and passed (the library does nothing).
void BM_ProcessBitmapBand(benchmark::State& state) {
  Rig rig;
  const QVR800Options o = PageOptions(2);  // colour with white, the default
  ma::PrinterJob* job = nullptr;
  if (ma::OpenPrinterJob(rig.module, &job, u"", reinterpret_cast<const uint8_t*>(&o), nullptr) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  uint8_t* bits = nullptr;
  gdi::Bitmap band = gdi::CreateDIBSection(job->width, 600, 24, nullptr, &bits);
  for (size_t i = 0; i < size_t(job->width) * 3 * 600; ++i) bits[i] = uint8_t((i * 2654435761u) >> 13);
  for (auto _ : state) benchmark::DoNotOptimize(ma::ProcessBitmapJob(rig.module, job, band, 0));
  state.counters["Mpx/s"] =
      benchmark::Counter(double(job->width) * 600 * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  ma::ClosePrinterJob(rig.module, job);
  gdi::DeleteObject(band);
}
BENCHMARK(BM_ProcessBitmapBand)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole 16x21 page printed from a 9600 x 12600 bitmap: placed 1:1 (row
// copies) or 2:1 (the halftone box filter into a 4800 x 6300 placement).
void BM_PrintBitmapPage(benchmark::State& state) {
  Rig rig;
  const QVR800Options o = PageOptions(2);  // colour with white, the default
  uint8_t* bits = nullptr;
  gdi::Bitmap source = gdi::CreateDIBSection(9600, 12600, 24, nullptr, &bits);
  if (!source) {
    state.SkipWithError("no memory for the source");
    return;
  }
  for (size_t i = 0; i < size_t(9600) * 3 * 12600; i += 7) bits[i] = uint8_t(i >> 5);
  const int32_t scale = int32_t(state.range(0));
  const ma::Placement place{0, 0, 9600 / scale - 1, 12600 / scale - 1};
  for (auto _ : state)
    benchmark::DoNotOptimize(ma::PrintBitmapJob(rig.module, u"", reinterpret_cast<const uint8_t*>(&o), place, source));
  gdi::DeleteObject(source);
}
BENCHMARK(BM_PrintBitmapPage)
    ->ArgName("scale")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

// The same band and page cases through the QVRmax description and its stand-in
// library: what the sister model adds (its record rules and builders at open)
// must not slow the band path.
struct QVRmaxRig : ModelRig {
  QVRmaxRig() : ModelRig(ma::qvrmax::kDescription, QV_QVRMAX_STUB, "QVRmaxImgPrcs.so") {}
};

QVRmaxOptions QVRmaxPage(uint8_t ink) {
  QVRmaxOptions o;
  ma::DefaultOptions(ma::qvrmax::kDescription, ma::qvrmax::Raw(o));
  o.byPlatenSize = 0;
  o.byInk = ink;
  std::strcpy(o.szFileName, "/dev/null");
  return o;
}

// args: ink (0 colour only, 2 with white); bands of 9600 x 600.
void BM_QVRmaxProcessImageRgba(benchmark::State& state) {
  QVRmaxRig rig;
  const QVRmaxOptions o = QVRmaxPage(uint8_t(state.range(0)));
  ma::PrinterJob* job = nullptr;
  if (ma::OpenPrinterJob(rig.module, &job, u"", ma::qvrmax::Raw(o), nullptr) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  const int32_t width = job->width, lines = 600;
  std::vector<uint8_t> source(size_t(width) * 4 * lines);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t((i * 2654435761u) >> 13);
  for (size_t i = 0; i < source.size(); i += 16) std::memset(&source[i], 255, 4);
  TimeBands(state, rig.module, job, source, 4);
  ma::ClosePrinterJob(rig.module, job);
}
BENCHMARK(BM_QVRmaxProcessImageRgba)->ArgName("ink")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole 16 x 21 page from a 9600 x 12600 bitmap placed 1:1.
void BM_QVRmaxPrintBitmapPage(benchmark::State& state) {
  QVRmaxRig rig;
  const QVRmaxOptions o = QVRmaxPage(2);
  uint8_t* bits = nullptr;
  gdi::Bitmap source = gdi::CreateDIBSection(9600, 12600, 24, nullptr, &bits);
  if (!source) {
    state.SkipWithError("no memory for the source");
    return;
  }
  for (size_t i = 0; i < size_t(9600) * 3 * 12600; i += 7) bits[i] = uint8_t(i >> 5);
  const ma::Placement place{0, 0, 9600 - 1, 12600 - 1};
  for (auto _ : state) benchmark::DoNotOptimize(ma::PrintBitmapJob(rig.module, u"", ma::qvrmax::Raw(o), place, source));
  gdi::DeleteObject(source);
}
BENCHMARK(BM_QVRmaxPrintBitmapPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// QVR2: bands of 19200 x 600 (16 x 21 at 1200 dpi) on a spooler printer
// whose document goes to /dev/null.
struct QVR2Rig : ModelRig {
  QVR2Rig() : ModelRig(ma::qvr2::kDescription, QV_QVR2_STUB, "QVR2ImgPrcs.so") {
    qv::platform::SpoolerBench::SetCallerIsAdministrator(true);
    qv::platform::DriverInfo driver;
    driver.name = "Velmora QVR-2";
    qv::platform::Spooler::AddPrinterDriver(driver);
    qv::platform::PortInfo port;
    port.name = "USB001";
    qv::platform::Spooler::AddPort(port);
    qv::platform::PrinterInfo info;
    info.name = "QVR2 bench";
    info.driver = driver.name;
    info.port = port.name;
    qv::platform::Spooler::AddPrinter(info);
  }
};

// args: bytes a pixel (3 RGB, 4 RGBA), ink (0 colour only, 2 with white).
void BM_QVR2ProcessImage(benchmark::State& state) {
  QVR2Rig rig;
  QVR2Options o;
  ma::DefaultOptions(ma::qvr2::kDescription, ma::qvr2::Raw(o));
  o.byInk = uint8_t(state.range(1));
  std::strcpy(o.szFileName, "/dev/null");
  ma::PrinterJob* job = nullptr;
  if (ma::OpenPrinterJob(rig.module, &job, u"QVR2 bench", ma::qvr2::Raw(o), nullptr) != 0) {
    state.SkipWithError("open failed");
    return;
  }
  const int32_t width = job->width, lines = 600;
  std::vector<uint8_t> source(size_t(width) * size_t(state.range(0)) * lines);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t((i * 2654435761u) >> 13);
  TimeBands(state, rig.module, job, source, int(state.range(0)));
  ma::ClosePrinterJob(rig.module, job);
}
BENCHMARK(BM_QVR2ProcessImage)
    ->ArgNames({"bpp", "ink"})
    ->Args({3, 2})
    ->Args({4, 0})
    ->Args({4, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A whole 16 x 21 page at 1200 dpi placed 1:1 (19200 x 25200, 1.45 GB at 24
// bits): the source is a row-source bitmap whose rows are copied from a few
// patterned rows when the stretch reads them, so the page runs the export's
// road (canvas, band bitmaps, stretch, band read, library call) without the
// page in memory. args: page lines (12600 half, 25200 whole), to show that a
// band costs the same wherever it lies.
struct PatternRows {
  static constexpr int kRows = 8;
  size_t rowBytes = 0;
  std::vector<uint8_t> rows;
  explicit PatternRows(int32_t width) : rowBytes(size_t(gdi::RowStride(width, 24))), rows(rowBytes * kRows) {
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t((i * 2654435761u) >> 13);
  }
  static bool Fill(void* context, int32_t row, uint8_t* out) {
    auto* self = static_cast<PatternRows*>(context);
    std::memcpy(out, self->rows.data() + size_t(row % kRows) * self->rowBytes, self->rowBytes);
    return true;
  }
};

void BM_QVR2PrintBitmapPage(benchmark::State& state) {
  QVR2Rig rig;
  QVR2Options o;
  ma::DefaultOptions(ma::qvr2::kDescription, ma::qvr2::Raw(o));
  o.byPlatenSize = 0;
  o.byResolution = 1;
  std::strcpy(o.szFileName, "/dev/null");
  const int32_t width = 19200, lines = int32_t(state.range(0));
  PatternRows pattern(width);
  gdi::Bitmap source = gdi::CreateRowSourceBitmap(width, lines, 24, &PatternRows::Fill, &pattern);
  if (!source) {
    state.SkipWithError("no row source");
    return;
  }
  const ma::Placement place{0, 0, width - 1, lines - 1};
  for (auto _ : state) {
    const int32_t rc = ma::PrintBitmapJob(rig.module, u"QVR2 bench", ma::qvr2::Raw(o), place, source);
    if (rc != 0) state.SkipWithError("print failed");
  }
  const double bands = double((lines + ma::kBitmapBandLines - 1) / ma::kBitmapBandLines);
  state.counters["bands"] = bands;
  state.counters["ms/band"] = benchmark::Counter(bands * double(state.iterations()) / 1e3,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["Mpx/s"] =
      benchmark::Counter(double(width) * lines * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  gdi::DeleteObject(source);
}
BENCHMARK(BM_QVR2PrintBitmapPage)
    ->ArgName("lines")
    ->Arg(12600)
    ->Arg(25200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
