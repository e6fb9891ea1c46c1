// The exports of QVRmaxApi over the shared model-interface code, and its
// attach and detach hooks. The model exports' bodies are the sister
// deliverables' shared ones (modelapi/model_exports.h) over this
// deliverable's C types and model.
#include <utility>

#include "QVRmaxApi.h"
#include "modelapi/codes.h"
#include "modelapi/model_exports.h"
#include "modelapi/module.h"
#include "modelapi/record_ops.h"
#include "modelapi/services.h"
#include "platform/c_boundary.h"
#include "platform/module_entry.h"
#include "qvrmax/qvrmax_dialog.h"
#include "qvrmax/qvrmax_model.h"
#include "qvrmax/qvrmax_reader.h"
#include "qvrmax/qvrmax_services.h"

namespace {

namespace ma = qv::modelapi;
namespace code = qv::modelapi::code;
namespace mx = qv::modelapi::qvrmax;

// constinit makes this start-up state constant, so the module object exists before OnAttach runs
// and needs no constructor call at load time. kDescription is defined in another translation unit,
// so its values can't be read while g_module is being initialised; the constructor may only bind
// to it or take its address.
constinit ma::ModelModule g_module{mx::kDescription};

// The string tables go in before g_module attaches, so text registered under "QVRmaxApi.dll" can
// already be found from Attach onwards. Keep this order.
void OnAttach(qv::platform::ModuleHandle self) {
  mx::RegisterStrings();
  g_module.Attach(self);
}
// Undoes only the Attach step; the string registration has no counterpart here.
void OnDetach() { g_module.Detach(); }

// Runs a service body and returns its result, or onException if the body throws. Being noexcept,
// it ends the process rather than let an exception escape through a C export. Each caller passes
// the code of its own operation, so the fallback still tells the client which kind of call failed.
template <typename F>
int32_t Guard(int32_t onException, F&& body) noexcept {
  // The lambdas passed in capture the export's parameters by reference. That works because the
  // body has to finish before its int32_t result can be returned, while those parameters still
  // exist.
  return qv::platform::GuardedCall<int32_t>(onException, std::forward<F>(body));
}

// Compile-time binding of the shared export bodies to this deliverable: ModelExports takes its C
// types, model tables and module state from here, so no instance is created. The type arguments
// are positional and must follow the order ExportTypes declares. Custom reads "SetupMode" for this
// model's bit and yields 0 when the value is missing.
struct Api : ma::ExportTypes<QVRmaxChar, QVRmaxJob, QVRmaxOptions, QVRmaxSize, QVRmaxExtractDataInfo,
                             QVRmaxEnumPrintersCallback, HWND, HBITMAP, RECT> {
  // A non-const reference to the same object the attach hooks use, so the exports and the hooks
  // share one state. The other references here are to const data.
  static constexpr ma::ModelModule& module = g_module;
  static constexpr const ma::ModelDescription& description = mx::kDescription;
  static constexpr const ma::dialog::OptionsDialogTables& dialog = mx::kDialogTables;
  static constexpr uint16_t dialogId = mx::kOptionsDialog;
  static constexpr const ma::TvpReaderModel& reader = mx::kReaderModel;
  static constexpr const ma::ResultMap& stackResults = ma::kStackResults;
  // The custom mode of the model's own bit.
  static int32_t Custom() { return int32_t(mx::QVR_GetCustomMode(mx::kDescription.modelBit)); }
};
using E = ma::ModelExports<Api>;

}  // namespace

QV_MODULE_ENTRY(OnAttach, OnDetach)

