// The job settings record: how one job is printed. It crosses module
// boundaries (driver plug-ins, the model interface, JSON jobs), so its 748-byte
// little-endian layout is fixed; the checks, the normalisation and the user
// estimates live here as the one definition all callers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "imaging/codes.h"

namespace qv::img {

#pragma pack(push, 1)
struct JobSettings {
  char szFileName[260] = {};  // job file name; only checked (must not be a folder)
  uint32_t uiCopies = 0;      // 1..999
  char szJobName[128] = {};   // ANSI, written into the print data
  uint8_t byPrintMethod = 0;  // 0 DTG, 1 DTF roll, 2 DTF cut sheet
  uint8_t byPlatenSize = 0;   // row of PlatenSizeTable
  uint8_t byInk = 0;          // 0 colour, 1 white, 2 colour and white, 3 black
  uint8_t byResolution = 0;   // 1 1200x1200, 4 HQ, 5 PQ
  int32_t bEcoMode = 0;
  uint8_t byQuality = 0;    // DTF roll quality 0..2
  uint8_t byInkVolume = 0;  // 10 = no reduction
  uint8_t byDoublePrint = 0;
  uint8_t byHighlight = 0;
  uint8_t byMask = 0;
  uint8_t byWhiteEnhance = 0;
  uint8_t byWhiteEnhanceNonBleed = 0;
  int32_t bFastMode = 0;
  int32_t bDivide = 0;
  uint8_t byDivideSpan = 0;  // seconds
  int32_t bPause = 0;
  uint8_t byPauseSpan = 0;  // seconds
  int32_t bMaterialBlack = 0;
  int32_t bMultiple = 0;
  int32_t bTransColor = 0;
  uint32_t colorTrans = 0;  // 0x00BBGGRR
  uint8_t byTolerance = 0;
  uint8_t byMinWhite = 0;
  uint8_t byChoke = 0;
  int32_t bBleedReduce = 0;
  uint8_t bySaturation = 0;
  uint8_t byBrightness = 0;
  uint8_t byContrast = 0;
  int32_t iCyanBalance = 0;
  int32_t iMagentaBalance = 0;
  int32_t iYellowBalance = 0;
  int32_t iBlackBalance = 0;
  int32_t bUniDirection = 0;
  int32_t bConvICC = 0;
  uint8_t byTransLayer = 0;  // 0 none, 1 make a transfer-layer file, 2 apply szTransFile
  char szTransFile[260] = {};
  uint32_t uiReserved1 = 0;  // low byte caller kind; bit 16 choke 4..14; bit 17 film white rules
  uint32_t uiReserved2 = 0;  // caller program version
  uint32_t uiReserved3 = 0;
  uint32_t uiReserved4 = 0;
};
#pragma pack(pop)

static_assert(sizeof(JobSettings) == 748);
static_assert(offsetof(JobSettings, uiCopies) == 260);
static_assert(offsetof(JobSettings, szJobName) == 264);
static_assert(offsetof(JobSettings, byPrintMethod) == 392);
static_assert(offsetof(JobSettings, byResolution) == 395);
static_assert(offsetof(JobSettings, bEcoMode) == 396);
static_assert(offsetof(JobSettings, byQuality) == 400);
static_assert(offsetof(JobSettings, byWhiteEnhanceNonBleed) == 406);
static_assert(offsetof(JobSettings, bFastMode) == 407);
static_assert(offsetof(JobSettings, bDivide) == 411);
static_assert(offsetof(JobSettings, byDivideSpan) == 415);
static_assert(offsetof(JobSettings, bPause) == 416);
static_assert(offsetof(JobSettings, byPauseSpan) == 420);
static_assert(offsetof(JobSettings, bMaterialBlack) == 421);
static_assert(offsetof(JobSettings, bMultiple) == 425);
static_assert(offsetof(JobSettings, bTransColor) == 429);
static_assert(offsetof(JobSettings, colorTrans) == 433);
static_assert(offsetof(JobSettings, byTolerance) == 437);
static_assert(offsetof(JobSettings, byChoke) == 439);
static_assert(offsetof(JobSettings, bBleedReduce) == 440);
static_assert(offsetof(JobSettings, bySaturation) == 444);
static_assert(offsetof(JobSettings, byContrast) == 446);
static_assert(offsetof(JobSettings, iCyanBalance) == 447);
static_assert(offsetof(JobSettings, iBlackBalance) == 459);
static_assert(offsetof(JobSettings, bUniDirection) == 463);
static_assert(offsetof(JobSettings, bConvICC) == 467);
static_assert(offsetof(JobSettings, byTransLayer) == 471);
static_assert(offsetof(JobSettings, szTransFile) == 472);
static_assert(offsetof(JobSettings, uiReserved1) == 732);
static_assert(offsetof(JobSettings, uiReserved4) == 744);

// The ink volume (1..10, 10 the full amount) and its reduction (the devmode's
// iInkVolumeDown, the image record's iInkReduce, 0..9) mirror each other:
// each is 10 minus the other. The subtraction is taken modulo 2^32, so it is
// defined for every value a devmode or record field can hold (INT32_MIN
// included) and its low byte is the byte arithmetic of the one-byte volume.
inline constexpr int32_t MirrorInkVolume(int32_t value) {
  return static_cast<int32_t>(10u - static_cast<uint32_t>(value));
}

// Bits of uiReserved1.
inline constexpr uint32_t kWideChokeRange = 0x10000;  // choke 4..14 in place of 0..10
inline constexpr uint32_t kDtgFilmWhiteRules = 0x20000;

// The defaults of every field, every other byte zero.
JobSettings InitJobSettings();

// True for the film methods, DTF roll (1) and cut sheet (2).
bool FilmMethod(const JobSettings& settings);
// True when the film white rules apply: a film method, or DTG with bit 17 of
// uiReserved1.
bool FilmRules(const JobSettings& settings);

// JSON form (UTF-8). ReadJobSettingsJson reads one JSON object of valid UTF-8
// onto the defaults and answers 0; any other text (empty, cut, invalid UTF-8,
// NaN or Infinity, comments, trailing bytes, an array or another value) answers
// kJobJsonNotObject and leaves *out at the defaults: a job opened from it would
// print settings nobody asked for. Members of the wrong kind or with numbers
// outside the field's range are skipped. The Parse forms give the record
// alone (the defaults for text that is no object).
int32_t ReadJobSettingsJson(std::string_view utf8, JobSettings* out);
JobSettings ParseJobSettingsJson(std::string_view utf8);
JobSettings ParseJobSettingsJsonW(std::u16string_view text);
// Compact, members in ascending byte order of their names.
std::string JobSettingsToJson(const JobSettings& settings);
// Bounded copies with the rest of the buffer zero-filled: the number of units
// written before the terminator, or 0 (and an all-zero buffer) when the text
// and its terminator do not fit.
size_t JobSettingsToJsonText(const JobSettings& settings, char* buffer, size_t size);
size_t JobSettingsToJsonW(const JobSettings& settings, char16_t* buffer, size_t length);
// kJobJsonMalformed when the text does not parse, else the number of members outside the 43 names.
int32_t CountUnknownJobKeys(std::string_view utf8);
int32_t ValidateJobSettingsJsonW(std::u16string_view text);

// Field dependencies applied before a job is built.
void NormalizeJobSettings(JobSettings& settings);
// 0 or the code of the first failing check; relaxed widens the lower bound of byMinWhite.
int32_t CheckJobSettings(const JobSettings& settings, int32_t relaxed);
// The transfer-layer file named by an ANSI path field: 0 when it opens, holds
// 16 bytes, starts with the transfer-layer header and was made for the platen;
// else kJobTransFileOpen, kJobTransFileShort, kJobTransFileKind or
// kJobTransFilePlaten. With resolution 0 or above, byte 10 must hold it
// (kJobTransFileResolution, checked before the platen): models whose transfer writer
// records the job's resolution pass it, since a layer made at another
// resolution does not cover the picture; the job-settings check passes none.
int32_t CheckTransferFileHead(const char* pathField, size_t fieldSize, uint8_t platenSize, int32_t resolution = -1);

// Estimates shown to the user; they never fail and read no table outside its range.
int32_t CalcWhiteness(const JobSettings& settings);  // percent
int32_t CalcPassCount(const JobSettings& settings);
int32_t CalcPrintTime(const JobSettings& settings);  // hundredths of the standard time
// A print-time factor t (hundredths of the standard time) as every screen
// writes it: t / 100 with "%1.0f" for multiples of 100, "%3.1f" for multiples
// of 10, else "%4.2f" ("3", "2.5", "12.34").
std::string PrintTimeFactorText(int32_t hundredths);

// ANSI fields (the ANSI code page is Windows-1252; every other conversion is
// platform/code_page.h's). Utf8ToAnsi writes at most size-1 bytes and a zero,
// never a partial character, and returns destination.
char* Utf8ToAnsi(char* destination, std::string_view utf8, size_t size);

}  // namespace qv::img
