// The two records that open an image-processing job, the print-area record and
// the image-process parameter record, with the platen rows, the white-layer
// block and the AutoSetting model file. Their layouts cross module boundaries
// (the rendering plug-in and the model interface build them), so they are
// fixed, packed and little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/codes.h"
#include "params/job_settings.h"
#include "params/system_info.h"

namespace qv::img {

// The family's largest platen, 24 x 24 inches, in 1/600 inch in each
// direction. A platen whose width or height lies outside 1..kFamilyPlatenMax
// is one no printer of the family takes: the platen table, the image library's
// open and the print-data readers refuse it before sizing anything from it.
inline constexpr int32_t kFamilyPlatenMax = 14400;

#pragma pack(push, 1)
// One platen; lengths in 1/600 inch.
struct PlatenEntry {
  char name[36] = {};
  int32_t width = 0;
  int32_t height = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
};

struct PrintAreaParam {
  int32_t iInk = 0;
  PlatenEntry platen;
  int32_t iCompression = 0;    // 1 PackBits
  int32_t iCompressRatio = 0;  // percent a coded line must stay below
  int32_t iCopies = 0;
  uint8_t reserved68[129] = {};
  char szJobName[128] = {};
  uint8_t reserved325[3] = {};
  int32_t iHeadMove = 0;  // 0 or 1
  int32_t reserved332 = 0;
  int32_t iUniDirection = 0;
  int32_t iDebugOutput = 0;  // 1: writers keep a debug copy and write debug records
  int32_t iOptionFlag = 0;   // written as a flag of record 0x33
  int32_t iWhiteFlag = 0;
  int32_t iMaterialBlack = 0;
  int32_t iMultiple = 0;
  int32_t iDoublePrint = 0;
  int32_t bColorToWhite = 0;
  int32_t iPrintMethod = 0;
  int32_t iRollQuality = 0;
  int32_t iConvICC = 0;
};

struct WhiteLayerParams {
  int32_t bWhite = 0;
  int32_t reserved4 = 0;   // 1
  int32_t iWhiteMode = 0;  // 1 material black, 2 colour and white, 3 white only or none
  int32_t reserved12 = 0;
  int32_t iChoke = 0;
  int32_t iChoke2 = 0;     // copy of iChoke
  int32_t reserved24 = 0;  // 1, not read
  int32_t iMaskValue = 0;
  int32_t iMask = 0;
  int32_t iPassCount = 0;
  int32_t iHighlight = 0;
  int32_t iWhiteLevel = 0;     // set at job open by the print-mode lookup
  int32_t iMinWhiteLevel = 0;  // likewise
  int32_t iWhitePasses = 0;    // likewise
  int32_t iWhiteness = 0;
  int32_t iMinWhite = 0;
  int32_t iWhiteLayers = 0;    // 2 or 4
  int32_t iWhiteCapacity = 0;  // set at job open by the print-mode lookup
  int32_t bApplyWhiteFactor = 0;
  int32_t bEco = 0;
  int32_t bFast = 0;
  int32_t iWhiteEnhance = 0;
  int32_t iNonBleed = 0;
  int32_t iNonBleedRate = 0;
  int32_t iNonBleedRate2 = 0;  // copy of iNonBleedRate
  int32_t iEnhancedWhiteness = 0;
  float fWhiteFactor = 0.0f;
};

struct ImgProcessParam {
  int32_t iResolutionX = 0;  // 3: lines doubled to 1200 dpi, "_HR" model files
  int32_t iResolutionY = 0;  // 3: band lines doubled
  int32_t iPrintQuality = 0;
  int32_t iLimitMode = 0;   // 1: fixed ink limit and factor of the AutoSetting file
  int32_t bFileOutput = 0;  // 0 transfer-layer file, 1 print file, 2 print job
  int32_t bUseModelFiles = 0;
  WhiteLayerParams white;
  int32_t bTransColor = 0;
  uint32_t colorTrans = 0;  // 0x00BBGGRR
  int32_t iTolerance = 0;
  int32_t iSaturation = 0;
  int32_t iBrightness = 0;
  int32_t iContrast = 0;
  int32_t bPause = 0;
  int32_t iPauseSpan = 0;
  int32_t bDivide = 0;
  int32_t iDivideSpan = 0;
  int32_t iCyanBalance = 0;
  int32_t iMagentaBalance = 0;
  int32_t iYellowBalance = 0;
  int32_t iBlackBalance = 0;
  int32_t iInkReduce = 0;
  char cCalFilePath[260] = {};
  char cProfileFilePath[260] = {};
  char cImproveFilePath[260] = {};
  int32_t iInkLimit = 0;
  int32_t reserved976 = 0;
  int32_t BinarizationType = 0;
  int32_t bCalibrateCmyk = 0;
  float fAutoSettingFactor = 0.0f;
  int32_t reserved992 = 0;  // 1
  int32_t bColorOff = 0;
  int32_t bBleedReduce = 0;
  int32_t iTransLayer = 0;
  char szTransFile[260] = {};
  int32_t bPureCMYK = 0;
  int32_t bInputCMYK = 0;
  int32_t iWidthCMYK = 0;
  int32_t iHeightCMYK = 0;
  char cCMYKFilePath[260] = {};
  int32_t bInputBH13TBL = 0;
  char cBH13TBLFilePath[260] = {};
  int32_t iColorType = 0;
  int32_t iColorSize = 0;
  SystemInfoBlock system;
};

// The ".tva" model file, read whole.
struct AutoSettingFile {
  char title[32] = {};  // "Tivoli AutoSetting File"
  int32_t version = 0;  // 5
  uint8_t reserved36[72] = {};
  int32_t baseInkLimit = 0;
  int32_t fixedInkLimit = 0;
  float fixedFactor = 0.0f;
  float factors[10] = {};  // by iInkReduce 0..9
};
#pragma pack(pop)

static_assert(sizeof(PlatenEntry) == 52);
static_assert(offsetof(PlatenEntry, width) == 36 && offsetof(PlatenEntry, offsetY) == 48);

static_assert(sizeof(PrintAreaParam) == 380);
static_assert(offsetof(PrintAreaParam, platen) == 4);
static_assert(offsetof(PrintAreaParam, iCompression) == 56);
static_assert(offsetof(PrintAreaParam, iCopies) == 64);
static_assert(offsetof(PrintAreaParam, szJobName) == 197);
static_assert(offsetof(PrintAreaParam, iHeadMove) == 328);
static_assert(offsetof(PrintAreaParam, iUniDirection) == 336);
static_assert(offsetof(PrintAreaParam, iDebugOutput) == 340);
static_assert(offsetof(PrintAreaParam, iOptionFlag) == 344);
static_assert(offsetof(PrintAreaParam, iWhiteFlag) == 348);
static_assert(offsetof(PrintAreaParam, iMaterialBlack) == 352);
static_assert(offsetof(PrintAreaParam, bColorToWhite) == 364);
static_assert(offsetof(PrintAreaParam, iPrintMethod) == 368);
static_assert(offsetof(PrintAreaParam, iRollQuality) == 372);
static_assert(offsetof(PrintAreaParam, iConvICC) == 376);

static_assert(sizeof(WhiteLayerParams) == 108);
static_assert(offsetof(WhiteLayerParams, iWhiteMode) == 8);
static_assert(offsetof(WhiteLayerParams, iChoke) == 16);
static_assert(offsetof(WhiteLayerParams, iMaskValue) == 28);
static_assert(offsetof(WhiteLayerParams, iPassCount) == 36);
static_assert(offsetof(WhiteLayerParams, iWhiteLevel) == 44);
static_assert(offsetof(WhiteLayerParams, iWhiteness) == 56);
static_assert(offsetof(WhiteLayerParams, iWhiteLayers) == 64);
static_assert(offsetof(WhiteLayerParams, iWhiteCapacity) == 68);
static_assert(offsetof(WhiteLayerParams, bApplyWhiteFactor) == 72);
static_assert(offsetof(WhiteLayerParams, iNonBleed) == 88);
static_assert(offsetof(WhiteLayerParams, iNonBleedRate) == 92);
static_assert(offsetof(WhiteLayerParams, iEnhancedWhiteness) == 100);
static_assert(offsetof(WhiteLayerParams, fWhiteFactor) == 104);

static_assert(sizeof(ImgProcessParam) == 1892);
static_assert(offsetof(ImgProcessParam, bFileOutput) == 16);
static_assert(offsetof(ImgProcessParam, bUseModelFiles) == 20);
static_assert(offsetof(ImgProcessParam, white) == 24);
static_assert(offsetof(ImgProcessParam, bTransColor) == 132);
static_assert(offsetof(ImgProcessParam, iTolerance) == 140);
static_assert(offsetof(ImgProcessParam, iInkReduce) == 188);
static_assert(offsetof(ImgProcessParam, cCalFilePath) == 192);
static_assert(offsetof(ImgProcessParam, cProfileFilePath) == 452);
static_assert(offsetof(ImgProcessParam, cImproveFilePath) == 712);
static_assert(offsetof(ImgProcessParam, iInkLimit) == 972);
static_assert(offsetof(ImgProcessParam, BinarizationType) == 980);
static_assert(offsetof(ImgProcessParam, bCalibrateCmyk) == 984);
static_assert(offsetof(ImgProcessParam, fAutoSettingFactor) == 988);
static_assert(offsetof(ImgProcessParam, reserved992) == 992);
static_assert(offsetof(ImgProcessParam, bColorOff) == 996);
static_assert(offsetof(ImgProcessParam, bBleedReduce) == 1000);
static_assert(offsetof(ImgProcessParam, iTransLayer) == 1004);
static_assert(offsetof(ImgProcessParam, szTransFile) == 1008);
static_assert(offsetof(ImgProcessParam, bPureCMYK) == 1268);
static_assert(offsetof(ImgProcessParam, bInputCMYK) == 1272);
static_assert(offsetof(ImgProcessParam, iWidthCMYK) == 1276);
static_assert(offsetof(ImgProcessParam, iHeightCMYK) == 1280);
static_assert(offsetof(ImgProcessParam, cCMYKFilePath) == 1284);
static_assert(offsetof(ImgProcessParam, bInputBH13TBL) == 1544);
static_assert(offsetof(ImgProcessParam, cBH13TBLFilePath) == 1548);
static_assert(offsetof(ImgProcessParam, iColorType) == 1808);
static_assert(offsetof(ImgProcessParam, iColorSize) == 1812);
static_assert(offsetof(ImgProcessParam, system) == 1816);

static_assert(sizeof(AutoSettingFile) == 160);
static_assert(offsetof(AutoSettingFile, version) == 32);
static_assert(offsetof(AutoSettingFile, baseInkLimit) == 108);
static_assert(offsetof(AutoSettingFile, fixedInkLimit) == 112);
static_assert(offsetof(AutoSettingFile, fixedFactor) == 116);
static_assert(offsetof(AutoSettingFile, factors) == 120);

inline constexpr int kPlatenSizeCount = 8;
inline constexpr int kDefaultPlatenSize = 7;  // "14x16.5"
extern const PlatenEntry PlatenSizeTable[kPlatenSizeCount];
inline constexpr int kMaskValueCount = 6;
extern const int32_t MaskValueTable[kMaskValueCount];

inline constexpr char kAutoSettingTitle[] = "Tivoli AutoSetting File";
inline constexpr int32_t kAutoSettingVersion = 5;

// The builders read only the settings and never read outside their tables:
// a platen index outside the table gives the default platen row, a mask index
// above 5 the value of mask 5.
PlatenEntry GetPlatenEntry(const JobSettings& settings);
PrintAreaParam MakePrintAreaParam(const JobSettings& settings);
WhiteLayerParams MakeWhiteLayerParams(const JobSettings& settings);
ImgProcessParam MakeImgProcessParam(const JobSettings& settings, int32_t toFile);

// Completes param from the model files of the printer-driver directory when
// bUseModelFiles is set: 0, kAutoSettingMissing or kAutoSettingInvalid.
int32_t SelectModelFiles(ImgProcessParam& param, const PrintAreaParam& area);

// The selection steps on their own. The path functions return 0 or
// kModelPathTooLong (the field is then left empty).
int32_t MakeImproveFilePath(ImgProcessParam& param);
int32_t SelectCalibrationFile(ImgProcessParam& param, const PrintAreaParam& area);
int32_t SelectLutFile(ImgProcessParam& param, const PrintAreaParam& area);
// The AutoSetting file name the param selects ("QVR800_HR_WCMYK.tva" ...).
const char* AutoSettingFileName(const ImgProcessParam& param);
// Reads the chosen ".tva" file into file and checks it.
int32_t ReadAutoSettingFile(const ImgProcessParam& param, AutoSettingFile& file);

}  // namespace qv::img
