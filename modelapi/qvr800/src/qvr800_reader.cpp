// The QVR800 print-data reader: its records, planes and rules, and the
// ExtractDataInfo it fills.
#include "qvr800/qvr800_reader.h"

#include <cstring>

#include "modelapi/extract_info.h"

namespace qv::modelapi::qvr800 {

namespace {

// 600 dpi across: 600 x 600; otherwise driver-settings2 byte 6 picks HQ (0), PQ (2) or standard.
uint8_t ResolutionMode(uint16_t resolutionX, uint8_t byte6) {
  // Tested first because byte 6 does not matter at 600: (600, 2) gives 0, while (1200, 2) gives 5.
  if (resolutionX == 600) return 0;
  return byte6 == 0 ? 4 : byte6 == 2 ? 5 : 1;
}

// Only these two pairs match; (2, 2) and (10, 0) give false.
bool ClearsMultiplePass(uint8_t g10, uint8_t byte6) { return (g10 == 2 && byte6 == 0) || (g10 == 10 && byte6 == 2); }

// Adapts the typed function to the table's untyped form; info must have room for infoSize bytes.
void Fill(const CTvpFile& file, uint8_t* info) {
  FillExtractDataInfo(file, reinterpret_cast<QVR800ExtractDataInfo*>(info));
}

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

// Copies whole fields, so the sources must be at least as long, and no closing zero is added. The
// two white-enhance values are set here, apart from the shared fill.
void FillExtractDataInfo(const CTvpFile& f, QVR800ExtractDataInfo* info) {
  std::memcpy(info->szJobName, f.jobName(), sizeof info->szJobName);
  std::memcpy(info->szPlatenName, f.platenName(), sizeof info->szPlatenName);
  FillSharedExtractInfo(f, info);
  info->byWhiteEnhance = f.Settings2(20);
  info->byWhiteEnhanceNonBleed = f.Settings2(19);
}

}  // namespace qv::modelapi::qvr800
