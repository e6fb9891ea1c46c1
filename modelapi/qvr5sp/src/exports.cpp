// The exports of QVR5SPApi over the shared model-interface code, and its
// attach and detach hooks. The bodies are the sister deliverables' shared
// ones (modelapi/model_exports.h) over this deliverable's C types and model.
#include "QVR5SPApi.h"
#include "modelapi/model_exports.h"
#include "modelapi/module.h"
#include "modelapi/record_ops.h"
#include "platform/module_entry.h"
#include "qvr5sp/qvr5_dialog.h"
#include "qvr5sp/qvr5sp_model.h"
#include "qvr5sp/qvr5_readers.h"

namespace {

namespace ma = qv::modelapi;
namespace md = qv::modelapi::qvr5sp;

// Binds one model's description, dialog tables and reader to the shared export bodies and gives
// them C entry points. The attach hook prepares this one module object, and the exports reach it
// through Api, which ModelExports takes as its template argument. A job runs from the open call,
// which fixes the options, through the image calls to the close call; the calls on files take
// paths and no job. constinit makes the compiler reject a constructor that would need run-time
// initialisation, so the object is already built when OnAttach uses it.
constinit ma::ModelModule g_module{md::kDescription};

// The string tables go in first, so they are registered before anything Attach does.
void OnAttach(qv::platform::ModuleHandle self) {
  md::RegisterStrings();
  g_module.Attach(self);
}
void OnDetach() { g_module.Detach(); }

// Api is used purely as a type, so the shared code can reach these members only by name; renaming
// one breaks the templates. The base's type arguments are positional.
struct Api : ma::ExportTypes<QVR5SPChar, QVR5SPJob, QVR5SPOptions, QVR5SPSize, QVR5SPExtractDataInfo,
                             QVR5SPEnumPrintersCallback, HWND, HBITMAP, RECT> {
  // The reference is constexpr because g_module has static storage; the module itself stays
  // mutable.
  static constexpr ma::ModelModule& module = g_module;
  static constexpr const ma::ModelDescription& description = md::kDescription;
  static constexpr const ma::dialog::OptionsDialogTables& dialog = qv::modelapi::dtg5::kQvr5SpDialog;
  static constexpr uint16_t dialogId = qv::modelapi::dtg5::kOptionsDialog;
  static constexpr const ma::TvpReaderModel& reader = md::kReaderModel;
  static constexpr const ma::ResultMap& stackResults = ma::kStackExtraInkResults;
};
using E = ma::ModelExports<Api>;

}  // namespace

QV_MODULE_ENTRY(OnAttach, OnDetach)

