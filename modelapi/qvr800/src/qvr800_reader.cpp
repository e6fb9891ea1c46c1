// The QVR800 print-data reader: its records, planes and rules, and the
// ExtractDataInfo it fills.
#include "qvr800_reader.h"

#include <cstring>
#include <ctime>

namespace qv::modelapi::qvr800 {

namespace {

using H = TvpHandler;

constexpr TvpRecordRule kRecords[] = {
    {0x04, H::kPlaten, {32}, -37, "illegal platen command", -38, "incomplete platen command"},
    {0x05, H::kPrintCount, {8}, -40, "illegal print count command", -41, "incomplete print count command"},
    {0x06, H::kJobComment, {}, 0, nullptr, -42, "incomplete job comment"},
    {0x08, H::kHeadMove, {8}, -43, "illegal head move mode command", -44, "incomplete head move mode command"},
    {0x0B, H::kCompress, {8}, -49, "illegal compress command", -50, "incomplete compress command"},
    {0x22, H::kJobName, {}, 0, nullptr, -88, "incomplete job name"},
    {0x2B, H::kWithRoll, {8}, -102, "illegal with roll command", -103, "incomplete with roll command"},
    {0x2C, H::kSettings2, {32}, -92, "illegal driver settings2 command", -93, "incomplete driver settings2 command"},
    {0x2D, H::kSettings, {32}, -92, "illegal driver settings command", -93, "incomplete driver settings command"},
    {0x33, H::kIgnored, {32}, -100, "illegal driver settings command", -101, "incomplete driver settings command"},
    {0x34, H::kPlatenName, {}, 0, nullptr, -94, "incomplete platen name"},
    {0x50, H::kGraphicsStart, {16}, -89, "illegal graphics start command", -48, "incomplete graphics start command"},
    {0x51, H::kGraphicsEnd, {16}, -52, "illegal graphics end command", -53, "incomplete graphics end command"},
    {0x52, H::kEmpty, {}, 0, nullptr, 0, nullptr},
    {0x53, H::kDotCount, {64, 128, 136}, -86, "illegal dot count command", -87, "incomplete dot count command"},
    {0x56, H::kLineFeed, {8}, -46, "illegal LF command", -47, "incomplete LF command"},
    {0x90, H::kFastMode, {8}, -98, "illegal FastMode command", -99, "incomplete FastMode command"},
};

constexpr TvpPlane kPlanes[] = {
    {0x57, 3, -1300, "K"},       {0x58, 2, -1200, "Y"},       {0x59, 0, -1000, "C"},
    {0x5A, 1, -1100, "M"},       {0x5B, 0x103, -1400, "W1"},  {0x5C, 0x102, -1700, "W4"},
    {0x5D, 0x100, -1600, "W3"},  {0x5E, 0x101, -1500, "W2"},  {0x5F, 0x203, -1800, "W5"},
    {0x60, 0x202, -2100, "W8"},  {0x61, 0x200, -2000, "W7"},  {0x62, 0x201, -1900, "W6"},
    {0x63, 0x1FF, -2200, "W4ch Normal"}, {0x64, 0x2FF, -2300, "W4ch Reverse"},
};

constexpr float kMultipliers[] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.25f, 1.5f, 1.75f, 1.25f, 1.5f};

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
    .records = kRecords,
    .planes = kPlanes,
    .channels = 4,
    .multipliers = kMultipliers,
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
