// The job's settings as the viewer shows them: the job tests, the formatters,
// one text per property with its "applies" rule ("-" when it does not apply),
// and the rows of the details list. Texts with an id come from the module's
// string table in the application object's language (viewer/text.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "modelapi/tvp_reader.h"

namespace qv::viewer {

using modelapi::CTvpFile;

// Job tests.
bool HasColourInk(const CTvpFile& f);  // ink set above 15
bool HasWhiteInk(const CTvpFile& f);   // a white nibble
bool HasColourAndWhite(const CTvpFile& f);
bool IsBlackOnly(const CTvpFile& f);     // ink set 16 and the black-only bit
bool IsRollWhite(const CTvpFile& f);     // ink kind 3
bool IsRollJob(const CTvpFile& f);       // roll value neither 0 nor 254
bool IsFullCutSheet(const CTvpFile& f);  // cut-sheet value 2
bool HasDots(const CTvpFile& f);

// Formatters.
std::u16string StringText(uint32_t id);  // the string, empty when missing
std::u16string FormatInt(int32_t v);
std::u16string FormatOnOff(bool on);                            // 558 / 559
std::u16string FormatInkAmount(uint32_t hundredths);            // "%4.2f cc"
std::u16string FormatRgb(uint32_t colour);                      // "R=%d, G=%d, B=%d" of the low, middle, high byte
std::u16string FormatDate(const std::optional<std::tm>& time);  // "%d/%m/%Y %H:%M", empty without one
std::u16string ValueOrDash(bool applies, std::u16string text);

enum class Property : uint8_t {
  kJobName,
  kDate,
  kJobComment,
  kPlatenSize,
  kPrintingMethod,
  kMode,
  kResolution,
  kInkSet,
  kWhiteInkVersion,
  kHighlight,
  kMask,
  kWhiteEnhance,
  kPrintTime,
  kWhiteness,
  kNonBleed,
  kColourInkVolume,
  kDoublePrinting,
  kBackgroundBlack,
  kMultiplePass,
  kPrintQuality,
  kFastWhite,
  kTwoLayerWhite,
  kTwoLayerInterval,
  kPause,
  kPauseInterval,
  kTransparentColour,
  kTolerance,
  kMinimumWhiteness,
  kChokeWidth,
  kBleedingReduction,
  kSaturation,
  kBrightness,
  kContrast,
  kCyanBalance,
  kMagentaBalance,
  kYellowBalance,
  kBlackBalance,
  kUniDirectional,
  kColourInk,
  kWhiteInk,
  kPrintCount,
};
// The label's string id (0 for the job comment, shown by the main dialog only).
uint32_t PropertyLabelId(Property p, const CTvpFile& f);
// The value text, or "-" when the property does not apply to the job.
std::u16string PropertyText(Property p, const CTvpFile& f);

struct DetailRow {
  std::u16string label;
  std::u16string value;
};
// The two column titles (550, 551).
std::vector<std::u16string> DetailColumns();
// The rows of the details list in order (empty rows have empty texts); none
// without a file.
std::vector<DetailRow> DetailRows(const CTvpFile* f);

}  // namespace qv::viewer
