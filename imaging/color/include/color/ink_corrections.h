// Ink-plane corrections that finish a converted line: calibration curves onto
// the 16-bit output scale, the transparent colour (colour ink fades towards a
// key colour, white handled apart), white-ink weights by hue and lightness
// with a per-colour cache shared by the band threads, and the total-ink limit.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "color/color_types.h"
#include "records/plane_line.h"

namespace qv::img {

// Remaining share (of 255) of a colour at a relative distance from the key colour.
extern const int32_t TransFadeTable[256];
// Factor (entry / 65535) by which a partly transparent pixel scales its white.
extern const uint16_t WhiteMaskCurve[256];

// Five expanded curves indexed by a 12-bit ink value: slot 0 K, 1 Y, 2 C, 3 M, 4 W.
struct CalibrationTable {
  uint16_t slot[5][kExpandedCurveSize] = {};
};

// Maps pixels x .. x + width - 1 of planes 0..4 (Calibration5) or 0..3
// (Calibration4) through the curves. A line that does not hold the planes
// or pixels gives the same code as an invalid table.
int32_t ApplyCalibration5(const CalibrationTable* table, PlaneLine* planes, int32_t width, int32_t x);
int32_t ApplyCalibration4(const CalibrationTable* table, PlaneLine* planes, int32_t width, int32_t x);

// The transparent colour of one band thread.
struct TransColorKey {
  int32_t enable = 0;
  int32_t keyR = 0, keyG = 0, keyB = 0;
  int32_t tolerance2 = 0;  // t * t
  int32_t radius2 = 0;     // r * r, r = trunc(3t + 0.5)
  int32_t ownsLine = 0;
  std::vector<uint8_t> ownLine;   // 3 * count bytes when ownsLine
  const uint8_t* line = nullptr;  // the attached line, 3 bytes a pixel; none: passes do nothing
  int32_t x = 0;
  int32_t count = 0;
  int32_t whiteMode = 3;                 // 1 colour+white on black, 2 colour+white, 3 white only / no white
  const uint16_t* whiteCurve = nullptr;  // slot 4 of the job's calibration, when enabled
};

// colour: low byte R, then G, then B. t is the tolerance + 1. Returns the key
// (free with DeleteTransColor) with status 0; count < 0 gives -544 and the
// invalid handle.
TransColorKey* CreateTransColor(int32_t enable, uint32_t colour, int32_t t, int32_t unused, int32_t count,
                                int32_t ownsLine, int32_t whiteMode, int32_t* status);
void DeleteTransColor(TransColorKey* key);
// Attaches the next input line (count pixels): copied when the key owns its
// line, else referenced (it must outlive the passes). -544 for an invalid key.
int32_t AttachTransColorLine(TransColorKey* key, const uint8_t* rgb);

int32_t ApplyTransColor(TransColorKey* key, PlaneLine* planes);
int32_t ClearWhiteOnWhite(TransColorKey* key, PlaneLine* planes);
int32_t FadeWhiteNearTransColor(TransColorKey* key, PlaneLine* planes);

// White-ink weights. Grid rows: column 0 the lightness breakpoint (strictly
// rising), 1 the neutral weight, 2..13 the hues 45, 75, ..., 375, 14 a copy
// of 2 (column 15 is always 0). The cache holds one entry per 24-bit colour
// (index B*65536 + G*256 + R): 0 until computed, then 0x100 | weight, written
// as one atomic word so no thread can see a mark without its weight.
struct WhiteWeightTable {
  int32_t x = 0;
  int32_t count = 0;
  int32_t highlight = 0;
  int32_t resolutionX = 0;
  int32_t eco = 0;
  int32_t printMethod = 0;
  int32_t rows = 0;
  uint8_t grid[64][16] = {};
  uint16_t* cache = nullptr;  // 1 << 24 entries, zeroed at creation
  ~WhiteWeightTable();
};
inline constexpr uint32_t kWhiteCacheEntries = 1u << 24;

// A table with a zeroed grid and cache (null when memory runs out).
WhiteWeightTable* CreateWhiteWeightTable(int32_t count);
void DeleteWhiteWeightTable(WhiteWeightTable* table);

uint8_t ComputeWhiteWeight(const WhiteWeightTable* table, int32_t R, int32_t G, int32_t B);
// Weights the white plane (count pixels from the table's x) by the cached
// weight of each pixel's colour; (254, 254, 254) is left alone. Safe to run
// from several threads on one table, each on its own line.
int32_t ApplyWhiteWeights(WhiteWeightTable* table, const uint8_t* rgb, uint16_t* whitePlane);
// Lowers the weights of every row below lightness 254 by 1 - k a / b
// (k = 12.5 for the film methods, else 25). a = 0 or b <= 0 changes nothing;
// a factor below 0 counts as 0 and weights saturate at 255.
int32_t ScaleWhiteWeights(WhiteWeightTable* table, int32_t a, int32_t b);

struct InkLimit {
  int32_t limit = 0;          // highest K+Y+C+M, 16-bit units
  float blackDivisor = 1.0f;  // K is divided by it before the comparison
};
// percent 0..400 and divisor 1.0..1000.0, else -124 and the invalid handle.
InkLimit* CreateInkLimit(int32_t percent, float divisor, int32_t* status);
void DeleteInkLimit(InkLimit* limit);
// Caps K+Y+C+M of pixels 0 .. count - 1. -123 for an invalid object or planes.
int32_t ApplyInkLimit(const InkLimit* limit, PlaneLine* planes, int32_t count);

}  // namespace qv::img
