// Colour stage per line of the widest platen (8400 pixels) on a white job:
// LUT conversion with the finishing steps (transparent colour, calibration,
// white weights, levels, fade, mask, ink limit), and the finishing steps alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "modelfiles/model_files.h"
#include "platform/machine.h"
#include "stage/color_converter.h"

namespace qv::img {
namespace {

// Measures the colour work on one 8400-pixel line, either as the full conversion from RGB or as
// the finishing part fed with ready-made plane values. Both benchmarks take their converter,
// tables, artwork and mask from one fixture, which writes the model files first and then loads
// from them. Each timed pass hands the RGB line to the converter before processing it. Fixed
// random seeds keep the input the same from run to run.
constexpr int kWidth = 8400;

struct WhiteJob {
  // Must stay ahead of dir: members are built in declaration order, so the machine root exists
  // before the model files are written, and it is torn down after the destructor body has released
  // both handles.
  platform::ScopedMachineRoot root;
  std::filesystem::path dir = modelfiles::WriteModelFilesToDriverDirectory();
  ImgProcessParam param;
  PrintAreaParam area;
  ColorConverter* conv = nullptr;
  ColorTables* tables = nullptr;
  std::vector<uint8_t> rgb = std::vector<uint8_t>(kWidth * 3);
  std::vector<uint8_t> mask = std::vector<uint8_t>(kWidth, 255);

  explicit WhiteJob(bool trans) {
    const std::string cal = (dir / "QVR800N_WCMYK.tvc").string();
    std::memcpy(param.cCalFilePath, cal.data(), cal.size());
    param.iInkLimit = 260;
    param.fAutoSettingFactor = 1.0f;
    param.white.bWhite = 1;
    param.white.iWhiteMode = 2;
    param.white.iMinWhiteLevel = 20000;
    param.white.iWhiteLevel = 60000;
    param.white.iWhiteness = 300;
    param.white.iWhiteCapacity = 300;
    param.white.iWhitePasses = 1;
    param.white.iHighlight = 7;
    param.bTransColor = trans;
    param.colorTrans = 0x000A0AC8;
    param.iTolerance = 21;
    int32_t status = 0;
    conv = CreateColorConverter(param, area, kWidth, 0, &status);
    ColorTablesSetup setup;
    setup.profilePath = dir / "QVR800N_WCMYK.tvl";
    setup.improvePath = dir / "QVR800N.tvia";
    setup.white = 1;
    tables = CreateColorTables(setup, &status);
    std::mt19937 rng(5);
    for (int x = 0; x < kWidth; ++x) {
      // Smooth artwork with some paper white and a soft edge in the mask.
      const int band = (x / 600) % 4;
      for (int ch = 0; ch < 3; ++ch)
        rgb[x * 3 + ch] = band == 0 ? 255 : static_cast<uint8_t>((x * (ch + 1) / 7 + rng() % 16) & 0xFF);
      // The mask drops from 255 to 156 at x % 1000 = 901 and climbs by one per pixel to 254 at
      // 999, so partial coverage is exercised too.
      if (x % 1000 > 900) mask[x] = static_cast<uint8_t>(x % 1000 - 745);
    }
  }
  ~WhiteJob() {
    DeleteColorTables(tables);
    DeleteColorConverter(conv);
  }
};

void BM_ColorStageLine(benchmark::State& state) {
  WhiteJob job(state.range(0) != 0);
  PlaneBandHolder line(1, kWidth, 5, 1);
  if (!IsValidHandle(job.conv) || !IsValidHandle(job.tables)) {
    state.SkipWithError("model files");
    return;
  }
  for (auto _ : state) {
    SetInputLine(job.conv, job.rgb.data(), 0);
    ConvertRgbLine(job.tables, job.rgb.data(), job.mask.data(), kWidth, &line[0], 0, 0, 0, job.conv, 0);
    benchmark::DoNotOptimize(line[0].wordPlanes[kPlaneW][100]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
// The argument switches the transparent colour: 0 runs without it, 1 with it.
BENCHMARK(BM_ColorStageLine)->Arg(0)->Arg(1);

void BM_FinishWcmykLine(benchmark::State& state) {
  WhiteJob job(true);
  PlaneBandHolder line(1, kWidth, 5, 1);
  // Only the converter is checked, because this benchmark never uses the colour tables.
  if (!IsValidHandle(job.conv)) {
    state.SkipWithError("model files");
    return;
  }
  std::vector<uint16_t> lut[5];
  std::mt19937 rng(9);
  for (auto& p : lut) {
    p.resize(kWidth);
    for (auto& v : p) v = static_cast<uint16_t>(rng() % 4081);
  }
  for (auto _ : state) {
    // The planes are both input and output of the finishing steps, so they are refilled on each
    // pass; otherwise later passes would work on already finished values. The copy, 5 planes of
    // 16800 bytes, is part of the measured time.
    for (int p = 0; p < 5; ++p) std::memcpy(line[0].wordPlanes[p], lut[p].data(), kWidth * 2);
    SetInputLine(job.conv, job.rgb.data(), 0);
    FinishWcmykLine(job.conv, job.rgb.data(), job.mask.data(), kWidth, &line[0], 0, 0, 0);
    benchmark::DoNotOptimize(line[0].wordPlanes[kPlaneW][100]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_FinishWcmykLine);

}  // namespace
}  // namespace qv::img
