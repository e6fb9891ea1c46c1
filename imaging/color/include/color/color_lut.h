// The job's 3-D colour lookup: 17 x 17 x 17 nodes from RGB to K, Y, C, M
// (and W) on the 12-bit ink scale, tetrahedral interpolation with integer
// weights, the contrast / saturation / brightness bending of the nodes at job
// open, and the line conversion of the band threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "color/color_types.h"
#include "color/ink_corrections.h"
#include "params/param_records.h"
#include "records/plane_line.h"

namespace qv::img {

enum class LutKind : int32_t { FourInk = 0, FiveInk = 1, FiveInkColorOff = 2 };

inline constexpr int32_t kLutGrid = 17;
inline constexpr int32_t kLutNodeCount = kLutGrid * kLutGrid * kLutGrid;

struct ColorLut {
  LutKind kind = LutKind::FourInk;
  int32_t channels = 4;  // 4 (K, Y, C, M) or 5 (+ W)
  int32_t bits = 0;      // second header value of the file; kept only
  // Node (i, j, k) (R, G, B index) starts at (i*289 + j*17 + k) * channels.
  std::vector<uint16_t> nodes;
  ToneCurve contrastCurve;    // 10-bit; present when entry 255 is non-zero
  ToneCurve brightnessCurve;  // present when entry 255 is non-zero
};

// A LUT of the kind with every node zero.
ColorLut* CreateColorLut(LutKind kind);
int32_t DeleteColorLut(ColorLut* lut);

// Tetrahedral weights of one fraction triple (each 0..16 sixteenths): the
// divisor and the weights of the corners (0,0,0), (0,1,0), (0,0,1), (0,1,1),
// (1,0,0), (1,1,0), (1,0,1), (1,1,1) (bits R, G, B), zero for unused ones.
struct TetraWeights {
  uint16_t divisor;
  uint16_t corner[8];
};
const TetraWeights& TetraWeightTable(int32_t fR, int32_t fG, int32_t fB);

void InterpolateCmyk(const uint8_t rgb[3], const uint16_t* nodes, uint16_t out[4]);
void InterpolateWcmyk(const uint8_t rgb[3], const uint16_t* nodes, uint16_t out[5]);

int32_t LutToCmykLine(const ColorLut* lut, const uint8_t* rgb, PlaneLine* planes, int32_t width, int32_t x);
int32_t LutToWcmykLine(const ColorLut* lut, const uint8_t* rgb, PlaneLine* planes, int32_t width, int32_t x);
int32_t GreyToBlackLine(const ColorLut* lut, const uint8_t* rgb, PlaneLine* planes, int32_t width, int32_t x);

// Node bending, each from the unchanged nodes.
int32_t ApplyContrastToLut4(ColorLut* lut, const ToneCurve& curve);
int32_t ApplyContrastToLut5(ColorLut* lut, const ToneCurve& curve);
int32_t ApplyBrightnessToLut(ColorLut* lut, int32_t white, int32_t level);
// Kind FiveInkColorOff reads the Chroma File again for its first pass.
int32_t ApplyChromaToLut(ColorLut* lut, const ToneCurve& curve);

extern const double BrightnessTable[5][17];

struct ColorTables {
  ColorLut* lut = nullptr;
  int32_t colorOff = 0;
  int32_t white = 0;
  int32_t blackOnly = 0;
};

// What CreateColorTables reads of the job's parameter records.
struct ColorTablesSetup {
  std::filesystem::path profilePath;  // LUT File
  std::filesystem::path improvePath;  // Improve File
  int32_t white = 0;                  // white ink on
  int32_t colorOff = 0;               // colour off or white ink only
  int32_t blackOnly = 0;              // black ink only
  int32_t contrast = 0;               // 0..40
  int32_t saturation = 0;             // 0..40
  int32_t brightness = 0;             // 1..40, 0 none
};

// The setup of a job: LUT and Improve File paths, white and colour-off flags,
// black only (ink selection 3) and the three levels.
ColorTablesSetup MakeColorTablesSetup(const ImgProcessParam& param, const PrintAreaParam& area);

// Loads the LUT and bends it by contrast, saturation and brightness. status
// gets 0 or the first failure; on failure nothing is left allocated and the
// invalid handle is returned.
ColorTables* CreateColorTables(const ColorTablesSetup& setup, int32_t* status);
ColorTables* CreateColorTables(const ImgProcessParam& param, const PrintAreaParam& area, int32_t* status);
int32_t DeleteColorTables(ColorTables* tables);

// What ConvertRgbLine needs of the job's colour converter (the colour
// stage's converter implements it): its calibration and ink limit for lines
// without white ink, and the finishing steps of lines with white ink.
class ColorLineFinisher {
 public:
  virtual const CalibrationTable* LineCalibration() const = 0;
  virtual const InkLimit* LineInkLimit() const = 0;
  virtual int32_t FinishWcmykLine(const uint8_t* rgb, const uint8_t* mask, int32_t count, PlaneLine* planes, int32_t x,
                                  int32_t simpleConversion, int32_t slot) = 0;

 protected:
  ~ColorLineFinisher() = default;
};

// Converts width pixels of rgb into the planes at pixel x (all planes are
// cleared over their whole width first). mask is null or width bytes
// (0 transparent, 255 opaque). Runs on up to three threads at once, each on
// its own planes; allocates nothing.
int32_t ConvertRgbLine(const ColorTables* tables, const uint8_t* rgb, const uint8_t* mask, int32_t width,
                       PlaneLine* planes, int32_t x, int32_t reserved, int32_t simpleConversion,
                       ColorLineFinisher* converter, int32_t slot);

// The complement conversion of the simple path (0 or full ink per plane).
int32_t SimpleConvertLine(const uint8_t* rgb, PlaneLine* planes, int32_t width, int32_t x, int32_t white);

}  // namespace qv::img
