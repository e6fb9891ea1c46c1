// The QVRmax description: names and keys, the image library and its open
// call, the record layout and platen tables, the printer classification of
// its generation.
#include "qvrmax/qvrmax_model.h"

#include <cstring>

#include "QvRegisterQVRmaxApiResources.h"
#include "modelapi/abi/QVRmaxImgPrcs.h"
#include "params/system_info.h"
#include "modelapi/option_fields.h"
#include "modelapi/record_ops.h"
#include "printerlib/discovery.h"

namespace qv::modelapi::qvrmax {

namespace {

constexpr dtg::RecordLayout kLayout = dtg::RecordLayoutOf<QVRmaxOptions>();

// The defaults of a fresh record (a DTG colour-and-white job on 16 x 21).
constexpr auto kFields = OptionFieldsOf<QVRmaxOptions>();
static_assert(std::size(kFields) == 39);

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
