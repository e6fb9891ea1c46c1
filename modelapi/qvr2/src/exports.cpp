// The exports of QVR2Api over the shared model-interface code, and its
// attach and detach hooks. Those the sister deliverables share go through
// their shared bodies (modelapi/model_exports.h).
#include <string>
#include <utility>

#include "QVR2Api.h"
#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/model_exports.h"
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

// Exposes QVR2's printing calls with C linkage and passes them on to C++ code. Calls made through
// E go to the shared bodies; the others run a QVR2 or shared routine inside Guard, which answers
// with a fixed code when the body throws, so no exception reaches the C caller. The two hooks
// attach and detach the one module object below, which the shared bodies, the dialog and the band
// calls work on.
constinit ma::ModelModule g_module{q2::kDescription};

// The string tables are registered first, so they are in place by the time the module attaches.
void OnAttach(qv::platform::ModuleHandle self) {
  q2::RegisterStrings();
  g_module.Attach(self);
}
void OnDetach() { g_module.Detach(); }

// The caller picks onException, so a throw comes back as an error that fits the export. Because of
// noexcept, anything that still escaped would end the process.
template <typename F>
int32_t Guard(int32_t onException, F&& body) noexcept {
  return qv::platform::GuardedCall<int32_t>(onException, std::forward<F>(body));
}

// Only the pointer's type changes and nothing is checked, so it must be a job that QVR2OpenPrinter
// handed out.
ma::PrinterJob* Job(QVR2Job* job) { return reinterpret_cast<ma::PrinterJob*>(job); }
// The band size: width in the low, lines in the high 32 bits.
int32_t Width(QVR2Size band) { return int32_t(uint32_t(band)); }
// The shift comes before the narrowing: band 0x0000001000000200 is 512 wide and 16 lines high.
int32_t Lines(QVR2Size band) { return int32_t(uint32_t(band >> 32)); }

// The C types and the model of the shared bodies (those used: the band calls,
// checks, dialog, sends and enumeration are QVR2's own below).
struct Api : ma::ExportTypes<QVR2Char, QVR2Job, QVR2Options, QVR2Size, QVR2ExtractDataInfo, QVR2EnumPrintersCallback,
                             HWND, HBITMAP, RECT> {
  // A reference, so the shared bodies use the same object that the hooks attach and detach.
  static constexpr ma::ModelModule& module = g_module;
};
using E = ma::ModelExports<Api>;

}  // namespace

QV_MODULE_ENTRY(OnAttach, OnDetach)

extern "C" {

int32_t QVR2CheckStatus(void) { return E::CheckStatus(); }

int32_t QVR2GetCustom(void) { return E::GetCustom(); }

int32_t QVR2CheckOption(QVR2Options options) {
  return Guard(-1, [&] { return q2::CheckJobSettings(options); });
}

// An exception answers kDialogFailed, the code that ConfigOption also gives for a null record.
int32_t QVR2ConfigOption(HWND owner, QVR2Options* options) {
  return Guard(ma::dialog::kDialogFailed, [&] {
    return q2::ConfigOption(g_module, reinterpret_cast<qv::platform::WindowHandle>(owner), options);
  });
}

int32_t QVR2OpenPrinter(QVR2Job** job, const QVR2Char* printer, QVR2Options options) {
  return E::OpenPrinter(job, printer, options);
}

int32_t QVR2ProcessImage(QVR2Job* job, QVR2Size band, const uint8_t* rgb, int32_t top) {
  return Guard(code::kBandException,
               [&] { return ma::ProcessImageJob(g_module, Job(job), Width(band), Lines(band), rgb, top); });
}

// Unlike the samples of QVR2ProcessImage these are not const, so a caller should not count on
// getting them back unchanged.
int32_t QVR2ProcessImage_RGBA(QVR2Job* job, QVR2Size band, uint8_t* rgba, int32_t top, int32_t replaceWhite) {
  return Guard(code::kBandException, [&] {
    return ma::ProcessImageRgbaJob(g_module, Job(job), Width(band), Lines(band), rgba, top, replaceWhite);
  });
}

int32_t QVR2ClosePrinter(QVR2Job* job) { return E::ClosePrinter(job); }

int32_t QVR2ProcessBitmap(QVR2Job* job, HBITMAP bitmap, int32_t top) { return E::ProcessBitmap(job, bitmap, top); }

int32_t QVR2PrintBitmap(const QVR2Char* printer, QVR2Options options, RECT placement, HBITMAP bitmap) {
  return E::PrintBitmap(printer, options, placement, bitmap);
}

int32_t QVR2PrintFile(const QVR2Char* printer, QVR2Options options, RECT placement, const QVR2Char* pngPath,
                      int32_t replaceWhite) {
  return E::PrintFile(printer, options, placement, pngPath, replaceWhite);
}

int32_t QVR2PrintData(const QVR2Char* printer, const QVR2Char* path, const QVR2Char* documentName) {
  return Guard(code::kSendFileNotOpened, [&] { return q2::SendPrintDataFile(printer, path, documentName); });
}

// Only the low byte of mode reaches the send, so 257 acts as 1.
int32_t QVR2PrintData_HKS(const QVR2Char* printer, const QVR2Char* path, int32_t mode) {
  return Guard(code::kSendFileNotOpened,
               [&] { return q2::SendPrintDataFileWithRecords(printer, path, uint8_t(mode)); });
}

// The callback runs inside the guard, so an exception thrown there is answered like a failed
// callback.
int32_t QVR2EnumPrinters(QVR2EnumPrintersCallback callback) {
  return Guard(code::kEnumCallbackFailed, [&] { return q2::EnumModelPrinters(callback); });
}

}  // extern "C"
