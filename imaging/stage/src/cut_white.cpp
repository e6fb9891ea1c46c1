// White-underbase choke. The ellipse tests are evaluated per line in linear
// time: per column the vertical distance to the nearest target line is kept
// up to date as lines enter, and a line's test is then two sweeps over the
// columns. The result is the same as scanning every cell of the ellipse.
#include "stage/cut_white.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qv::img {

namespace {

constexpr int32_t kNoReach = -1000000000;

int32_t ClampRadius(int32_t r) {
  if (r < 0) return 0;
  if (r > kMaxChokeRadius) throw std::invalid_argument("choke radius too large");
  return r;
}

}  // namespace

bool InChokeEllipse(int32_t a, int32_t b, int32_t i, int32_t j) {
  if (i < -b || i > b || j < -a || j > a) return false;
  using Wide = __int128;  // a^2 b^2 needs more than 64 bits for radii near 2^31
  const Wide aa = Wide{a} * a, bb = Wide{b} * b;
  return aa * bb >= aa * i * i + bb * j * j;
}

ChokeElement MakeChokeElement(int32_t a, int32_t b) {
  ChokeElement e;
  e.a = a;
  e.b = b;
  for (int32_t i = -b; i <= b; ++i) {
    for (int32_t j = -a; j <= a; ++j) {
      if ((i == 0 && j == 0) || !InChokeEllipse(a, b, i, j)) continue;
      e.full.push_back({i, j});
      if (!InChokeEllipse(a, b, i, j + 1)) e.edge.push_back({i, j});
    }
  }
  return e;
}

CutWhiteConfig MakeCutWhiteConfig(const WhiteLayerParams& white) {
  CutWhiteConfig c;
  c.chokeA = white.iChoke;
  c.chokeB = white.iChoke2;
  c.bleedA = white.iNonBleedRate;
  c.bleedB = white.iNonBleedRate2;
  double low = white.iEnhancedWhiteness;
  if (white.bApplyWhiteFactor) low = static_cast<float>(white.iEnhancedWhiteness) * white.fWhiteFactor;
  // Held within 16 bits (a NaN factor gives 0): the level is compared with
  // 16-bit white values.
  c.lowLevel = !(low > 0.0) ? 0 : low >= 65535.0 ? 65535 : static_cast<int32_t>(low);
  return c;
}

CutWhiteImpl::CutWhiteImpl(const CutWhiteConfig& config, int32_t width) { Init(config, width); }

void CutWhiteImpl::Init(const CutWhiteConfig& config, int32_t width) {
  if (width < 0) throw std::invalid_argument("negative line width");
  width_ = static_cast<uint32_t>(width);
  chokeA_ = ClampRadius(config.chokeA);
  chokeB_ = ClampRadius(config.chokeB);
  bleedA_ = ClampRadius(config.bleedA);
  bleedB_ = ClampRadius(config.bleedB);
  lowLevel_ = std::clamp(config.lowLevel, 0, 65535);
  pad_ = std::max(chokeA_, bleedA_);
  half_ = std::max(chokeB_, bleedB_);
  choke_ = MakeChokeElement(chokeA_, chokeB_);
  bleed_ = MakeChokeElement(bleedA_, bleedB_);
  rows_ = 2 * half_ + 1;
  stride_ = (static_cast<size_t>(pad_) * 2 + width_ + 3) & ~size_t{3};
  ring_.assign(stride_ * static_cast<size_t>(rows_), kClassNoWhite);
  order_.resize(static_cast<size_t>(rows_));
  for (int32_t k = 0; k < rows_; ++k) order_[static_cast<size_t>(k)] = k;
  newest_ = 2 * half_;
  InitProbe(chokeProbe_, chokeA_, chokeB_, true);
  InitProbe(bleedProbe_, bleedA_, bleedB_, false);
}

