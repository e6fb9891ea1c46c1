// The exports of QVR5Api over the shared model-interface code, and its
// attach and detach hooks.
#include <string>
#include <utility>

#include "QVR5Api.h"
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
#include "qvr5/qvr5_model.h"
#include "qvr5/qvr5_reader.h"

namespace {

namespace ma = qv::modelapi;
namespace code = qv::modelapi::code;
namespace md = qv::modelapi::qvr5;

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

std::u16string Text(const QVR5Char* text) { return text ? std::u16string(text) : std::u16string(); }
ma::PrinterJob* Job(QVR5Job* job) { return reinterpret_cast<ma::PrinterJob*>(job); }
qv::platform::gdi::Bitmap Bitmap(HBITMAP b) { return reinterpret_cast<qv::platform::gdi::Bitmap>(b); }
ma::Placement Place(const RECT& r) { return ma::Placement{r.left, r.top, r.right, r.bottom}; }

}  // namespace

QV_MODULE_ENTRY(OnAttach, OnDetach)

extern "C" {

int32_t QVR5CheckStatus(void) { return Guard(code::kLibraryMissing, [] { return g_module.CheckStatus(); }); }

int32_t QVR5GetCustom(void) { return Guard(0, [] { return int32_t(g_module.GetCustom()); }); }

int32_t QVR5CheckOption(QVR5Options options) {
  return Guard(-1, [&] { return md::kDescription.checkOptions(md::Raw(options)); });
}

int32_t QVR5CalcOption(QVR5Options options, int32_t* printTime, int32_t* whiteness) {
  return Guard(-1, [&] {
    const int32_t rc = md::kDescription.checkOptions(md::Raw(options));
    if (rc < 0) return rc;
    md::kDescription.estimate(md::Raw(options), printTime, whiteness);
    return code::kOk;
  });
}

int32_t QVR5ConfigOption(HWND owner, QVR5Options* options) {
  return Guard(ma::dialog::kDialogFailed, [&] {
    return ma::dialog::RunOptionsDialog(g_module, md::kDescription, qv::modelapi::dtg5::kQvr5Dialog, qv::modelapi::dtg5::kOptionsDialog,
                                        reinterpret_cast<qv::platform::WindowHandle>(owner),
                                        reinterpret_cast<uint8_t*>(options));
  });
}

int32_t QVR5OpenPrinter(QVR5Job** job, const QVR5Char* printer, QVR5Options options) {
  return Guard(code::kOpenNoMemory, [&] {
    ma::PrinterJob* out = nullptr;
    const int32_t rc = ma::OpenPrinterJob(g_module, job ? &out : nullptr, Text(printer), md::Raw(options), nullptr);
    if (rc == code::kOk) *job = reinterpret_cast<QVR5Job*>(out);
    return rc;
  });
}

int32_t QVR5ProcessImage(QVR5Job* job, QVR5Size band, const uint8_t* rgb, int32_t top) {
  return Guard(code::kBandException,
               [&] { return ma::ProcessImageJob(g_module, Job(job), band.cx, band.cy, rgb, top); });
}

int32_t QVR5ProcessImage_RGBA(QVR5Job* job, QVR5Size band, uint8_t* rgba, int32_t top, int32_t replaceWhite) {
  return Guard(code::kBandException, [&] {
    return ma::ProcessImageRgbaJob(g_module, Job(job), band.cx, band.cy, rgba, top, replaceWhite);
  });
}

int32_t QVR5ProcessBitmap(QVR5Job* job, HBITMAP bitmap, int32_t top) {
  return Guard(code::kBandException, [&] { return ma::ProcessBitmapJob(g_module, Job(job), Bitmap(bitmap), top); });
}

int32_t QVR5ClosePrinter(QVR5Job* job) {
  return Guard(code::kCloseBadHandle, [&] { return ma::ClosePrinterJob(g_module, Job(job)); });
}

int32_t QVR5PrintBitmap(const QVR5Char* printer, QVR5Options options, RECT placement, HBITMAP bitmap) {
  return Guard(code::kPrintStretch, [&] {
    return ma::PrintBitmapJob(g_module, Text(printer), md::Raw(options), Place(placement), Bitmap(bitmap));
  });
}

int32_t QVR5PrintFile(const QVR5Char* printer, QVR5Options options, RECT placement, const QVR5Char* pngPath,
                     int32_t replaceWhite) {
  return Guard(code::kPngUndecodable, [&] {
    if (!pngPath) return code::kPngNotPng;
    return ma::PrintPngJob(g_module, Text(printer), md::Raw(options), Place(placement), Text(pngPath), replaceWhite);
  });
}

int32_t QVR5EnumPrinters(QVR5EnumPrintersCallback callback) {
  return Guard(code::kEnumCallbackFailed, [&] { return ma::EnumModelPrinters(md::kDescription, callback); });
}

int32_t QVR5PrintData(const QVR5Char* printer, const QVR5Char* path, const QVR5Char* documentName) {
  return Guard(code::kSendFileNotOpened, [&] { return ma::SendPrintData(printer, path, documentName); });
}

int32_t QVR5PrintData_HKS(const QVR5Char* printer, const QVR5Char* path, int32_t parameter) {
  return Guard(code::kSendFileNotOpened, [&] { return ma::SendPrintDataWithRecords(printer, path, parameter); });
}

int32_t QVR5MergeData(const QVR5Char* whiteJob, const QVR5Char* colourJob, const QVR5Char* output) {
  return Guard(ma::kMergeResults.otherwise, [&] {
    return ma::MergeDataFiles(whiteJob, colourJob, output, *md::kDescription.recordOps, ma::kMergeResults);
  });
}

int32_t QVR5StackData(const QVR5Char* firstJob, const QVR5Char* secondJob, int32_t pause, const QVR5Char* output) {
  return Guard(ma::kStackExtraInkResults.otherwise, [&] {
    return ma::StackDataFiles(firstJob, secondJob, pause, output, *md::kDescription.recordOps,
                              ma::kStackExtraInkResults);
  });
}

int32_t QVR5StackData_ZRT(const QVR5Char* firstJob, const QVR5Char* secondJob, int32_t pause, int32_t level, const QVR5Char* output) {
  return Guard(ma::kStackResults.otherwise, [&] {
    return ma::StackDataZrtFiles(firstJob, secondJob, pause, level, output, *md::kDescription.recordOps,
                                 ma::kStackResults);
  });
}

int32_t QVR5PrintTime(const QVR5Char* input, const QVR5Char* output) {
  return Guard(-2, [&] { return ma::PrintTimeFile(input, output); });
}

int32_t QVR5SeparateData(const QVR5Char* input, const QVR5Char* whiteOutput, const QVR5Char* colourOutput) {
  return Guard(ma::kSeparateResults.otherwise, [&] {
    return ma::SeparateDataFiles(input, whiteOutput, colourOutput, *md::kDescription.recordOps,
                                 ma::kSeparateResults);
  });
}

int32_t QVR5ReversalData(const QVR5Char* input, const QVR5Char* output, int32_t mode) {
  return Guard(ma::kReverseResults.otherwise, [&] {
    return ma::ReversalDataFiles(input, output, mode, *md::kDescription.recordOps, ma::kReverseResults);
  });
}

int32_t QVR5PolyEData(const QVR5Char* input, const QVR5Char* output, int32_t level) {
  return Guard(ma::kPolyEResults.otherwise,
               [&] { return ma::PolyEDataFiles(input, output, level, *md::kDescription.recordOps, ma::kPolyEResults); });
}

int32_t QVR5ModifyDivide2(const QVR5Char* input, const QVR5Char* output, int32_t value1, int32_t value2) {
  return Guard(ma::kModifyDivideResults.otherwise, [&] {
    return ma::ModifyDivide2Files(input, output, value1, value2, *md::kDescription.recordOps,
                                  ma::kModifyDivideResults);
  });
}

int32_t QVR5ExtractData(const QVR5Char* path, QVR5ExtractDataInfo* info, const QVR5Char* pngPath, QVR5Size maxSize) {
  return Guard(ma::extract::kLoadFailed, [&] {
    return ma::ExtractDataFile(md::kReaderModel, path, reinterpret_cast<uint8_t*>(info), pngPath, maxSize.cx,
                               maxSize.cy);
  });
}

}  // extern "C"
