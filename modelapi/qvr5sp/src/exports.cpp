// The exports of QVR5SPApi over the shared model-interface code, and its
// attach and detach hooks.
#include <string>
#include <utility>

#include "QVR5SPApi.h"
#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/module.h"
#include "modelapi/preview.h"
#include "modelapi/options_dialog.h"
#include "modelapi/print_job.h"
#include "modelapi/record_ops.h"
#include "modelapi/record_rewrite.h"
#include "modelapi/send.h"
#include "platform/c_boundary.h"
#include "platform/module_entry.h"
#include "qvr5sp/qvr5_dialog.h"
#include "qvr5sp/qvr5sp_model.h"
#include "qvr5sp/qvr5_readers.h"

namespace {

namespace ma = qv::modelapi;
namespace code = qv::modelapi::code;
namespace md = qv::modelapi::qvr5sp;

constinit ma::ModelModule g_module{md::kDescription};

void OnAttach(qv::platform::ModuleHandle self) {
  md::RegisterStrings();
  g_module.Attach(self);
}
void OnDetach() { g_module.Detach(); }

template <typename F>
int32_t Guard(int32_t onException, F&& body) noexcept {
  return qv::platform::GuardedCall<int32_t>(onException, std::forward<F>(body));
}

std::u16string Text(const QVR5SPChar* text) { return text ? std::u16string(text) : std::u16string(); }
ma::PrinterJob* Job(QVR5SPJob* job) { return reinterpret_cast<ma::PrinterJob*>(job); }
qv::platform::gdi::Bitmap Bitmap(HBITMAP b) { return reinterpret_cast<qv::platform::gdi::Bitmap>(b); }
ma::Placement Place(const RECT& r) { return ma::Placement{r.left, r.top, r.right, r.bottom}; }

}  // namespace

QV_MODULE_ENTRY(OnAttach, OnDetach)

