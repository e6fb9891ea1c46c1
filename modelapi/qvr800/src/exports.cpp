// The exports of QVR800Api over the shared model-interface code, and its
// attach and detach hooks.
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "QVR800Api.h"
#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/model_exports.h"
#include "modelapi/module.h"
#include "modelapi/options.h"
#include "modelapi/options_dialog.h"
#include "modelapi/preview.h"
#include "modelapi/print_job.h"
#include "modelapi/record_ops.h"
#include "modelapi/record_rewrite.h"
#include "modelapi/send.h"
#include "modelapi/services.h"
#include "platform/c_boundary.h"
#include "platform/code_page.h"
#include "platform/module_entry.h"
#include "qvr800/qvr800_model.h"
#include "qvr800/qvr800_services.h"
#include "qvr800/qvr800_reader.h"

namespace {

namespace ma = qv::modelapi;
namespace code = qv::modelapi::code;

// The one mutable object shared by attach, detach, the dialog and the print exports. constinit
// forces constant initialization, so it already exists before dynamic initialization or the attach
// hook runs.
constinit ma::ModelModule g_module{ma::qvr800::kDescription};

// The strings are registered first, so they are in place by the time the module attaches.
void OnAttach(qv::platform::ModuleHandle self) {
  ma::qvr800::RegisterStrings();
  g_module.Attach(self);
}
void OnDetach() { g_module.Detach(); }

// Every export runs through the one C boundary.
template <typename F>
int32_t Guard(int32_t onException, F&& body) noexcept {
  // Each caller picks its own onException, so a throw is reported as a failure of that operation.
  // With noexcept, anything escaping GuardedCall would terminate the process rather than cross
  // into C code.
  return qv::platform::GuardedCall<int32_t>(onException, std::forward<F>(body));
}

// The shared code addresses the options by byte offset, for example uiCopies at 260, which works
// because the record is packed. The pointer is valid only as long as the record it was made from.
const uint8_t* Bytes(const QVR800Options& o) { return reinterpret_cast<const uint8_t*>(&o); }

// Null becomes an empty view, so after this call null and empty text can no longer be told apart;
// an export that must distinguish them has to test the pointer first. Nothing is copied, and the
// text has to be zero-terminated.
std::u16string_view View(const QVR800Char* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// A text in a buffer of known size: up to its zero, never past the buffer's end.
std::u16string_view View(const QVR800Char* text, size_t capacity) {
  if (!text) return {};
  // The bound is tested before the character is read, so capacity 0 reads nothing. With capacity
  // 4, the characters a, b, 0, x give length 2, and four non-zero characters give length 4.
  size_t n = 0;
  while (n < capacity && text[n] != 0) ++n;
  return {text, n};
}

// The record of a JSON text: its reading (defaults for text that is no object).
ma::JsonRead ReadJson(const QVR800Char* json, QVR800Options* o) {
  // The callers pass an uninitialized record and rely on the parser to fill all of it. A null json
  // is read as empty text. The returned JsonRead tells whether the text was an object; each caller
  // decides if that matters.
  return ma::ParseOptionsJson(ma::qvr800::kDescription, View(json), reinterpret_cast<uint8_t*>(o));
}

int32_t Calc(const QVR800Options& o, int32_t* printTime, int32_t* whiteness) {
  return ma::CheckAndEstimate(ma::qvr800::kDescription, Bytes(o), printTime, whiteness);
}

// Only the pointer type changes between the C header's opaque handle and the platform's; the
// bitmap is neither copied nor taken over.
qv::platform::gdi::Bitmap Bitmap(HBITMAP b) { return reinterpret_cast<qv::platform::gdi::Bitmap>(b); }
// Used by both the record export, through Api::dialogId, and the JSON export, so the two open the
// same dialog.
constexpr uint16_t kOptionsDialog = 1001;
qv::platform::WindowHandle Window(HWND w) { return reinterpret_cast<qv::platform::WindowHandle>(w); }
// right and bottom are passed on as the last column and line, with nothing added: 0, 0, 99, 49
// stands for 100 columns by 50 lines.
ma::Placement Place(const RECT& r) { return ma::Placement{r.left, r.top, r.right, r.bottom}; }

// The exports this deliverable shares with the sister models' (modelapi/model_exports.h).
struct Api : ma::ExportTypes<QVR800Char, QVR800Job, QVR800Options, QVR800Size, QVR800ExtractDataInfo,
                             QVR800EnumPrintersCallback, HWND, HBITMAP, RECT> {
  // A reference to the same g_module the hand-written exports use, so template and direct exports
  // see one module state.
  static constexpr ma::ModelModule& module = g_module;
  static constexpr const ma::ModelDescription& description = ma::qvr800::kDescription;
  static constexpr const ma::dialog::OptionsDialogTables& dialog = ma::qvr800::kDialogTables;
  static constexpr uint16_t dialogId = kOptionsDialog;
  static constexpr const ma::TvpReaderModel& reader = ma::qvr800::kReaderModel;
  static constexpr const ma::ResultMap& stackResults = ma::kStackResults;
};
using E = ma::ModelExports<Api>;

}  // namespace

QV_MODULE_ENTRY(OnAttach, OnDetach)

extern "C" {

int32_t QVR800CheckStatus(void) { return E::CheckStatus(); }

int32_t QVR800GetCustom(void) { return E::GetCustom(); }

// The record comes by value, so the caller's 744 bytes cannot be changed by the check.
int32_t QVR800CheckOption(QVR800Options options) { return E::CheckOption(options); }

int32_t QVR800CheckOptionJson(const QVR800Char* json) {
  return Guard(-1, [&] {
    QVR800Options o;
    // The reading result is dropped on purpose: text that is no object leaves the defaults in o,
    // and those are what gets checked. QVR800OpenPrinterJson is stricter.
    ReadJson(json, &o);
    return ma::qvr800::kDescription.checkOptions(Bytes(o));
  });
}

int32_t QVR800CalcOption(QVR800Options options, int32_t* printTime, int32_t* whiteness) {
  return E::CalcOption(options, printTime, whiteness);
}

int32_t QVR800CalcOptionJson(const QVR800Char* json, int32_t* printTime, int32_t* whiteness) {
  return Guard(-1, [&] {
    QVR800Options o;
    // As in the JSON check, text that is no object is estimated with the defaults instead of being
    // refused.
    ReadJson(json, &o);
    return Calc(o, printTime, whiteness);
  });
}

int32_t QVR800ValidateOptionJson(const QVR800Char* json) {
  // The result is a count, so 0 means that no unknown key was found, and -1 is kept for an
  // exception.
  return Guard(
      -1, [&] { return ma::CountUnknownOptionKeys(ma::qvr800::kDescription, qv::platform::Utf16ToUtf8(View(json))); });
}

int32_t QVR800ConfigOption(HWND owner, QVR800Options* options) { return E::ConfigOption(owner, options); }

int32_t QVR800ConfigJson(HWND owner, QVR800Char* json, size_t capacity) {
  // This code covers a throw outside the inner try, such as in parsing or in building the form;
  // json may then be left without the complete form.
  return Guard(ma::dialog::kDialogFailed, [&] {
    QVR800Options o;
    // The bounded View is needed because the caller's buffer may hold no terminator within
    // capacity. The reading result is ignored, so text that is no object opens the dialog on the
    // defaults.
    ma::ParseOptionsJson(ma::qvr800::kDescription, View(json, capacity), reinterpret_cast<uint8_t*>(&o));
    // Set to failure beforehand, so that a throw inside the dialog is swallowed with this value
    // kept and control still reaches the write-back below.
    int32_t rc = ma::dialog::kDialogFailed;
    try {
      rc = ma::dialog::RunOptionsDialog(g_module, ma::qvr800::kDescription, ma::qvr800::kDialogTables, kOptionsDialog,
                                        Window(owner), reinterpret_cast<uint8_t*>(&o));
    } catch (...) {
    }
    // The caller always gets the complete form back, even after Cancel.
    const std::u16string form = qv::platform::Utf8ToUtf16(ma::OptionsToJson(ma::qvr800::kDescription, Bytes(o)));
    // The form is built from o after the dialog has run. Overwriting json is possible at this
    // point because the parsed values already live in o.
    const int32_t written = ma::dialog::WriteJsonBack(form, json, capacity);
    // A failed write outranks the dialog's answer: after OK (1), a form too long for the buffer
    // answers -1203, not 1. When the write succeeds, rc goes out unchanged.
    return written < 0 ? written : rc;
  });
}

int32_t QVR800OpenPrinter(QVR800Job** job, const QVR800Char* printer, QVR800Options options) {
  return E::OpenPrinter(job, printer, options);
}

int32_t QVR800OpenPrinterJson(QVR800Job** job, const QVR800Char* printer, const QVR800Char* json) {
  return Guard(code::kOpenNoMemory, [&] {
    // The tests run from pointer to library to text, all before a job is opened. With the library
    // missing and bad JSON as well, the answer is therefore kOpenLibraryMissing.
    if (!job) return code::kOpenNoMemory;
    if (!g_module.LibraryLoaded()) return code::kOpenLibraryMissing;
    QVR800Options o;
    // Text that is not a JSON object is refused rather than printed with the defaults.
    if (ReadJson(json, &o) != ma::JsonRead::kObject) return code::kOpenBadJson;
    // The caller's own text goes to the job along with the parsed record. This string lives only
    // until the lambda returns.
    const std::string utf8 = qv::platform::Utf16ToUtf8(View(json));
    ma::PrinterJob* out = nullptr;
    const int32_t rc = ma::OpenPrinterJob(g_module, &out, std::u16string(View(printer)), Bytes(o), &utf8);
    // *job is written on success only, so after a failure it keeps its old value and the caller
    // must go by the result. QVR800Job is just an opaque name for PrinterJob; the handle is later
    // given to QVR800ClosePrinter.
    if (rc == code::kOk) *job = reinterpret_cast<QVR800Job*>(out);
    return rc;
  });
}

int32_t QVR800ProcessImage(QVR800Job* job, QVR800Size band, const uint8_t* rgb, int32_t top) {
  return E::ProcessImage(job, band, rgb, top);
}

int32_t QVR800ProcessImage_RGBA(QVR800Job* job, QVR800Size band, uint8_t* rgba, int32_t top, int32_t replaceWhite) {
  return E::ProcessImageRgba(job, band, rgba, top, replaceWhite);
}

int32_t QVR800ProcessBitmap(QVR800Job* job, HBITMAP bitmap, int32_t top) { return E::ProcessBitmap(job, bitmap, top); }

int32_t QVR800PrintBitmap(const QVR800Char* printer, QVR800Options options, const RECT* placement, HBITMAP bitmap) {
  return Guard(code::kPrintStretch, [&] {
    // Place dereferences the pointer, so null has to be caught here; it gets the same code as an
    // exception.
    if (!placement) return code::kPrintStretch;
    return ma::PrintBitmapJob(g_module, std::u16string(View(printer)), Bytes(options), Place(*placement),
                              Bitmap(bitmap));
  });
}

int32_t QVR800PrintFile(const QVR800Char* printer, QVR800Options options, const RECT* placement,
                        const QVR800Char* pngPath, int32_t replaceWhite) {
  return Guard(code::kPngUndecodable, [&] {
    // View would turn a null path into an empty one, so null is answered here. The path is tested
    // before the placement: with both null the result is kPngNotPng.
    if (!pngPath) return code::kPngNotPng;
    if (!placement) return code::kPrintStretch;
    return ma::PrintPngJob(g_module, std::u16string(View(printer)), Bytes(options), Place(*placement),
                           std::u16string(View(pngPath)), replaceWhite);
  });
}

int32_t QVR800ClosePrinter(QVR800Job* job) { return E::ClosePrinter(job); }

int32_t QVR800EnumPrinters(QVR800EnumPrintersCallback callback) { return E::EnumPrinters(callback); }

int32_t QVR800PrintData(const QVR800Char* printer, const QVR800Char* path, const QVR800Char* documentName) {
  return E::PrintData(printer, path, documentName);
}

int32_t QVR800PrintData_HKS(const QVR800Char* printer, const QVR800Char* path, int32_t parameter) {
  return E::PrintDataHks(printer, path, parameter);
}

// Print-data file operations.
int32_t QVR800MergeData(const QVR800Char* whiteJob, const QVR800Char* colourJob, const QVR800Char* output) {
  return E::MergeData(whiteJob, colourJob, output);
}

int32_t QVR800StackData(const QVR800Char* firstJob, const QVR800Char* secondJob, int32_t pause,
                        const QVR800Char* output) {
  return E::StackData(firstJob, secondJob, pause, output);
}

int32_t QVR800StackData_ZRT(const QVR800Char* firstJob, const QVR800Char* secondJob, int32_t pause, int32_t level,
                            const QVR800Char* output) {
  return E::StackDataZrt(firstJob, secondJob, pause, level, output);
}

int32_t QVR800PrintTime(const QVR800Char* input, const QVR800Char* output) { return E::PrintTime(input, output); }

int32_t QVR800SeparateData(const QVR800Char* input, const QVR800Char* whiteOutput, const QVR800Char* colourOutput) {
  return E::SeparateData(input, whiteOutput, colourOutput);
}

int32_t QVR800ReversalData(const QVR800Char* input, const QVR800Char* output, int32_t mode) {
  return E::ReversalData(input, output, mode);
}

int32_t QVR800PolyEData(const QVR800Char* input, const QVR800Char* output, int32_t level) {
  return E::PolyEData(input, output, level);
}

int32_t QVR800ModifyDivide2(const QVR800Char* input, const QVR800Char* output, int32_t value1, int32_t value2) {
  return E::ModifyDivide2(input, output, value1, value2);
}

// Printer services.
namespace svc = qv::modelapi::service;

int32_t QVR800GetStatus(const QVR800Char* printer, const QVR800Char* statusPath, const QVR800Char* settingsPath,
                        const QVR800Char* informationPath) {
  // The paths go on as raw pointers, not through View, because NULL (skip the file) and an empty
  // text (standard output) mean different things.
  return Guard(code::kStatusConnect, [&] {
    return svc::GetStatus(ma::qvr800::kServiceModel, printer, statusPath, settingsPath, informationPath);
  });
}

// The third parameter is unnamed because it is ignored; it stays in the signature for the C
// interface. QVR5SP's export passes its counterpart on as value. A mode equal to the service
// selector starts the service mode instead of sending controlCode.
int32_t QVR800ControlPrinter(const QVR800Char* printer, int32_t controlCode, int32_t, int32_t mode) {
  return Guard(code::kControlConnect,
               [&] { return svc::ControlPrinter(ma::qvr800::kServiceModel, printer, controlCode, mode); });
}

int32_t QVR800GetLog(const QVR800Char* printer, const QVR800Char* outputPath) {
  return Guard(code::kLogTransfer, [&] { return svc::FetchLogToFile(printer, outputPath); });
}

int32_t QVR800GetNumber(const QVR800Char* printer, const QVR800Char* codePath, const QVR800Char* serialPath,
                        const QVR800Char* macPath) {
  return Guard(code::kNumberFetch, [&] { return svc::GetPrinterNumbers(printer, codePath, serialPath, macPath); });
}

int32_t QVR800GetOptionalEquipment(const QVR800Char* printer) {
  // Results from 0 upward are the equipment value, so callers must test the sign rather than
  // compare with 0.
  return Guard(code::kEquipmentFetch, [&] { return svc::GetOptionalEquipment(ma::qvr800::kServiceModel, printer); });
}

int32_t QVR800PickLog(const QVR800Char* logPath, const QVR800Char* historyPath, const QVR800Char* statusPath,
                      const QVR800Char* eventPath, int64_t from, int64_t to) {
  return Guard(code::kPickLogParse, [&] {
    // The log model is named directly here, while the other model-bound services take
    // kServiceModel.
    return svc::PickLog(ma::qvr800::kLogModel, logPath, historyPath, statusPath, eventPath, from, to);
  });
}

int32_t QVR800VRating(const QVR800Char* printer, int32_t type, int32_t rate) {
  return Guard(code::kVRatingFailed, [&] { return svc::VRating(ma::qvr800::kServiceModel, printer, type, rate); });
}

int32_t QVR800ResetFiringAdjust(const QVR800Char* printer, int32_t head) {
  return Guard(code::kResetFiringFailed,
               [&] { return svc::ResetFiringAdjust(ma::qvr800::kServiceModel, printer, head); });
}

int32_t QVR800FiringAdjust(const QVR800Char* printer, int32_t head, int32_t value) {
  // No range is checked in this layer. As only the low byte is sent, as a signed value, 200 (0xC8)
  // would arrive as -56.
  return Guard(code::kFiringFailed, [&] { return svc::FiringAdjust(ma::qvr800::kServiceModel, printer, head, value); });
}

int32_t QVR800ResetPlatenAdjust(const QVR800Char* printer) {
  return Guard(code::kResetPlatenFailed, [&] { return svc::ResetPlatenAdjust(ma::qvr800::kServiceModel, printer); });
}

int32_t QVR800PlatenAdjust(const QVR800Char* printer, int32_t fwd, int32_t rvs) {
  return Guard(code::kPlatenFailed, [&] { return svc::PlatenAdjust(ma::qvr800::kServiceModel, printer, fwd, rvs); });
}

int32_t QVR800PlatenAdjust2(const QVR800Char* printer, int32_t param1, int32_t param2, int32_t param3, int32_t param4) {
  // Has a failure code of its own, so a throw here can be told from one in QVR800PlatenAdjust. The
  // four parameters share one type; their order is all that keeps them apart.
  return Guard(code::kPlaten2Failed,
               [&] { return svc::PlatenAdjust2(ma::qvr800::kServiceModel, printer, param1, param2, param3, param4); });
}

int32_t QVR800ResetWhiteColorAdjust(const QVR800Char* printer) {
  return Guard(code::kResetAlignFailed, [&] { return svc::ResetWhiteColorAdjust(ma::qvr800::kServiceModel, printer); });
}

int32_t QVR800WhiteColorAdjust(const QVR800Char* printer, int32_t tate, int32_t yoko) {
  // tate goes before yoko in both the export and the service call; swapping them would compile
  // without complaint.
  return Guard(code::kAlignFailed,
               [&] { return svc::WhiteColorAdjust(ma::qvr800::kServiceModel, printer, tate, yoko); });
}

int32_t QVR800ExtractData(const QVR800Char* path, QVR800ExtractDataInfo* info, const QVR800Char* pngPath,
                          QVR800Size maxSize) {
  return E::ExtractData(path, info, pngPath, maxSize);
}

}  // extern "C"
