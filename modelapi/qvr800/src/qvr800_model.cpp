// The QVR800 description: names and keys, the image library and its open
// call, the language table, the options record and its rules.
#include "qvr800_model.h"

#include <cstring>

#include "QvRegisterQVR800ApiResources.h"
#include "modelapi/record_ops.h"
#include "params/param_records.h"
#include "params/system_info.h"
#include "printerlib/printer_type.h"

namespace qv::modelapi::qvr800 {

namespace {

using K = OptionKind;
#define QV_FIELD(name, kind, def) \
  OptionField { #name, uint16_t(offsetof(QVR800Options, name)), uint16_t(sizeof(QVR800Options::name)), kind, def }

constexpr OptionField kFields[] = {
    QV_FIELD(szFileName, K::kText, 0),          QV_FIELD(uiCopies, K::kUnsigned, 1),
    QV_FIELD(szJobName, K::kText, 0),           QV_FIELD(byPrintMethod, K::kUnsigned, 0),
    QV_FIELD(byPlatenSize, K::kUnsigned, 7),    QV_FIELD(byInk, K::kUnsigned, 2),
    QV_FIELD(byResolution, K::kUnsigned, 1),    QV_FIELD(bEcoMode, K::kFlag, 0),
    QV_FIELD(byQuality, K::kUnsigned, 1),       QV_FIELD(byInkVolume, K::kUnsigned, 10),
    QV_FIELD(byDoublePrint, K::kUnsigned, 1),   QV_FIELD(byHighlight, K::kUnsigned, 5),
    QV_FIELD(byMask, K::kUnsigned, 3),          QV_FIELD(byWhiteEnhance, K::kUnsigned, 0),
    QV_FIELD(byWhiteEnhanceNonBleed, K::kUnsigned, 0), QV_FIELD(bFastMode, K::kFlag, 0),
    QV_FIELD(bDivide, K::kFlag, 0),             QV_FIELD(byDivideSpan, K::kUnsigned, 20),
    QV_FIELD(bPause, K::kFlag, 0),              QV_FIELD(byPauseSpan, K::kUnsigned, 20),
    QV_FIELD(bMaterialBlack, K::kFlag, 0),      QV_FIELD(bMultiple, K::kFlag, 0),
    QV_FIELD(bTransColor, K::kFlag, 0),         QV_FIELD(colorTrans, K::kUnsigned, 0x00FFFFFF),
    QV_FIELD(byTolerance, K::kUnsigned, 30),    QV_FIELD(byMinWhite, K::kUnsigned, 1),
    QV_FIELD(byChoke, K::kUnsigned, 2),         QV_FIELD(bySaturation, K::kUnsigned, 5),
    QV_FIELD(byBrightness, K::kUnsigned, 5),    QV_FIELD(byContrast, K::kUnsigned, 5),
    QV_FIELD(iCyanBalance, K::kSigned, 0),      QV_FIELD(iMagentaBalance, K::kSigned, 0),
    QV_FIELD(iYellowBalance, K::kSigned, 0),    QV_FIELD(iBlackBalance, K::kSigned, 0),
    QV_FIELD(bUniDirection, K::kFlag, 0),       QV_FIELD(bConvICC, K::kIntFlag, 0),
    QV_FIELD(byTransLayer, K::kUnsigned, 0),    QV_FIELD(szTransFile, K::kText, 0),
    QV_FIELD(uiReserved1, K::kUnsigned, 0),     QV_FIELD(uiReserved2, K::kUnsigned, 0),
    QV_FIELD(uiReserved3, K::kUnsigned, 0),     QV_FIELD(uiReserved4, K::kUnsigned, 0),
};
#undef QV_FIELD
static_assert(std::size(kFields) == 42);

const QVR800Options& Record(const uint8_t* record) { return *reinterpret_cast<const QVR800Options*>(record); }

void MethodDefaults(uint8_t* record, int64_t) {
  auto* o = reinterpret_cast<QVR800Options*>(record);
  o->byMinWhite = 0;
  o->byChoke = 3;
}

int32_t Check(const uint8_t* record) { return img::CheckJobSettings(Widen(Record(record)), 0); }

void Estimate(const uint8_t* record, int32_t* printTime, int32_t* whiteness) {
  img::JobSettings s = Widen(Record(record));
  img::NormalizeJobSettings(s);
  if (printTime) *printTime = img::CalcPrintTime(s);
  if (whiteness) *whiteness = img::CalcWhiteness(s);
}

std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

JobFacts Facts(const uint8_t* record) {
  const QVR800Options& o = Record(record);
  JobFacts f;
  f.fileName = Text(o.szFileName, sizeof o.szFileName);
  f.jobName = Text(o.szJobName, sizeof o.szJobName);
  f.white = o.byInk == 1 || o.byInk == 2;
  f.transLayer = o.byTransLayer;
  f.platenSize = o.byPlatenSize;
  return f;
}

template <typename T>
std::vector<uint8_t> Bytes(const T& value) {
  std::vector<uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

void Build(const uint8_t* record, bool fileOutput, bool withParam, uint32_t ownVersion, OpenRecords* out) {
  img::JobSettings s = Widen(Record(record));
  img::NormalizeJobSettings(s);
  out->area = Bytes(img::MakePrintAreaParam(s));
  out->param.clear();
  if (!withParam) return;
  img::ImgProcessParam param = img::MakeImgProcessParam(s, fileOutput ? 1 : 0);
  // The builder leaves the version field to be filled by the caller.
  if (param.system.uiVersionWanted == img::kVersionFromFile) param.system.uiVersionWanted = ownVersion;
  out->param = Bytes(param);
}

Canvas CanvasOf(const uint8_t*, const OpenRecords& records) {
  img::PrintAreaParam area;
  std::memcpy(&area, records.area.data(), sizeof area);
  return Canvas{int32_t(area.platen.width), int32_t(area.platen.height)};
}

struct AreaImage {
  uint8_t bytes[sizeof(img::PrintAreaParam)];
};
struct ParamImage {
  uint8_t bytes[sizeof(img::ImgProcessParam)];
};
using OpenFn = void* (*)(AreaImage, ParamImage, int32_t, void*, WriteDataFunction, int32_t*);

void* OpenParam(void* fn, const OpenRecords& records, int32_t width, void* user, WriteDataFunction output,
                int32_t* rc) {
  AreaImage area{};
  ParamImage param{};
  std::memcpy(area.bytes, records.area.data(), std::min(records.area.size(), sizeof area));
  std::memcpy(param.bytes, records.param.data(), std::min(records.param.size(), sizeof param));
  return reinterpret_cast<OpenFn>(fn)(area, param, width, user, output, rc);
}

}  // namespace

void RegisterStrings() { QvRegisterQVR800ApiResources(); }

img::JobSettings Widen(const QVR800Options& options) {
  img::JobSettings s = img::InitJobSettings();
  const auto* src = reinterpret_cast<const uint8_t*>(&options);
  auto* dst = reinterpret_cast<uint8_t*>(&s);
  constexpr size_t kSplit = offsetof(img::JobSettings, bBleedReduce);
  static_assert(kSplit == offsetof(QVR800Options, bySaturation));
  std::memcpy(dst, src, kSplit);
  std::memcpy(dst + kSplit + sizeof s.bBleedReduce, src + kSplit, sizeof options - kSplit);
  return s;
}

// The platen sizes of one-call bitmap printing (16.54 x 600 in single precision is 9924).
constexpr PlatenInches kBitmapCanvases[] = {
    {16.0f, 21.0f}, {16.0f, 18.0f}, {14.0f, 16.0f}, {10.0f, 12.0f}, {7.0f, 8.0f},
    {24.0f, 24.0f}, {18.0f, 22.0f}, {14.0f, 16.54f}, {16.0f, 21.0f},
};
// Outputs end with at least 2048 zero bytes up to a multiple of 10240; eight
// dot-count channels; at most 10 stacked layers (255 for ZRT stacking);
// reversed white layers take the pause of the last colour layer.
constinit const RecordOpsModel kRecordOps = {{2048, 10240}, 8, 10, 255, false};

constinit const ModelDescription kDescription = {
    .caption = "QVR800",
    .toolsKey = "SOFTWARE\\Velmora\\QVR800 Tools",
    .modelBit = prn::kModelQVR800,
    .enumMask = 0xE0000400u,
    .models = prn::kFamilyModels,
    .languages = text::kUiLanguages,
    .resourceModule = "QVR800Api.dll",
    .imageLibrary = "QVR800ImgPrcs.dll",
    .imageLibraryVersion = 1,
    .openParam = &OpenParam,
    .hasJsonOpen = true,
    .optionsSize = sizeof(QVR800Options),
    .optionFields = kFields,
    .jsonMethodDefaults = &MethodDefaults,
    .jsonMethodKey = "byPrintMethod",
    .checkOptions = &Check,
    .estimate = &Estimate,
    .jobFacts = &Facts,
    .buildRecords = &Build,
    .canvas = &CanvasOf,
    .closeRule = CloseResultRule::kLastFailing,
    .bitmapCanvases = kBitmapCanvases,
    .printBitmapAnswersClose = true,
    .recordOps = &kRecordOps,
};

}  // namespace qv::modelapi::qvr800
