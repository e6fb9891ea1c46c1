// The exports of QVRmaxApi over the shared model-interface code, and its
// attach and detach hooks.
#include <string>
#include <utility>

#include "QVRmaxApi.h"
#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/module.h"
#include "modelapi/options_dialog.h"
#include "modelapi/preview.h"
#include "modelapi/print_job.h"
#include "modelapi/record_ops.h"
#include "modelapi/record_rewrite.h"
#include "modelapi/send.h"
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

constinit ma::ModelModule g_module{mx::kDescription};

void OnAttach(qv::platform::ModuleHandle self) {
  mx::RegisterStrings();
  g_module.Attach(self);
}
void OnDetach() { g_module.Detach(); }

template <typename F>
int32_t Guard(int32_t onException, F&& body) noexcept {
  return qv::platform::GuardedCall<int32_t>(onException, std::forward<F>(body));
}

std::u16string Text(const QVRmaxChar* text) { return text ? std::u16string(text) : std::u16string(); }
ma::PrinterJob* Job(QVRmaxJob* job) { return reinterpret_cast<ma::PrinterJob*>(job); }
qv::platform::gdi::Bitmap Bitmap(HBITMAP b) { return reinterpret_cast<qv::platform::gdi::Bitmap>(b); }
ma::Placement Place(const RECT& r) { return ma::Placement{r.left, r.top, r.right, r.bottom}; }

}  // namespace

QV_MODULE_ENTRY(OnAttach, OnDetach)

