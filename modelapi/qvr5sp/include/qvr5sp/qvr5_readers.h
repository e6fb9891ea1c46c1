// The print-data readers of the QVR-5 printers: the QVR5SP description (cells
// of six values when the job carries the extra inks, their rasters and
// dot-count record, the preview fold) and the QVR5 one (four values, the
// extra-ink records passed over), both entries of the shared reader core, and
// the part of their ExtractDataInfo fills the two records share.
#pragma once

#include <cstring>
#include <initializer_list>
#include <span>

#include "modelapi/extract_info.h"
#include "modelapi/tvp_reader.h"

namespace qv::modelapi::dtg5 {

// The tables and rules of both descriptions (qvr5_readers.cpp).
// The platen-height record both models read, then the extra-ink dot count
// only the QVR5SP reads (the QVR5 passes it over like any other id).
extern const TvpRecordRule kReaderRecords[2];
// The extra-ink rasters of colour codes 4 to 7: no plane name, no code offset.
extern const TvpPlane kExtraInkPlanes[4];
// The white factor of each four-bit extra-white value (beyond the table: 1).
extern const float kExtraWhiteFactors[14];
uint8_t ResolutionClass(uint16_t resolutionX, uint16_t resolutionY, uint8_t settings2Byte6);
uint8_t UnusedResolutionMode(uint16_t resolutionX, uint8_t settings2Byte6);
bool KeepsPassMode(uint8_t g10, uint8_t settings2Byte6);
int32_t PrintTime(const CTvpFile& f);

constexpr uint32_t Bytes(std::initializer_list<int> at) {
  uint32_t mask = 0;
  for (int i : at) mask |= 1u << i;
  return mask;
}

// A QVR-5 description: with the extra inks (QVR5SP) or without (QVR5), with
// the model's ExtractDataInfo size and fill.
constexpr TvpReaderModel MakeReaderModel(bool extraInks, size_t infoSize, void (*fill)(const CTvpFile&, uint8_t*)) {
  return TvpReaderModel{
      .records = tvp::kFamilyRecords,
      .planes = tvp::kFamilyPlanes,
      .moreRecords = std::span<const TvpRecordRule>(kReaderRecords, extraInks ? 2 : 1),
      .morePlanes = std::span<const TvpPlane>(kExtraInkPlanes, extraInks ? 4 : 0),
      .channels = 4,
      .multipliers = tvp::kFamilyMultipliers,
      .whiteGain = 0.95f,
      .whiteGainTvxpOrRoll = 0.95f,
      .printTimeFactor = PrintTime,
      .resolutionMode = UnusedResolutionMode,
      .clearsMultiplePass = KeepsPassMode,
      .settings2FeAsZero = 0,
      .infoSize = infoSize,
      .fillInfo = fill,
      .platenWholeInches = true,
      .dotCountKindLittleEndian = true,
      .dotCountDouble = true,
      .inflateRasters = false,
      .examineLongDotCount = false,
      .extraInkSetBits = uint8_t(extraInks ? 0x60 : 0),
      .extraInkChannels = uint8_t(extraInks ? 6 : 0),
      .extendedCompressModes = true,
      .inkModeByWhiteNibble = true,
      .extraInkLayerKinds = true,
      .splitKindMask = uint8_t(extraInks ? 0x0F : 0xFF),
      .densityCodeFromWhiteLayers = true,
      .resolutionClass = ResolutionClass,
      .extraWhiteMask = 15,
      .settings2Kept = extraInks ? Bytes({6, 7, 8, 14, 15, 16}) : Bytes({6, 14, 16}),
      .densityFactorByHighlight = true,
      .extraInkGraphicsEnd = true,
      .extraWhiteFactors = kExtraWhiteFactors,
      .whiteBackgroundUnlessWhiteInk = true,
      .previewFoldsExtraInks = extraInks,
  };
}

// The fields both QVR-5 records share, by name.
template <typename Info>
void FillReaderInfo(const CTvpFile& f, Info* info) {
  // Names cut to their field less one: the record keeps a terminating zero.
  std::memcpy(info->szJobName, f.jobName(), sizeof info->szJobName - 1);
  std::memcpy(info->szPlatenName, f.platenName(), sizeof info->szPlatenName - 1);
  FillSharedExtractInfo(f, info);
  const uint8_t b16 = f.Settings2(16);
  info->byPrintMethod = f.Settings2(14) == 2 ? 2 : b16 != 0 && b16 != 0xFE ? 1 : 0;
  info->bMultiple = f.multiplePass() > 1 ? 1 : 0;
  info->bPlatenHeight = f.hasPlatenHeight() ? 1 : 0;
  info->byPlatenHeight = f.platenHeightValue();
}

}  // namespace qv::modelapi::dtg5

namespace qv::modelapi::qvr5sp {
extern const TvpReaderModel kReaderModel;
}  // namespace qv::modelapi::qvr5sp