extern "C" {

int32_t QVR5SPCheckStatus(void) { return Guard(code::kLibraryMissing, [] { return g_module.CheckStatus(); }); }

int32_t QVR5SPGetCustom(void) { return Guard(0, [] { return int32_t(g_module.GetCustom()); }); }

int32_t QVR5SPCheckOption(QVR5SPOptions options) {
  return Guard(-1, [&] { return md::kDescription.checkOptions(md::Raw(options)); });
}

int32_t QVR5SPCalcOption(QVR5SPOptions options, int32_t* printTime, int32_t* whiteness) {
  return Guard(-1, [&] {
    const int32_t rc = md::kDescription.checkOptions(md::Raw(options));
    if (rc < 0) return rc;
    md::kDescription.estimate(md::Raw(options), printTime, whiteness);
    return code::kOk;
  });
}

int32_t QVR5SPConfigOption(HWND owner, QVR5SPOptions* options) {
  return Guard(ma::dialog::kDialogFailed, [&] {
    return ma::dialog::RunOptionsDialog(g_module, md::kDescription, qv::modelapi::dtg5::kQvr5SpDialog, qv::modelapi::dtg5::kOptionsDialog,
                                        reinterpret_cast<qv::platform::WindowHandle>(owner),
                                        reinterpret_cast<uint8_t*>(options));
  });
}

int32_t QVR5SPOpenPrinter(QVR5SPJob** job, const QVR5SPChar* printer, QVR5SPOptions options) {
  return Guard(code::kOpenNoMemory, [&] {
    ma::PrinterJob* out = nullptr;
    const int32_t rc = ma::OpenPrinterJob(g_module, job ? &out : nullptr, Text(printer), md::Raw(options), nullptr);
    if (rc == code::kOk) *job = reinterpret_cast<QVR5SPJob*>(out);
    return rc;
  });
}

int32_t QVR5SPProcessImage(QVR5SPJob* job, QVR5SPSize band, const uint8_t* rgb, int32_t top) {
  return Guard(code::kBandException,
               [&] { return ma::ProcessImageJob(g_module, Job(job), band.cx, band.cy, rgb, top); });
}

int32_t QVR5SPProcessImage_RGBA(QVR5SPJob* job, QVR5SPSize band, uint8_t* rgba, int32_t top, int32_t replaceWhite) {
  return Guard(code::kBandException, [&] {
    return ma::ProcessImageRgbaJob(g_module, Job(job), band.cx, band.cy, rgba, top, replaceWhite);
  });
}

int32_t QVR5SPProcessImage_RGBA_SP(QVR5SPJob* job, QVR5SPSize band, uint8_t* rgba, const uint8_t* extra, int32_t top,
                               int32_t replaceWhite) {
  return Guard(code::kBandException, [&] {
    return ma::ProcessImageRgbaSpJob(g_module, Job(job), band.cx, band.cy, rgba, extra, top, replaceWhite);
  });
}

int32_t QVR5SPProcessBitmap(QVR5SPJob* job, HBITMAP bitmap, int32_t top) {
  return Guard(code::kBandException, [&] { return ma::ProcessBitmapJob(g_module, Job(job), Bitmap(bitmap), top); });
}

int32_t QVR5SPClosePrinter(QVR5SPJob* job) {
  return Guard(code::kCloseBadHandle, [&] { return ma::ClosePrinterJob(g_module, Job(job)); });
}

int32_t QVR5SPPrintBitmap(const QVR5SPChar* printer, QVR5SPOptions options, RECT placement, HBITMAP bitmap) {
  return Guard(code::kPrintStretch, [&] {
    return ma::PrintBitmapJob(g_module, Text(printer), md::Raw(options), Place(placement), Bitmap(bitmap));
  });
}

int32_t QVR5SPPrintFile(const QVR5SPChar* printer, QVR5SPOptions options, RECT placement, const QVR5SPChar* pngPath,
                     int32_t replaceWhite) {
  return Guard(code::kPngUndecodable, [&] {
    if (!pngPath) return code::kPngNotPng;
    return ma::PrintPngJob(g_module, Text(printer), md::Raw(options), Place(placement), Text(pngPath), replaceWhite);
  });
}

int32_t QVR5SPEnumPrinters(QVR5SPEnumPrintersCallback callback) {
  return Guard(code::kEnumCallbackFailed, [&] { return ma::EnumModelPrinters(md::kDescription, callback); });
}

int32_t QVR5SPPrintData(const QVR5SPChar* printer, const QVR5SPChar* path, const QVR5SPChar* documentName) {
  return Guard(code::kSendFileNotOpened, [&] { return ma::SendPrintData(printer, path, documentName); });
}

int32_t QVR5SPPrintData_HKS(const QVR5SPChar* printer, const QVR5SPChar* path, int32_t parameter) {
  return Guard(code::kSendFileNotOpened, [&] { return ma::SendPrintDataWithRecords(printer, path, parameter); });
}

int32_t QVR5SPMergeData(const QVR5SPChar* whiteJob, const QVR5SPChar* colourJob, const QVR5SPChar* output) {
  return Guard(ma::kMergeResults.otherwise, [&] {
    return ma::MergeDataFiles(whiteJob, colourJob, output, *md::kDescription.recordOps, ma::kMergeResults);
  });
}

int32_t QVR5SPStackData(const QVR5SPChar* firstJob, const QVR5SPChar* secondJob, int32_t pause, const QVR5SPChar* output) {
  return Guard(ma::kStackExtraInkResults.otherwise, [&] {
    return ma::StackDataFiles(firstJob, secondJob, pause, output, *md::kDescription.recordOps,
                              ma::kStackExtraInkResults);
  });
}

int32_t QVR5SPStackData_ZRT(const QVR5SPChar* firstJob, const QVR5SPChar* secondJob, int32_t pause, int32_t level, const QVR5SPChar* output) {
  return Guard(ma::kStackResults.otherwise, [&] {
    return ma::StackDataZrtFiles(firstJob, secondJob, pause, level, output, *md::kDescription.recordOps,
                                 ma::kStackResults);
  });
}

int32_t QVR5SPPrintTime(const QVR5SPChar* input, const QVR5SPChar* output) {
  return Guard(-2, [&] { return ma::PrintTimeFile(input, output); });
}

int32_t QVR5SPSeparateData(const QVR5SPChar* input, const QVR5SPChar* whiteOutput, const QVR5SPChar* colourOutput) {
  return Guard(ma::kSeparateResults.otherwise, [&] {
    return ma::SeparateDataFiles(input, whiteOutput, colourOutput, *md::kDescription.recordOps,
                                 ma::kSeparateResults);
  });
}

int32_t QVR5SPReversalData(const QVR5SPChar* input, const QVR5SPChar* output, int32_t mode) {
  return Guard(ma::kReverseResults.otherwise, [&] {
    return ma::ReversalDataFiles(input, output, mode, *md::kDescription.recordOps, ma::kReverseResults);
  });
}

int32_t QVR5SPPolyEData(const QVR5SPChar* input, const QVR5SPChar* output, int32_t level) {
  return Guard(ma::kPolyEResults.otherwise,
               [&] { return ma::PolyEDataFiles(input, output, level, *md::kDescription.recordOps, ma::kPolyEResults); });
}

int32_t QVR5SPModifyDivide2(const QVR5SPChar* input, const QVR5SPChar* output, int32_t value1, int32_t value2) {
  return Guard(ma::kModifyDivideResults.otherwise, [&] {
    return ma::ModifyDivide2Files(input, output, value1, value2, *md::kDescription.recordOps,
                                  ma::kModifyDivideResults);
  });
}

int32_t QVR5SPExtractData(const QVR5SPChar* path, QVR5SPExtractDataInfo* info, const QVR5SPChar* pngPath, QVR5SPSize maxSize) {
  return Guard(ma::extract::kLoadFailed, [&] {
    return ma::ExtractDataFile(md::kReaderModel, path, reinterpret_cast<uint8_t*>(info), pngPath, maxSize.cx,
                               maxSize.cy);
  });
}

}  // extern "C"