extern "C" {

int32_t QVRmaxCheckStatus(void) { return Guard(code::kLibraryMissing, [] { return g_module.CheckStatus(); }); }

int32_t QVRmaxGetCustom(void) {
  return Guard(0, [] { return int32_t(mx::QVR_GetCustomMode(mx::kDescription.modelBit)); });
}

int32_t QVRmaxCheckOption(QVRmaxOptions options) {
  return Guard(-1, [&] { return mx::kDescription.checkOptions(mx::Raw(options)); });
}

int32_t QVRmaxConfigOption(HWND owner, QVRmaxOptions* options) {
  return Guard(ma::dialog::kDialogFailed, [&] {
    return ma::dialog::RunOptionsDialog(g_module, mx::kDescription, mx::kDialogTables, mx::kOptionsDialog,
                                        reinterpret_cast<qv::platform::WindowHandle>(owner),
                                        reinterpret_cast<uint8_t*>(options));
  });
}

int32_t QVRmaxCalcOption(QVRmaxOptions options, int32_t* printTime, int32_t* whiteness) {
  return Guard(-1, [&] {
    const int32_t rc = mx::kDescription.checkOptions(mx::Raw(options));
    if (rc < 0) return rc;
    mx::kDescription.estimate(mx::Raw(options), printTime, whiteness);
    return code::kOk;
  });
}

int32_t QVRmaxOpenPrinter(QVRmaxJob** job, const QVRmaxChar* printer, QVRmaxOptions options) {
  return Guard(code::kOpenNoMemory, [&] {
    ma::PrinterJob* out = nullptr;
    const int32_t rc = ma::OpenPrinterJob(g_module, job ? &out : nullptr, Text(printer), mx::Raw(options), nullptr);
    if (rc == code::kOk) *job = reinterpret_cast<QVRmaxJob*>(out);
    return rc;
  });
}

int32_t QVRmaxProcessImage(QVRmaxJob* job, QVRmaxSize band, const uint8_t* rgb, int32_t top) {
  return Guard(code::kBandException,
               [&] { return ma::ProcessImageJob(g_module, Job(job), band.cx, band.cy, rgb, top); });
}

int32_t QVRmaxProcessImage_RGBA(QVRmaxJob* job, QVRmaxSize band, uint8_t* rgba, int32_t top, int32_t replaceWhite) {
  return Guard(code::kBandException, [&] {
    return ma::ProcessImageRgbaJob(g_module, Job(job), band.cx, band.cy, rgba, top, replaceWhite);
  });
}

int32_t QVRmaxProcessBitmap(QVRmaxJob* job, HBITMAP bitmap, int32_t top) {
  return Guard(code::kBandException, [&] { return ma::ProcessBitmapJob(g_module, Job(job), Bitmap(bitmap), top); });
}

int32_t QVRmaxClosePrinter(QVRmaxJob* job) {
  return Guard(code::kCloseBadHandle, [&] { return ma::ClosePrinterJob(g_module, Job(job)); });
}

int32_t QVRmaxPrintBitmap(const QVRmaxChar* printer, QVRmaxOptions options, RECT placement, HBITMAP bitmap) {
  return Guard(code::kPrintStretch, [&] {
    return ma::PrintBitmapJob(g_module, Text(printer), mx::Raw(options), Place(placement), Bitmap(bitmap));
  });
}

int32_t QVRmaxPrintFile(const QVRmaxChar* printer, QVRmaxOptions options, RECT placement, const QVRmaxChar* pngPath,
                        int32_t replaceWhite) {
  return Guard(code::kPngUndecodable, [&] {
    if (!pngPath) return code::kPngNotPng;
    return ma::PrintPngJob(g_module, Text(printer), mx::Raw(options), Place(placement), Text(pngPath), replaceWhite);
  });
}

int32_t QVRmaxEnumPrinters(QVRmaxEnumPrintersCallback callback) {
  return Guard(code::kEnumCallbackFailed, [&] { return ma::EnumModelPrinters(mx::kDescription, callback); });
}

int32_t QVRmaxPrintData(const QVRmaxChar* printer, const QVRmaxChar* path, const QVRmaxChar* documentName) {
  return Guard(code::kSendFileNotOpened, [&] { return ma::SendPrintData(printer, path, documentName); });
}

int32_t QVRmaxPrintData_HKS(const QVRmaxChar* printer, const QVRmaxChar* path, int32_t parameter) {
  return Guard(code::kSendFileNotOpened, [&] { return ma::SendPrintDataWithRecords(printer, path, parameter); });
}

int32_t QVRmaxMergeData(const QVRmaxChar* whiteJob, const QVRmaxChar* colourJob, const QVRmaxChar* output) {
  return Guard(ma::kMergeResults.otherwise, [&] {
    return ma::MergeDataFiles(whiteJob, colourJob, output, *mx::kDescription.recordOps, ma::kMergeResults);
  });
}

int32_t QVRmaxStackData(const QVRmaxChar* firstJob, const QVRmaxChar* secondJob, int32_t pause,
                        const QVRmaxChar* output) {
  return Guard(ma::kStackResults.otherwise, [&] {
    return ma::StackDataFiles(firstJob, secondJob, pause, output, *mx::kDescription.recordOps, ma::kStackResults);
  });
}

int32_t QVRmaxStackData_ZRT(const QVRmaxChar* firstJob, const QVRmaxChar* secondJob, int32_t pause, int32_t level,
                            const QVRmaxChar* output) {
  return Guard(ma::kStackResults.otherwise, [&] {
    return ma::StackDataZrtFiles(firstJob, secondJob, pause, level, output, *mx::kDescription.recordOps,
                                 ma::kStackResults);
  });
}

int32_t QVRmaxPrintTime(const QVRmaxChar* input, const QVRmaxChar* output) {
  return Guard(-2, [&] { return ma::PrintTimeFile(input, output); });
}

int32_t QVRmaxSeparateData(const QVRmaxChar* input, const QVRmaxChar* whiteOutput, const QVRmaxChar* colourOutput) {
  return Guard(ma::kSeparateResults.otherwise, [&] {
    return ma::SeparateDataFiles(input, whiteOutput, colourOutput, *mx::kDescription.recordOps,
                                 ma::kSeparateResults);
  });
}

int32_t QVRmaxReversalData(const QVRmaxChar* input, const QVRmaxChar* output, int32_t mode) {
  return Guard(ma::kReverseResults.otherwise, [&] {
    return ma::ReversalDataFiles(input, output, mode, *mx::kDescription.recordOps, ma::kReverseResults);
  });
}

int32_t QVRmaxPolyEData(const QVRmaxChar* input, const QVRmaxChar* output, int32_t level) {
  return Guard(ma::kPolyEResults.otherwise, [&] {
    return ma::PolyEDataFiles(input, output, level, *mx::kDescription.recordOps, ma::kPolyEResults);
  });
}

int32_t QVRmaxModifyDivide2(const QVRmaxChar* input, const QVRmaxChar* output, int32_t value1, int32_t value2) {
  return Guard(ma::kModifyDivideResults.otherwise, [&] {
    return ma::ModifyDivide2Files(input, output, value1, value2, *mx::kDescription.recordOps,
                                  ma::kModifyDivideResults);
  });
}

int32_t QVRmaxExtractData(const QVRmaxChar* path, QVRmaxExtractDataInfo* info, const QVRmaxChar* pngPath,
                          QVRmaxSize maxSize) {
  return Guard(ma::extract::kLoadFailed, [&] {
    return ma::ExtractDataFile(mx::kReaderModel, path, reinterpret_cast<uint8_t*>(info), pngPath, maxSize.cx,
                               maxSize.cy);
  });
}

// Printer services.
namespace svc = qv::modelapi::service;

int32_t QVRmaxGetStatus(const QVRmaxChar* printer, const QVRmaxChar* statePath, const QVRmaxChar* settingsPath,
                        const QVRmaxChar* maintenancePath) {
  return Guard(code::kStatusConnect, [&] {
    return svc::GetStatus(mx::kServiceModel, printer, statePath, settingsPath, maintenancePath);
  });
}

int32_t QVRmaxControlPrinter(const QVRmaxChar* printer, int32_t controlCode, int32_t, int32_t mode) {
  return Guard(code::kControlConnect,
               [&] { return svc::ControlPrinter(mx::kServiceModel, printer, controlCode, mode); });
}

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

int32_t QVRmaxPickLog(const QVRmaxChar* logPath, const QVRmaxChar* historyPath, const QVRmaxChar* statusPath,
                      const QVRmaxChar* maintenancePath, int64_t from, int64_t to) {
  return Guard(code::kPickLogParse, [&] {
    return svc::PickLog(mx::kLogModel, logPath, historyPath, statusPath, maintenancePath, from, to);
  });
}

int32_t QVRmaxVRating(const QVRmaxChar* printer, int32_t type, uint32_t value) {
  return Guard(code::kVRatingFailed,
               [&] { return svc::VRating(mx::kServiceModel, printer, type, int32_t(value)); });
}

int32_t QVRmaxResetFiringAdjust(const QVRmaxChar* printer, int32_t head) {
  return Guard(code::kResetFiringFailed, [&] { return svc::ResetFiringAdjust(mx::kServiceModel, printer, head); });
}

int32_t QVRmaxFiringAdjust(const QVRmaxChar* printer, int32_t head, int32_t value) {
  return Guard(code::kFiringFailed, [&] { return svc::FiringAdjust(mx::kServiceModel, printer, head, value); });
}

int32_t QVRmaxResetPlatenAdjust(const QVRmaxChar* printer) {
  return Guard(code::kResetPlatenFailed, [&] { return svc::ResetPlatenAdjust(mx::kServiceModel, printer); });
}

int32_t QVRmaxPlatenAdjust(const QVRmaxChar* printer, int32_t first, int32_t second) {
  return Guard(code::kPlatenFailed, [&] { return svc::PlatenAdjust(mx::kServiceModel, printer, first, second); });
}

int32_t QVRmaxPlatenAdjust2(const QVRmaxChar* printer, int32_t param1, int32_t param2, int32_t param3,
                            int32_t param4) {
  return Guard(code::kPlaten2Failed,
               [&] { return svc::PlatenAdjust2(mx::kServiceModel, printer, param1, param2, param3, param4); });
}

int32_t QVRmaxResetWhiteColorAdjust(const QVRmaxChar* printer) {
  return Guard(code::kResetAlignFailed, [&] { return svc::ResetWhiteColorAdjust(mx::kServiceModel, printer); });
}

int32_t QVRmaxWhiteColorAdjust(const QVRmaxChar* printer, int32_t first, int32_t second) {
  return Guard(code::kAlignFailed, [&] { return svc::WhiteColorAdjust(mx::kServiceModel, printer, first, second); });
}

}  // extern "C"
