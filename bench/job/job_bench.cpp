// The whole default page (8400 x 9924, colour and white, DTG, halftone type
// 6) through the exported interface of QVR800ImgPrcs, in bands of 64 and 600
// lines, with a host that only counts bytes. Reports seconds per page, input
// megapixels per second and the process's peak resident set size; run a
// half-height page (argument 4962) in its own process to see that peak memory
// does not follow the page height.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "job/imgprcs_api.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"

namespace {

struct CountingHost {
  uint64_t bytes = 0;
  static int32_t Write(const uint8_t*, uint32_t length, void* user, int32_t, int32_t, int32_t) {
    static_cast<CountingHost*>(user)->bytes += length;
    return 0;
  }
};

void DrawBand(std::vector<uint8_t>& rgb, int w, int top, int n, int pageH) {
  const double cx = w / 2.0, cy = pageH * 0.45, r = w * 0.4;
  for (int k = 0; k < n; ++k) {
    const int y = top + k;
    uint8_t* row = rgb.data() + static_cast<size_t>(k) * w * 3;
    for (int x = 0; x < w; ++x) {
      uint8_t* p = row + 3 * x;
      const double dx = x - cx, dy = y - cy;
      if (dx * dx + dy * dy < r * r) {
        p[0] = static_cast<uint8_t>(x * 255 / w);
        p[1] = static_cast<uint8_t>(y * 255 / pageH);
        p[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
      } else {
        p[0] = p[1] = p[2] = 255;
      }
    }
  }
}

void BM_DefaultPage(benchmark::State& state) {
  const int bandLines = static_cast<int>(state.range(0));
  const int w = 8400, h = static_cast<int>(state.range(1));
  qv::platform::ScopedMachineRoot root;
  if (qv::modelfiles::WriteModelFilesToDriverDirectory().empty()) {
    state.SkipWithError("model files");
    return;
  }
  const char* json = "{\"byInk\":2,\"byPlatenSize\":7,\"byChoke\":2,\"bFileOutput\":false,\"BinarizationType\":6}";
  std::vector<uint8_t> band(static_cast<size_t>(w) * 3 * bandLines);
  uint64_t outBytes = 0;
  for (auto _ : state) {
    CountingHost host;
    int32_t rc = 0;
    void* job = OpenTVImgProcessJson(json, w, &host, &CountingHost::Write, &rc);
    if (rc != 0) {
      state.SkipWithError("open");
      return;
    }
    for (int top = 0; top < h && rc == 0; top += bandLines) {
      const int n = std::min(bandLines, h - top);
      state.PauseTiming();
      DrawBand(band, w, top, n, h);
      state.ResumeTiming();
      QvBandHeader header{40, w, n, 1, 24, 0, 0, 0, 0, 0, 0};
      rc = TVImgProcess(job, band.data(), &header, top, 0, 0);
    }
    if (rc == 0) rc = TVEndPage(job, 0);
    if (CloseTVImgProcessParam(job) != 0 || rc != 0) {
      state.SkipWithError("job");
      return;
    }
    outBytes = host.bytes;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["input_Mpx_per_s"] =
      benchmark::Counter(static_cast<double>(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output_MB"] = static_cast<double>(outBytes) / 1e6;
  state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_DefaultPage)
    ->ArgNames({"band", "height"})
    ->Args({64, 9924})
    ->Args({600, 9924})
    ->Args({64, 4962})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
