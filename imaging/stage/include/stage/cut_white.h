// White-underbase choke: white under colour is removed wherever a pixel
// without white lies within an ellipse around it, and white printed alone is
// lowered wherever white under colour lies within a second ellipse. Lines
// enter in page order; each line is choked once it has `half` lines below it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "params/param_records.h"
#include "records/plane_line.h"

namespace qv::img {

// Pixel classes kept in the choke's ring.
enum ChokeClass : uint8_t {
  kClassNoWhite = 0,
  kClassWhiteAlone = 1,
  kClassWhiteUnderColour = 2,
  kClassWhiteLowered = 129,  // a white-alone pixel whose white was lowered
  kClassWhiteRemoved = 130,  // a white-under-colour pixel whose white was removed
};

// Full ink on the 16-bit ink scale.
inline constexpr uint16_t kFullInk = 65280;

// Radii above this are refused, and with them the job's open: the ring holds
// 2 * radius + 1 padded rows, which a radius from a damaged record would make
// gigabytes.
inline constexpr int32_t kMaxChokeRadius = 1024;

struct ChokeCell {
  int32_t i;  // row offset, -b..b
  int32_t j;  // column offset, -a..a
};

// The cells (i, j), |i| <= b, |j| <= a, with a^2 b^2 >= a^2 i^2 + b^2 j^2.
// Both lists leave out the centre and run row by row from (-b, -a).
struct ChokeElement {
  int32_t a = 0;
  int32_t b = 0;
  std::vector<ChokeCell> full;  // every cell of the ellipse
  std::vector<ChokeCell> edge;  // cells whose right-hand neighbour is outside
};

bool InChokeEllipse(int32_t a, int32_t b, int32_t i, int32_t j);
ChokeElement MakeChokeElement(int32_t a, int32_t b);

// Radii and lowered level of a choke, as taken from the white-layer block.
struct CutWhiteConfig {
  int32_t chokeA = 0;
  int32_t chokeB = 0;
  int32_t bleedA = 0;
  int32_t bleedB = 0;
  int32_t lowLevel = 0;  // white of a lowered white-alone pixel, 16-bit ink scale
};

// iChoke and its copy, iNonBleedRate and its copy, and iEnhancedWhiteness
// (times fWhiteFactor when bApplyWhiteFactor is set, truncated).
CutWhiteConfig MakeCutWhiteConfig(const WhiteLayerParams& white);

class CutWhite {
 public:
  virtual ~CutWhite() = default;
  // The next line of the page enters; null stands for a blank line or a
  // flushing line at page end.
  virtual void AddLine(const PlaneLine* line) = 0;
  // Chokes the white plane of the line that entered `half` calls before the
  // most recent AddLine.
  virtual void ChokeLine(PlaneLine* line) = 0;
};

class CutWhiteNull final : public CutWhite {
 public:
  void AddLine(const PlaneLine*) override {}
  void ChokeLine(PlaneLine*) override {}
};

class CutWhiteImpl final : public CutWhite {
 public:
  // Negative radii count as 0; radii above kMaxChokeRadius or a width below
  // 0 throw std::invalid_argument; memory failures throw std::bad_alloc.
  CutWhiteImpl(const CutWhiteConfig& config, int32_t width);
  CutWhiteImpl(const WhiteLayerParams& white, int32_t width) : CutWhiteImpl(MakeCutWhiteConfig(white), width) {}

  void AddLine(const PlaneLine* line) override;
  void ChokeLine(PlaneLine* line) override;

  // The same two steps on bare planes: `planes` holds K, Y, C, M, W of
  // `width` values (null: a blank line); `white` is the W plane of the
  // centre line.
  void AddPlanes(const uint16_t* const* planes);
  void ChokeWhite(uint16_t* white);

  uint32_t width() const { return width_; }
  int32_t chokeA() const { return chokeA_; }
  int32_t chokeB() const { return chokeB_; }
  int32_t bleedA() const { return bleedA_; }
  int32_t bleedB() const { return bleedB_; }
  int32_t lowLevel() const { return lowLevel_; }
  int32_t pad() const { return pad_; }
  int32_t half() const { return half_; }
  const ChokeElement& chokeElement() const { return choke_; }
  const ChokeElement& bleedElement() const { return bleed_; }
  // Classes of the ring row that holds the line entered `age` calls ago
  // (0 = the most recent), `pad` + width + `pad` bytes from position -pad.
  const uint8_t* RingRow(int32_t age) const;

 private:
  // Nearest-target bookkeeping of one ellipse. For the centre line c it
  // keeps, per column, the distance to the nearest target row at or above c
  // and the number of the first target row at or below c among the lines
  // that have entered. With those, the ellipse test of a whole line is two
  // linear sweeps: a column y whose nearest target is v rows away reaches
  // |x - y| <= reach[v] columns.
  struct Probe {
    bool on = false;
    bool targetZero = false;  // the choke looks for class 0, the lowering for bit 2
    int32_t a = 0;
    int32_t b = 0;
    uint16_t cap = 0;              // b + 1: no target within b rows
    std::vector<int32_t> reach;    // reach[v], v = 0..b
    std::vector<uint16_t> up;      // per column
    std::vector<int64_t> next;     // per column, kNone when unknown
    std::vector<uint16_t> vert;    // per column, for the centre line
    std::vector<uint8_t> covered;  // per column, for the centre line
  };
  static constexpr int64_t kNone = INT64_MAX;

  void Init(const CutWhiteConfig& config, int32_t width);
  void InitProbe(Probe& p, int32_t a, int32_t b, bool targetZero);
  uint8_t* RowOf(int64_t lineNo) { return ring_.data() + static_cast<size_t>(lineNo % rows_) * stride_; }
  const uint8_t* RowOf(int64_t lineNo) const { return ring_.data() + static_cast<size_t>(lineNo % rows_) * stride_; }
  void Advance(Probe& p);
  void Sweep(Probe& p, int64_t centre);

  uint32_t width_ = 0;
  int32_t chokeA_ = 0, chokeB_ = 0, bleedA_ = 0, bleedB_ = 0;
  int32_t lowLevel_ = 0;
  int32_t pad_ = 0;
  int32_t half_ = 0;
  ChokeElement choke_;
  ChokeElement bleed_;
  int32_t rows_ = 1;
  size_t stride_ = 0;
  std::vector<uint8_t> ring_;
  std::vector<int32_t> order_;
  int64_t newest_ = 0;  // number of the most recent line; the ring starts with lines 0..2*half
  Probe chokeProbe_;
  Probe bleedProbe_;
  std::vector<const uint8_t*> window_;  // rows of the centre line and below
};

// A CutWhiteNull when white is off or every radius is 0, else a CutWhiteImpl.
// Null when the choke cannot be made (radii too large, no memory).
std::unique_ptr<CutWhite> CreateCutWhite(bool whiteOn, const CutWhiteConfig& config, int32_t width);
std::unique_ptr<CutWhite> CreateCutWhite(const WhiteLayerParams& white, int32_t width);

}  // namespace qv::img
