// The exports of QVR5Api over the shared model-interface code, and its
// attach and detach hooks. The bodies are the sister deliverables' shared
// ones (modelapi/model_exports.h) over this deliverable's C types and model.
#include "QVR5Api.h"
#include "modelapi/model_exports.h"
#include "modelapi/module.h"
#include "modelapi/record_ops.h"
#include "platform/module_entry.h"
#include "qvr5sp/qvr5_dialog.h"
#include "qvr5/qvr5_model.h"
#include "qvr5/qvr5_reader.h"

namespace {

namespace ma = qv::modelapi;
namespace md = qv::modelapi::qvr5;

// With constinit the build fails unless this object is constant-initialized, so it is ready before
// any dynamic initializer or the attach hook touches it. It is not const, because both hooks and
// the exports work on this one instance.
constinit ma::ModelModule g_module{md::kDescription};

// The strings are registered before the module is attached, so they are already in place for
// whatever Attach does. Keep that order.
void OnAttach(qv::platform::ModuleHandle self) {
  md::RegisterStrings();
  g_module.Attach(self);
}
void OnDetach() { g_module.Detach(); }

// The compile-time description from which ModelExports builds its function bodies; being static
// members, the settings need no Api object. The ExportTypes arguments are matched by position, so
// their order must follow that template's parameters.
struct Api : ma::ExportTypes<QVR5Char, QVR5Job, QVR5Options, QVR5Size, QVR5ExtractDataInfo, QVR5EnumPrintersCallback,
                             HWND, HBITMAP, RECT> {
  // The constexpr fixes only which object the reference names; the module's state can still change
  // through it.
  static constexpr ma::ModelModule& module = g_module;
  static constexpr const ma::ModelDescription& description = md::kDescription;
  static constexpr const ma::dialog::OptionsDialogTables& dialog = qv::modelapi::dtg5::kQvr5Dialog;
  static constexpr uint16_t dialogId = qv::modelapi::dtg5::kOptionsDialog;
  // Binding needs just the address at compile time, so the table itself can be defined in
  // qvr5_reader.cpp.
  static constexpr const ma::TvpReaderModel& reader = md::kReaderModel;
  static constexpr const ma::ResultMap& stackResults = ma::kStackExtraInkResults;
};
using E = ma::ModelExports<Api>;

}  // namespace

QV_MODULE_ENTRY(OnAttach, OnDetach)

extern "C" {

// This wrapper and the ones below add no guard of their own, so the header's promise that no
// exception gets out has to be kept inside the ModelExports functions.
int32_t QVR5CheckStatus(void) { return E::CheckStatus(); }

int32_t QVR5GetCustom(void) { return E::GetCustom(); }

// The record arrives by value, so changes made to it during the check never reach the caller. A
// caller must be built with the same 738-byte packed layout, or the arguments will not line up.
int32_t QVR5CheckOption(QVR5Options options) { return E::CheckOption(options); }

int32_t QVR5CalcOption(QVR5Options options, int32_t* printTime, int32_t* whiteness) {
  return E::CalcOption(options, printTime, whiteness);
}

// Here the record comes by pointer, since the edited settings go back through it. Success is not
// just 0: callers must tell 1 from 0.
int32_t QVR5ConfigOption(HWND owner, QVR5Options* options) { return E::ConfigOption(owner, options); }

// The job handle goes out through the double pointer; the band calls and QVR5ClosePrinter then
// take it as a plain pointer to an incomplete type, so callers cannot look inside.
int32_t QVR5OpenPrinter(QVR5Job** job, const QVR5Char* printer, QVR5Options options) {
  return E::OpenPrinter(job, printer, options);
}

int32_t QVR5ProcessImage(QVR5Job* job, QVR5Size band, const uint8_t* rgb, int32_t top) {
  return E::ProcessImage(job, band, rgb, top);
}

// The pixel pointer is not const, unlike in QVR5ProcessImage: a caller who needs the original
// pixels must keep a copy. A band of 100 by 10 takes 4000 bytes here, against 3000 there.
int32_t QVR5ProcessImage_RGBA(QVR5Job* job, QVR5Size band, uint8_t* rgba, int32_t top, int32_t replaceWhite) {
  return E::ProcessImageRgba(job, band, rgba, top, replaceWhite);
}

int32_t QVR5ProcessBitmap(QVR5Job* job, HBITMAP bitmap, int32_t top) { return E::ProcessBitmap(job, bitmap, top); }

int32_t QVR5ClosePrinter(QVR5Job* job) { return E::ClosePrinter(job); }

int32_t QVR5PrintBitmap(const QVR5Char* printer, QVR5Options options, RECT placement, HBITMAP bitmap) {
  return E::PrintBitmap(printer, options, placement, bitmap);
}

int32_t QVR5PrintFile(const QVR5Char* printer, QVR5Options options, RECT placement, const QVR5Char* pngPath,
                      int32_t replaceWhite) {
  return E::PrintFile(printer, options, placement, pngPath, replaceWhite);
}

int32_t QVR5EnumPrinters(QVR5EnumPrintersCallback callback) { return E::EnumPrinters(callback); }

int32_t QVR5PrintData(const QVR5Char* printer, const QVR5Char* path, const QVR5Char* documentName) {
  return E::PrintData(printer, path, documentName);
}

int32_t QVR5PrintData_HKS(const QVR5Char* printer, const QVR5Char* path, int32_t parameter) {
  return E::PrintDataHks(printer, path, parameter);
}

int32_t QVR5MergeData(const QVR5Char* whiteJob, const QVR5Char* colourJob, const QVR5Char* output) {
  return E::MergeData(whiteJob, colourJob, output);
}

int32_t QVR5StackData(const QVR5Char* firstJob, const QVR5Char* secondJob, int32_t pause, const QVR5Char* output) {
  return E::StackData(firstJob, secondJob, pause, output);
}

// Both pause and level are int32_t, so swapping them would compile without complaint.
int32_t QVR5StackData_ZRT(const QVR5Char* firstJob, const QVR5Char* secondJob, int32_t pause, int32_t level,
                          const QVR5Char* output) {
  return E::StackDataZrt(firstJob, secondJob, pause, level, output);
}

int32_t QVR5PrintTime(const QVR5Char* input, const QVR5Char* output) { return E::PrintTime(input, output); }

int32_t QVR5SeparateData(const QVR5Char* input, const QVR5Char* whiteOutput, const QVR5Char* colourOutput) {
  return E::SeparateData(input, whiteOutput, colourOutput);
}

int32_t QVR5ReversalData(const QVR5Char* input, const QVR5Char* output, int32_t mode) {
  return E::ReversalData(input, output, mode);
}

int32_t QVR5PolyEData(const QVR5Char* input, const QVR5Char* output, int32_t level) {
  return E::PolyEData(input, output, level);
}

int32_t QVR5ModifyDivide2(const QVR5Char* input, const QVR5Char* output, int32_t value1, int32_t value2) {
  return E::ModifyDivide2(input, output, value1, value2);
}

int32_t QVR5ExtractData(const QVR5Char* path, QVR5ExtractDataInfo* info, const QVR5Char* pngPath, QVR5Size maxSize) {
  return E::ExtractData(path, info, pngPath, maxSize);
}

}  // extern "C"
