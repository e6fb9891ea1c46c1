// The devmode's job settings (see devmode_settings.h).
#include "driver/devmode_settings.h"

namespace qv::driver {

// Turns the fields of the private devmode into the settings record of one print job.
// JobSettingsOfDevmode drives the conversion: it narrows the stored integers to bytes and derives
// the platen size and ink code through the helpers. An active debug block may then replace method
// and quality, and normalization comes last so that it also covers those replaced values.
uint8_t PlatenSizeOfId(int32_t platenId) {
  static const uint8_t kPlatenSizes[7] = {0, 1, 2, 3, 4, 7, 7};
  // An id outside the seven table entries gives 7, as the last two entries do, so the index below
  // stays within 0 to 6.
  if (platenId < kFirstPlatenId || platenId >= kFirstPlatenId + 7) return 7;
  return kPlatenSizes[platenId - kFirstPlatenId];
}

uint8_t InkOfDevmode(const PrivateDevmode& dm) {
  // The black flag counts only beside the colour flag: both give 3, colour alone 0, white without
  // colour 1, neither 2.
  if (dm.bColorInkOnly) return dm.bBlackInkOnly ? 3 : 0;
  return dm.bWhiteInkOnly ? 1 : 2;
}

bool DebugBlockActive(const DebugSettingsBlock& b) {
  return b.dwSize == kDebugBlockSize && b.dwEnable != 0 && b.dwEnable2 != 0;
}

void ApplyDebugMode(const DebugSettingsBlock& b, img::JobSettings& s) {
  static const uint8_t kPairs[5][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 0}};
  // An index outside the table leaves the method and quality of the devmode in place.
  if (b.iModeIndex < 0 || b.iModeIndex > 4) return;
  s.byPrintMethod = kPairs[b.iModeIndex][0];
  s.byQuality = kPairs[b.iModeIndex][1];
}

img::JobSettings JobSettingsOfDevmode(const PrivateDevmode& dm, int32_t platenId) {
  img::JobSettings s{};
  s.uiCopies = 1;
  // Keeps the low byte only: 256 becomes 0 and -1 becomes 255.
  auto low = [](int32_t v) { return uint8_t(uint32_t(v) & 0xFF); };
  s.byPrintMethod = low(dm.iPrintMethod);
  s.byPlatenSize = PlatenSizeOfId(platenId);
  s.byInk = InkOfDevmode(dm);
  s.byResolution = low(dm.iResolution);
  s.bEcoMode = dm.bEcoMode;
  s.byInkVolume = low(img::MirrorInkVolume(dm.iInkVolumeDown));
  s.byDoublePrint = low(dm.iDoublePrint);
  s.byHighlight = low(dm.iHighlight);
  s.byMask = low(dm.iMask);
  s.byWhiteEnhance = low(dm.iWhiteEnhance);
  s.byWhiteEnhanceNonBleed = low(dm.iWhiteEnhanceNonBleed);
  s.bFastMode = dm.bFastMode;
  s.bDivide = dm.bDivide;
  s.byDivideSpan = low(dm.iDivideSpan);
  s.bPause = dm.bPause;
  s.byPauseSpan = low(dm.iPauseSpan);
  s.bMaterialBlack = dm.bMaterialBlack;
  s.bMultiple = dm.bMultiple;
  s.bTransColor = dm.bTransColor;
  s.colorTrans = dm.crTransColor;
  // The field holds the tolerance plus one, so a stored 1 gives 0 and a stored 0 wraps to 255.
  s.byTolerance = uint8_t(low(dm.iTolerancePlusOne) - 1);
  s.byMinWhite = low(dm.iMinWhite);
  s.byChoke = low(dm.iChoke);
  s.bBleedReduce = dm.bBleedReduce;
  s.bySaturation = low(dm.iSaturation);
  s.byBrightness = low(dm.iBrightness);
  s.byContrast = low(dm.iContrast);
  s.iCyanBalance = dm.iCyanBalance;
  s.iMagentaBalance = dm.iMagentaBalance;
  s.iYellowBalance = dm.iYellowBalance;
  s.iBlackBalance = dm.iBlackBalance;
  s.bUniDirection = dm.bUniDirection;
  if (DebugBlockActive(dm.debug)) ApplyDebugMode(dm.debug, s);
  img::NormalizeJobSettings(s);
  return s;
}

}  // namespace qv::driver
