// Print modes: how many white passes a whiteness needs, into how many print
// layers (output streams) a page is split and which planes each layer
// carries; and the page dot totals weighted by that plan.
#pragma once

#include <cstdint>

#include "imaging/codes.h"
#include "records/record_settings.h"

namespace qv::img {

inline constexpr int32_t kPrintModeRows = 124;
inline constexpr int32_t kPrintModeColumns = 20;
// Rows of 20 int32, then an end row whose column 0 is -1:
//  0 white present, 1 resolution code, 2 divide, 3 pause, 4 whiteness capacity,
//  5 white-layer level, 6 white passes, 7 layer count, 8..11 layer 1 (first
//  white plane, second white plane, passes, white factor index), 12..15
//  layer 2, 16..19 layer 3.
extern const int32_t PrintModeTable[kPrintModeRows + 1][kPrintModeColumns];

// White-limit by iMinWhite (0..6): row 0 when iRollQuality is 0, row 1 otherwise.
extern const int32_t MinWhiteLimitTable[2][7];
// Dot weight of white channels by a layer's white factor index.
extern const float WhiteFactorTable[5];

inline constexpr int32_t kMaxLayers = 4;

struct LayerPlan {
  int32_t layerCount = 0;
  LayerDesc layers[kMaxLayers];  // beyond layerCount: all zero
  uint8_t totalPasses = 0;
  LayerPlan() {
    for (auto& d : layers) d = LayerDesc{0, 0, 0, 0, 0, 0};
  }
};

// The fields the lookup reads (print-area and image-process records).
struct PrintModeQuery {
  int32_t iInk = 0;          // print area @0
  int32_t iWhiteFlag = 0;    // print area @348
  int32_t iRollQuality = 0;  // print area @372
  int32_t bDivide = 0;       // image process @164
  int32_t bPause = 0;        // image process @156
  int32_t iMinWhite = 0;     // image process @84
  int32_t iResolutionX = 0;
  int32_t iWhiteness = 0;          // image process @80
  int32_t iWhiteLayers = 0;        // image process @88
  int32_t iEnhancedWhiteness = 0;  // image process @124
};

// What the lookup writes back into the image-process record, and the plan.
struct PrintModeResult {
  int32_t iMinWhiteLevel = 0;
  int32_t iWhiteLevel = 0;
  int32_t iEnhancedWhiteness = 0;
  int32_t iWhitePasses = 0;
  int32_t iWhiteCapacity = 0;
  LayerPlan plan;
};

// 0, or kErrNoPrintMode (result untouched) when no row matches or iMinWhite
// lies outside 0..6.
int32_t LookupPrintMode(const PrintModeQuery& q, PrintModeResult* result);

// 24 int32: planes K, Y, C, M, white 1..4, each (large, medium, small).
struct DotSummary {
  int32_t counts[24] = {};
};
// K, Y, C, M, white 1..4.
struct WeightedDotTotals {
  float totals[8] = {};
};

// Dot counters of one layer writer, in the DotSummary order.
using LayerDotCounters = uint32_t[24];

// Sums the layers' counters into the page summary: each counter times the
// layer's pass count, white counters (index 12 and up) also times the white
// factor; then the weighted totals. Single-precision throughout.
void SumPageDots(const LayerPlan& plan, const LayerDotCounters* counters, int32_t iPrintMethod, int32_t iInk,
                 DotSummary* summary, WeightedDotTotals* totals);

}  // namespace qv::img
