// The table engine of halftoner types 2, 3 and 5: per plane a store of the
// three most recent lines (interleaved by position), a gather of six
// neighbours, a noise-driven threshold and one- or two-bit steps, in wrapping
// 16-bit arithmetic. Parameters come from a ".tvbh" file or the built-in set.
#pragma once

#include <cstdint>
#include <filesystem>

namespace qv::img {

// Table planes in order K, C, M, Y, W; their ink planes:
inline constexpr int32_t kTablePlaneInk[5] = {0, 2, 3, 1, 4};

inline constexpr int32_t kBuiltinParams = 0x300;
inline constexpr int32_t kParamsColourOnly = 0x4500;   // "QVR800_HR_CO.tvbh"
inline constexpr int32_t kParamsWhiteColour = 0x4600;  // "QVR800_HR_WCMYK.tvbh"
inline constexpr const char* kParamFileColourOnly = "QVR800_HR_CO.tvbh";
inline constexpr const char* kParamFileWhiteColour = "QVR800_HR_WCMYK.tvbh";

struct TablePlane {
  int16_t tone = 0;
  uint8_t outByte = 0;
  int32_t cursor = 0;  // cell index into the plane's line store
  int16_t thr3 = 0, thr2 = 0, thr1 = 0;
  int16_t w3 = 0, w2 = 0, w1 = 0;
  int16_t thr0 = 0, w0 = 0;
  int16_t* rank = nullptr;   // 256 x 256, this plane's orientation
  int16_t* noise = nullptr;  // 256 x 256, this plane's orientation
  int32_t phase = 0;         // 0, 1, 2: slot of the current line
  int32_t column = 0;        // 0..255
  int32_t row = 0;           // 0..255
  int32_t up = 0, upUp = 0;  // slot offsets to the two lines above
  int32_t lineCount = 0;     // lines since the last reset; bit 0 = direction
  // Lines of tone 0 taken but not yet passed: they give no dot whatever the
  // store holds, so the store is brought up to date only when the plane's
  // next inked line (or a reset) needs it. A run of them is kept as the
  // counters of its first line and of the line after its last, with their
  // step and width.
  struct Counters {
    int32_t phase = 0, column = 0, row = 0, lineCount = 0;
    bool operator==(const Counters&) const = default;
  };
  int32_t pendingLines = 0;
  Counters pendingFirst, pendingNext;
  int32_t pendingStep = 0;
  int32_t pendingWidth = 0;
  uint8_t* scratch = nullptr;  // output of passed pending lines, owned
};

struct TableEngine {
  TablePlane planes[5];
  int16_t* stores[5] = {};  // 3 * (positions + 4) cells each
  int32_t positions = 0;    // N: output positions a line may have
  int16_t noiseOffset = 0;
  int16_t noiseSplit = 0;
  uint8_t shiftHigh = 0;  // kept within 0..15
  uint8_t shiftLow = 0;   // kept within 0..15
  bool doubling = false;
  uint16_t* zeros = nullptr;  // a line of level 0, read by the pending lines' passes
};

enum class TableGroup : int32_t {
  All = 0,     // table planes 0..4, counters of plane 0
  Colour = 1,  // 0..3, counters of plane 0
  KC = 2,      // 0, 1, counters of plane 0
  MY = 3,      // 2, 3, counters of plane 2
  White = 4,   // 4, counters of plane 4
};
enum class TableStep : int32_t { OneBit = 1, TwoBit = 2 };

// Engine with five planes of `width` input pixels (2 * width positions with
// doubling), stores and tables initialised, parameters all 0. Null when
// memory runs out.
TableEngine* CreateTableEngine(int32_t width, bool doubling);
void DestroyTableEngine(TableEngine* engine);

// Fills the line stores and the table orientations, and sets every plane's
// phase and line count to 0. positions: N of the stores.
void InitTableEngine(TableEngine* engine, int32_t positions);
// Stores the built-in parameter set of `code` (only 0x300 exists); 1 on
// success, 0 for an unknown code.
int32_t BuiltinTableParams(TableEngine* engine, int32_t code);
// Reads a parameter file (text; CR LF tolerated). Six lines count, each of at
// most 259 characters; lines 1..5 hold thr3, thr2, thr1, w3, w2, w1, thr0, w0
// of planes K, C, M, Y, W, line 6 noiseOffset, noiseSplit, shiftHigh,
// shiftLow, comma-separated. A line beginning with '#' or ':' is skipped but
// counts (its values keep what they had). Returns 1 when the file was read
// whole, 0 when it could not be opened or read, has fewer than six lines, a
// data line short of its integers or a last line without its line end (the
// file was cut; nothing changes then).
int32_t LoadTableParams(TableEngine* engine, const std::filesystem::path& path);
// The parameter file of 0x4500 or 0x4600 from the printer-driver directory;
// the result of LoadTableParams, 0 for any other code.
int32_t SelectTableParams(TableEngine* engine, int32_t code);
// Every plane back to phase 0 and line count 0; rows, columns, stores stay
// (pending tone-0 lines are passed first).
void ResetTableEngine(TableEngine* engine);
// Passes every plane's pending tone-0 lines, so the stores read as if each
// line had been passed when it was taken.
void SettleTableEngine(TableEngine* engine);

// One line of a group. input/output are indexed by ink plane (0 K, 1 Y, 2 C,
// 3 M, 4 W). width in input pixels, at most the creation width. Output lines
// need ceil(P / 8) bytes (one-bit) or ceil(P / 4) bytes (two-bit), P the
// positions of the line.
void TableLine(TableEngine* engine, TableGroup group, TableStep step, const uint16_t* const input[5],
               uint8_t* const output[5], int32_t width);
// Table plane k (0 K, 1 C, 2 M, 3 Y, 4 W) alone: calls for different planes
// may run at the same time. C keeps its own copy of the K-C counters and Y of
// the M-Y counters (the group calls keep the copies equal), so after the
// same lines on every plane the engine is where the group calls leave it.
void TablePlaneLine(TableEngine* engine, int32_t k, TableStep step, const uint16_t* input, uint8_t* output,
                    int32_t width);

}  // namespace qv::img