void CutWhiteImpl::InitProbe(Probe& p, int32_t a, int32_t b, bool targetZero) {
  p.on = (a | b) != 0;
  p.targetZero = targetZero;
  p.a = a;
  p.b = b;
  p.cap = static_cast<uint16_t>(b + 1);
  if (!p.on) return;
  p.reach.assign(static_cast<size_t>(b) + 2, kNoReach);
  for (int32_t v = 0; v <= b; ++v) {
    int32_t j = a;
    while (j > 0 && !InChokeEllipse(a, b, v, j)) --j;
    p.reach[static_cast<size_t>(v)] = j;
  }
  // The ring starts as lines of class 0: the choke sees them as targets at
  // and above the first centre, the lowering sees nothing.
  const int64_t centre = newest_ - half_;
  p.up.assign(width_, targetZero ? uint16_t{0} : p.cap);
  p.next.assign(width_, targetZero ? centre : kNone);
  p.vert.assign(width_, p.cap);
  p.covered.assign(width_, 0);
}

const uint8_t* CutWhiteImpl::RingRow(int32_t age) const {
  if (age < 0 || age >= rows_) return nullptr;
  return ring_.data() + static_cast<size_t>(order_[static_cast<size_t>(2 * half_ - age)]) * stride_;
}

void CutWhiteImpl::AddLine(const PlaneLine* line) {
  if (line == nullptr || line->blank || !line->is16 || line->planeCount < 5 || line->wordPlanes == nullptr ||
      static_cast<uint32_t>(line->width) < width_) {
    // A line without usable white (or narrower than the choke, which cannot
    // be classed safely) counts as no white.
    AddPlanes(nullptr);
    return;
  }
  AddPlanes(line->wordPlanes);
}

void CutWhiteImpl::AddPlanes(const uint16_t* const* planes) {
  for (auto& k : order_) k = (k + 1) % rows_;
  ++newest_;
  uint8_t* row = RowOf(newest_) + pad_;
  const uint32_t w = width_;
  if (planes == nullptr) {
    std::memset(row, kClassNoWhite, w);
  } else {
    const uint16_t* k = planes[0];
    const uint16_t* y = planes[1];
    const uint16_t* c = planes[2];
    const uint16_t* m = planes[3];
    const uint16_t* wh = planes[4];
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t colour = (k[x] | y[x] | c[x] | m[x]) != 0;
      row[x] = wh[x] == 0 ? uint8_t{0} : static_cast<uint8_t>(1 + colour);
    }
  }
  if (chokeProbe_.on) Advance(chokeProbe_);
  if (bleedProbe_.on) Advance(bleedProbe_);
}

void CutWhiteImpl::Advance(Probe& p) {
  const uint32_t w = width_;
  const uint8_t* newRow = RowOf(newest_) + pad_;
  const int64_t centre = newest_ - half_;
  const uint8_t* centreRow = RowOf(centre) + pad_;
  int64_t* next = p.next.data();
  uint16_t* up = p.up.data();
  const uint16_t cap = p.cap;
  const int32_t span = static_cast<int32_t>(newest_ - centre) + 1;
  window_.resize(static_cast<size_t>(span));
  for (int32_t k = 0; k < span; ++k) window_[static_cast<size_t>(k)] = RowOf(centre + k) + pad_;
  const uint8_t* const* win = window_.data();
  // The choke looks for class 0, the lowering for white under colour (bit 2,
  // which the marks keep).
  const uint8_t want = p.targetZero ? 0 : 2;
  const uint8_t bits = p.targetZero ? 0xFF : 2;
  for (uint32_t x = 0; x < w; ++x) {
    const bool atNew = (newRow[x] & bits) == want;
    if (next[x] == kNone && atNew) next[x] = newest_;
    const uint16_t u = static_cast<uint16_t>(std::min<int32_t>(up[x] + 1, cap));
    up[x] = (centreRow[x] & bits) == want ? uint16_t{0} : u;
    // A column whose first target line was the old centre looks for the
    // next one below it. Each search starts where the previous one ended,
    // so the searches of one column cover every line at most once.
    if (next[x] < centre) {
      int64_t found = kNone;
      for (int32_t k = 0; k < span; ++k) {
        if ((win[k][x] & bits) == want) {
          found = centre + k;
          break;
        }
      }
      next[x] = found;
    }
  }
}

