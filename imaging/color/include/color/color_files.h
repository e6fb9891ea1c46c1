// The model's colour and calibration table files, as installed in the
// printer-driver directory: binary files with a 116-byte title/version
// header (Calibration, LUT, Improve and Chroma files) and text files (the
// colour balance gammas and the white-ink weights). Readers open, read and
// close within one call and clamp every value to the range its table holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "color/color_types.h"
#include "color/ink_corrections.h"
#include "params/system_info.h"  // DriverDirectory

namespace qv::img {

#pragma pack(push, 1)
struct ColorFileHeader {
  char title[32];  // zero-terminated ASCII, compared in full
  int32_t version;
  int32_t secondValue;   // bits of the data, where compared
  uint8_t reserved[76];  // not read
};
#pragma pack(pop)
static_assert(sizeof(ColorFileHeader) == 116);
static_assert(offsetof(ColorFileHeader, version) == 32);
static_assert(offsetof(ColorFileHeader, secondValue) == 36);
static_assert(offsetof(ColorFileHeader, reserved) == 40);

inline constexpr const char* kCalibrationTitle = "Tivoli Calibration File";
inline constexpr const char* kLutTitle = "Tivoli LUT File";
inline constexpr const char* kImproveTitle = "Tivoli Improve File";
inline constexpr const char* kChromaTitle = "Tivoli Chroma File";

inline constexpr int32_t kCalibrationVersion = 6;        // 4 curves C, M, Y, K
inline constexpr int32_t kWhiteCalibrationVersion = 10;  // + white curves of levels 0..40
inline constexpr int32_t kCalibrationBits = 16;
inline constexpr int32_t kLutVersion4 = 2;
inline constexpr int32_t kLutVersion5 = 3;
inline constexpr int32_t kImproveVersion = 7;
inline constexpr int32_t kImproveBits = 10;
inline constexpr int32_t kChromaVersion = 1;

inline constexpr size_t kCurveBytes = 512;
inline constexpr size_t kLutNodes = 17 * 17 * 17;
inline constexpr size_t kCalibrationFileSize = 116 + 4 * kCurveBytes;       // 2164
inline constexpr size_t kWhiteCalibrationFileSize = 116 + 9 * kCurveBytes;  // 4724
inline constexpr size_t kLut4FileSize = 116 + kLutNodes * 4 * 2;            // 39420
inline constexpr size_t kLut5FileSize = 116 + kLutNodes * 5 * 2;            // 49246
inline constexpr size_t kImproveFileSize = 116 + 5 * kCurveBytes;           // 2676
inline constexpr size_t kChromaFileSize = 116 + 4 * kCurveBytes;            // 2164

// Files looked for in the printer-driver directory.
inline constexpr const char* kBalanceFileName = "QVR800.tvcb";
inline constexpr const char* kChromaFileName = "QVR800.tvcp";

// Header check of one binary file: exactly 116 bytes read, the title equal in
// full (its terminator within the field), the version and, when
// checkSecond, the second value equal.
bool HeaderMatches(const ColorFileHeader& header, std::string_view title, int32_t version, bool checkSecond,
                   int32_t secondValue);

// Loader steps.
int32_t ApplyBalanceGamma(ToneCurve curves[4], int32_t cyan, int32_t magenta, int32_t yellow, int32_t black);
void BendCurve(ToneCurve& curve, double gamma);
void BlendWhiteCurve(ToneCurve& w0, const ToneCurve& w10, const ToneCurve& w20, const ToneCurve& w30,
                     const ToneCurve& w40, int32_t level);
void ExpandCurve(const ToneCurve& in, uint16_t out[kExpandedCurveSize]);
void NormalizeWhiteCurve(uint16_t curve[kExpandedCurveSize]);
ToneCurve BlendLevelCurve(const ToneCurve& c0, const ToneCurve& c10, const ToneCurve& c20, const ToneCurve& c30,
                          const ToneCurve& c40, int32_t level);
ToneCurve BlendChromaCurve(const ToneCurve& c10, const ToneCurve& c20, const ToneCurve& c30, const ToneCurve& c40,
                           int32_t level);
// Fills columns 0..13 (low 8 bits of each field) and column 14 of one row.
void ParseWhiteWeightLine(std::string_view line, uint8_t row[16]);
// True when a data line (without its line end) holds the 14 fields of a row,
// cut as ParseWhiteWeightLine cuts them, each a decimal integer; a row short
// of them refuses its file.
bool WhiteWeightRowWhole(std::string_view line);

// Calibration File version 6 into slots 0..3 (K, Y, C, M).
int32_t LoadCalibration(CalibrationTable* table, const std::filesystem::path& path, int32_t cyan, int32_t magenta,
                        int32_t yellow, int32_t black);
// Calibration File version 10: slots 0..3 as above, slot 4 the white curve of
// whiteLevel (0..40), raised to whiteFloor unless colourOnBlack or pureCmyk,
// then normalised to full ink at entry 4064.
int32_t LoadWhiteCalibration(CalibrationTable* table, const std::filesystem::path& path, int32_t cyan, int32_t magenta,
                             int32_t yellow, int32_t black, int32_t whiteLevel, uint16_t whiteFloor, int32_t unused,
                             int32_t colourOnBlack, int32_t pureCmyk);

struct ColorLut;
// LUT File: version 3 (five values a node) with white, else version 2.
// Returns the LUT (free with DeleteColorLut) or the invalid handle.
ColorLut* LoadColorLut(const std::filesystem::path& path, int32_t white, int32_t colorOff, int32_t* status);

// Improve File: the contrast curve of one level (0..40; outside levels are
// taken as the nearer end).
int32_t LoadImproveCurve(const std::filesystem::path& path, int32_t level, ToneCurve* curve);
// "QVR800.tvcp" of the driver directory: the chroma curve of one saturation level.
int32_t LoadChromaCurve(ToneCurve* curve, int32_t level);

// Name of the white-weight file for a highlight index (1..13; outside values
// are taken as the nearer end), resolution code and eco flag.
std::string WhiteWeightFileName(int32_t highlight, int32_t resolutionX, int32_t eco);
// Reads the chosen ".tvw" file of the driver directory. -553 when it cannot
// be opened or its breakpoints do not strictly rise; no table is left then.
WhiteWeightTable* LoadWhiteWeights(int32_t width, int32_t unused, int32_t highlight, int32_t resolutionX, int32_t eco,
                                   int32_t printMethod, int32_t* status);

}  // namespace qv::img
