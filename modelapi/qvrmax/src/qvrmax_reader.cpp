// The QVRmax print-data reader: the values of the shared reader core that
// differ from QVR800's, and the ExtractDataInfo it fills.
#include "qvrmax_reader.h"

#include <cstring>
#include <ctime>

namespace qv::modelapi::qvrmax {

namespace {

// 600 dpi across: class 0; otherwise resolution code (driver settings 2, byte 6) 0 gives 4, any other 1.
uint8_t ResolutionClass(uint16_t resolutionX, uint8_t byte6) {
  if (resolutionX == 600) return 0;
  return byte6 == 0 ? 4 : 1;
}

// Pass mode 2 is cleared under resolution code 0 (pass mode 10 is kept).
bool ClearsPassMode(uint8_t g10, uint8_t byte6) { return g10 == 2 && byte6 == 0; }

int32_t Method(const CTvpFile& f) { return f.Settings2(14) == 2 ? 2 : f.Settings2(16) != 0 ? 1 : 0; }

// The print-time estimate: print method 1 counts 10 a pass over 6; the others
// count by density code over 4 (FastMode under method 0 counts 9).
int32_t PrintTime(const CTvpFile& f) {
  const int32_t m = Method(f);
  const uint8_t code = f.printMode();
  int32_t factor = 10, divisor = 4;
  if (m == 1)
    divisor = 6;
  else if (code == 0x23)
    factor = 12;
  else if (code == 0x3C)
    factor = 14;
  else if (code == 0x3B)
    factor = 15;
  else if (m == 0 && f.fastMode() != 0)
    factor = 9;
  const int32_t p = f.Settings(14);
  int32_t t = f.multiplePass() != 0 ? (p - 8) * factor + 80 : p * factor;
  if (f.Settings(10) != 0) t *= 2;
  return t * 10 / divisor;
}

int32_t Signed(uint8_t b) { return int32_t(int8_t(b)); }
bool NoneOrNa(uint8_t b) { return b == 0 || b == 0xFE; }

void Fill(const CTvpFile& file, uint8_t* info) { FillExtractDataInfo(file, reinterpret_cast<QVRmaxExtractDataInfo*>(info)); }

}  // namespace

constinit const TvpReaderModel kReaderModel = {
    .records = tvp::kFamilyRecords,
    .planes = tvp::kFamilyPlanes,
    .channels = 4,
    .multipliers = tvp::kFamilyMultipliers,
    .whiteGain = 0.95f,
    .whiteGainTvxpOrRoll = 0.95f,
    .printTimeFactor = PrintTime,
    .resolutionMode = ResolutionClass,
    .clearsMultiplePass = ClearsPassMode,
    .settings2FeAsZero = 0,
    .infoSize = sizeof(QVRmaxExtractDataInfo),
    .fillInfo = Fill,
    .platenWholeInches = true,
    .inflateRasters = false,
    .examineLongDotCount = false,
};

void FillExtractDataInfo(const CTvpFile& f, QVRmaxExtractDataInfo* info) {
  // Names cut to their field less one: the record keeps a terminating zero.
  std::memcpy(info->szJobName, f.jobName(), sizeof info->szJobName - 1);
  if (f.jobTime()) std::strftime(info->szJobTime, sizeof info->szJobTime, "%d/%m/%Y %H:%M", &*f.jobTime());
  info->byPrintMethod = uint8_t(Method(f));
  std::memcpy(info->szPlatenName, f.platenName(), sizeof info->szPlatenName - 1);
  const uint8_t ink = f.inkSet();
  info->byInk = (ink >> 4) == 0 ? 1 : (ink & 0x0F) != 0 ? 2 : (f.Settings(12) & 2) ? 3 : 0;
  info->bEcoMode = (f.Settings(30) & 2) ? 1 : 0;
  info->byQuality = f.Settings2(17) == 2 ? 2 : f.Settings2(17) == 0 ? 1 : 0;
  info->byResolution = f.resolutionMode();
  info->byHighlight = f.Settings(15);
  info->byMask = f.Settings(13);
  info->byInkVolume = f.Settings(8);
  info->byDoublePrint = f.doublePrintLevel();
  info->iPrintTime = f.CalcPrintTimeFactor();
  info->iWhiteness = f.whiteness();
  info->bFastMode = f.fastMode() != 0 && NoneOrNa(f.Settings2(16)) && f.Settings2(14) == 0 ? 1 : 0;
  info->bDivide = f.twoLayerPauseFlag() != 0 ? 1 : 0;
  info->byDivideSpan = f.twoLayerPauseInterval();
  info->bPause = f.whiteColourPauseFlag() != 0 ? 1 : 0;
  info->byPauseSpan = f.whiteColourPauseInterval();
  info->bMaterialBlack = f.Settings(11) == 0 ? 1 : 0;
  info->bMultiple = f.multiplePass() > 1 && NoneOrNa(f.Settings2(16)) ? 1 : 0;
  info->bTransColor = f.Settings(16) != 0 ? 1 : 0;
  info->colorTrans = int32_t(f.transparentColour());
  info->byTolerance = f.Settings(20);
  info->byMinWhite = f.Settings(29);
  info->byChoke = f.Settings(21);
  info->bySaturation = f.Settings(6);
  info->byBrightness = f.Settings(28);
  info->byContrast = f.Settings(7);
  info->iCyanBalance = Signed(f.Settings(25));
  info->iMagentaBalance = Signed(f.Settings(26));
  info->iYellowBalance = Signed(f.Settings(27));
  info->iBlackBalance = Signed(f.Settings(31));
  info->bUniDirection = f.Settings(10) != 0 ? 1 : 0;
  info->iColorInk = int32_t(f.colourInk());
  info->iWhiteInk = int32_t(f.whiteInk());
  info->iCopies = f.copies();
}

}  // namespace qv::modelapi::qvrmax