void CutWhiteImpl::Sweep(Probe& p, int64_t centre) {
  const int32_t w = static_cast<int32_t>(width_);
  const int32_t b = p.b;
  const uint16_t cap = p.cap;
  const int32_t* reach = p.reach.data();
  uint16_t* vert = p.vert.data();
  uint8_t* covered = p.covered.data();
  const int64_t* next = p.next.data();
  const uint16_t* up = p.up.data();
  // Positions beside the line are class 0 on every line: targets of the
  // choke at vertical distance 0.
  int32_t right = p.targetZero ? reach[0] - 1 : kNoReach;
  for (int32_t x = 0; x < w; ++x) {
    const int64_t d = next[x] - centre;  // kNone gives a huge distance
    const uint16_t down = d <= b ? static_cast<uint16_t>(d) : cap;
    const uint16_t v = std::min(up[x], down);
    vert[x] = v;
    right = std::max(right, x + reach[v]);
    covered[x] = right >= x;
  }
  int32_t left = p.targetZero ? w - reach[0] : w + 1;
  for (int32_t x = w - 1; x >= 0; --x) {
    left = std::min(left, x - reach[vert[x]]);
    covered[x] |= left <= x;
  }
}

void CutWhiteImpl::ChokeLine(PlaneLine* line) {
  if (line == nullptr || !line->is16 || line->planeCount < 5 || line->wordPlanes == nullptr ||
      line->wordPlanes[kPlaneW] == nullptr || static_cast<uint32_t>(line->width) < width_) {
    return;
  }
  ChokeWhite(line->wordPlanes[kPlaneW]);
}

void CutWhiteImpl::ChokeWhite(uint16_t* white) {
  const int64_t centre = newest_ - half_;
  uint8_t* row = RowOf(centre) + pad_;
  const uint32_t w = width_;
  if (chokeProbe_.on) Sweep(chokeProbe_, centre);
  if (bleedProbe_.on) Sweep(bleedProbe_, centre);
  const uint8_t* chokeHit = chokeProbe_.on ? chokeProbe_.covered.data() : nullptr;
  const uint8_t* bleedHit = bleedProbe_.on ? bleedProbe_.covered.data() : nullptr;
  const uint16_t low = static_cast<uint16_t>(lowLevel_);
  for (uint32_t x = 0; x < w; ++x) {
    uint16_t level = kFullInk;
    const uint8_t k = row[x];
    if (k == kClassWhiteUnderColour) {
      if (chokeHit && chokeHit[x]) {
        row[x] = kClassWhiteRemoved;
        level = 0;
      }
    } else if (k == kClassWhiteAlone) {
      if (bleedHit && bleedHit[x]) {
        row[x] = kClassWhiteLowered;
        level = low;
      }
    }
    white[x] = std::min(white[x], level);
  }
}

std::unique_ptr<CutWhite> CreateCutWhite(bool whiteOn, const CutWhiteConfig& config, int32_t width) {
  if (!whiteOn) return std::make_unique<CutWhiteNull>();
  if (std::max(config.chokeA, 0) == 0 && std::max(config.chokeB, 0) == 0 && std::max(config.bleedA, 0) == 0 &&
      std::max(config.bleedB, 0) == 0) {
    return std::make_unique<CutWhiteNull>();
  }
  try {
    return std::make_unique<CutWhiteImpl>(config, width);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<CutWhite> CreateCutWhite(const WhiteLayerParams& white, int32_t width) {
  return CreateCutWhite(white.bWhite != 0, MakeCutWhiteConfig(white), width);
}

}  // namespace qv::img
