// The QVRmax print-data reader's description and its ExtractDataInfo.
#pragma once

#include "QVRmaxApi.h"
#include "modelapi/tvp_reader.h"

namespace qv::modelapi::qvrmax {

extern const TvpReaderModel kReaderModel;

// The QVRmax generation's reader over a model's hooks and ExtractDataInfo
// (QVR2 starts from it).
constexpr TvpReaderModel GenerationReaderModel(int32_t (*printTimeFactor)(const CTvpFile&),
                                               uint8_t (*resolutionMode)(uint16_t, uint8_t),
                                               bool (*clearsMultiplePass)(uint8_t, uint8_t), size_t infoSize,
                                               void (*fillInfo)(const CTvpFile&, uint8_t*)) {
  return TvpReaderModel{
      .records = tvp::kFamilyRecords,
      .planes = tvp::kFamilyPlanes,
      .channels = 4,
      .multipliers = tvp::kFamilyMultipliers,
      .whiteGain = 0.95f,
      .whiteGainTvxpOrRoll = 0.95f,
      .printTimeFactor = printTimeFactor,
      .resolutionMode = resolutionMode,
      .clearsMultiplePass = clearsMultiplePass,
      .settings2FeAsZero = 0,
      .infoSize = infoSize,
      .fillInfo = fillInfo,
      .platenWholeInches = true,
      .dotCountKindLittleEndian = true,
      .dotCountDouble = true,
      .inflateRasters = false,
      .examineLongDotCount = false,
  };
}

// The 244-byte record of a loaded file.
void FillExtractDataInfo(const CTvpFile& file, QVRmaxExtractDataInfo* info);

}  // namespace qv::modelapi::qvrmax
