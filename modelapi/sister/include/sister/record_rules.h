// The option rules of the QVRmax generation: the check, the field
// dependencies, the pass count, print time and whiteness, and the two
// records of the image library's open. They run over a table of field
// offsets, so a sister model with the same rules over another byte layout
// supplies only its own table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modelapi/model_description.h"

namespace qv::modelapi::dtg {

// Byte offsets of the option record's fields. Texts are ANSI fields of
// their size, "by" fields one byte, the others 32-bit little-endian.
struct RecordLayout {
  uint16_t fileName, fileNameSize;
  uint16_t copies;
  uint16_t jobName, jobNameSize;
  uint16_t printMethod, platenSize, ink, resolution;
  uint16_t ecoMode, quality, highlight, mask, inkVolume, doublePrint;
  uint16_t fastMode, divide, divideSpan, pause, pauseSpan;
  uint16_t materialBlack, multiple, transColor, colorTrans, tolerance;
  uint16_t minWhite, choke, saturation, brightness, contrast;
  uint16_t cyan, magenta, yellow, black;
  uint16_t uniDirection, transLayer;
  uint16_t transFile, transFileSize;
  uint16_t reserved1, reserved2;
  size_t size;  // of the whole record
};

// The layout of an option record type, derived from its members. A record
// without byQuality or bFastMode (the QVR-5 records) points those at
// uiReserved3, a field the rules reached for such a model never read.
template <typename Options>
constexpr RecordLayout RecordLayoutOf() {
#define QV_OFF(name) uint16_t(offsetof(Options, name))
#define QV_SIZE(name) uint16_t(sizeof(Options::name))
  RecordLayout l = {
      .fileName = QV_OFF(szFileName),
      .fileNameSize = QV_SIZE(szFileName),
      .copies = QV_OFF(uiCopies),
      .jobName = QV_OFF(szJobName),
      .jobNameSize = QV_SIZE(szJobName),
      .printMethod = QV_OFF(byPrintMethod),
      .platenSize = QV_OFF(byPlatenSize),
      .ink = QV_OFF(byInk),
      .resolution = QV_OFF(byResolution),
      .ecoMode = QV_OFF(bEcoMode),
      .quality = QV_OFF(uiReserved3),
      .highlight = QV_OFF(byHighlight),
      .mask = QV_OFF(byMask),
      .inkVolume = QV_OFF(byInkVolume),
      .doublePrint = QV_OFF(byDoublePrint),
      .fastMode = QV_OFF(uiReserved3),
      .divide = QV_OFF(bDivide),
      .divideSpan = QV_OFF(byDivideSpan),
      .pause = QV_OFF(bPause),
      .pauseSpan = QV_OFF(byPauseSpan),
      .materialBlack = QV_OFF(bMaterialBlack),
      .multiple = QV_OFF(bMultiple),
      .transColor = QV_OFF(bTransColor),
      .colorTrans = QV_OFF(colorTrans),
      .tolerance = QV_OFF(byTolerance),
      .minWhite = QV_OFF(byMinWhite),
      .choke = QV_OFF(byChoke),
      .saturation = QV_OFF(bySaturation),
      .brightness = QV_OFF(byBrightness),
      .contrast = QV_OFF(byContrast),
      .cyan = QV_OFF(iCyanBalance),
      .magenta = QV_OFF(iMagentaBalance),
      .yellow = QV_OFF(iYellowBalance),
      .black = QV_OFF(iBlackBalance),
      .uniDirection = QV_OFF(bUniDirection),
      .transLayer = QV_OFF(byTransLayer),
      .transFile = QV_OFF(szTransFile),
      .transFileSize = QV_SIZE(szTransFile),
      .reserved1 = QV_OFF(uiReserved1),
      .reserved2 = QV_OFF(uiReserved2),
      .size = sizeof(Options),
  };
  if constexpr (requires(const Options& o) { o.byQuality; }) l.quality = QV_OFF(byQuality);
  if constexpr (requires(const Options& o) { o.bFastMode; }) l.fastMode = QV_OFF(bFastMode);
#undef QV_OFF
#undef QV_SIZE
  return l;
}

// A row of the platen table (1/100 inch).
struct PlatenRow {
  const char* name;
  int32_t width, height, offsetX, offsetY;
};

// The family's five platens ("16x21" .. "7 x 8").
extern const PlatenRow kFamilyPlatens[5];
// A platen row as the print-area records carry it (52 bytes at out: the
// name in 36 bytes, then width, height and the two offsets).
void PutPlatenRow(const PlatenRow& row, uint8_t* out);
// The whiteness of a highlight: the DTG table, or the special record's; 0
// past the table.
int32_t WhitenessOf(bool special, uint8_t highlight);
// The white block's mask value of byMask; 0 past the table.
uint32_t MaskValue(uint8_t mask);

// What the rules need of a model besides the layout.
struct Rules {
  const RecordLayout& layout;
  const char* toolsKey;  // "SetupMode" bit 2 lowers byMinWhite's minimum to 0
  const PlatenRow* platens;
  size_t platenCount;
  uint32_t modelBit;  // of the UI library whose version the system block carries
};

inline constexpr size_t kAreaSize = 376;
inline constexpr size_t kWhiteSize = 80;
inline constexpr size_t kParamSize = 1860;
inline constexpr size_t kParamWhiteOffset = 24;
inline constexpr size_t kParamSystemOffset = 1784;

// 0 or the first failing code (-1101 .. -1148); relaxed lowers byMinWhite's minimum.
int32_t Check(const Rules& r, const uint8_t* record, int32_t relaxed);
void Normalize(const Rules& r, uint8_t* record);
int32_t Whiteness(const Rules& r, const uint8_t* record);
// May clear byHighlight of the record it is given (a divided white print).
int32_t PassCount(const Rules& r, uint8_t* record);
int32_t PrintTime(const Rules& r, const uint8_t* record);

// The records of a checked and normalised option record. pass: non-zero for a
// file-output printer. ownVersion replaces the own-library version asked for.
void MakePrintArea(const Rules& r, const uint8_t* record, uint8_t (&out)[kAreaSize]);
void MakeWhiteLayer(const Rules& r, const uint8_t* record, uint8_t (&out)[kWhiteSize]);
void MakeImgProcess(const Rules& r, const uint8_t* record, int32_t pass, uint32_t ownVersion,
                    uint8_t (&out)[kParamSize]);

// Pieces the sister models' rules share (their checks and blocks differ).
// -1101 when the output file names a folder, -1102 for copies outside 1..999, else 0.
int32_t CheckOutputAndCopies(const RecordLayout& l, const uint8_t* record);
// Offsets 0 to 56 and 68 of a white-layer block (the model writes the rest).
void FillWhiteCore(const Rules& r, const uint8_t* record, uint8_t* out);
// The system-information block (caller kind and versions from the reserved words).
void FillSystemBlock(const Rules& r, const uint8_t* record, uint32_t ownVersion, uint8_t* out);

// The facts the shared job code reads of a record.
JobFacts Facts(const Rules& r, const uint8_t* record);

}  // namespace qv::modelapi::dtg
