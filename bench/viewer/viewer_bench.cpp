// The viewer's picture per converter form, Mpx/s of one render of the total
// layer: a two-bit 16 x 21 inch page (4800 x 3150) with white and colour, and
// the main job's print file (written once by the sample-page program). Each
// page is loaded once; each form runs the same densities.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "modelapi/preview.h"
#include "platform/code_page.h"
#include "main_job_file.h"
#include "synthetic_page.h"
#include "viewer/viewer_file.h"

namespace {

namespace fs = std::filesystem;
namespace ma = qv::modelapi;

using qvbench::Put;
using qvbench::Sharp;

// A line of literal runs with varied bytes, so densities vary across the page.
std::vector<uint8_t> Line(int bytes, int seed) {
  std::vector<uint8_t> p = {0, 0, 0, 0};
  for (int done = 0; done < bytes;) {
    const int n = std::min(128, bytes - done);
    p.push_back(uint8_t(n - 1));
    for (int i = 0; i < n; ++i) p.push_back(uint8_t((done + i) * (seed + 3) >> 4));
    done += n;
  }
  return p;
}

// A page file in a private folder, loaded as the viewer loads it (no file
// when writing or loading failed); `write` makes the file in the folder.
struct Page {
  fs::path dir;
  std::unique_ptr<qv::viewer::ViewerFile> file;
  explicit Page(const std::function<fs::path(const fs::path&)>& write) {
    dir = qvbench::MakeFixtureFolder("qvviewbench");
    const fs::path p = write(dir);
    if (p.empty()) return;
    file = std::make_unique<qv::viewer::ViewerFile>(qv::platform::Utf8ToUtf16(p.string()));
    char16_t msg[qv::viewer::ViewerFile::kMessageUnits];
    uint32_t bg = 0;
    if (file->Load(msg, 0, &bg, true) != 0) file.reset();
  }
  ~Page() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The two-bit 16 x 21 page.
fs::path WriteTwoBitPage(const fs::path& dir) {
  const fs::path p = dir / "page.tvx3";
  std::FILE* f = qvbench::OpenFixture(p);
  Put(f, {0x1B, '|', '1', '0', '@', 0x0C, 'P', 0, 0, 0, 0, 0, 0x14, 1, 1, 0});
  for (int i = 0; i < 16; ++i) std::fputc(0, f);
  std::vector<uint8_t> platen(32, 0);
  platen[0] = 1;
  platen[2] = 9600 >> 8;
  platen[3] = 9600 & 0xFF;
  platen[4] = 12600 >> 8;
  platen[5] = 12600 & 0xFF;
  Sharp(f, 0x04, platen);
  std::vector<uint8_t> g(16, 0);
  g[0] = 1;
  g[1] = 1;
  g[3] = 1;
  g[6] = 1200 >> 8;
  g[7] = 1200 & 0xFF;
  g[8] = 1200 >> 8;
  g[9] = 1200 & 0xFF;
  g[13] = 0x05;  // two bits a dot, colour and white
  Sharp(f, 0x50, g);
  std::vector<std::vector<uint8_t>> lines;
  for (int s = 0; s < 5; ++s) lines.push_back(Line(4800, s));
  for (int y = 0; y < 21 * 1200; y += 2) {  // every other line: densities below full
    Sharp(f, 0x56, {uint8_t(y >> 8), uint8_t(y), 0, 0, 0, 0, 0, 0});
    for (uint16_t id : {0x59, 0x5A, 0x58, 0x57, 0x63}) Sharp(f, id, lines[size_t(id % 5)]);
  }
  Sharp(f, 0x51, std::vector<uint8_t>(16, 0));
  Put(f, {0x1B, '|', '1', '0', '$'});
  for (int i = 0; i < 11; ++i) std::fputc(0, f);
  qvbench::CloseFixture(f, p);
  return p;
}

Page& ThePage() {
  static Page page(WriteTwoBitPage);
  return page;
}

Page& TheMainJob() {
  static Page job(qvbench::WriteMainJob);
  return job;
}

// One render of the total layer with the given form, row by row as
// RenderLayerByIndex runs it.
void RenderTotalLayer(benchmark::State& state, const qv::viewer::ViewerFile* file) {
  const auto form = ma::PreviewForm(state.range(0));
  const ma::TvpLayer* total = file ? file->reader().Layer(file->reader().entries().back().layer) : nullptr;
  if (!total || !total->colour || !total->white) {
    state.SkipWithError("page not loaded");
    return;
  }
  const ma::CTvpFile& f = file->reader();
  const int32_t w = f.width(), h = f.height();
  std::vector<uint8_t> out(size_t(w) * h * 3);
  for (auto _ : state) {
    for (int32_t y = 0; y < h; ++y)
      ma::RenderPixels(form, ma::PreviewOutput::kBgrOverBackground, total->colour.get() + size_t(y) * total->width * 4,
                       4, total->white.get() + size_t(y) * total->width, w, false, 0x204060,
                       out.data() + size_t(y) * w * 3);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(double(w) * h / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void RenderForm(benchmark::State& state) { RenderTotalLayer(state, ThePage().file.get()); }
void MainJobForm(benchmark::State& state) { RenderTotalLayer(state, TheMainJob().file.get()); }
BENCHMARK(MainJobForm)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderForm)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// The viewer's own call on the total layer in the page's own form.
void RenderByIndex(benchmark::State& state, qv::viewer::ViewerFile* file) {
  if (!file) {
    state.SkipWithError("page not loaded");
    return;
  }
  const int32_t entry = int32_t(file->reader().entries().size()) - 1;
  for (auto _ : state) benchmark::DoNotOptimize(file->RenderLayerByIndex(entry, false, 0x204060));
  state.counters["Mpx/s"] = benchmark::Counter(
      double(file->width()) * file->height() / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
void RenderLayerByIndex(benchmark::State& state) { RenderByIndex(state, ThePage().file.get()); }
void MainJobRenderLayerByIndex(benchmark::State& state) { RenderByIndex(state, TheMainJob().file.get()); }
BENCHMARK(RenderLayerByIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(MainJobRenderLayerByIndex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
