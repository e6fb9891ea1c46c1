// The job's halftoner: one engine chosen by the job's binarization type, made
// at job open and freed at close, and the per-line dispatch to it, either all
// planes of a line in one call or by plane groups that run on three threads.
//
//   type  engine                               bits  doubling when
//   0     threshold tiles                      1     resolutionX is 3
//   1     error diffusion, uniform rule        1     resolutionX is 3 and RGB input
//   2     table engine, one-bit step           1     as type 1
//   3     table engine, two-bit step           2     as type 1
//   4     direct quantizer                     2     as type 1
//   5     table engine, two-bit colour/1-bit W 2     as type 1
//   6     error diffusion, level-weighted rule 1     as type 1
#pragma once

#include <atomic>
#include <cstdint>

#include "halftone/diffusion.h"
#include "halftone/dither.h"
#include "halftone/table_engine.h"
#include "imaging/codes.h"
#include "records/plane_line.h"
#include "records/record_settings.h"

namespace qv::img {

inline constexpr int32_t kHalftoneTypes = 7;

struct Halftoner {
  int32_t type = -1;
  DitherEngine* dither = nullptr;        // type 0
  DiffusionEngine* diffusion = nullptr;  // types 1, 6
  TableEngine* table = nullptr;          // types 2, 3, 5
  int32_t doubling = 0;                  // type 4 keeps only this flag
  int32_t width = 0;                     // input pixels per line at creation
  int32_t planes = 4;                    // 5 when the job prints white
  // Written by all three plane groups with the same value: atomic.
  std::atomic<int32_t> resetDone{0};
  int32_t colourPresent = 0;
  int32_t whitePresent = 0;
};

// A null and an all-bits-set handle are both invalid.
inline Halftoner* InvalidHalftoner() { return reinterpret_cast<Halftoner*>(~uintptr_t{0}); }
inline bool IsValidHalftoner(const Halftoner* h) { return h != nullptr && h != InvalidHalftoner(); }

// Bytes of one halftoned output line of a plane, as the job frame sizes
// them: (width + 7) / 8, doubled for types 3 to 5, doubled again when
// resolutionX is 3.
int32_t HalftoneLineBytes(int32_t type, int32_t resolutionX, int32_t width);

// type: 0..6; width: input pixels per line; white: 1 when the job prints
// white (five planes); useTableFile/tableFile: type 2's parameter file, used
// as given (tableFile may be null when useTableFile is 0); layers: the job's
// print layers. `reserved` is not read. Sets *status (when given) to 0, or to
// kErrHalftonerCreate and returns InvalidHalftoner() with nothing kept.
Halftoner* CreateHalftoner(int32_t type, int32_t resolutionX, int32_t inputCmyk, int32_t width, int32_t white,
                           int32_t reserved, int32_t useTableFile, const char* tableFile, int32_t layerCount,
                           const LayerDesc* layers, int32_t* status);
// 0; kErrHalftonerDelete for an invalid handle; kErrDitherDelete for type 0
// without its engine (the halftoner is freed all the same).
int32_t DeleteHalftoner(Halftoner* halftoner);
// Diffusion engines back to their initial rows and phases, table engines to
// phase 0 and line count 0; sets the reset-done flag. 0 or kErrHalftonerReset.
int32_t ResetHalftoner(Halftoner* halftoner);

// All planes of one line (the single-call path). A blank input line marks
// the output blank and resets the engine once per run of blank lines.
// lineIndex places the dither tiles. 0, the dither result, kErrHalftoneLine,
// or kErrHalftonerReset for an invalid halftoner.
int32_t HalftoneBand(Halftoner* halftoner, const PlaneLine* input, PlaneLine* output, int32_t lineIndex);
// One plane group of one line; the three may run at once on one halftoner
// (planes 0 and 1 or K and C; 2 and 3 or M and Y; plane 4). A blank line is
// only marked blank: these never reset the engine.
int32_t HalftonePlanes01(Halftoner* halftoner, const PlaneLine* input, PlaneLine* output, int32_t lineIndex);
int32_t HalftonePlanes23(Halftoner* halftoner, const PlaneLine* input, PlaneLine* output, int32_t lineIndex);
int32_t HalftonePlane4(Halftoner* halftoner, const PlaneLine* input, PlaneLine* output, int32_t lineIndex);
// One plane chain of one line: chain 0..4 is ink plane 0..4, or for the table
// engines table plane K, C, M, Y, W (ink planes 0, 2, 3, 1, 4). The five may
// run at once on one halftoner, each chain's lines in page order; the same
// lines through all chains of a group leave the engine as the group call
// does. A blank line is only marked blank.
int32_t HalftoneChain(Halftoner* halftoner, int32_t chain, const PlaneLine* input, PlaneLine* output,
                      int32_t lineIndex);

}  // namespace qv::img
