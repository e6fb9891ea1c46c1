// Lines of ink planes, the one line record every stage of the image pipeline
// shares: 16-bit ink planes from the colour stage and the white choke, packed
// 1- or 2-bit lines (leftmost pixel in the most significant bits) from the
// halftoners, read by the record writers.
#pragma once

#include <cstdint>

#include "imaging/codes.h"

namespace qv::img {

// Fixed plane order of every line. Only the pipeline's one-line halftoned
// buffer has more than five planes (white channels 4 to 7).
enum PlaneIndex : int32_t {
  kPlaneK = 0,
  kPlaneY = 1,
  kPlaneC = 2,
  kPlaneM = 3,
  kPlaneW = 4,
};
inline constexpr int32_t kMaxPlanes = 8;

struct PlaneLine {
  int32_t planeCount = 0;
  uint8_t** bytePlanes = nullptr;   // planeCount lines of width bytes (is16 == 0)
  int32_t width = 0;                // pixels for 16-bit lines, bytes for packed lines
  int32_t blank = 0;                // 1: nothing to convert, halftone or print
  int32_t pending = 0;              // 1: no output line yet here (choke delay); also blank
  int32_t is16 = 0;                 // 1: wordPlanes are used, 0: bytePlanes
  uint16_t** wordPlanes = nullptr;  // planeCount lines of width values (is16 == 1)
};

// A band is an array of lines made by CreatePlaneBand and freed by FreePlaneBand.
using PlaneBand = PlaneLine*;

// lines >= 1, width >= 0, planes 1..kMaxPlanes. Every plane is zero-filled,
// no line is blank or pending. Returns null (with nothing left allocated) on
// bad arguments or when memory runs out.
PlaneBand CreatePlaneBand(int32_t lines, int32_t width, int32_t planes, int32_t is16);

// Frees the first `lines` lines of a band made by CreatePlaneBand and the band.
// 0, or kErrFreeNullBand.
int32_t FreePlaneBand(PlaneBand band, int32_t lines);

// destination takes the source's blank flag; a blank source copies nothing
// else. Otherwise is16, planeCount and width must agree and all planes are
// copied. 0, kErrCopyNoSource or kErrCopyMismatch (also for a null destination).
int32_t CopyPlaneLine(PlaneLine* destination, const PlaneLine* source);

// Owning wrapper for code that keeps a band for its lifetime.
class PlaneBandHolder {
 public:
  PlaneBandHolder() = default;
  PlaneBandHolder(int32_t lines, int32_t width, int32_t planes, int32_t is16)
      : band_(CreatePlaneBand(lines, width, planes, is16)), lines_(band_ ? lines : 0) {}
  ~PlaneBandHolder() { reset(); }
  PlaneBandHolder(const PlaneBandHolder&) = delete;
  PlaneBandHolder& operator=(const PlaneBandHolder&) = delete;
  PlaneBandHolder(PlaneBandHolder&& o) noexcept : band_(o.band_), lines_(o.lines_) {
    o.band_ = nullptr;
    o.lines_ = 0;
  }
  PlaneBandHolder& operator=(PlaneBandHolder&& o) noexcept {
    if (this != &o) {
      reset();
      band_ = o.band_;
      lines_ = o.lines_;
      o.band_ = nullptr;
      o.lines_ = 0;
    }
    return *this;
  }
  void reset() {
    if (band_) FreePlaneBand(band_, lines_);
    band_ = nullptr;
    lines_ = 0;
  }
  PlaneBand get() const { return band_; }
  int32_t lines() const { return lines_; }
  explicit operator bool() const { return band_ != nullptr; }
  PlaneLine& operator[](int32_t i) const { return band_[i]; }

 private:
  PlaneBand band_ = nullptr;
  int32_t lines_ = 0;
};

}  // namespace qv::img
