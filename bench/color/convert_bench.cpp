// Line conversion speed: ConvertRgbLine on 8400-pixel lines (the default
// platen width) of photo-like and flat content, without white ink (LUT,
// calibration, ink limit 180 %) and the LUT step of white-ink lines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "color/color_files.h"
#include "color/color_lut.h"
#include "modelfiles/model_files.h"
#include "platform/machine.h"

namespace {

using namespace qv::img;
constexpr int kWidth = 8400;

// Hands ConvertRgbLine the calibration and ink limit it asks for, and owns both. The unique_ptr
// member also makes the class uncopyable, so limit_ cannot be deleted twice through a copy.
class Converter final : public ColorLineFinisher {
 public:
  Converter(const std::filesystem::path& cal, int percent) : cal_(new CalibrationTable) {
    LoadCalibration(cal_.get(), cal, 0, 0, 0, 0);
    int32_t st;
    limit_ = CreateInkLimit(percent, 1.0f, &st);
  }
  ~Converter() { DeleteInkLimit(limit_); }
  const CalibrationTable* LineCalibration() const override { return cal_.get(); }
  const InkLimit* LineInkLimit() const override { return limit_; }
  // Reports success without touching the planes, so white-ink runs measure the lookup and none of
  // the finishing work.
  int32_t FinishWcmykLine(const uint8_t*, const uint8_t*, int32_t, PlaneLine*, int32_t, int32_t, int32_t) override {
    return 0;
  }

 private:
  std::unique_ptr<CalibrationTable> cal_;
  InkLimit* limit_;
};

// Smooth gradients with texture and grain: neighbouring pixels rarely repeat.
std::vector<uint8_t> PhotoLine(int seed) {
  // A fixed seed gives the same grain on every run, which keeps results comparable.
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(3 * kWidth);
  for (int i = 0; i < kWidth; ++i) {
    const double t = i / double(kWidth);
    const double base[3] = {128 + 100 * std::sin(6.0 * t + seed), 128 + 90 * std::sin(9.0 * t + 1.3),
                            128 + 110 * std::cos(4.0 * t)};
    // Adds a faster sine per channel and grain of -4 to 4. The clamp is needed: the third channel
    // can reach 128 + 110 + 20 + 4 = 262 and fall to -6, which would not fit a byte.
    for (int c = 0; c < 3; ++c)
      px[3 * i + c] = static_cast<uint8_t>(
          std::clamp(base[c] + 20 * std::sin(i * 0.37 * (c + 1)) + int(rng() % 9) - 4, 0.0, 255.0));
  }
  return px;
}

// Flat areas: runs of a few hundred equal pixels (logos, lettering, fills).
std::vector<uint8_t> FlatLine() {
  std::vector<uint8_t> px(3 * kWidth);
  const uint8_t colours[4][3] = {{255, 255, 255}, {200, 30, 40}, {20, 20, 20}, {30, 90, 200}};
  // Each colour runs for 420 pixels, so a line of 8400 has 20 runs and shows each of the four
  // colours five times.
  for (int i = 0; i < kWidth; ++i)
    for (int c = 0; c < 3; ++c) px[3 * i + c] = colours[(i / 420) % 4][c];
  return px;
}

struct Setup {
  // The machine root has to exist before the model files are written, and the files before the
  // tables and the calibration are loaded from them. The white flag selects the profile; the
  // calibration file is the same either way.
  explicit Setup(bool white, int inkPercent = 180) {
    root = std::make_unique<qv::platform::ScopedMachineRoot>();
    const auto dir = qv::modelfiles::WriteModelFilesToDriverDirectory();
    ColorTablesSetup s;
    s.white = white;
    s.profilePath = dir / (white ? "QVR800N_HR_WCMYK.tvl" : "QVR800N_HR_CO.tvl");
    int32_t st;
    tables = CreateColorTables(s, &st);
    converter = std::make_unique<Converter>(dir / "QVR800C_HR_SP.tvc", inkPercent);
    // A single line is enough, since each iteration overwrites it; white ink takes a fifth plane.
    band = PlaneBandHolder(1, kWidth, white ? 5 : 4, 1);
  }
  // The tables are a raw pointer and are released here, before the members, the machine root last
  // of them, are destroyed.
  ~Setup() { DeleteColorTables(tables); }
  std::unique_ptr<qv::platform::ScopedMachineRoot> root;
  ColorTables* tables = nullptr;
  std::unique_ptr<Converter> converter;
  PlaneBandHolder band;
};

// The pixels arrive ready made and Setup is finished before the loop, so only the conversion is
// timed.
void Run(benchmark::State& state, const std::vector<uint8_t>& rgb, bool white, int inkPercent = 180) {
  Setup s(white, inkPercent);
  for (auto _ : state) {
    // Only a negative result counts as a failure.
    const int32_t rc = ConvertRgbLine(s.tables, rgb.data(), nullptr, kWidth, &s.band[0], 0, 0, 0, s.converter.get(), 0);
    if (rc < 0) state.SkipWithError("conversion failed");
    // Reading one word from the middle of the line makes the output count as used.
    benchmark::DoNotOptimize(s.band[0].wordPlanes[0][kWidth / 2]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}

void BM_ConvertRgbLine_Photo(benchmark::State& state) { Run(state, PhotoLine(1), false); }
// With a limit that never binds (400 %): the lookup and calibration alone.
void BM_ConvertRgbLine_Photo_NoLimit(benchmark::State& state) { Run(state, PhotoLine(1), false, 400); }
// Does the same work as the photo case on long runs of equal pixels, so the gap between the two is
// the effect of the content.
void BM_ConvertRgbLine_Flat(benchmark::State& state) { Run(state, FlatLine(), false); }
void BM_ConvertRgbLine_WhiteLut_Photo(benchmark::State& state) { Run(state, PhotoLine(2), true); }
void BM_ConvertRgbLine_WhiteLut_Flat(benchmark::State& state) { Run(state, FlatLine(), true); }

// The lookup alone (four-ink LUT, no calibration or limit).
void BM_LutToCmykLine_Photo(benchmark::State& state) {
  // Setup also builds the converter, but this benchmark passes only the lookup table, so neither
  // calibration nor limit takes part.
  Setup s(false);
  const auto rgb = PhotoLine(3);
  for (auto _ : state) {
    LutToCmykLine(s.tables->lut, rgb.data(), &s.band[0], kWidth, 0);
    benchmark::DoNotOptimize(s.band[0].wordPlanes[0][kWidth / 2]);
  }
  state.SetItemsProcessed(state.iterations() * kWidth);
}

BENCHMARK(BM_LutToCmykLine_Photo);
BENCHMARK(BM_ConvertRgbLine_Photo);
BENCHMARK(BM_ConvertRgbLine_Photo_NoLimit);
BENCHMARK(BM_ConvertRgbLine_Flat);
BENCHMARK(BM_ConvertRgbLine_WhiteLut_Photo);
BENCHMARK(BM_ConvertRgbLine_WhiteLut_Flat);

}  // namespace
