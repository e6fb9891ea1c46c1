// The print-data reader on a full 16 x 21 inch page at 1200 dpi: Load (with
// the total layer) and one render, one- and two-bit, in MB of decoded raster
// per second, with the peak resident size of a fresh process; and
// ExtractData with a 1024 x 1024 preview. The second argument picks the
// model's reader entries (0 QVR800, 1 QVRmax, 2 QVR2 with its own preview
// colours). And the QVR5SP reader on a 24 x 24 inch page of two layers (white,
// then colour with both extra inks: six values a cell), one-bit; the QVR2
// preview colours alone, per member.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "modelapi/preview.h"
#include "platform/code_page.h"
#include "synthetic_page.h"
#include "qvr800/qvr800_reader.h"
#include "qvr5sp/qvr5_readers.h"
#include "qvr2/qvr2_preview.h"
#include "qvr2/qvr2_reader.h"
#include "qvrmax/qvrmax_reader.h"

namespace {

namespace ma = qv::modelapi;
namespace fs = std::filesystem;

constexpr int kLines = 21 * 1200;

using qvbench::Put;
using qvbench::Sharp;

// One PackBits line of `bytes` decoded bytes: literal runs of 16 between
// repeat runs of 112, so the file stays small and both paths are taken.
std::vector<uint8_t> Line(int bytes, int seed) {
  std::vector<uint8_t> p = {0, 0, 0, 0};
  int done = 0;
  while (done < bytes) {
    const int lit = std::min(16, bytes - done);
    p.push_back(uint8_t(lit - 1));
    for (int i = 0; i < lit; ++i) p.push_back(uint8_t(seed * 31 + done + i));
    done += lit;
    const int run = std::min(112, bytes - done);
    if (run >= 2) {
      p.push_back(uint8_t(257 - run));
      p.push_back(uint8_t(0x55 + seed));
      done += run;
    }
  }
  return p;
}

struct Page {
  fs::path dir;
  std::u16string path;
  uint64_t decoded = 0;
  explicit Page(bool twoBit) {
    dir = qvbench::MakeFixtureFolder("qvtvpbench");
    const fs::path p = dir / "page.tvx3";
    path = qv::platform::Utf8ToUtf16(p.string());
    std::FILE* f = qvbench::OpenFixture(p);
    Put(f, {0x1B, '|', '1', '0', '@', 0x0C, 'P', 0, 0, 0, 0, 0, 0x10, 1, 1, 0});
    for (int i = 0; i < 16; ++i) std::fputc(0, f);
    std::vector<uint8_t> platen(32, 0);
    platen[0] = 1;
    // 16 inches
    platen[2] = 9600 >> 8;
    platen[3] = uint8_t(9600 & 0xFF);
    // 21 inches
    platen[4] = 12600 >> 8;
    platen[5] = uint8_t(12600 & 0xFF);
    Sharp(f, 0x04, platen);
    std::vector<uint8_t> g(16, 0);
    g[0] = 1;
    g[3] = 1;
    g[6] = 1200 >> 8;
    g[7] = 1200 & 0xFF;
    g[8] = 1200 >> 8;
    g[9] = 1200 & 0xFF;
    g[13] = twoBit ? 0x05 : 0;
    Sharp(f, 0x50, g);
    const int bytes = twoBit ? 4800 : 2400;
    std::vector<std::vector<uint8_t>> lines;
    for (int s = 0; s < 4; ++s) lines.push_back(Line(bytes, s));
    for (int y = 0; y < kLines; ++y) {
      Sharp(f, 0x56, {uint8_t(y >> 8), uint8_t(y), 0, 0, 0, 0, 0, 0});
      for (uint16_t id : {0x59, 0x5A, 0x58, 0x57}) Sharp(f, id, lines[size_t(id & 3)]);
      decoded += 4u * uint64_t(bytes);
    }
    Sharp(f, 0x51, std::vector<uint8_t>(16, 0));
    Put(f, {0x1B, '|', '1', '0', '$'});
    for (int i = 0; i < 11; ++i) std::fputc(0, f);
    qvbench::CloseFixture(f, p);
  }
  ~Page() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

const ma::TvpReaderModel& Model(int64_t which) {
  return which == 0 ? ma::qvr800::kReaderModel : which == 1 ? ma::qvrmax::kReaderModel : ma::qvr2::kReaderModel;
}

void LoadAndRender(benchmark::State& state) {
  const bool twoBit = state.range(0) != 0;
  const ma::TvpReaderModel& model = Model(state.range(1));
  const Page page(twoBit);
  for (auto _ : state) {
    ma::CTvpFile f(model, page.path);
    char16_t msg[64];
    uint32_t bg = 0;
    if (f.Load({msg, 64}, 0, &bg, false, false) != 0) state.SkipWithError("load failed");
    if (!ma::RenderLayerByIndex(f, int32_t(f.entries().size()) - 1, false, bg)) state.SkipWithError("no render");
    benchmark::DoNotOptimize(f.preview());
  }
  state.SetBytesProcessed(int64_t(page.decoded) * state.iterations());
  // Peak resident size of one load and render in a fresh process.
  const pid_t child = fork();
  if (child == 0) {
    ma::CTvpFile f(model, page.path);
    char16_t msg[64];
    uint32_t bg = 0;
    f.Load({msg, 64}, 0, &bg, false, false);
    ma::RenderLayerByIndex(f, int32_t(f.entries().size()) - 1, false, bg);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
  const double w = twoBit ? 4800 : 2400, h = 3150;
  // Colour layer + total layer (4 densities of 2 bytes) + the preview image.
  state.counters["buffers_MB"] = (w * h * 8 * 2 + 4800 * h * 4) / 1048576.0;
}
BENCHMARK(LoadAndRender)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Ink set 0x74: a white layer (plane W4ch Normal), then a colour layer of
// C, M, Y, K and the extra inks 0xAB, 0xAC of extra-ink mode 2.
struct ExtraInkPage {
  static constexpr int kInches = 24, kLines = kInches * 1200, kBytes = kInches * 150;
  fs::path dir;
  std::u16string path;
  uint64_t decoded = 0;
  ExtraInkPage() {
    dir = qvbench::MakeFixtureFolder("qvtvpbench");
    const fs::path p = dir / "extra.prn";
    path = qv::platform::Utf8ToUtf16(p.string());
    std::FILE* f = qvbench::OpenFixture(p);
    Put(f, {0x1B, '|', '1', '0', '@', 0x0C, 'P', 0, 0, 0, 0, 0, 0x74, 2, 2, 0});
    for (int i = 0; i < 16; ++i) std::fputc(0, f);
    std::vector<uint8_t> platen(32, 0);
    platen[0] = 1;
    platen[2] = uint8_t(kInches * 600 >> 8);
    platen[3] = uint8_t(kInches * 600 & 0xFF);
    platen[4] = platen[2];
    platen[5] = platen[3];
    Sharp(f, 0x04, platen);
    std::vector<std::vector<uint8_t>> lines;
    for (int s = 0; s < 6; ++s) lines.push_back(Line(kBytes, s));
    for (int layer = 0; layer < 2; ++layer) {
      std::vector<uint8_t> g(16, 0);
      g[0] = layer == 1;
      g[1] = layer == 0;
      g[3] = 1;
      g[6] = 1200 >> 8;
      g[7] = 1200 & 0xFF;
      g[8] = 1200 >> 8;
      g[9] = 1200 & 0xFF;
      g[15] = layer == 1 ? 2 : 0;
      Sharp(f, 0x50, g);
      for (int y = 0; y < kLines; ++y) {
        Sharp(f, 0x56, {uint8_t(y >> 8), uint8_t(y), 0, 0, 0, 0, 0, 0});
        if (layer == 0) {
          Sharp(f, 0x63, lines[5]);
          decoded += kBytes;
          continue;
        }
        int k = 0;
        for (uint16_t id : {0x59, 0x5A, 0x58, 0x57, 0xAB, 0xAC}) Sharp(f, id, lines[size_t(k++)]);
        decoded += 6u * kBytes;
      }
      Sharp(f, 0x51, std::vector<uint8_t>(16, 0));
    }
    Put(f, {0x1B, '|', '1', '0', '$'});
    for (int i = 0; i < 11; ++i) std::fputc(0, f);
    qvbench::CloseFixture(f, p);
  }
  ~ExtraInkPage() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

void ExtraInkLoadAndRender(benchmark::State& state) {
  const ExtraInkPage page;
  const ma::TvpReaderModel& model = ma::qvr5sp::kReaderModel;
  auto once = [&](ma::CTvpFile& f) {
    char16_t msg[64];
    uint32_t bg = 0;
    return f.Load({msg, 64}, 0, &bg, false, false) == 0 &&
           ma::RenderLayerByIndex(f, int32_t(f.entries().size()) - 1, false, bg) == 1;
  };
  for (auto _ : state) {
    ma::CTvpFile f(model, page.path);
    if (!once(f)) state.SkipWithError("load or render failed");
    benchmark::DoNotOptimize(f.preview());
  }
  state.SetBytesProcessed(int64_t(page.decoded) * state.iterations());
  const pid_t child = fork();
  if (child == 0) {
    ma::CTvpFile f(model, page.path);
    _exit(once(f) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
  // As sized: six-value colour buffers for the white layer, the colour layer
  // and the total, white buffers for the white layer and the total, w x h
  // cells; the preview 4 bytes a pixel of the whole line (2w one-bit cells).
  const double w = ExtraInkPage::kBytes, h = ExtraInkPage::kLines / 8.0;
  state.counters["buffers_MB"] = (w * h * (7 + 6 + 7) * 2 + 2 * w * h * 4) / 1048576.0;
  // What a load and render touch: all of them but the white layer's colour
  // buffer, and the w x h pixels of the preview the one-bit picture fills.
  state.counters["touched_MB"] = (w * h * (1 + 6 + 7) * 2 + w * h * 4) / 1048576.0;
}
BENCHMARK(ExtraInkLoadAndRender)->Unit(benchmark::kMillisecond)->Iterations(2);

void ExtractData1024(benchmark::State& state) {
  const Page page(false);
  const ma::TvpReaderModel& model = Model(state.range(0));
  const std::u16string png = qv::platform::Utf8ToUtf16((page.dir / "preview.png").string());
  for (auto _ : state) {
    uint8_t info[sizeof(QVR800ExtractDataInfo) + sizeof(QVRmaxExtractDataInfo) + sizeof(QVR2ExtractDataInfo)];
    if (ma::ExtractDataFile(model, page.path.c_str(), info, png.c_str(), 1024, 1024) != 0)
      state.SkipWithError("extract failed");
  }
}
BENCHMARK(ExtractData1024)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

// The QVR2 preview colours alone over one row of 19200 mixed samples (some
// without ink, levels across the tables, white samples), one core, per member.
void BM_QVR2PreviewColours(benchmark::State& state) {
  namespace q2 = ma::qvr2;
  const auto member = q2::PreviewMember(state.range(0));
  const q2::PreviewTables& t = q2::DefaultPreviewTables();
  constexpr int32_t kCount = 19200;
  std::vector<uint8_t> ink(size_t(kCount) * 4), white(kCount), out(size_t(kCount) * 4);
  for (size_t i = 0; i < ink.size(); ++i) ink[i] = i % 29 == 0 ? 0 : uint8_t((i * 2654435761u >> 11) % 66);
  for (size_t i = 0; i < white.size(); ++i) white[i] = uint8_t((i * 40503u >> 7) % 80);
  for (auto _ : state) {
    q2::ConvertPreviewPixels(member, t, ink.data(), white.data(), kCount, 0x00804020, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(double(kCount) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QVR2PreviewColours)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
