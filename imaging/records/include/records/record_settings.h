// The job settings the print-data records carry, gathered in one flat record
// so the record builders and the writer stay independent of how the job's
// parameter records are laid out: the records library does not see them.
// MakeRecordSettings (job/param_adapters.h, in the job library) fills it from
// the print-area and image-process records of a job.
#pragma once

#include <cstdint>
#include <string>

namespace qv::img {

// One print layer: the planes a layer stream carries (24 bytes, six int32).
struct LayerDesc {
  int32_t colour = 0;         // 1: the layer carries colour planes 0..3
  int32_t firstWhite = -1;    // plane of slot 4, -1 none
  int32_t secondWhite = -1;   // plane of slot 5, -1 none
  int32_t whitePairCode = 0;  // 2 when the row named a second white plane
  int32_t passCount = 0;
  int32_t whiteFactorIndex = 0;
};
static_assert(sizeof(LayerDesc) == 24);

struct RecordSettings {
  // Print-area record.
  int32_t iInk = 0;  // 0 colour, 1 white only, 2 colour and white, 3 black only
  int32_t iCopies = 1;
  int32_t iHeadMove = 0;
  int32_t iUniDirection = 0;
  int32_t iWhiteFlag = 0;
  int32_t iMaterialBlack = 0;
  int32_t iMultiple = 0;
  int32_t iDoublePrint = 0;
  int32_t bColorToWhite = 0;
  int32_t iPrintMethod = 0;
  int32_t iRollQuality = 0;
  int32_t iConvICC = 0;
  int32_t iCompression = 1;
  int32_t iCompressRatio = 99;
  int32_t debugFlag = 0;   // print-area word at offset 340
  int32_t optionFlag = 0;  // print-area word at offset 344
  int32_t platenWidth = 0, platenHeight = 0, platenOffsetX = 0, platenOffsetY = 0;
  std::string platenName;  // bytes of the name, without terminator
  std::string jobName;     // ANSI job name, without terminator

  // Image-process record.
  int32_t bWhite = 0;
  int32_t iWhiteMode = 0;
  int32_t bFileOutput = 0;
  int32_t iSaturation = 0, iContrast = 0, iInkReduce = 0, iLimitMode = 0;
  int32_t bColorOff = 0, iMask = 0, iPassCount = 0, iHighlight = 0;
  int32_t bTransColor = 0;
  uint32_t colorTrans = 0;  // R, G, B in memory order (low byte first)
  int32_t iTolerance = 0, iChoke = 0, iWhiteness = 0;
  int32_t iCyanBalance = 0, iMagentaBalance = 0, iYellowBalance = 0, iBrightness = 0;
  int32_t iMinWhite = 0, bEco = 0, iBlackBalance = 0;
  int32_t bDivide = 0, iDivideSpan = 0, bPause = 0, iPauseSpan = 0;
  int32_t bFast = 0, iPrintQuality = 0, iResolutionX = 0, iResolutionY = 0;
  int32_t iNonBleed = 0, iWhiteEnhance = 0, bBleedReduce = 0;
  int32_t iWhiteLayers = 0;
  int32_t binarizationType = 0;
  int32_t bApplyWhiteFactor = 0;  // of the white block
  int32_t whiteOption = 0;        // word at offset 4 of the white block
  int32_t iColorType = 0, iColorSize = 0;

  // System-information block of the image-process record.
  uint32_t sysKind = 0;
  uint32_t callerVersion = 0, uiVersionWanted = 0, uiVersion = 0;
  uint8_t osBytes[4] = {};
  uint8_t cpuName[48] = {};
  uint16_t totalMemoryMB = 0, freeMemoryMB = 0, freeVirtualMB = 0;
};

}  // namespace qv::img
