// Field dependencies, checks and user estimates of the job settings.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "params/job_settings.h"
#include "params/system_info.h"
#include "platform/code_page.h"
#include "platform/paths.h"
#include "platform/text_file.h"

namespace qv::img {

namespace {

// Makes dependent job fields agree, checks their ranges, and estimates whiteness, passes and print
// time. NormalizeJobSettings rewrites the record in place; CheckJobSettings leaves it unchanged
// and returns the code of the first failure, reading the transfer file last. The estimates do not
// rely on a checked record, so they hold their table indexes in bounds. CalcPrintTime builds on
// CalcPassCount, and PrintTimeFactorText prints a value given in hundredths.
constexpr int kTableColumns = 14;  // highlight 0..13
constexpr int kResolutions = 6;    // resolution codes 0..5

constexpr int32_t ColorPassTable[kResolutions] = {2, 4, 3, 2, 4, 6};

// White passes: rows 0..5 for the film rules (by resolution), rows 6..11 for DTG.
constexpr int32_t PassTable[12][kTableColumns] = {
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, {4, 4, 4, 4, 4, 4, 5, 5, 6, 6, 8, 8, 8, 8},
    {3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8}, {2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8},
    {4, 4, 4, 4, 4, 4, 5, 5, 6, 6, 8, 8, 8, 8}, {6, 6, 6, 6, 6, 6, 7, 8, 9, 9, 10, 11, 12, 12},
};

constexpr int32_t WhitenessTableDtg[kTableColumns] = {0,   200, 250, 300, 350, 400, 450,
                                                      500, 550, 600, 650, 700, 750, 800};
constexpr int32_t WhitenessTableFilm[kTableColumns] = {0,   50,  75,  100, 125, 150, 175,
                                                       200, 225, 250, 275, 300, 325, 350};
constexpr int32_t RollPasses[3] = {5, 6, 8};  // DTF roll by quality 0..2

// Indexes of unchecked fields are held inside their tables.
int Column(int value) { return std::clamp(value, 0, kTableColumns - 1); }
int ResolutionRow(int value) { return std::clamp(value, 0, kResolutions - 1); }

bool InkHasWhite(uint8_t ink) { return ink == 1 || ink == 2; }

// Call this once byWhiteEnhance is final: lowering that field afterwards would leave the non-bleed
// value above it, which CheckJobSettings refuses.
void LowerNonBleed(JobSettings& s) {
  if (s.byWhiteEnhanceNonBleed > s.byWhiteEnhance) s.byWhiteEnhanceNonBleed = s.byWhiteEnhance;
}

std::filesystem::path FieldPath(const char* field, size_t size) { return platform::PathFromAnsiField(field, size); }

int32_t CheckTransferFile(const JobSettings& s) {
  return CheckTransferFileHead(s.szTransFile, sizeof s.szTransFile, s.byPlatenSize);
}

}  // namespace

// Reads just the first 16 bytes, and the length test must precede the indexed reads. Byte 10 holds
// the resolution and byte 11 the platen size; a negative resolution skips its comparison.
int32_t CheckTransferFileHead(const char* pathField, size_t fieldSize, uint8_t platenSize, int32_t resolution) {
  auto head = platform::ReadFilePrefix(FieldPath(pathField, fieldSize), 16);
  if (!head) return kJobTransFileOpen;
  if (head->size() < 16) return kJobTransFileShort;
  static const uint8_t kHead[8] = {0x23, 0x23, 0, 0, 0, 0, 0, 8};
  if (!std::equal(kHead, kHead + 8, head->begin())) return kJobTransFileKind;
  if (resolution >= 0 && (*head)[10] != resolution) return kJobTransFileResolution;
  if ((*head)[11] != platenSize) return kJobTransFilePlaten;
  return 0;
}

// The ink rules run first so that LowerNonBleed sees the final byWhiteEnhance. The print method
// and the reserved bits are not changed, so the film result taken at the start stays true
// throughout.
void NormalizeJobSettings(JobSettings& s) {
  const bool film = FilmRules(s);
  if (s.byInk != 2) {
    s.byWhiteEnhance = 0;
    s.byChoke = 0;
    s.bEcoMode = 0;
    s.bPause = 0;
    s.bFastMode = s.byInk == 1 ? 1 : 0;
  }
  if (!film && s.byInk == 1) {
    s.bMultiple = 0;
    s.byInkVolume = 10;
    s.byDoublePrint = 0;
    s.bBleedReduce = 0;
    LowerNonBleed(s);
  } else if (InkHasWhite(s.byInk) && !film) {
    // Just ink 2 gets here, as the branch above took ink 1; bMultiple keeps its value.
    s.byInkVolume = 10;
    s.byDoublePrint = 0;
    s.bBleedReduce = 0;
    LowerNonBleed(s);
  } else if (InkHasWhite(s.byInk) && FilmMethod(s)) {
    // Ink 2 keeps its own volume, which CheckJobSettings tests for method 2.
    if (s.byInk == 1) s.byInkVolume = 10;
    s.byDoublePrint = 0;
    s.byWhiteEnhanceNonBleed = 0;
    s.bFastMode = 1;
    s.bDivide = 0;
    s.bPause = 0;
    s.byWhiteEnhance = 0;
  } else if (InkHasWhite(s.byInk)) {  // DTG following the film white rules
    // Ink volume and double print stay as set, since CheckJobSettings tests both when the
    // film-white bit is on.
    s.byWhiteEnhance = 0;
    s.byWhiteEnhanceNonBleed = 0;
  } else {
    s.bTransColor = 0;
    s.colorTrans = 0xFFFFFF;
    s.bDivide = 0;
    if (film) {
      s.byWhiteEnhance = 0;
      s.byWhiteEnhanceNonBleed = 0;
    } else {
      LowerNonBleed(s);
    }
  }
  if (s.byPrintMethod == 2) {
    s.bMaterialBlack = 0;
  } else {
    s.byResolution = 1;
    if (s.byPrintMethod == 1) {
      s.bEcoMode = 0;
      s.bMultiple = s.byQuality == 2 ? 1 : 0;
    }
  }
}

// The order of the tests decides which code a record with several bad fields gives. A nonzero
// relaxed changes nothing but the lower limit of byMinWhite.
int32_t CheckJobSettings(const JobSettings& s, int32_t relaxed) {
  const bool film = FilmRules(s);
  const bool bit17 = (s.uiReserved1 & kDtgFilmWhiteRules) != 0;

  if (s.szFileName[0]) {
    // With an error code the call does not throw on a file system error; a name that does not
    // exist is no folder and passes.
    std::error_code ec;
    if (std::filesystem::is_directory(FieldPath(s.szFileName, sizeof s.szFileName), ec)) return kJobFileNameIsFolder;
  }
  if (s.uiCopies < 1 || s.uiCopies > 999) return kJobCopies;
  if (s.byPrintMethod != 0 && s.byPrintMethod != 2) return kJobPrintMethod;
  if (s.byPrintMethod == 2) {
    if (s.byPlatenSize != 0 && s.byPlatenSize != 7) return kJobPlaten;
    if (s.byInk < 1 || s.byInk > 2) return kJobInk;
    if (s.byResolution != 1 && s.byResolution != 4 && s.byResolution != 5) return kJobResolution;
  } else {
    if (s.byPlatenSize > 4 && s.byPlatenSize != 7) return kJobPlaten;
    if (s.byInk > 3) return kJobInk;
  }
  if (s.byInk == 0 || s.byInk == 3 || bit17) {
    if (s.byInkVolume < 1 || s.byInkVolume > 10) return kJobInkVolume;
    if (s.byDoublePrint > 3) return kJobDoublePrint;
  }
  // The test above misses this ink unless the film-white bit is set.
  if (s.byPrintMethod == 2 && s.byInk == 2 && (s.byInkVolume < 1 || s.byInkVolume > 10)) return kJobInkVolume;
  if (InkHasWhite(s.byInk)) {
    // Highlights 10 to 13 need a divided job or the film rules.
    const int maxHighlight = (s.bDivide || film) ? 13 : 9;
    if (s.byHighlight < 1 || s.byHighlight > maxHighlight) return kJobHighlight;
    if (s.byMask < 1 || s.byMask > 5) return kJobMask;
  }
  if (s.byInk == 2 && s.bPause && !film && s.byPauseSpan > 60) return kJobPauseSpan;
  if (InkHasWhite(s.byInk) && s.bDivide && !film && s.byDivideSpan > 60) return kJobDivideSpan;
  if (InkHasWhite(s.byInk) && s.bTransColor && s.byTolerance > 50) return kJobTolerance;
  if (s.byInk == 2) {
    // The setup value is not read when relaxed is already set.
    const bool relax = relaxed != 0 || (QVR_GetCustomMode(kModelQvr800) & kSetupModeMinWhiteZero) != 0;
    const int low = (relax || film) ? 0 : 1;
    const int high = film ? 2 : 6;
    if (s.byMinWhite < low || s.byMinWhite > high) return kJobMinWhite;
    // The range is 0 to 10, or 4 to 14 with the kWideChokeRange bit.
    const int chokeLow = (s.uiReserved1 & kWideChokeRange) ? 4 : 0;
    if (s.byChoke < chokeLow || s.byChoke > chokeLow + 10) return kJobChoke;
  }
  if (s.bySaturation > 40) return kJobSaturation;
  if (s.byBrightness > 40) return kJobBrightness;
  if (s.byContrast > 40) return kJobContrast;
  auto outside = [](int32_t v) { return v < -5 || v > 5; };
  if (s.byInk == 0 || s.byInk == 2) {
    if (outside(s.iCyanBalance)) return kJobCyanBalance;
    if (outside(s.iMagentaBalance)) return kJobMagentaBalance;
    if (outside(s.iYellowBalance)) return kJobYellowBalance;
    if (outside(s.iBlackBalance)) return kJobBlackBalance;
  } else if (s.byInk == 3 && outside(s.iBlackBalance)) {
    return kJobBlackBalance;
  }
  if (s.byInk == 2 && !film) {
    // The base is the highlight at which the enhancement limit reaches 0. At resolution 1,
    // undivided, highlight 5 allows 2 * (9 - 5) = 8 and highlight 9 allows 0.
    int base;
    switch (s.byResolution) {
      case 1: base = s.bDivide ? 13 : 9; break;
      case 2: base = 3; break;
      case 4:
      case 5: base = 5; break;
      default: base = 1; break;
    }
    // Above the base the limit is the cap, as the byte arithmetic of the
    // settings page has always given.
    const int limit = s.byHighlight > base ? 24 : std::min(2 * (base - s.byHighlight), 24);
    if (s.byWhiteEnhance > limit) return kJobWhiteEnhance;
    // An enhancement of 2 allows a non-bleed value up to 2; one of 6 allows up to 3.
    if (s.byWhiteEnhanceNonBleed > std::min<int>(s.byWhiteEnhance, 3)) return kJobNonBleed;
  }
  if (s.byTransLayer > 2) return kJobTransLayerMode;
  if (s.byTransLayer == 2) return CheckTransferFile(s);
  return 0;
}

// Highlight 5 with ink 2 and enhancement 2 gives 400 + 50 = 450 under the DTG rules but 150 under
// the film rules, where enhancement does not count.
int32_t CalcWhiteness(const JobSettings& s) {
  if (!InkHasWhite(s.byInk)) return 0;
  if (s.byPrintMethod != 0 || (s.uiReserved1 & kDtgFilmWhiteRules)) return WhitenessTableFilm[Column(s.byHighlight)];
  return WhitenessTableDtg[Column(s.byHighlight)] + (s.byInk == 2 ? 25 * s.byWhiteEnhance : 0);
}

// Method 1 depends on quality alone, and method 2 on bMultiple and resolution; the white and
// colour tables serve the remaining jobs.
int32_t CalcPassCount(const JobSettings& s) {
  if (s.byPrintMethod == 1) return RollPasses[std::min<int>(s.byQuality, 2)];
  if (s.byPrintMethod == 2) {
    if (s.bMultiple) return 16;
    return s.byResolution == 5 ? 12 : s.byResolution == 4 ? 8 : 4;
  }
  const bool filmWhite = (s.uiReserved1 & kDtgFilmWhiteRules) != 0;
  int highlight = s.byHighlight;
  // Each started pair of enhancement steps moves one column: highlight 5 with enhancement 3 reads
  // column 7, which is 5 passes at resolution 1.
  if (s.byInk == 2 && !filmWhite) highlight += (s.byWhiteEnhance + 1) / 2;
  const int res = ResolutionRow(s.byResolution);
  // The DTG rows start at 6. A divided job takes column 0 whatever its highlight, and d counts
  // that layer twice.
  const int32_t w = PassTable[res + (filmWhite ? 0 : 6)][s.bDivide ? 0 : Column(highlight)];
  const int32_t d = s.bDivide ? 2 : 1;
  if (s.bMultiple && filmWhite && s.byInk == 1) return 2 * w * d;
  const int32_t c = ColorPassTable[res] * (s.bMultiple ? 2 : 1);
  if (s.byInk == 2) {
    // With c = 4 and w = 4, a plain job takes 4 passes, a divided one 8, and a divided one with a
    // pause 4 + 4 * 2 = 12.
    if (s.bPause) return c + w * d;
    return s.bDivide ? c + w : std::max(c, w);
  }
  if (s.byInk == 1) return w * d;
  return c;
}

// The default settings take 4 passes: 4 * 1000 / 10 / 4 = 100, a factor of 1. Fast mode makes that
// 90. Integer division drops the rest, so 5 passes of method 1 give 500 / 6 = 83.
int32_t CalcPrintTime(const JobSettings& s) {
  const int32_t passes = CalcPassCount(s);
  int32_t passTime = 1000;
  if (s.byPrintMethod == 2)
    passTime = (s.byResolution == 1 && !s.bMultiple) ? 1500 : 1000;
  else if (s.byPrintMethod == 0)
    passTime = s.bFastMode ? 900 : 1000;
  return ((s.bUniDirection ? 2 : 1) * passes * passTime / 10) / (s.byPrintMethod == 1 ? 6 : 4);
}

std::string PrintTimeFactorText(int32_t t) {
  // Picks the fewest decimals that lose nothing: 100 prints as 1, 150 as 1.5 and 83 as 0.83.
  const char* form = t % 100 == 0 ? "%1.0f" : t % 10 == 0 ? "%3.1f" : "%4.2f";
  char text[32];
  std::snprintf(text, sizeof text, form, t / 100.0);
  return text;
}

char* Utf8ToAnsi(char* destination, std::string_view utf8, size_t size) {
  // The text goes through UTF-16 on its way to the ANSI buffer; a null destination is skipped and
  // returned as null.
  if (destination) platform::Utf16ToAnsi(platform::Utf8ToUtf16(utf8), destination, size);
  return destination;
}

}  // namespace qv::img
