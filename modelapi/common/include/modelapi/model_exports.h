// The bodies of the sister deliverables' model exports: one implementation
// over the C types and the model of one deliverable. Each deliverable keeps
// its own extern "C" definitions (its own names and ABI header) and calls
// these; none of them lets an exception out.
//
// Api names the deliverable's C types (Char, Job, Options, Size, ExtractInfo,
// EnumCallback, Window, BitmapHandle, Rect; ExportTypes gives them) and its
// model: module (the
// ModelModule), description, dialog and dialogId (the option dialog's tables
// and template), reader (the print-data reader) and stackResults (the codes
// of StackData). An Api with a static Custom() answers GetCustom with it;
// otherwise the module's custom mode answers.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "modelapi/bitmap_job.h"
#include "modelapi/codes.h"
#include "modelapi/module.h"
#include "modelapi/options_dialog.h"
#include "modelapi/preview.h"
#include "modelapi/print_job.h"
#include "modelapi/record_ops.h"
#include "modelapi/record_rewrite.h"
#include "modelapi/send.h"
#include "platform/c_boundary.h"

namespace qv::modelapi {

// The calculation exports' body: the option check, then the estimates into the
// out-pointers the caller gave (a null one is left out; the hook always gets two
// valid ones). 0 or the check's code, with nothing written.
inline int32_t CheckAndEstimate(const ModelDescription& d, const uint8_t* record, int32_t* printTime,
                                int32_t* whiteness) {
  // The check comes first because the estimate hook is only meant for a record that passed it; a
  // negative code ends the call here, before either out-pointer is touched.
  const int32_t rc = d.checkOptions(record);
  if (rc < 0) return rc;
  int32_t time = 0;
  int32_t white = 0;
  // The hook is called without a null test, although a description may leave it null for a model
  // without estimates. Only a model that sets it may route a calculation export through here.
  d.estimate(record, &time, &white);
  // The results pass through locals, so the caller's values also stay as they were when the hook
  // throws and the guard answers instead.
  if (printTime) *printTime = time;
  if (whiteness) *whiteness = white;
  return code::kOk;
}

// The C types of one deliverable's header, for its Api to derive from.
template <typename CharT, typename JobT, typename OptionsT, typename SizeT, typename ExtractInfoT,
          typename EnumCallbackT, typename WindowT, typename BitmapHandleT, typename RectT>
struct ExportTypes {
  using Char = CharT;
  using Job = JobT;
  using Options = OptionsT;
  using Size = SizeT;
  using ExtractInfo = ExtractInfoT;
  using EnumCallback = EnumCallbackT;
  using Window = WindowT;
  using BitmapHandle = BitmapHandleT;
  using Rect = RectT;
};

// Stateless bodies that turn one deliverable's C types into the frame's types and run the shared
// function under Guard, each with its own failure value. A member's body is compiled only when a
// deliverable calls it, so an Api needs module, dialog, reader or stackResults only for the
// exports it offers. The type names used in the signatures must exist in any case.
template <typename Api>
struct ModelExports {
  using Char = typename Api::Char;
  using Job = typename Api::Job;
  using Options = typename Api::Options;
  using Size = typename Api::Size;

  // Answers the body's result, or onException when the body throws. The lambdas capture the
  // export's parameters by reference, so a body must not keep them beyond the call.
  template <typename F>
  static int32_t Guard(int32_t onException, F&& body) noexcept {
    return platform::GuardedCall<int32_t>(onException, std::forward<F>(body));
  }
  // A null pointer becomes an empty string, since building a string from null is undefined. Null
  // and empty look the same afterwards, so an export that must tell them apart tests or passes on
  // the raw pointer.
  static std::u16string Text(const Char* text) { return text ? std::u16string(text) : std::u16string(); }
  // The C handle is the PrinterJob pointer itself under an opaque type, the reverse of the cast in
  // OpenPrinter. The cast checks nothing, and null stays null.
  static PrinterJob* JobOf(Job* job) { return reinterpret_cast<PrinterJob*>(job); }
  static platform::gdi::Bitmap BitmapOf(typename Api::BitmapHandle b) {
    return reinterpret_cast<platform::gdi::Bitmap>(b);
  }
  // The edges go over unchanged, and Placement counts right and bottom as covered: 0, 0, 599, 599
  // is 600 by 600 pixels, not 599 by 599. The braces also reject at compile time a Rect whose
  // members are wider than 32 bits.
  static Placement Place(const typename Api::Rect& r) { return Placement{r.left, r.top, r.right, r.bottom}; }
  // The hooks read the record by byte offset, so the layout of the C struct must agree with the
  // model's option fields and optionsSize. The view is valid only while the export's argument
  // lives.
  static const uint8_t* Raw(const Options& o) { return reinterpret_cast<const uint8_t*>(&o); }
  // recordOps is null by default, so the print-data exports that call this need a description that
  // sets it.
  static const RecordOpsModel& Ops() { return *Api::description.recordOps; }