extern "C" {

int32_t QVR5SPCheckStatus(void) { return E::CheckStatus(); }

int32_t QVR5SPGetCustom(void) { return E::GetCustom(); }

// The record comes by value, so the caller's copy stays as it was. The description's check hook
// applies the rules with relaxed set to 0.
int32_t QVR5SPCheckOption(QVR5SPOptions options) { return E::CheckOption(options); }

int32_t QVR5SPCalcOption(QVR5SPOptions options, int32_t* printTime, int32_t* whiteness) {
  return E::CalcOption(options, printTime, whiteness);
}

// Takes a pointer, unlike the check, so that the dialog's choices can go back into the caller's
// record.
int32_t QVR5SPConfigOption(HWND owner, QVR5SPOptions* options) { return E::ConfigOption(owner, options); }

// The job handle comes back through the first argument; the options are given here once, as the
// later job calls have no parameter for them.
int32_t QVR5SPOpenPrinter(QVR5SPJob** job, const QVR5SPChar* printer, QVR5SPOptions options) {
  return E::OpenPrinter(job, printer, options);
}

int32_t QVR5SPProcessImage(QVR5SPJob* job, QVR5SPSize band, const uint8_t* rgb, int32_t top) {
  return E::ProcessImage(job, band, rgb, top);
}

// The pixels are not const here, unlike the RGB call's, so pass a writable buffer and don't count
// on its contents afterwards.
int32_t QVR5SPProcessImage_RGBA(QVR5SPJob* job, QVR5SPSize band, uint8_t* rgba, int32_t top, int32_t replaceWhite) {
  return E::ProcessImageRgba(job, band, rgba, top, replaceWhite);
}

int32_t QVR5SPProcessImage_RGBA_SP(QVR5SPJob* job, QVR5SPSize band, uint8_t* rgba, const uint8_t* extra, int32_t top,
                                   int32_t replaceWhite) {
  return E::ProcessImageRgbaSp(job, band, rgba, extra, top, replaceWhite);
}

int32_t QVR5SPProcessBitmap(QVR5SPJob* job, HBITMAP bitmap, int32_t top) { return E::ProcessBitmap(job, bitmap, top); }

int32_t QVR5SPClosePrinter(QVR5SPJob* job) { return E::ClosePrinter(job); }

int32_t QVR5SPPrintBitmap(const QVR5SPChar* printer, QVR5SPOptions options, RECT placement, HBITMAP bitmap) {
  return E::PrintBitmap(printer, options, placement, bitmap);
}

int32_t QVR5SPPrintFile(const QVR5SPChar* printer, QVR5SPOptions options, RECT placement, const QVR5SPChar* pngPath,
                        int32_t replaceWhite) {
  return E::PrintFile(printer, options, placement, pngPath, replaceWhite);
}

int32_t QVR5SPEnumPrinters(QVR5SPEnumPrintersCallback callback) { return E::EnumPrinters(callback); }

int32_t QVR5SPPrintData(const QVR5SPChar* printer, const QVR5SPChar* path, const QVR5SPChar* documentName) {
  return E::PrintData(printer, path, documentName);
}

int32_t QVR5SPPrintData_HKS(const QVR5SPChar* printer, const QVR5SPChar* path, int32_t parameter) {
  return E::PrintDataHks(printer, path, parameter);
}

// White comes before colour, and the compiler can't catch a swap because both are plain paths.
int32_t QVR5SPMergeData(const QVR5SPChar* whiteJob, const QVR5SPChar* colourJob, const QVR5SPChar* output) {
  return E::MergeData(whiteJob, colourJob, output);
}

int32_t QVR5SPStackData(const QVR5SPChar* firstJob, const QVR5SPChar* secondJob, int32_t pause,
                        const QVR5SPChar* output) {
  return E::StackData(firstJob, secondJob, pause, output);
}

// pause and level are both int32_t and adjacent, so a swap compiles silently.
int32_t QVR5SPStackData_ZRT(const QVR5SPChar* firstJob, const QVR5SPChar* secondJob, int32_t pause, int32_t level,
                            const QVR5SPChar* output) {
  return E::StackDataZrt(firstJob, secondJob, pause, level, output);
}

int32_t QVR5SPPrintTime(const QVR5SPChar* input, const QVR5SPChar* output) { return E::PrintTime(input, output); }

int32_t QVR5SPSeparateData(const QVR5SPChar* input, const QVR5SPChar* whiteOutput, const QVR5SPChar* colourOutput) {
  return E::SeparateData(input, whiteOutput, colourOutput);
}

int32_t QVR5SPReversalData(const QVR5SPChar* input, const QVR5SPChar* output, int32_t mode) {
  return E::ReversalData(input, output, mode);
}

int32_t QVR5SPPolyEData(const QVR5SPChar* input, const QVR5SPChar* output, int32_t level) {
  return E::PolyEData(input, output, level);
}

int32_t QVR5SPModifyDivide2(const QVR5SPChar* input, const QVR5SPChar* output, int32_t value1, int32_t value2) {
  return E::ModifyDivide2(input, output, value1, value2);
}

// FillReaderInfo derives byPrintMethod from two settings bytes: byte 14 equal to 2 gives 2
// whatever byte 16 holds; otherwise byte 16 equal to 5 gives 1, while 0 or 0xFE gives 0.
int32_t QVR5SPExtractData(const QVR5SPChar* path, QVR5SPExtractDataInfo* info, const QVR5SPChar* pngPath,
                          QVR5SPSize maxSize) {
  return E::ExtractData(path, info, pngPath, maxSize);
}

}  // extern "C"
