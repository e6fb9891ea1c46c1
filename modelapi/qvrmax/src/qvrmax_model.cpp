// The QVRmax description: names and keys, the image library and its open
// call, the record layout and platen tables, the printer classification of
// its generation.
#include "qvrmax/qvrmax_model.h"

#include <cstring>

#include "QvRegisterQVRmaxApiResources.h"
#include "modelapi/abi/QVRmaxImgPrcs.h"
#include "params/system_info.h"
#include "modelapi/record_ops.h"
#include "printerlib/discovery.h"

namespace qv::modelapi::qvrmax {

namespace {

#define QV_OFF(name) uint16_t(offsetof(QVRmaxOptions, name))
#define QV_SIZE(name) uint16_t(sizeof(QVRmaxOptions::name))
constexpr dtg::RecordLayout kLayout = {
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
    .quality = QV_OFF(byQuality),
    .highlight = QV_OFF(byHighlight),
    .mask = QV_OFF(byMask),
    .inkVolume = QV_OFF(byInkVolume),
    .doublePrint = QV_OFF(byDoublePrint),
    .fastMode = QV_OFF(bFastMode),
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
    .size = sizeof(QVRmaxOptions),
};
#undef QV_OFF
#undef QV_SIZE

// The defaults of a fresh record (a DTG colour-and-white job on 16 x 21).
using K = OptionKind;
#define QV_FIELD(name, kind, def) \
  OptionField { #name, uint16_t(offsetof(QVRmaxOptions, name)), uint16_t(sizeof(QVRmaxOptions::name)), kind, def }
constexpr OptionField kFields[] = {
    QV_FIELD(szFileName, K::kText, 0),
    QV_FIELD(uiCopies, K::kUnsigned, 1),
    QV_FIELD(szJobName, K::kText, 0),
    QV_FIELD(byPrintMethod, K::kUnsigned, 0),
    QV_FIELD(byPlatenSize, K::kUnsigned, 0),
    QV_FIELD(byInk, K::kUnsigned, 2),
    QV_FIELD(byResolution, K::kUnsigned, 1),
    QV_FIELD(bEcoMode, K::kFlag, 0),
    QV_FIELD(byQuality, K::kUnsigned, 1),
    QV_FIELD(byHighlight, K::kUnsigned, 5),
    QV_FIELD(byMask, K::kUnsigned, 3),
    QV_FIELD(byInkVolume, K::kUnsigned, 10),
    QV_FIELD(byDoublePrint, K::kUnsigned, 0),
    QV_FIELD(bFastMode, K::kFlag, 0),
    QV_FIELD(bDivide, K::kFlag, 0),
    QV_FIELD(byDivideSpan, K::kUnsigned, 20),
    QV_FIELD(bPause, K::kFlag, 0),
    QV_FIELD(byPauseSpan, K::kUnsigned, 20),
    QV_FIELD(bMaterialBlack, K::kFlag, 0),
    QV_FIELD(bMultiple, K::kFlag, 0),
    QV_FIELD(bTransColor, K::kFlag, 0),
    QV_FIELD(colorTrans, K::kUnsigned, 0x00FFFFFF),
    QV_FIELD(byTolerance, K::kUnsigned, 30),
    QV_FIELD(byMinWhite, K::kUnsigned, 1),
    QV_FIELD(byChoke, K::kUnsigned, 2),
    QV_FIELD(bySaturation, K::kUnsigned, 5),
    QV_FIELD(byBrightness, K::kUnsigned, 5),
    QV_FIELD(byContrast, K::kUnsigned, 5),
    QV_FIELD(iCyanBalance, K::kSigned, 0),
    QV_FIELD(iMagentaBalance, K::kSigned, 0),
    QV_FIELD(iYellowBalance, K::kSigned, 0),
    QV_FIELD(iBlackBalance, K::kSigned, 0),
    QV_FIELD(bUniDirection, K::kFlag, 0),
    QV_FIELD(byTransLayer, K::kUnsigned, 0),
    QV_FIELD(szTransFile, K::kText, 0),
    QV_FIELD(uiReserved1, K::kUnsigned, 0),
    QV_FIELD(uiReserved2, K::kUnsigned, 0),
    QV_FIELD(uiReserved3, K::kUnsigned, 0),
    QV_FIELD(uiReserved4, K::kUnsigned, 0),
};
#undef QV_FIELD

int32_t Check(const uint8_t* record) { return dtg::Check(kRules, record, 0); }

void Estimate(const uint8_t* record, int32_t* printTime, int32_t* whiteness) {
  QVRmaxOptions copy;
  std::memcpy(&copy, record, sizeof copy);
  dtg::Normalize(kRules, Raw(copy));
  *printTime = dtg::PrintTime(kRules, Raw(copy));
  *whiteness = dtg::Whiteness(kRules, Raw(copy));
}

JobFacts Facts(const uint8_t* record) { return dtg::Facts(kRules, record); }

void Build(const uint8_t* record, bool fileOutput, bool withParam, uint32_t ownVersion, OpenRecords* out) {
  QVRmaxOptions copy;
  std::memcpy(&copy, record, sizeof copy);
  dtg::Normalize(kRules, Raw(copy));
  uint8_t area[dtg::kAreaSize];
  dtg::MakePrintArea(kRules, Raw(copy), area);
  out->area.assign(area, area + sizeof area);
  out->param.clear();
  if (!withParam) return;
  uint8_t param[dtg::kParamSize];
  dtg::MakeImgProcess(kRules, Raw(copy), fileOutput ? 1 : 0, ownVersion, param);
  out->param.assign(param, param + sizeof param);
}

// The canvas: the platen entry (1/100 inch) times 6, in 1/600 inch.
Canvas CanvasOf(const uint8_t*, const OpenRecords& records) {
  int32_t w = 0, h = 0;
  if (records.area.size() >= 48) {
    std::memcpy(&w, records.area.data() + 40, 4);
    std::memcpy(&h, records.area.data() + 44, 4);
  }
  return Canvas{w * 6, h * 6};
}

constexpr PlatenInches kBitmapCanvases[] = {
    {16.0f, 21.0f}, {16.0f, 18.0f}, {14.0f, 16.0f}, {10.0f, 12.0f}, {7.0f, 8.0f},
};

}  // namespace

// The family table's first eight rows are this generation's models.
std::span<const prn::ModelEntry> Models() { return prn::kFamilyModels.first(8); }

constinit const dtg::Rules kRules = {
    .layout = kLayout,
    .toolsKey = "SOFTWARE\\Velmora\\QVRmax Tools",
    .platens = dtg::kFamilyPlatens,
    .platenCount = std::size(dtg::kFamilyPlatens),
    .modelBit = prn::kModelQVRmax,
};

void RegisterStrings() { QvRegisterQVRmaxApiResources(); }

const char* GetToolsKeyName(uint32_t modelBit) {
  return modelBit >= 1 && modelBit <= 128 ? img::GetToolsKeyName(int32_t(modelBit)) : nullptr;
}

uint32_t QVR_GetCustomMode(uint32_t modelBit) { return img::ReadToolsDword(GetToolsKeyName(modelBit), "SetupMode"); }

prn::PrinterType QVR_GetPrinterType(const std::string& printerUtf8) {
  auto info = prn::GetPrinterInfo2(printerUtf8);
  return info ? prn::ClassifyPrinter(*info, Models(), kFilePorts) : 0;
}

// The file operations: QVR800's, with outputs padded to 2048 bytes, and the
// white layers' pause of a reversed job taken from the first colour layer.
constinit const RecordOpsModel kRecordOps = {{2048, 2048}, 8, 10, 255, true};

constinit const ModelDescription kDescription = [] {
  ModelDescription d = dtg::SisterDescription();
  d.caption = "QVR max";
  d.toolsKey = "SOFTWARE\\Velmora\\QVRmax Tools";
  d.modelBit = prn::kModelQVRmax;
  d.enumMask = 0xE0000004u;
  d.languages = text::kUiLanguages;
  d.resourceModule = "QVRmaxApi.dll";
  d.imageLibrary = "QVRmaxImgPrcs.dll";
  d.imageLibraryVersion = QVRMAX_IMGPRCS_VERSION;
  d.openParam = &OpenWithRecords<QVRmaxPrintAreaImage, QVRmaxImgProcessImage, QVRmaxOpenTVImgProcessParamFn>;
  d.optionsSize = sizeof(QVRmaxOptions);
  d.optionFields = kFields;
  d.checkOptions = &Check;
  d.estimate = &Estimate;
  d.jobFacts = &Facts;
  d.buildRecords = &Build;
  d.canvas = &CanvasOf;
  d.bitmapCanvases = kBitmapCanvases;
  d.recordOps = &kRecordOps;
  return d;
}();

}  // namespace qv::modelapi::qvrmax
