// Selection of the model's colour files in the printer-driver directory and the
// AutoSetting file that fixes the ink limit.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "params/param_records.h"
#include "platform/paths.h"
#include "platform/text_file.h"

namespace qv::img {

namespace {

bool HighResolution(const ImgProcessParam& p) { return p.iResolutionX == 3; }
bool ColourOff(const ImgProcessParam& p) { return p.bColorOff != 0 || p.white.iWhiteMode == 3; }

// Driver directory + name into a 260-byte field as an ANSI path; an entry
// that the field cannot carry leaves it empty and is named on stderr, so the
// bare code is never all a user learns.
int32_t SetModelPath(char (&field)[260], const char* name) {
  return platform::PathToAnsiFieldOrReport(DriverDirectory() + name, field, sizeof field, "model file")
             ? 0
             : kModelPathTooLong;
}

const char* LutFileName(const ImgProcessParam& p, const PrintAreaParam& a) {
  const bool hr = HighResolution(p);
  if (a.iPrintMethod != 0) return p.bBleedReduce ? "QVR800N_HR_DTF.tvl" : "QVR800N_HR_DTF_W0.tvl";
  if (p.white.bWhite == 0) return hr ? "QVR800N_HR_CO.tvl" : "QVR800N_CO.tvl";
  if (p.white.iWhiteMode == 2) return hr ? "QVR800N_HR_WCMYK.tvl" : "QVR800N_WCMYK.tvl";
  if (ColourOff(p)) return hr ? "QVR800N_HR_WCMY_OFF.tvl" : "QVR800N_WCMY_OFF.tvl";
  return hr ? "QVR800N_HR_WCMY.tvl" : "QVR800N_WCMY.tvl";
}

const char* CalibrationFileName(const ImgProcessParam& p, const PrintAreaParam& a) {
  const bool hr = HighResolution(p);
  if (p.white.bWhite == 0) return hr ? "QVR800C_HR_SP.tvc" : "QVR800C_SP.tvc";
  if (p.white.iWhiteMode == 2 && a.iPrintMethod != 0) return hr ? "QVR800N_HR_WCMYK_DTF.tvc" : "QVR800N_WCMYK.tvc";
  if (p.white.iWhiteMode == 2) return hr ? "QVR800N_HR_WCMYK.tvc" : "QVR800N_WCMYK.tvc";
  if (ColourOff(p)) return hr ? "QVR800N_HR_WCMY_OFF.tvc" : "QVR800N_WCMY_OFF.tvc";
  return hr ? "QVR800N_HR_WCMY.tvc" : "QVR800N_WCMY.tvc";
}

int32_t ReducedInkLimit(int32_t inkReduce, int32_t baseInkLimit) {
  // The reduction is 10 minus a one-byte ink volume, so it means -245 to 10;
  // a record from outside is held to -245 at the low end before any
  // arithmetic, and the 64-bit result is held to the 32 bits of the field.
  // A reduction above 10 asks for less than no ink: its limit is negative
  // (at least -1), which the ink limit refuses, so such a job does not open.
  const int64_t reduce = std::max<int64_t>(inkReduce, 10 - 255);
  int64_t limit = (10 - reduce) * baseInkLimit / 10;
  if (reduce > 10) limit = std::min<int64_t>(limit, -1);
  return static_cast<int32_t>(std::clamp<int64_t>(limit, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t MakeImproveFilePath(ImgProcessParam& p) { return SetModelPath(p.cImproveFilePath, "QVR800N.tvia"); }

int32_t SelectCalibrationFile(ImgProcessParam& p, const PrintAreaParam& a) {
  return SetModelPath(p.cCalFilePath, CalibrationFileName(p, a));
}

int32_t SelectLutFile(ImgProcessParam& p, const PrintAreaParam& a) {
  return SetModelPath(p.cProfileFilePath, LutFileName(p, a));
}

const char* AutoSettingFileName(const ImgProcessParam& p) {
  if (!HighResolution(p)) return "QVR800.tva";
  if (p.white.bWhite == 0) return "QVR800_HR.tva";
  return p.white.iWhiteMode == 2 ? "QVR800_HR_WCMYK.tva" : "QVR800_HR_W.tva";
}

int32_t ReadAutoSettingFile(const ImgProcessParam& p, AutoSettingFile& file) {
  // The directory the selection names in the path fields; a directory those
  // fields cannot hold is reported by the selection itself.
  const auto data = platform::ReadFilePrefix(std::filesystem::path(DriverDirectory() + AutoSettingFileName(p)),
                                             sizeof(AutoSettingFile));
  if (!data) return kAutoSettingMissing;
  file = AutoSettingFile{};
  std::memcpy(&file, data->data(), data->size());
  // The title is compared in full, terminator included.
  if (data->size() != sizeof(AutoSettingFile) ||
      std::memcmp(file.title, kAutoSettingTitle, sizeof kAutoSettingTitle) != 0 || file.version != kAutoSettingVersion)
    return kAutoSettingInvalid;
  return 0;
}

int32_t SelectModelFiles(ImgProcessParam& p, const PrintAreaParam& a) {
  if (p.bUseModelFiles == 0) return 0;
  p.BinarizationType = a.iPrintMethod != 0 ? 5 : 6;
  p.reserved976 = 0;
  int32_t pathResult = MakeImproveFilePath(p);
  if (int32_t r = SelectLutFile(p, a)) pathResult = r;
  if (int32_t r = SelectCalibrationFile(p, a)) pathResult = r;
  AutoSettingFile file;
  if (int32_t r = ReadAutoSettingFile(p, file)) return r;
  if (pathResult) return pathResult;
  if (p.iLimitMode == 1) {
    p.iInkLimit = file.fixedInkLimit;
    p.fAutoSettingFactor = file.fixedFactor;
    return 0;
  }
  p.iInkLimit = ReducedInkLimit(p.iInkReduce, file.baseInkLimit);
  if (p.iInkReduce >= 0 && p.iInkReduce <= 9) p.fAutoSettingFactor = file.factors[p.iInkReduce];
  return 0;
}

}  // namespace qv::img
