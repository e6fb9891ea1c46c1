// The exports of QVR2Api over the shared model-interface code, and its
// attach and detach hooks.
#include <string>
#include <utility>

#include "QVR2Api.h"
#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/module.h"
#include "modelapi/print_job.h"
#include "platform/c_boundary.h"
#include "platform/module_entry.h"
#include "qvr2/qvr2_model.h"
#include "qvr2/qvr2_dialog.h"
#include "qvr2/qvr2_send.h"
#include "qvr2/qvr2_strings.h"

namespace {

namespace ma = qv::modelapi;
namespace code = qv::modelapi::code;
namespace q2 = qv::modelapi::qvr2;

constinit ma::ModelModule g_module{q2::kDescription};

void OnAttach(qv::platform::ModuleHandle self) {
  q2::RegisterStrings();
  g_module.Attach(self);
}
void OnDetach() { g_module.Detach(); }

template <typename F>
int32_t Guard(int32_t onException, F&& body) noexcept {
  return qv::platform::GuardedCall<int32_t>(onException, std::forward<F>(body));
}

std::u16string Text(const QVR2Char* text) { return text ? std::u16string(text) : std::u16string(); }
ma::PrinterJob* Job(QVR2Job* job) { return reinterpret_cast<ma::PrinterJob*>(job); }
// The band size: width in the low, lines in the high 32 bits.
int32_t Width(QVR2Size band) { return int32_t(uint32_t(band)); }
int32_t Lines(QVR2Size band) { return int32_t(uint32_t(band >> 32)); }
qv::platform::gdi::Bitmap Bitmap(HBITMAP b) { return reinterpret_cast<qv::platform::gdi::Bitmap>(b); }
ma::Placement Place(const RECT& r) { return ma::Placement{r.left, r.top, r.right, r.bottom}; }

}  // namespace

QV_MODULE_ENTRY(OnAttach, OnDetach)

extern "C" {

int32_t QVR2CheckStatus(void) { return Guard(code::kLibraryMissing, [] { return g_module.CheckStatus(); }); }

int32_t QVR2GetCustom(void) { return Guard(0, [] { return int32_t(g_module.GetCustom()); }); }

int32_t QVR2CheckOption(QVR2Options options) {
  return Guard(-1, [&] { return q2::CheckJobSettings(options); });
}

int32_t QVR2ConfigOption(HWND owner, QVR2Options* options) {
  return Guard(ma::dialog::kDialogFailed, [&] {
    return q2::ConfigOption(g_module, reinterpret_cast<qv::platform::WindowHandle>(owner), options);
  });
}

int32_t QVR2OpenPrinter(QVR2Job** job, const QVR2Char* printer, QVR2Options options) {
  return Guard(code::kOpenNoMemory, [&] {
    ma::PrinterJob* out = nullptr;
    const int32_t rc = ma::OpenPrinterJob(g_module, job ? &out : nullptr, Text(printer), q2::Raw(options), nullptr);
    if (rc == code::kOk) *job = reinterpret_cast<QVR2Job*>(out);
    return rc;
  });
}

int32_t QVR2ProcessImage(QVR2Job* job, QVR2Size band, const uint8_t* rgb, int32_t top) {
  return Guard(code::kBandException,
               [&] { return ma::ProcessImageJob(g_module, Job(job), Width(band), Lines(band), rgb, top); });
}

int32_t QVR2ProcessImage_RGBA(QVR2Job* job, QVR2Size band, uint8_t* rgba, int32_t top, int32_t replaceWhite) {
  return Guard(code::kBandException, [&] {
    return ma::ProcessImageRgbaJob(g_module, Job(job), Width(band), Lines(band), rgba, top, replaceWhite);
  });
}

int32_t QVR2ClosePrinter(QVR2Job* job) {
  return Guard(code::kCloseBadHandle, [&] { return ma::ClosePrinterJob(g_module, Job(job)); });
}

int32_t QVR2ProcessBitmap(QVR2Job* job, HBITMAP bitmap, int32_t top) {
  return Guard(code::kBandException, [&] { return ma::ProcessBitmapJob(g_module, Job(job), Bitmap(bitmap), top); });
}

int32_t QVR2PrintBitmap(const QVR2Char* printer, QVR2Options options, RECT placement, HBITMAP bitmap) {
  return Guard(code::kPrintStretch, [&] {
    return ma::PrintBitmapJob(g_module, Text(printer), q2::Raw(options), Place(placement), Bitmap(bitmap));
  });
}

int32_t QVR2PrintFile(const QVR2Char* printer, QVR2Options options, RECT placement, const QVR2Char* pngPath,
                      int32_t replaceWhite) {
  return Guard(code::kPngUndecodable, [&] {
    if (!pngPath) return code::kPngNotPng;
    return ma::PrintPngJob(g_module, Text(printer), q2::Raw(options), Place(placement), Text(pngPath), replaceWhite);
  });
}

int32_t QVR2PrintData(const QVR2Char* printer, const QVR2Char* path, const QVR2Char* documentName) {
  return Guard(code::kSendFileNotOpened, [&] { return q2::SendPrintDataFile(printer, path, documentName); });
}

int32_t QVR2PrintData_HKS(const QVR2Char* printer, const QVR2Char* path, int32_t mode) {
  return Guard(code::kSendFileNotOpened,
               [&] { return q2::SendPrintDataFileWithRecords(printer, path, uint8_t(mode)); });
}

int32_t QVR2EnumPrinters(QVR2EnumPrintersCallback callback) {
  return Guard(code::kEnumCallbackFailed, [&] { return q2::EnumModelPrinters(callback); });
}

}  // extern "C"