extern "C" {

// The model exports go straight to E without Guard, so this layer adds no failure code of its own
// to their results.
int32_t QVRmaxCheckStatus(void) { return E::CheckStatus(); }

int32_t QVRmaxGetCustom(void) { return E::GetCustom(); }

// The record arrives by value, so nothing done to it reaches the caller. This also makes the size
// and layout of QVRmaxOptions part of the binary interface.
int32_t QVRmaxCheckOption(QVRmaxOptions options) { return E::CheckOption(options); }

// Takes a pointer, unlike the check and calculation exports, so edits can be written back into the
// caller's record.
int32_t QVRmaxConfigOption(HWND owner, QVRmaxOptions* options) { return E::ConfigOption(owner, options); }

// The model's Estimate hook normalises its own copy before computing both figures. They therefore
// describe the normalised record, and the caller is not shown the adjusted fields.
int32_t QVRmaxCalcOption(QVRmaxOptions options, int32_t* printTime, int32_t* whiteness) {
  return E::CalcOption(options, printTime, whiteness);
}

// Hands the job back through the double pointer. The same pointer then goes to the ProcessImage,
// ProcessImage_RGBA or ProcessBitmap calls and finally to QVRmaxClosePrinter.
int32_t QVRmaxOpenPrinter(QVRmaxJob** job, const QVRmaxChar* printer, QVRmaxOptions options) {
  return E::OpenPrinter(job, printer, options);
}

int32_t QVRmaxProcessImage(QVRmaxJob* job, QVRmaxSize band, const uint8_t* rgb, int32_t top) {
  return E::ProcessImage(job, band, rgb, top);
}

// The pixel buffer is not const here, unlike in QVRmaxProcessImage, so callers should not count on
// its contents being unchanged afterwards.
int32_t QVRmaxProcessImage_RGBA(QVRmaxJob* job, QVRmaxSize band, uint8_t* rgba, int32_t top, int32_t replaceWhite) {
  return E::ProcessImageRgba(job, band, rgba, top, replaceWhite);
}

int32_t QVRmaxProcessBitmap(QVRmaxJob* job, HBITMAP bitmap, int32_t top) { return E::ProcessBitmap(job, bitmap, top); }

// Receives the job pointer by value, so the caller's own variable keeps its old value and must not
// be used again.
int32_t QVRmaxClosePrinter(QVRmaxJob* job) { return E::ClosePrinter(job); }

// Takes no job handle: printer, options and placement all come in the one call.
int32_t QVRmaxPrintBitmap(const QVRmaxChar* printer, QVRmaxOptions options, RECT placement, HBITMAP bitmap) {
  return E::PrintBitmap(printer, options, placement, bitmap);
}

int32_t QVRmaxPrintFile(const QVRmaxChar* printer, QVRmaxOptions options, RECT placement, const QVRmaxChar* pngPath,
                        int32_t replaceWhite) {
  return E::PrintFile(printer, options, placement, pngPath, replaceWhite);
}

int32_t QVRmaxEnumPrinters(QVRmaxEnumPrintersCallback callback) { return E::EnumPrinters(callback); }

int32_t QVRmaxPrintData(const QVRmaxChar* printer, const QVRmaxChar* path, const QVRmaxChar* documentName) {
  return E::PrintData(printer, path, documentName);
}

int32_t QVRmaxPrintData_HKS(const QVRmaxChar* printer, const QVRmaxChar* path, int32_t parameter) {
  return E::PrintDataHks(printer, path, parameter);
}

// The white job comes first, then the colour job. Both are strings of the same type, so the
// compiler won't notice a swap.
int32_t QVRmaxMergeData(const QVRmaxChar* whiteJob, const QVRmaxChar* colourJob, const QVRmaxChar* output) {
  return E::MergeData(whiteJob, colourJob, output);
}

int32_t QVRmaxStackData(const QVRmaxChar* firstJob, const QVRmaxChar* secondJob, int32_t pause,
                        const QVRmaxChar* output) {
  return E::StackData(firstJob, secondJob, pause, output);
}

int32_t QVRmaxStackData_ZRT(const QVRmaxChar* firstJob, const QVRmaxChar* secondJob, int32_t pause, int32_t level,
                            const QVRmaxChar* output) {
  return E::StackDataZrt(firstJob, secondJob, pause, level, output);
}

int32_t QVRmaxPrintTime(const QVRmaxChar* input, const QVRmaxChar* output) { return E::PrintTime(input, output); }

int32_t QVRmaxSeparateData(const QVRmaxChar* input, const QVRmaxChar* whiteOutput, const QVRmaxChar* colourOutput) {
  return E::SeparateData(input, whiteOutput, colourOutput);
}

int32_t QVRmaxReversalData(const QVRmaxChar* input, const QVRmaxChar* output, int32_t mode) {
  return E::ReversalData(input, output, mode);
}

int32_t QVRmaxPolyEData(const QVRmaxChar* input, const QVRmaxChar* output, int32_t level) {
  return E::PolyEData(input, output, level);
}

int32_t QVRmaxModifyDivide2(const QVRmaxChar* input, const QVRmaxChar* output, int32_t value1, int32_t value2) {
  return E::ModifyDivide2(input, output, value1, value2);
}

// The caller provides the storage for info, so the layout of QVRmaxExtractDataInfo must stay in
// step with what clients were built against.
int32_t QVRmaxExtractData(const QVRmaxChar* path, QVRmaxExtractDataInfo* info, const QVRmaxChar* pngPath,
                          QVRmaxSize maxSize) {
  return E::ExtractData(path, info, pngPath, maxSize);
}

// Printer services.
namespace svc = qv::modelapi::service;

// An exception is reported as kStatusConnect, so the client sees an unexpected error in the same
// way as a failed connection.
int32_t QVRmaxGetStatus(const QVRmaxChar* printer, const QVRmaxChar* statePath, const QVRmaxChar* settingsPath,
                        const QVRmaxChar* maintenancePath) {
  return Guard(code::kStatusConnect,
               [&] { return svc::GetStatus(mx::kServiceModel, printer, statePath, settingsPath, maintenancePath); });
}

// The third argument is unnamed and dropped, but stays in the signature so that the argument
// positions hold for existing callers. For example, a call with 5, 9, 1 after the printer passes
// on control code 5 and mode 1.
int32_t QVRmaxControlPrinter(const QVRmaxChar* printer, int32_t controlCode, int32_t, int32_t mode) {
  return Guard(code::kControlConnect,
               [&] { return svc::ControlPrinter(mx::kServiceModel, printer, controlCode, mode); });
}

// Needs no service model, as the transfer depends only on the printer and the output path.
int32_t QVRmaxGetLog(const QVRmaxChar* printer, const QVRmaxChar* outputPath) {
  return Guard(code::kLogTransfer, [&] { return svc::FetchLogToFile(printer, outputPath); });
}

int32_t QVRmaxGetNumber(const QVRmaxChar* printer, const QVRmaxChar* codePath, const QVRmaxChar* serialPath,
                        const QVRmaxChar* macPath) {
  return Guard(code::kNumberFetch, [&] { return svc::GetPrinterNumbers(printer, codePath, serialPath, macPath); });
}

int32_t QVRmaxGetOptionalEquipment(const QVRmaxChar* printer) {
  return Guard(code::kEquipmentFetch, [&] { return svc::GetOptionalEquipment(mx::kServiceModel, printer); });
}

// Works from a log file path instead of a printer, and uses kLogModel rather than kServiceModel.
int32_t QVRmaxPickLog(const QVRmaxChar* logPath, const QVRmaxChar* historyPath, const QVRmaxChar* statusPath,
                      const QVRmaxChar* maintenancePath, int64_t from, int64_t to) {
  return Guard(code::kPickLogParse, [&] {
    return svc::PickLog(mx::kLogModel, logPath, historyPath, statusPath, maintenancePath, from, to);
  });
}

// The unsigned value is passed on as int32_t with its bits unchanged, so 4294967295 arrives as -1
// and values up to 2147483647 stay as they are.
int32_t QVRmaxVRating(const QVRmaxChar* printer, int32_t type, uint32_t value) {
  return Guard(code::kVRatingFailed, [&] { return svc::VRating(mx::kServiceModel, printer, type, int32_t(value)); });
}

int32_t QVRmaxResetFiringAdjust(const QVRmaxChar* printer, int32_t head) {
  return Guard(code::kResetFiringFailed, [&] { return svc::ResetFiringAdjust(mx::kServiceModel, printer, head); });
}

// Has a different fallback code from the reset above, so a failed adjustment can be told from a
// failed reset.
int32_t QVRmaxFiringAdjust(const QVRmaxChar* printer, int32_t head, int32_t value) {
  return Guard(code::kFiringFailed, [&] { return svc::FiringAdjust(mx::kServiceModel, printer, head, value); });
}

int32_t QVRmaxResetPlatenAdjust(const QVRmaxChar* printer) {
  return Guard(code::kResetPlatenFailed, [&] { return svc::ResetPlatenAdjust(mx::kServiceModel, printer); });
}

int32_t QVRmaxPlatenAdjust(const QVRmaxChar* printer, int32_t first, int32_t second) {
  return Guard(code::kPlatenFailed, [&] { return svc::PlatenAdjust(mx::kServiceModel, printer, first, second); });
}

// A separate service call with four values and its own fallback code, not a wrapper around
// QVRmaxPlatenAdjust.
int32_t QVRmaxPlatenAdjust2(const QVRmaxChar* printer, int32_t param1, int32_t param2, int32_t param3, int32_t param4) {
  return Guard(code::kPlaten2Failed,
               [&] { return svc::PlatenAdjust2(mx::kServiceModel, printer, param1, param2, param3, param4); });
}

// The result codes call this operation Align, so kResetAlignFailed and kAlignFailed belong to the
// white-colour pair.
int32_t QVRmaxResetWhiteColorAdjust(const QVRmaxChar* printer) {
  return Guard(code::kResetAlignFailed, [&] { return svc::ResetWhiteColorAdjust(mx::kServiceModel, printer); });
}

int32_t QVRmaxWhiteColorAdjust(const QVRmaxChar* printer, int32_t first, int32_t second) {
  return Guard(code::kAlignFailed, [&] { return svc::WhiteColorAdjust(mx::kServiceModel, printer, first, second); });
}

}  // extern "C"
