// The QVR2 description: the older generation's record (a machine-mode byte,
// no print method, no normalisation), its check and pass count, its 368- and
// 1324-byte records, and how its jobs reach the printer (the printer
// library's send session with the spooler's output file).
#include "qvr2/qvr2_model.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "modelapi/abi/QVR2ImgPrcs.h"
#include "modelapi/option_fields.h"
#include "params/job_settings.h"
#include "params/system_info.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/file_version.h"
#include "platform/paths.h"
#include "printerlib/discovery.h"
#include "qvr2/qvr2_strings.h"
#include "sister/description.h"
#include "sister/record_rules.h"

namespace qv::modelapi::qvr2 {

namespace {

// Supplies the QVR2 steps of a print job, gathered as constants and function pointers in
// kDescription. An option record arrives as raw bytes, is copied into a QVR2Options, checked
// against its ranges, and laid out at fixed byte offsets as an area record and, when wanted, an
// image-processing record. The second record nests a white-layer block and a system block made by
// their own builders. Small predicates on the ink and on uiReserved1 decide which fields count.
// The builders do not run the check themselves, so it has to come first.
constexpr uint32_t kSpecialBit = 0x20000;
// Shifts the choke range that CheckJobSettings accepts. It sits in uiReserved1 above the low byte,
// which MakeSystemInfoBlock tests for the caller kind.
constexpr uint32_t kWideChokeBit = 0x10000;
constexpr const char* kUiLibrary = "QVR2Ui.dll";

// off counts bytes. memcpy works at unaligned places too, and a negative value keeps its bits: a
// balance of -5 is stored as 0xFFFFFFFB.
void Put32(uint8_t* out, size_t off, uint32_t v) { std::memcpy(out + off, &v, 4); }
// Both bounds are allowed values. The 64-bit parameters take unsigned bytes and signed balances
// alike without a sign change.
bool Outside(int64_t v, int64_t lo, int64_t hi) { return v < lo || v > hi; }
bool Special(const QVR2Options& o) { return (o.uiReserved1 & kSpecialBit) != 0; }
bool White(const QVR2Options& o) { return o.byInk == 1 || o.byInk == 2; }
// Colour printed without white: the ink volume and double print apply.
bool ColourWithoutWhite(const QVR2Options& o) { return o.byInk == 0 || o.byInk == 3 || (Special(o) && o.byInk != 1); }

// White passes by row (resolution + 2 x machine mode) and highlight.
constexpr int32_t kWhitePasses[4][14] = {
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {4, 4, 4, 4, 4, 4, 5, 5, 6, 6, 8, 8, 8, 8},
};

}  // namespace

// Answers the code of the first rule broken, or 0. Fields that the chosen ink does not use are
// passed over, so a job with ink 0 may carry any byHighlight.
int32_t CheckJobSettings(const QVR2Options& o) {
  const uint32_t setupMode = img::ReadToolsDword(kToolsKey, "SetupMode");
  // Without this setup bit, resolution 1 is the only one accepted; with it, colour jobs may also
  // use 0. White jobs need 1 in either case.
  const int resolutionFloor = (setupMode & img::kSetupModeLowResolution) ? 0 : 1;
  const int minWhiteFloor = (setupMode & img::kSetupModeMinWhiteZero) ? 0 : 1;
  if (o.szFileName[0] != 0) {
    // With an error code the lookup does not throw: a path that is missing or cannot be read
    // counts as no folder and passes.
    std::error_code ec;
    if (std::filesystem::is_directory(platform::PathFromAnsiField(o.szFileName, sizeof o.szFileName), ec))
      return code::option::kJobFileNameIsFolder;
  }
  if (o.uiCopies == 0 || o.uiCopies > 999) return code::option::kJobCopies;
  if (o.byMachineMode != 0) return code::option::kJobMachineMode;
  if (o.byPlatenSize > 4) return code::option::kJobPlaten;
  if (o.byInk > 3) return code::option::kJobInk;
  // The special bit brings the colour ranges in for every ink, so a special job with ink 2 must
  // pass both this block and the white one.
  if (o.byInk == 0 || o.byInk == 3 || Special(o)) {
    if (Outside(o.byResolution, resolutionFloor, 1)) return code::option::kJobResolution;
    if (Outside(o.byInkVolume, 1, 10)) return code::option::kJobInkVolume;
    if (o.byDoublePrint > 3) return code::option::kJobDoublePrint;
  }
  if (White(o)) {
    if (o.byResolution != 1) return code::option::kJobResolution;
    // 13 is the last column of kWhitePasses. A white job that is neither special nor divided stops
    // at 9.
    const int maxHighlight = (Special(o) || o.bDivide) ? 13 : 9;
    if (Outside(o.byHighlight, 1, maxHighlight)) return code::option::kJobHighlight;
    if (Outside(o.byMask, 1, 5)) return code::option::kJobMask;
  }
  if (o.byInk == 2 && o.bPause && o.byPauseSpan > 60) return code::option::kJobPauseSpan;
  if (White(o) && o.bDivide && o.byDivideSpan > 60) return code::option::kJobDivideSpan;
  if (White(o) && o.bTransColor && o.byTolerance > 50) return code::option::kJobTolerance;
  if (o.byInk == 2) {
    if (Outside(o.byMinWhite, minWhiteFloor, 6)) return code::option::kJobMinWhite;
    // The wide bit moves the range instead of only extending it: choke 12 passes with it alone,
    // choke 2 without it alone.
    const bool wide = (o.uiReserved1 & kWideChokeBit) != 0;
    if (Outside(o.byChoke, wide ? 4 : 0, wide ? 14 : 10)) return code::option::kJobChoke;
  }
  if (o.bySaturation > 40) return code::option::kJobSaturation;
  if (o.byBrightness > 40) return code::option::kJobBrightness;
  if (o.byContrast > 40) return code::option::kJobContrast;
  // The three colour balances matter for inks 0 and 2 only, while the black balance below is
  // checked for every ink.
  if (o.byInk == 0 || o.byInk == 2) {
    if (Outside(o.iCyanBalance, -5, 5)) return code::option::kJobCyanBalance;
    if (Outside(o.iMagentaBalance, -5, 5)) return code::option::kJobMagentaBalance;
    if (Outside(o.iYellowBalance, -5, 5)) return code::option::kJobYellowBalance;
  }
  if (Outside(o.iBlackBalance, -5, 5)) return code::option::kJobBlackBalance;
  if (o.byTransLayer > 2) return code::option::kJobTransLayerMode;
  // The transfer file is looked at last, once the platen and resolution it is compared with have
  // passed, and its own code is handed on.
  if (o.byTransLayer == 2)
    if (const int32_t rc =
            img::CheckTransferFileHead(o.szTransFile, sizeof o.szTransFile, o.byPlatenSize, o.byResolution);
        rc != 0)
      return rc;
  return 0;
}

// Colour takes 2 passes, or 4 at resolution 1, doubled by multiple; white comes from the table.
// With resolution 1, machine mode 1, ink 2 and highlight 10, white is 8 and colour 4: 8 passes in
// all, 12 with a pause, and 8 when divided, since white then drops to 4.
int32_t CalcPassCount(uint8_t machineMode, uint8_t resolution, uint8_t ink, uint8_t highlight, bool multiple,
                      bool divide, bool pause, bool special) {
  // The caps here and below keep the index inside the 4 by 14 table even for bytes that were not
  // checked.
  const int res = std::min<int>(resolution, 1);
  // A special job reads the rows of machine mode 0, in which the highlight makes no difference.
  const int mode = special ? 0 : std::min<int>(machineMode, 1);
  int32_t colour = res == 1 ? 4 : 2;
  if (multiple) colour *= 2;
  // A divided job takes column 0, the count of one white layer; the switch below doubles it where
  // both layers count separately.
  const int32_t white = kWhitePasses[res + 2 * mode][divide ? 0 : std::min<int>(highlight, 13)];
  switch (ink) {
    case 1: return divide ? white * 2 : white;
    case 2:
      if (pause && divide) return 2 * white + colour;
      if (pause || divide) return white + colour;
      return std::max(colour, white);
    default: return colour;
  }
}

// Bytes that are not written stay 0 from the clear. That includes the platen row when byPlatenSize
// is past the table: CanvasOf then reads a width and height of 0.
void MakePrintAreaParam(uint8_t (&out)[kAreaSize], const QVR2Options& o) {
  std::memset(out, 0, sizeof out);
  Put32(out, 0, o.byInk);
  if (o.byPlatenSize < std::size(dtg::kFamilyPlatens)) dtg::PutPlatenRow(dtg::kFamilyPlatens[o.byPlatenSize], out + 4);
  Put32(out, 56, 1);
  Put32(out, 60, 99);
  Put32(out, 64, o.uiCopies);
  // The field may be full and have no terminator, so the length stops at its size; the cleared
  // bytes after the name end it.
  std::memcpy(out + 197, o.szJobName, strnlen(o.szJobName, sizeof o.szJobName));
  Put32(out, 328, 1);  // a 64-bit 1: the high word stays 0
  Put32(out, 336, uint32_t(o.bUniDirection));
  Put32(out, 348, o.byMachineMode);
  Put32(out, 352, uint32_t(o.bMaterialBlack));
  Put32(out, 356, uint32_t(o.bMultiple));
  Put32(out, 360, ColourWithoutWhite(o) ? o.byDoublePrint : 0u);
}

// Mask, highlight and pass count are written for jobs without white too; the word at offset 0
// tells whether white is printed.
void MakeWhiteLayerParams(uint8_t (&out)[kWhiteSize], const QVR2Options& o) {
  std::memset(out, 0, sizeof out);
  const bool white = White(o);
  Put32(out, 0, white ? 1 : 0);
  Put32(out, 4, o.byInk == 2 ? (o.bMaterialBlack ? 1 : 2) : 3);
  // Doubled at 1200 dpi, where a dot is half as wide: byChoke 2 becomes 4 there and stays 2 at 600
  // dpi.
  const uint32_t choke = o.byInk == 2 ? uint32_t(o.byChoke) * (o.byResolution == 1 ? 2 : 1) : 0;
  Put32(out, 12, choke);
  Put32(out, 16, choke);
  Put32(out, 20, 1);
  Put32(out, 24, dtg::MaskValue(o.byMask));
  Put32(out, 28, o.byMask);
  // Build sets machine mode 1 beforehand, so a job at resolution 1 that is not special uses the
  // row where the highlight counts.
  Put32(out, 32,
        uint32_t(CalcPassCount(o.byMachineMode, o.byResolution, o.byInk, o.byHighlight, o.bMultiple != 0,
                               o.bDivide != 0, o.bPause != 0, Special(o))));
  Put32(out, 36, o.byHighlight);
  Put32(out, 52, uint32_t(dtg::WhitenessOf(Special(o), o.byHighlight)));
  Put32(out, 56, o.byMinWhite);
  // Highlight 6 gives 4, but 2 when bMultiple is set without a division or a pause.
  const bool fourPass = white && o.byHighlight > 5 && (!o.bMultiple || o.bDivide || o.bPause);
  Put32(out, 60, fourPass ? 4 : 2);
  Put32(out, 68, 1);
  Put32(out, 72, o.byInk == 2 ? uint32_t(o.bEcoMode) : 0u);
}

void MakeSystemInfoBlock(uint8_t* out76, const QVR2Options& o, uint32_t ownVersion) {
  img::SystemInfoBlock block{};
  // A caller can state its own version in uiReserved2; 0 means the version of the running program.
  block.callerVersion = o.uiReserved2 != 0 ? o.uiReserved2 : img::GetFileVersionNumber(platform::RunningProgramPath());
  block.uiVersionWanted = ownVersion;
  block.uiVersion = img::GetFileVersionNumber(platform::Machine::SpoolDriverDirectory() / kUiLibrary);
  img::GetOsVersion(block.pc);
  img::GetCpuBrand(block.pc.cpuName);
  // This model's third memory figure is the available page file, not the
  // address space of the process.
  const platform::MemoryStatus memory = platform::QueryMemoryStatus();
  block.pc.totalMemoryMB = uint16_t(memory.totalPhysical >> 20);
  block.pc.freeMemoryMB = uint16_t(memory.availablePhysical >> 20);
  block.pc.freeVirtualMB = uint16_t(memory.availablePageFile >> 20);
  // The copy has to come before the caller kind, which it would overwrite at offset 0. A reserved
  // word of 0x20001 is stored whole, while 0x20000 has an empty low byte and becomes 4.
  std::memcpy(out76, &block, sizeof block);
  // The caller kind is the whole word when its low byte is set.
  Put32(out76, 0, (o.uiReserved1 & 0xFF) != 0 ? o.uiReserved1 : 4u);
}

void MakeImgProcessParam(uint8_t (&out)[kParamSize], const QVR2Options& o, bool fileOutput, uint32_t ownVersion) {
  std::memset(out, 0, sizeof out);
  const uint32_t resolution = o.byResolution == 1 ? 3 : 0;
  Put32(out, 0, resolution);
  Put32(out, 4, resolution);
  // byTransLayer 1 gives 0 wherever the job goes; otherwise a file is 1 and a printer 2.
  Put32(out, 12, o.byTransLayer == 1 ? 0 : (fileOutput ? 1 : 2));
  Put32(out, 16, 1);
  // The builder takes a reference to an array of exactly kWhiteSize bytes, so the block is made
  // here and then copied into place.
  uint8_t white[kWhiteSize];
  MakeWhiteLayerParams(white, o);
  std::memcpy(out + kWhiteOffset, white, sizeof white);
  Put32(out, 96, White(o) ? uint32_t(o.bTransColor) : 0u);
  Put32(out, 100, White(o) ? o.colorTrans : 0xFFFFFFu);
  // Stored one higher: the accepted 0 to 50 become 1 to 51.
  Put32(out, 104, o.byTolerance + 1u);
  Put32(out, 108, o.bySaturation);
  Put32(out, 112, o.byBrightness);
  Put32(out, 116, o.byContrast);
  Put32(out, 120, uint32_t(o.bPause));
  Put32(out, 124, o.byPauseSpan);
  Put32(out, 128, uint32_t(o.bDivide));
  Put32(out, 132, o.byDivideSpan);
  Put32(out, 136, uint32_t(o.iCyanBalance));
  Put32(out, 140, uint32_t(o.iMagentaBalance));
  Put32(out, 144, uint32_t(o.iYellowBalance));
  Put32(out, 148, uint32_t(o.iBlackBalance));
  // The scale is turned round: volume 10 is stored as 0 and volume 1 as 9.
  Put32(out, 152, ColourWithoutWhite(o) ? uint32_t(10 - int32_t(o.byInkVolume)) : 0u);
  Put32(out, 936, 180);
  Put32(out, 956, o.byMachineMode);
  Put32(out, 964, o.byTransLayer);
  std::memcpy(out + 968, o.szTransFile, strnlen(o.szTransFile, sizeof o.szTransFile));
  MakeSystemInfoBlock(out + kSystemOffset, o, ownVersion);
}

// A session without a printer, or a printer whose data cannot be fetched, counts as no file
// output.
bool IsFileOutputSession(const prn::SendSession& session, const std::string& printerUtf8) {
  if (!session.printer) return false;
  const auto info = prn::GetPrinterInfo2(printerUtf8);
  // The port as the model names it, and as the family's port list has it.
  return info && (info->port == "QVR2FPort" || info->port == "QVR2FPort:");
}

namespace {

// Copying avoids reading raw bytes through a struct pointer; record must hold at least
// sizeof(QVR2Options) bytes.
QVR2Options Copy(const uint8_t* record) {
  QVR2Options o;
  std::memcpy(&o, record, sizeof o);
  return o;
}

int32_t Check(const uint8_t* record) { return CheckJobSettings(Copy(record)); }

JobFacts Facts(const uint8_t* record) {
  const QVR2Options o = Copy(record);
  JobFacts f;
  f.fileName.assign(o.szFileName, strnlen(o.szFileName, sizeof o.szFileName));
  f.jobName.assign(o.szJobName, strnlen(o.szJobName, sizeof o.szJobName));
  f.white = o.byInk != 0;
  f.transLayer = o.byTransLayer;
  f.platenSize = o.byPlatenSize;
  f.transWriterResolution = o.byResolution;
  return f;
}

// The job builds from its own copy, in machine mode 1.
void Build(const uint8_t* record, bool fileOutput, bool withParam, uint32_t ownVersion, OpenRecords* out) {
  QVR2Options o = Copy(record);
  // Set only in the copy and only after the check, which refuses a machine mode other than 0. The
  // caller's record stays as it was and passes a later check.
  o.byMachineMode = 1;
  uint8_t area[kAreaSize];
  MakePrintAreaParam(area, o);
  out->area.assign(area, area + sizeof area);
  // Cleared before the early return, so a call without the parameter record does not leave an
  // earlier one behind.
  out->param.clear();
  if (!withParam) return;
  uint8_t param[kParamSize];
  MakeImgProcessParam(param, o, fileOutput, ownVersion);
  out->param.assign(param, param + sizeof param);
}

// The platen entry (1/100 inch) times 6, or 12 at 1200 dpi.
Canvas CanvasOf(const uint8_t* record, const OpenRecords& records) {
  // The area record must have been built already; a shorter one gives a canvas of 0 by 0. An entry
  // of 1600 gives 9600 dots at 600 dpi and 19200 at 1200.
  int32_t w = 0, h = 0;
  if (records.area.size() >= 48) {
    std::memcpy(&w, records.area.data() + 40, 4);
    std::memcpy(&h, records.area.data() + 44, 4);
  }
  const int32_t scale = Copy(record).byResolution != 0 ? 12 : 6;
  return Canvas{w * scale, h * scale};
}

// The defaults of a fresh record: a colour-and-white job on 16 x 21 at 1200 dpi.
constexpr auto kFields = OptionFieldsOf<QVR2Options>();
// Stops the build when the number of described fields changes, so that this table is looked at
// together with the record.
static_assert(std::size(kFields) == 35);

// One-call bitmap printing: whole inches by byPlatenSize, 600 or 1200 dots
// an inch by byResolution. Row 0 is 22 inches high against the job's 21:
// the job drops the rows past its canvas.
constexpr PlatenInches kBitmapCanvases[] = {
    {16.0f, 22.0f}, {16.0f, 18.0f}, {14.0f, 16.0f}, {10.0f, 12.0f}, {7.0f, 8.0f},
};

// Checks both fields itself because it indexes the table with one of them. Platen 2 at resolution
// 1 gives 16800 by 19200 dots.
int32_t BitmapCanvasOf(const uint8_t* record, Canvas* out) {
  const QVR2Options o = Copy(record);
  if (o.byPlatenSize >= std::size(kBitmapCanvases)) return code::option::kJobPlaten;
  if (o.byResolution > 1) return code::option::kJobResolution;
  const PlatenInches& row = kBitmapCanvases[o.byPlatenSize];
  const float dpi = o.byResolution ? 1200.0f : 600.0f;
  out->width = int32_t(row.width * dpi);
  out->height = int32_t(row.height * dpi);
  return 0;
}

}  // namespace

// Worked out at compile time, so it is ready before code at start-up can use it. It starts from
// the family's description, and a field not set here keeps the family's value.
constinit const ModelDescription kDescription = [] {
  ModelDescription d = dtg::SisterDescription();
  d.caption = "QVR-2";  // the option dialog's message boxes
  d.toolsKey = kToolsKey;
  d.modelBit = prn::kModelQVR2;
  d.enumMask = 0xE0000002u;
  d.languages = kLanguages;
  d.resourceModule = "QVR2Api.dll";
  d.imageLibrary = "QVR2ImgPrcs.dll";
  d.imageLibraryVersion = QVR2_IMGPRCS_VERSION;
  d.openParam = &OpenWithRecords<QVR2PrintAreaImage, QVR2ImgProcessImage, QVR2OpenTVImgProcessParamFn>;
  d.optionsSize = sizeof(QVR2Options);
  d.optionFields = kFields;
  d.checkOptions = &Check;
  d.estimate = nullptr;
  d.jobFacts = &Facts;
  d.buildRecords = &Build;
  d.canvas = &CanvasOf;
  // The first failure in the order session, temporary files, close, end
  // page, writer: the last step run that failed.
  d.closeRule = CloseResultRule::kLastFailing;
  d.bitmapCanvases = kBitmapCanvases;
  // The printer library's own print-to-file ports; "SetupLangID" counts only
  // as a REG_DWORD.
  d.filePorts = prn::kFileOutputPorts;
  d.languageAnyType = false;
  d.sessionThroughSpooler = true;
  d.sessionFileOutput = &IsFileOutputSession;
  d.bitmapCanvas = &BitmapCanvasOf;
  d.replaceWhiteGrey = false;
  return d;
}();

}  // namespace qv::modelapi::qvr2
