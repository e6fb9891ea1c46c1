// The fields every model's ExtractDataInfo shares, filled from a loaded
// reader by name: each model's record has them at its own offsets, so the
// fill is written once over the record type. Names and model-only fields are
// the caller's; the quality and FastMode fields only where a record has them.
#pragma once

#include <cstdint>
#include <ctime>

#include "modelapi/tvp_reader.h"

namespace qv::modelapi {

// The print method of the driver-settings2 bytes: 2, 1 or 0.
inline uint8_t PrintMethodOf(const CTvpFile& f) { return f.Settings2(14) == 2 ? 2 : f.Settings2(16) != 0 ? 1 : 0; }

// The transparent colour, the image adjustments, the uni-direction flag,
// the ink amounts and the copies: the same bytes in every model's record.
template <typename Info>
void FillAdjustmentExtractInfo(const CTvpFile& f, Info* info) {
  auto sign = [](uint8_t b) { return int32_t(int8_t(b)); };
  info->bTransColor = f.Settings(16) != 0 ? 1 : 0;
  info->colorTrans = int32_t(f.transparentColour());
  info->byTolerance = f.Settings(20);
  info->byMinWhite = f.Settings(29);
  info->byChoke = f.Settings(21);
  info->bySaturation = f.Settings(6);
  info->byBrightness = f.Settings(28);
  info->byContrast = f.Settings(7);
  info->iCyanBalance = sign(f.Settings(25));
  info->iMagentaBalance = sign(f.Settings(26));
  info->iYellowBalance = sign(f.Settings(27));
  info->iBlackBalance = sign(f.Settings(31));
  info->bUniDirection = f.Settings(10) != 0 ? 1 : 0;
  info->iColorInk = int32_t(f.colourInk());
  info->iWhiteInk = int32_t(f.whiteInk());
  info->iCopies = f.copies();
}

template <typename Info>
void FillSharedExtractInfo(const CTvpFile& f, Info* info) {
  auto noneOrNa = [](uint8_t b) { return b == 0 || b == 0xFE; };
  if (f.jobTime()) std::strftime(info->szJobTime, sizeof info->szJobTime, "%d/%m/%Y %H:%M", &*f.jobTime());
  info->byPrintMethod = PrintMethodOf(f);
  const uint8_t ink = f.inkSet();
  info->byInk = (ink >> 4) == 0 ? 1 : (ink & 0x0F) != 0 ? 2 : (f.Settings(12) & 2) ? 3 : 0;
  info->bEcoMode = (f.Settings(30) & 2) ? 1 : 0;
  if constexpr (requires { info->byQuality; })
    info->byQuality = f.Settings2(17) == 2 ? 2 : f.Settings2(17) == 0 ? 1 : 0;
  info->byResolution = f.resolutionMode();
  info->byInkVolume = f.Settings(8);
  info->byDoublePrint = f.doublePrintLevel();
  info->byHighlight = f.Settings(15);
  info->byMask = f.Settings(13);
  info->iPrintTime = f.CalcPrintTimeFactor();
  info->iWhiteness = f.whiteness();
  if constexpr (requires { info->bFastMode; })
    info->bFastMode = f.fastMode() != 0 && noneOrNa(f.Settings2(16)) && f.Settings2(14) == 0 ? 1 : 0;
  info->bDivide = f.twoLayerPauseFlag() != 0 ? 1 : 0;
  info->byDivideSpan = f.twoLayerPauseInterval();
  info->bPause = f.whiteColourPauseFlag() != 0 ? 1 : 0;
  info->byPauseSpan = f.whiteColourPauseInterval();
  info->bMaterialBlack = f.Settings(11) == 0 ? 1 : 0;
  info->bMultiple = f.multiplePass() > 1 && noneOrNa(f.Settings2(16)) ? 1 : 0;
  FillAdjustmentExtractInfo(f, info);
}

}  // namespace qv::modelapi
