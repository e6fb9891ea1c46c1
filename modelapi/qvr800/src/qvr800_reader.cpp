// The QVR800 print-data reader: its records, planes and rules, and the
// ExtractDataInfo it fills.
#include "qvr800_reader.h"

#include <cstring>
#include <ctime>

namespace qv::modelapi::qvr800 {

namespace {

// 600 dpi across: 600 x 600; otherwise driver-settings2 byte 6 picks HQ (0), PQ (2) or standard.
uint8_t ResolutionMode(uint16_t resolutionX, uint8_t byte6) {
  if (resolutionX == 600) return 0;
  return byte6 == 0 ? 4 : byte6 == 2 ? 5 : 1;
}

bool ClearsMultiplePass(uint8_t g10, uint8_t byte6) { return (g10 == 2 && byte6 == 0) || (g10 == 10 && byte6 == 2); }

void Fill(const CTvpFile& file, uint8_t* info) { FillExtractDataInfo(file, reinterpret_cast<QVR800ExtractDataInfo*>(info)); }

int32_t Signed(uint8_t b) { return int32_t(int8_t(b)); }
bool NoneOrNa(uint8_t b) { return b == 0 || b == 0xFE; }

}  // namespace

constinit const TvpReaderModel kReaderModel = {
    .records = tvp::kFamilyRecords,
    .planes = tvp::kFamilyPlanes,
    .channels = 4,
    .multipliers = tvp::kFamilyMultipliers,
    .whiteGain = 0.88f,
    .whiteGainTvxpOrRoll = 0.95f,
    .printTimeFactor = CTvpFile::PrintTimeFactor,
    .resolutionMode = ResolutionMode,
    .clearsMultiplePass = ClearsMultiplePass,
    .settings2FeAsZero = 1u << 19 | 1u << 20 | 1u << 21,
    .infoSize = sizeof(QVR800ExtractDataInfo),
    .fillInfo = Fill,
};

void FillExtractDataInfo(const CTvpFile& f, QVR800ExtractDataInfo* info) {
  std::memcpy(info->szJobName, f.jobName(), sizeof info->szJobName);
  if (f.jobTime()) std::strftime(info->szJobTime, sizeof info->szJobTime, "%d/%m/%Y %H:%M", &*f.jobTime());
  info->byPrintMethod = f.Settings2(14) == 2 ? 2 : f.Settings2(16) != 0 ? 1 : 0;
  std::memcpy(info->szPlatenName, f.platenName(), sizeof info->szPlatenName);
  const uint8_t ink = f.inkSet();
  info->byInk = (ink >> 4) == 0 ? 1 : (ink & 0x0F) != 0 ? 2 : (f.Settings(12) & 2) ? 3 : 0;
  info->bEcoMode = (f.Settings(30) & 2) ? 1 : 0;
  info->byQuality = f.Settings2(17) == 2 ? 2 : f.Settings2(17) == 0 ? 1 : 0;
  info->byResolution = f.resolutionMode();
  info->byInkVolume = f.Settings(8);
  info->byDoublePrint = f.doublePrintLevel();
  info->byHighlight = f.Settings(15);
  info->byMask = f.Settings(13);
  info->byWhiteEnhance = f.Settings2(20);
  info->byWhiteEnhanceNonBleed = f.Settings2(19);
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

}  // namespace qv::modelapi::qvr800