  static int32_t CheckStatus() {
    return Guard(code::kLibraryMissing, [] { return Api::module.CheckStatus(); });
  }

  static int32_t GetCustom() {
    return Guard(0, [] {
      // Chosen at compile time: the branch not taken is never instantiated, so an Api without
      // Custom still compiles.
      if constexpr (requires { Api::Custom(); })
        return int32_t(Api::Custom());
      else
        return int32_t(Api::module.GetCustom());
    });
  }

  static int32_t CheckOption(const Options& options) {
    return Guard(-1, [&] { return Api::description.checkOptions(Raw(options)); });
  }

  static int32_t CalcOption(const Options& options, int32_t* printTime, int32_t* whiteness) {
    return Guard(-1, [&] { return CheckAndEstimate(Api::description, Raw(options), printTime, whiteness); });
  }

  static int32_t ConfigOption(typename Api::Window owner, Options* options) {
    return Guard(dialog::kDialogFailed, [&] {
      // The dialog gets the caller's own record as writable bytes, unlike the check and the job
      // open, which see it as const.
      return dialog::RunOptionsDialog(Api::module, Api::description, Api::dialog, Api::dialogId,
                                      reinterpret_cast<platform::WindowHandle>(owner),
                                      reinterpret_cast<uint8_t*>(options));
    });
  }

  static int32_t OpenPrinter(Job** job, const Char* printer, const Options& options) {
    return Guard(code::kOpenNoMemory, [&] {
      PrinterJob* out = nullptr;
      // A null job is passed on as a null out-pointer, which the open refuses with kOpenNoMemory
      // (-1402).
      const int32_t rc = OpenPrinterJob(Api::module, job ? &out : nullptr, Text(printer), Raw(options), nullptr);
      // Written on success only, so a failed open leaves the caller's handle variable alone. This
      // is also what keeps a null job from being dereferenced, as that case never gives kOk.
      if (rc == code::kOk) *job = reinterpret_cast<Job*>(out);
      return rc;
    });
  }

  static int32_t ProcessImage(Job* job, Size band, const uint8_t* rgb, int32_t top) {
    return Guard(code::kBandException,
                 [&] { return ProcessImageJob(Api::module, JobOf(job), band.cx, band.cy, rgb, top); });
  }

  // rgba is taken as writable memory, unlike the rgb of ProcessImage, so a caller should not count
  // on its pixels being unchanged afterwards.
  static int32_t ProcessImageRgba(Job* job, Size band, uint8_t* rgba, int32_t top, int32_t replaceWhite) {
    return Guard(code::kBandException, [&] {
      return ProcessImageRgbaJob(Api::module, JobOf(job), band.cx, band.cy, rgba, top, replaceWhite);
    });
  }

  static int32_t ProcessImageRgbaSp(Job* job, Size band, uint8_t* rgba, const uint8_t* extra, int32_t top,
                                    int32_t replaceWhite) {
    return Guard(code::kBandException, [&] {
      return ProcessImageRgbaSpJob(Api::module, JobOf(job), band.cx, band.cy, rgba, extra, top, replaceWhite);
    });
  }

  static int32_t ProcessBitmap(Job* job, typename Api::BitmapHandle bitmap, int32_t top) {
    // An exception answers -1604 from the image-band block, while the bitmap's own refusals are
    // -1701 to -1707.
    return Guard(code::kBandException,
                 [&] { return ProcessBitmapJob(Api::module, JobOf(job), BitmapOf(bitmap), top); });
  }

  static int32_t ClosePrinter(Job* job) {
    return Guard(code::kCloseBadHandle, [&] { return ClosePrinterJob(Api::module, JobOf(job)); });
  }

