// Deterministic stand-in engines for the band pipeline tests: a plain
// complement conversion and a per-plane-group error-diffusion halftoner whose
// residuals run on from line to line (so a wrong line order or a lost line
// shows in the output). Each converting slot and plane chain records the
// thread it ran on.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "job/band_pipeline.h"

namespace qv::img::test {

struct EngineLog {
  std::mutex m;
  std::set<std::thread::id> slotThreads[3];
  std::set<std::thread::id> chainThreads[kHalftoneChains];
  int failConvertAtLine = -1;  // ConvertLine fails for the line whose first pixel has R == this value
  int failChain = -1;          // HalftoneChainLine of this chain fails
  int failChainAtLine = 0;     // ... from this line number on
  bool throwInChain = false;   // ... by throwing
  std::atomic<int> resets{0};
  std::vector<int32_t> allPlaneLines;  // line numbers given to HalftoneAll (calling thread only)
};

class TestEngines final : public PipelineEngines {
 public:
  TestEngines(const PipelineSetup& s, EngineLog* log)
      : log_(log), width_(s.width), planes_(s.param->white.bWhite ? 5 : 4), bytes_(s.bytesPerLine) {
    for (auto& r : residual_) r.assign(8 * static_cast<size_t>(bytes_), 0);
  }
  bool Valid() const override { return true; }
  int32_t SetInputLine(const uint8_t*, int32_t slot) override {
    std::lock_guard<std::mutex> g(log_->m);
    log_->slotThreads[slot].insert(std::this_thread::get_id());
    return 0;
  }
  int32_t ConvertLine(const uint8_t* rgb, const uint8_t* mask, int32_t w, PlaneLine* out, int32_t x, int32_t,
                      int32_t) override {
    if (log_->failConvertAtLine >= 0 && rgb[0] == log_->failConvertAtLine) return -777;
    for (int32_t k = 0; k < out->planeCount; ++k)
      std::memset(out->wordPlanes[k], 0, sizeof(uint16_t) * static_cast<size_t>(out->width));
    for (int32_t i = 0; i < w; ++i) {
      const uint8_t r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
      const uint32_t m = mask ? mask[i] : 255;
      const uint32_t c = (255u - r) * 256u * m / 255u, mm = (255u - g) * 256u * m / 255u,
                     y = (255u - b) * 256u * m / 255u;
      const uint32_t k = std::min({c, mm, y});
      out->wordPlanes[0][x + i] = static_cast<uint16_t>(k);
      out->wordPlanes[1][x + i] = static_cast<uint16_t>(y - k);
      out->wordPlanes[2][x + i] = static_cast<uint16_t>(c - k);
      out->wordPlanes[3][x + i] = static_cast<uint16_t>(mm - k);
      if (planes_ > 4) out->wordPlanes[4][x + i] = (r & g & b) == 255 ? 0 : static_cast<uint16_t>(65280u * m / 255u);
    }
    return 0;
  }
  int32_t ConvertCmykLine(const uint8_t* cmyk, PlaneLine* out, int32_t count, int32_t x) override {
    for (int32_t i = 0; i < count; ++i) {
      out->wordPlanes[2][x + i] = static_cast<uint16_t>((255 - cmyk[4 * i]) * 256);
      out->wordPlanes[3][x + i] = static_cast<uint16_t>((255 - cmyk[4 * i + 1]) * 256);
      out->wordPlanes[1][x + i] = static_cast<uint16_t>((255 - cmyk[4 * i + 2]) * 256);
      out->wordPlanes[0][x + i] = static_cast<uint16_t>((255 - cmyk[4 * i + 3]) * 256);
    }
    return 0;
  }
  int32_t HalftoneChainLine(int32_t chain, PlaneLine* in, PlaneLine* out, int32_t lineIndex) override {
    {
      std::lock_guard<std::mutex> g(log_->m);
      log_->chainThreads[chain].insert(std::this_thread::get_id());
    }
    if (chain == log_->failChain && lineIndex >= log_->failChainAtLine) {
      if (log_->throwInChain) throw std::runtime_error("chain");
      return -778;
    }
    if (chain < planes_) Diffuse(chain, in, out, lineIndex);
    return 0;
  }
  int32_t HalftoneAll(PlaneLine* in, PlaneLine* out, int32_t lineIndex) override {
    log_->allPlaneLines.push_back(lineIndex);
    if (in->blank) {
      out->blank = 1;
      if (!resetDone_) {
        for (auto& r : residual_) std::fill(r.begin(), r.end(), 0);
        resetDone_ = true;
        ++log_->resets;
      }
      return 0;
    }
    for (int32_t p = 0; p < planes_; ++p) Diffuse(p, in, out, lineIndex);
    out->blank = 0;
    resetDone_ = false;
    return 0;
  }
  int32_t Release() override { return 0; }

 private:
  // One-bit diffusion along the line; output pixel o reads input o * w / (8B).
  void Diffuse(int32_t plane, const PlaneLine* in, PlaneLine* out, int32_t lineIndex) {
    std::vector<int32_t>& res = residual_[plane];
    uint8_t* dst = out->bytePlanes[plane];
    std::memset(dst, 0, static_cast<size_t>(bytes_));
    const int32_t outPixels = 8 * bytes_;
    int32_t carry = (lineIndex * 7919) % 1000;
    for (int32_t o = 0; o < outPixels; ++o) {
      const int32_t src = static_cast<int32_t>(static_cast<int64_t>(o) * width_ / outPixels);
      const int32_t v = in->wordPlanes[plane][src] + res[o] / 2 + carry;
      const bool dot = v >= 32768;
      const int32_t err = v - (dot ? 65280 : 0);
      res[o] = err / 2;
      carry = err / 4;
      if (dot) dst[o / 8] |= static_cast<uint8_t>(0x80 >> (o % 8));
    }
  }

  EngineLog* log_;
  int32_t width_, planes_, bytes_;
  std::vector<int32_t> residual_[8];
  bool resetDone_ = false;
};

inline EngineFactory TestFactory(EngineLog* log) {
  return [log](const PipelineSetup& s, int32_t* code) -> std::unique_ptr<PipelineEngines> {
    *code = 0;
    return std::make_unique<TestEngines>(s, log);
  };
}

}  // namespace qv::img::test
