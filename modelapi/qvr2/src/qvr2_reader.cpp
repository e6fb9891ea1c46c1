// The QVR2 reader: the QVRmax reader's entries without the records 0x2B,
// 0x2C and 0x90 (passed over), ink mode 1 for the ink set 0x10 and 2 for any
// other, resolution class 1 at 1200 dpi across, the pass mode always the
// colour layers' graphics-start byte 10, a white background unless ink mode
// 2, no print-time estimate, and the QVR2 preview colours.
#include "qvr2/qvr2_reader.h"

#include <cstring>
#include <ctime>

#include "modelapi/extract_info.h"
#include "qvr2/qvr2_preview.h"
#include "qvrmax/qvrmax_reader.h"

namespace qv::modelapi::qvr2 {

namespace {

constexpr uint16_t kPassedOver[] = {0x2B, 0x2C, 0x90};

uint8_t ResolutionClass(uint16_t resolutionX, uint8_t) { return resolutionX == 1200 ? 1 : 0; }
bool KeepsPassMode(uint8_t, uint8_t) { return false; }
int32_t NoPrintTime(const CTvpFile&) { return 0; }

void Fill(const CTvpFile& file, uint8_t* info) {
  FillExtractDataInfo(file, reinterpret_cast<QVR2ExtractDataInfo*>(info));
}

}  // namespace

constinit const TvpReaderModel kReaderModel = [] {
  TvpReaderModel m =
      qvrmax::GenerationReaderModel(NoPrintTime, ResolutionClass, KeepsPassMode, sizeof(QVR2ExtractDataInfo), Fill);
  m.whiteBackgroundUnlessWhiteInk = true;
  m.passedOver = kPassedOver;
  m.renderLayer = RenderPreviewLayer;
  m.passModeFromColourLayers = true;
  return m;
}();

void FillExtractDataInfo(const CTvpFile& f, QVR2ExtractDataInfo* info) {
  info->bySetting22 = f.Settings(22);
  std::memcpy(info->szJobName, f.jobName(), sizeof info->szJobName - 1);
  if (f.jobTime()) std::strftime(info->szJobTime, sizeof info->szJobTime, "%d/%m/%Y %H:%M", &*f.jobTime());
  std::memcpy(info->szPlatenName, f.platenName(), sizeof info->szPlatenName);
  const uint8_t ink = f.inkSet();
  info->byInk = ink > 0x10 ? 2 : ink == 0x10 ? ((f.Settings(12) & 2) ? 3 : 0) : 1;
  info->bEcoMode = (f.Settings(30) & 2) ? 1 : 0;
  info->byResolution = f.resolutionMode();
  info->byHighlight = f.Settings(15);
  info->byMask = f.Settings(13);
  info->byInkVolume = f.Settings(8);
  info->byDoublePrintSpan = f.doublePrintLevel();
  info->byDoublePrint = f.Settings(14);
  info->iWhiteness = f.whiteness();
  info->bColourPause = f.whiteColourPauseFlag() != 0 ? 1 : 0;
  info->byColourPauseSpan = f.whiteColourPauseInterval();
  info->bWhitePause = f.twoLayerPauseFlag() != 0 ? 1 : 0;
  info->byWhitePauseSpan = f.twoLayerPauseInterval();
  info->bMaterialBlack = f.Settings(11) == 0 ? 1 : 0;
  info->bMultiple = f.multiplePass() > 1 ? 1 : 0;
  FillAdjustmentExtractInfo(f, info);
}

}  // namespace qv::modelapi::qvr2
