// Builders of the print-area and image-process records from the job settings.
#include <algorithm>
#include <cstring>

#include "params/param_records.h"

namespace qv::img {

namespace {

// Turns one JobSettings into the print-area and image-process records. The record builders start
// from a zeroed record, copy or remap settings into it and put fixed values in other fields. The
// image-process builder nests the white-layer and system blocks, so one call yields the complete
// record. The settings are read, not changed.
template <size_t N, size_t M>
void CopyField(char (&to)[N], const char (&from)[M]) {
  static_assert(N >= M);
  std::memcpy(to, from, M);
  to[N - 1] = '\0';  // a field always ends in a zero, whatever the source held
}

}  // namespace

PlatenEntry GetPlatenEntry(const JobSettings& s) {
  // An index past the table falls back to the default platen, so the lookup stays in bounds.
  const int index = s.byPlatenSize < kPlatenSizeCount ? s.byPlatenSize : kDefaultPlatenSize;
  return PlatenSizeTable[index];
}

PrintAreaParam MakePrintAreaParam(const JobSettings& s) {
  PrintAreaParam a{};
  a.iInk = s.byInk;
  a.platen = GetPlatenEntry(s);
  a.iCompression = 1;
  a.iCompressRatio = 99;
  a.iCopies = static_cast<int32_t>(s.uiCopies);
  CopyField(a.szJobName, s.szJobName);
  a.iHeadMove = 1;
  a.reserved332 = 0;
  a.iUniDirection = s.bUniDirection;
  a.iDebugOutput = 0;
  a.iOptionFlag = 0;
  a.iWhiteFlag = 1;
  a.iMaterialBlack = s.bMaterialBlack;
  a.iMultiple = s.bMultiple;
  a.iDoublePrint = s.byDoublePrint;
  a.bColorToWhite = 0;
  a.iPrintMethod = s.byPrintMethod;
  // The shift by one keeps 0 for print method 0: quality 0 with another method gives 1.
  a.iRollQuality = s.byPrintMethod != 0 ? s.byQuality + 1 : 0;
  a.iConvICC = s.bConvICC;
  return a;
}

WhiteLayerParams MakeWhiteLayerParams(const JobSettings& s) {
  WhiteLayerParams w{};
  w.reserved4 = 1;
  if (s.byInk == 1 || s.byInk == 2) {
    w.bWhite = 1;
    w.iWhiteMode = s.byInk == 2 ? (s.bMaterialBlack ? 1 : 2) : 3;
  } else {
    w.bWhite = 0;
    w.iWhiteMode = 3;
  }
  w.iPassCount = CalcPassCount(s);
  w.iChoke = w.iChoke2 = s.byChoke;
  // A mask past the table takes its last row, while iMask below keeps the raw setting. Mask 2
  // gives 10.
  w.iMaskValue = MaskValueTable[std::min<int>(s.byMask, kMaskValueCount - 1)];
  w.iHighlight = s.byHighlight;
  w.iMask = s.byMask;
  w.iWhiteEnhance = s.byWhiteEnhance;
  w.iNonBleed = s.byWhiteEnhanceNonBleed;
  w.reserved24 = 1;
  w.iNonBleedRate = w.iNonBleedRate2 = s.byWhiteEnhanceNonBleed != 0 ? 100 : 0;
  // The enhanced figure comes from a changed copy, so iWhiteness still uses the original settings.
  // Enhance 5 with non-bleed 1 becomes 3 - 1 = 2.
  JobSettings enhanced = s;
  enhanced.byWhiteEnhance = static_cast<uint8_t>(std::min<uint8_t>(s.byWhiteEnhance, 3) - s.byWhiteEnhanceNonBleed);
  w.iEnhancedWhiteness = CalcWhiteness(enhanced);
  w.iWhiteness = CalcWhiteness(s);
  w.iMinWhite = s.byMinWhite;
  // Needs bWhite and iWhiteness set above. Whiteness 400 still gives 2, 401 can give 4; with
  // bMultiple set, 4 also needs divide or pause.
  w.iWhiteLayers = (w.bWhite == 1 && w.iWhiteness > 400 && (!s.bMultiple || s.bDivide || s.bPause)) ? 4 : 2;
  w.bEco = s.bEcoMode;
  w.bFast = s.bFastMode;
  w.bApplyWhiteFactor = 1;
  w.fWhiteFactor = s.byPrintMethod != 0 ? 0.95f : 0.88f;
  return w;
}

ImgProcessParam MakeImgProcessParam(const JobSettings& s, int32_t toFile) {
  ImgProcessParam p{};
  p.iResolutionX = 3;
  p.iResolutionY = 3;
  p.iPrintQuality = s.byResolution == 5 ? 2 : s.byResolution == 4 ? 0 : 1;
  p.iLimitMode = 0;
  // byTransLayer 1 gives 0 whatever toFile says; otherwise a non-zero toFile gives 1 and zero
  // gives 2.
  p.bFileOutput = s.byTransLayer == 1 ? 0 : toFile != 0 ? 1 : 2;
  p.bUseModelFiles = 1;
  p.white = MakeWhiteLayerParams(s);
  p.bTransColor = s.bTransColor;
  p.colorTrans = s.colorTrans;
  p.iTolerance = s.byTolerance + 1;
  p.iSaturation = s.bySaturation;
  p.iBrightness = s.byBrightness;
  p.iContrast = s.byContrast;
  p.bPause = s.bPause;
  p.iPauseSpan = s.byPauseSpan;
  p.bDivide = s.bDivide;
  p.iDivideSpan = s.byDivideSpan;
  p.iCyanBalance = s.iCyanBalance;
  p.iMagentaBalance = s.iMagentaBalance;
  p.iYellowBalance = s.iYellowBalance;
  p.iBlackBalance = s.iBlackBalance;
  p.iInkReduce = MirrorInkVolume(s.byInkVolume);
  p.iInkLimit = 180;
  p.bCalibrateCmyk = 0;
  p.reserved992 = 1;
  p.bColorOff = 0;
  p.bBleedReduce = s.bBleedReduce;
  p.iTransLayer = s.byTransLayer;
  CopyField(p.szTransFile, s.szTransFile);
  p.bPureCMYK = 0;
  p.bInputCMYK = 0;
  p.system = MakeSystemInfoBlock(s);
  return p;
}

}  // namespace qv::img