  static int32_t PrintBitmap(const Char* printer, const Options& options, const typename Api::Rect& placement,
                             typename Api::BitmapHandle bitmap) {
    return Guard(code::kPrintStretch, [&] {
      return PrintBitmapJob(Api::module, Text(printer), Raw(options), Place(placement), BitmapOf(bitmap));
    });
  }

  static int32_t PrintFile(const Char* printer, const Options& options, const typename Api::Rect& placement,
                           const Char* pngPath, int32_t replaceWhite) {
    return Guard(code::kPngUndecodable, [&] {
      // Tested before Text, which would turn a null path into an empty one; the answer is -2001
      // and no job is started.
      if (!pngPath) return code::kPngNotPng;
      return PrintPngJob(Api::module, Text(printer), Raw(options), Place(placement), Text(pngPath), replaceWhite);
    });
  }

  static int32_t EnumPrinters(typename Api::EnumCallback callback) {
    return Guard(code::kEnumCallbackFailed, [&] { return EnumModelPrinters(Api::description, callback); });
  }

  static int32_t PrintData(const Char* printer, const Char* path, const Char* documentName) {
    // The raw pointers go down without Text, so a missing printer name or path can still be
    // recognised and answered with -1801.
    return Guard(code::kSendFileNotOpened, [&] { return SendPrintData(printer, path, documentName); });
  }

  static int32_t PrintDataHks(const Char* printer, const Char* path, int32_t parameter) {
    return Guard(code::kSendFileNotOpened, [&] { return SendPrintDataWithRecords(printer, path, parameter); });
  }

  static int32_t MergeData(const Char* whiteJob, const Char* colourJob, const Char* output) {
    // The same table supplies the operation's codes and the value for an exception, so the two
    // must be changed together.
    return Guard(kMergeResults.otherwise,
                 [&] { return MergeDataFiles(whiteJob, colourJob, output, Ops(), kMergeResults); });
  }

  static int32_t StackData(const Char* firstJob, const Char* secondJob, int32_t pause, const Char* output) {
    // The codes come from the deliverable's own table, whereas StackDataZrt uses the shared
    // kStackResults for every deliverable.
    return Guard(Api::stackResults.otherwise,
                 [&] { return StackDataFiles(firstJob, secondJob, pause, output, Ops(), Api::stackResults); });
  }

  static int32_t StackDataZrt(const Char* firstJob, const Char* secondJob, int32_t pause, int32_t level,
                              const Char* output) {
    return Guard(kStackResults.otherwise,
                 [&] { return StackDataZrtFiles(firstJob, secondJob, pause, level, output, Ops(), kStackResults); });
  }

  static int32_t PrintTime(const Char* input, const Char* output) {
    return Guard(code::rf::kTimeOutputWrite, [&] { return PrintTimeFile(input, output); });
  }

  static int32_t SeparateData(const Char* input, const Char* whiteOutput, const Char* colourOutput) {
    return Guard(kSeparateResults.otherwise,
                 [&] { return SeparateDataFiles(input, whiteOutput, colourOutput, Ops(), kSeparateResults); });
  }

  static int32_t ReversalData(const Char* input, const Char* output, int32_t mode) {
    return Guard(kReverseResults.otherwise,
                 [&] { return ReversalDataFiles(input, output, mode, Ops(), kReverseResults); });
  }

  static int32_t PolyEData(const Char* input, const Char* output, int32_t level) {
    return Guard(kPolyEResults.otherwise, [&] { return PolyEDataFiles(input, output, level, Ops(), kPolyEResults); });
  }

  static int32_t ModifyDivide2(const Char* input, const Char* output, int32_t value1, int32_t value2) {
    return Guard(kModifyDivideResults.otherwise,
                 [&] { return ModifyDivide2Files(input, output, value1, value2, Ops(), kModifyDivideResults); });
  }

  static int32_t ExtractData(const Char* path, typename Api::ExtractInfo* info, const Char* pngPath, Size maxSize) {
    return Guard(extract::kLoadFailed, [&] {
      // info is filled as raw bytes by the model's reader, so ExtractInfo must have the layout
      // that reader expects.
      return ExtractDataFile(Api::reader, path, reinterpret_cast<uint8_t*>(info), pngPath, maxSize.cx, maxSize.cy);
    });
  }
};

}  // namespace qv::modelapi
