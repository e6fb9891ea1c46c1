// Default job settings.
#include "params/job_settings.h"

namespace qv::img {

// Gives the start values, with fields not named here left at zero, and the two tests that tell
// which white-ink rules a job follows.
JobSettings InitJobSettings() {
  JobSettings s{};
  s.uiCopies = 1;
  s.byPrintMethod = 0;
  s.byPlatenSize = 7;
  s.byInk = 2;
  s.byResolution = 1;
  s.byQuality = 1;
  s.byInkVolume = 10;
  s.byDoublePrint = 1;
  s.byHighlight = 5;
  s.byMask = 3;
  s.byDivideSpan = 20;
  s.byPauseSpan = 20;
  s.colorTrans = 0xFFFFFF;
  s.byTolerance = 30;
  s.byMinWhite = 1;
  s.byChoke = 2;
  s.bBleedReduce = 1;
  s.bySaturation = 5;
  s.byBrightness = 5;
  s.byContrast = 5;
  return s;
}

bool FilmMethod(const JobSettings& s) { return s.byPrintMethod == 1 || s.byPrintMethod == 2; }

// A method 0 job with the kDtgFilmWhiteRules bit passes here but fails FilmMethod.
bool FilmRules(const JobSettings& s) { return FilmMethod(s) || (s.uiReserved1 & kDtgFilmWhiteRules) != 0; }

}  // namespace qv::img
