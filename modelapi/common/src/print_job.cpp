// Print jobs: open, bands, close, the library's output function and the
// temporary files of streams 1 to 3.
#include "modelapi/print_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <array>
#include <atomic>
#include <memory>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "modelapi/codes.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/temp_file.h"
#include "printerlib/discovery.h"
#include "printerlib/printer_type.h"

namespace qv::modelapi {

namespace qp = qv::platform;
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxDocumentChars = 128;

bool IsHandle(const void* p) { return p != nullptr && p != reinterpret_cast<const void*>(~uintptr_t(0)); }

// The open jobs of the process: a handle is looked up here before its memory is read.
struct LiveJobs {
  std::mutex mutex;
  std::unordered_set<const PrinterJob*> jobs;
};
LiveJobs& Live() {
  static LiveJobs live;
  return live;
}
void AddLive(const PrinterJob* job) {
  std::lock_guard lock(Live().mutex);
  Live().jobs.insert(job);
}
// True when the job was open (it is not any more).
bool RemoveLive(const PrinterJob* job) {
  std::lock_guard lock(Live().mutex);
  return Live().jobs.erase(job) != 0;
}

constexpr uint8_t kZeros[4] = {};

// The composite table: c laid over white with alpha a, 255 + (c - 255) * a / 255
// with the division cut toward zero; index a << 8 | c.
const std::array<uint8_t, 65536>& CompositeTable() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (int a = 0; a < 256; ++a)
      for (int c = 0; c < 256; ++c) t[size_t(a) << 8 | size_t(c)] = uint8_t(255 + (c - 255) * a / 255);
    return t;
  }();
  return table;
}

// Closes the session; an abandoned one delivers nothing, and a print file
// that was abandoned or could not be completed is removed: only the regular
// file the job wrote, never a device or a file put in its place.
// An abandoned or failed print file never takes its name: the file door's
// output leaves whatever the name held (an earlier complete print file).
void CloseSessionHandle(prn::SendSessionHandle*& handle, bool abandon, int32_t* rc) {
  if (!handle) return;
  const int32_t r = abandon ? prn::AbandonSendSession(handle) : prn::CloseSendSession(handle);
  if (rc) *rc = r;
  delete handle;
  handle = nullptr;
}

}  // namespace

bool IsValidJob(const PrinterJob* job) {
  if (!IsHandle(job)) return false;
  std::lock_guard lock(Live().mutex);
  return Live().jobs.count(job) != 0 && job->magic == kJobMagic;
}

void PrepareRgbaLines(uint8_t* rgba, size_t pixels, bool white, bool replaceWhite) {
  if (white) {
    if (!replaceWhite) return;
    for (size_t i = 0; i < pixels; ++i, rgba += 4) {
      uint32_t px;
      std::memcpy(&px, rgba, 4);
      if ((px & 0x00FFFFFFu) == 0x00FFFFFFu) {
        px = (px & 0xFF000000u) | 0x00FEFEFEu;
        std::memcpy(rgba, &px, 4);
      }
    }
    return;
  }
  const uint8_t* table = CompositeTable().data();
  for (size_t i = 0; i < pixels; ++i, rgba += 4) {
    const uint8_t* row = table + (size_t(rgba[3]) << 8);
    rgba[0] = row[rgba[0]];
    rgba[1] = row[rgba[1]];
    rgba[2] = row[rgba[2]];
    rgba[3] = 255;
  }
}

// --- Temporary files ---

int32_t MakeTempFile(qp::HeldTemporary* file) {
  const fs::path appData = qp::Machine::LocalAppData();
  std::error_code ec;
  if (!fs::is_directory(appData, ec)) return code::kAppDataMissing;
  if (!qp::MakePrivateTemporary(appData, "Velmora", "VLT", file, ec)) return code::kTempFolderFailed;
  return code::kOk;
}

int32_t CreateJobTempFiles(prn::SendSessionHandle* session, JobTempFiles** out) {
  auto* files = new (std::nothrow) JobTempFiles();
  if (!files) return code::kTempNoMemory;
  files->session = session;
  const fs::path appData = qp::Machine::LocalAppData();
  std::error_code ec;
  if (!fs::is_directory(appData, ec) || files->streams.Create(appData) != code::kOk) {
    delete files;
    return code::kTempCreate;
  }
  *out = files;
  return code::kOk;
}

int32_t FreeJobTempFiles(JobTempFiles* files) {
  if (!IsHandle(files)) return code::kTempRecordNull;
  delete files;
  return code::kOk;
}

int32_t WriteJobTempFile(JobTempFiles* files, const uint8_t* data, uint32_t length, int32_t padFlag, int32_t streamId) {
  if (!files) return code::kTempStreamUnknown;
  return files->streams.Write(streamId, data, length, padFlag);
}

int32_t AppendJobTempFile(JobTempFiles* files, int32_t streamId) {
  if (!files) return code::kTempFinishUnknown;
  // A stream that cannot be read back whole is lost: the close delivers nothing.
  return files->streams.Finish(
      streamId,
      [](void* user, const uint8_t* block, size_t size) {
        auto* f = static_cast<JobTempFiles*>(user);
        return f->discard || prn::WriteSendSession(f->session->session, block, uint64_t(size)) >= 0;
      },
      files);
}

int32_t WriteJobData(const uint8_t* data, uint32_t length, void* user, int32_t padFlag, int32_t streamId,
                     int32_t finish) {
  auto* files = static_cast<JobTempFiles*>(user);
  if (!files) return code::kSessionWrite;
  if (finish) return AppendJobTempFile(files, streamId);
  if (streamId != 0) return WriteJobTempFile(files, data, length, padFlag, streamId);
  prn::SendSession* session = files->session ? files->session->session : nullptr;
  if (!files->discard && length && (!data || prn::WriteSendSession(session, data, length) < 0))
    return files->streams.Lose(code::kSessionWrite);
  const uint32_t pad = files->streams.PadStream0(length, padFlag);
  if (pad && !files->discard && prn::WriteSendSession(session, kZeros, pad) < 0)
    return files->streams.Lose(code::kSessionWrite);
  return code::kOk;
}

// --- Sessions and jobs ---

int32_t OpenJobSession(prn::SendSessionHandle* handle, const std::string& printer, const std::string& document,
                       const std::string& outputFile, const OpenOptions& open) {
  if (outputFile.empty()) return prn::OpenSendSession(handle, printer, document.c_str());
  // Through the file door, opened without waiting (a named pipe nobody reads
  // is a file that cannot be opened, not a job that hangs); the writes then
  // block as usual. The print file is written beside its name and takes it
  // only at a good close: a re-print that fails keeps the earlier one, and
  // two jobs into one name leave one whole job.
  auto file = std::make_unique<qp::CheckedFile>();
  qp::CheckedFile::Options options;
  if (open.outputNoFollow) {
    options.noFollow = true;
    options.mode = 0600;
  } else {
    options.replace = true;
    options.inPlace = true;  // a device or a pipe named as the print file takes the data itself
    options.inputs = open.inputs;
  }
  if (!file->Open(qp::PathFromAnsi(outputFile), options)) return prn::kSendNoPrinter;
  auto* session = new prn::SendSession();
  session->file = std::move(file);
  handle->session = session;
  return prn::kSendOk;
}

int32_t OpenPrinterJob(const ModelModule& m, PrinterJob** out, const std::u16string& printer, const uint8_t* record,
                       const std::string* jsonUtf8, const OpenOptions& options) {
  const ModelDescription& d = m.description();
  if (!out) return code::kOpenNoMemory;
  if (!m.LibraryLoaded()) return code::kOpenLibraryMissing;
  if (const int32_t rc = d.checkOptions(record); rc < 0) return rc;
  auto* job = new (std::nothrow) PrinterJob();
  if (!job) return code::kOpenNoMemory;
  job->module = &m;

  const JobFacts facts = d.jobFacts(record);
  job->outputFile = facts.fileName;
  std::u16string docWide = facts.jobName.empty() ? u"No Name" : qp::AnsiToUtf16(facts.jobName);
  if (docWide.size() > kMaxDocumentChars) docWide.resize(kMaxDocumentChars);
  const std::string printerUtf8 = qp::Utf16ToUtf8(printer);

  // A print file that is one of the call's inputs is refused before any road
  // opens: the spooler's road delivers into it only at the close.
  if (!facts.fileName.empty()) {
    const std::optional<qp::FileIdentity> named = qp::IdentityOf(qp::PathFromAnsi(facts.fileName));
    if (named && std::find(options.inputs.begin(), options.inputs.end(), *named) != options.inputs.end()) {
      delete job;
      return prn::kSendNoPrinter - code::kOpenSessionShift;
    }
  }
  job->session = new prn::SendSessionHandle();
  const std::string document = qp::Utf16ToUtf8(docWide);
  // The spooler takes the output file as a native path.
  const std::string outputUtf8 = qp::AnsiPathToUtf8(facts.fileName);
  int32_t rc = d.sessionThroughSpooler
                   ? prn::OpenSendSession(job->session, printerUtf8, document.c_str(), outputUtf8.c_str())
                   : OpenJobSession(job->session, printerUtf8, document, facts.fileName, options);
  if (rc == 0 && d.sessionThroughSpooler) {
    const prn::SendSession* opened = job->session->session;
    if (opened && !opened->printer && opened->address == 0) rc = prn::kSendNoPrinter;  // neither road
  }
  if (rc < 0) {
    CloseSessionHandle(job->session, true, nullptr);
    delete job;
    return rc - code::kOpenSessionShift;
  }
  const prn::SendSession* s = job->session->session;
  // A name that neither opened as a printer nor resolved: nothing can be
  // delivered. The job runs; its data are dropped and the close reports it.
  job->undeliverable = s && !s->file && !s->printer && s->address == 0;

  // The printer's type word decides the stream layout, whether or not the
  // data go into a named output file.
  bool fileOutput = false;
  if (d.sessionFileOutput)
    fileOutput = s && d.sessionFileOutput(*s, printerUtf8);
  else if (auto info = prn::GetPrinterInfo2(printerUtf8))
    fileOutput = (prn::ClassifyPrinter(*info, d.models, d.filePorts) & prn::kTypeFileOutput) != 0;

  OpenRecords records;
  d.buildRecords(record, fileOutput, jsonUtf8 == nullptr, m.OwnFileVersion(), &records);
  const Canvas canvas = d.canvas(record, records);
  job->white = facts.white ? 1 : 0;
  job->width = canvas.width;
  job->height = canvas.height;
  job->nextLine = 0;

  auto fail = [&](int32_t code) {
    if (job->temp) job->temp->discard = true;  // nothing of a failed open is delivered
    if (IsHandle(job->transWriter)) m.InvokeCloseTVMakeTransFileParam(job->transWriter, 0);
    if (IsHandle(job->imageJob)) m.InvokeCloseTVImgProcessParam(job->imageJob, 0);
    if (job->temp) FreeJobTempFiles(job->temp);
    CloseSessionHandle(job->session, true, nullptr);
    delete job;
    return code;
  };

  if (CreateJobTempFiles(job->session, &job->temp) != code::kOk) {
    job->temp = nullptr;
    return fail(code::kOpenTempFiles);
  }
  job->temp->discard = job->undeliverable;

  int32_t libraryCode = 0;
  job->imageJob = jsonUtf8 ? m.InvokeOpenTVImgProcessJson(*jsonUtf8, job->width, job->temp, &WriteJobData, &libraryCode,
                                                          code::kOpenLibraryMissing)
                           : m.InvokeOpenTVImgProcessParam(records, job->width, job->temp, &WriteJobData, &libraryCode,
                                                           code::kOpenLibraryMissing);
  if (!IsHandle(job->imageJob) || libraryCode < 0)
    return fail(libraryCode < 0 ? libraryCode : code::kOpenLibraryMissing);

  if (facts.transLayer == 1) {
    libraryCode = 0;
    job->transWriter = m.InvokeOpenTVMakeTransFileParam(job->imageJob, job->width, facts.platenSize, &libraryCode,
                                                        code::kOpenLibraryMissing, facts.transWriterResolution);
    if (!IsHandle(job->transWriter) || libraryCode < 0)
      return fail(libraryCode < 0 ? libraryCode : code::kOpenLibraryMissing);
  } else {
    job->transWriter = nullptr;
  }
  AddLive(job);
  *out = job;
  return code::kOk;
}

namespace {

// Checks and clipping shared by both band forms. 1: pass the band; 0: the
// band lies outside the canvas; negative: the code.
int32_t ClipBand(const ModelModule& m, PrinterJob* job, int32_t cx, int32_t cy, const void* lines, int32_t* top,
                 int32_t* count, size_t* skip) {
  if (!m.LibraryLoaded()) return code::kBandLibraryMissing;
  if (!IsValidJob(job)) return code::kBandBadHandle;
  // A band as high as the canvas fits it (line for line at top 0), so a page
  // can be passed as one band.
  if (cx != job->width || cy <= 0 || cy > job->height || !lines) return code::kBandBadSize;
  const int64_t first = *top, end = first + cy;
  if (end <= 0 || first >= job->height) return 0;
  const int64_t from = std::max<int64_t>(first, 0), to = std::min<int64_t>(end, job->height);
  *skip = size_t(from - first);
  *top = int32_t(from);
  *count = int32_t(to - from);
  return 1;
}

// A band at top, after the lines the job has not been given since its last
// band: those go first as one band without data (the library prints them
// blank), so the library sees every line of the page in order. send(header,
// top, withData) passes one band on. 0 or the library's negative code.
template <typename Send>
int32_t SendAfterGap(PrinterJob* job, const BandHeader& header, int32_t top, Send send) {
  if (job->nextLine < top) {
    BandHeader gap = header;
    gap.biHeight = top - job->nextLine;
    if (const int32_t rc = send(gap, job->nextLine, false); rc < 0) {
      job->failed = true;
      return rc;
    }
  }
  job->nextLine = top + header.biHeight;
  const int32_t rc = send(header, top, true);
  if (rc < 0) job->failed = true;
  return rc < 0 ? rc : 0;
}

}  // namespace

int32_t ProcessImageJob(const ModelModule& m, PrinterJob* job, int32_t cx, int32_t cy, const uint8_t* rgb,
                        int32_t top) {
  int32_t lines = 0;
  size_t skip = 0;
  if (const int32_t rc = ClipBand(m, job, cx, cy, rgb, &top, &lines, &skip); rc <= 0) return rc;
  const uint8_t* data = rgb + skip * size_t(cx) * 3;
  BandHeader header;
  header.biWidth = cx;
  header.biHeight = lines;
  header.biBitCount = 24;
  if (job->transWriter) {
    const int32_t rc = m.InvokeTVMakeTransFile(job->transWriter, data, header, top, code::kBandLibraryMissing);
    if (rc < 0) job->failed = true;
    return rc < 0 ? rc : 0;
  }
  return SendAfterGap(job, header, top, [&](const BandHeader& h, int32_t at, bool withData) {
    return m.InvokeTVImgProcess(job->imageJob, withData ? data : nullptr, h, at, code::kBandLibraryMissing);
  });
}

int32_t ProcessImageRgbaJob(const ModelModule& m, PrinterJob* job, int32_t cx, int32_t cy, uint8_t* rgba, int32_t top,
                            int32_t replaceWhite) {
  int32_t lines = 0;
  size_t skip = 0;
  if (const int32_t rc = ClipBand(m, job, cx, cy, rgba, &top, &lines, &skip); rc <= 0) return rc;
  uint8_t* data = rgba + skip * size_t(cx) * 4;
  PrepareRgbaLines(data, size_t(lines) * size_t(cx), job->white != 0, replaceWhite != 0);
  BandHeader header;
  header.biWidth = cx;
  header.biHeight = lines;
  header.biBitCount = 32;
  return SendAfterGap(job, header, top, [&](const BandHeader& h, int32_t at, bool withData) {
    return m.InvokeTVImgProcess_RGBA(job->imageJob, withData ? data : nullptr, h, at, code::kBandLibraryMissing);
  });
}

namespace {

// v * a / 255 with the division cut toward zero; index a << 8 | v.
const std::array<uint8_t, 65536>& ScaleTable() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    for (int a = 0; a < 256; ++a)
      for (int v = 0; v < 256; ++v) t[size_t(a) << 8 | size_t(v)] = uint8_t(v * a / 255);
    return t;
  }();
  return table;
}

std::atomic<ExtraInkAllocator> g_extraAllocator{nullptr};

uint8_t* AllocateExtraPlane(size_t bytes) {
  if (ExtraInkAllocator a = g_extraAllocator.load()) return a(bytes);
  return new (std::nothrow) uint8_t[bytes];
}

}  // namespace

void SetExtraInkAllocatorForTesting(ExtraInkAllocator allocator) { g_extraAllocator.store(allocator); }

namespace {

// One loop a case: with white ink (and whether pure white is replaced), or
// without (extra bytes scaled by alpha, the colour laid over white).
template <bool kWhite, bool kReplaceWhite>
void ExtraInkLoop(uint8_t* rgba, const uint8_t* extra, uint8_t* plane, size_t pixels) {
  const uint8_t* scale = ScaleTable().data();
  const uint8_t* composite = CompositeTable().data();
  for (size_t i = 0; i < pixels; ++i, rgba += 4, extra += 4, plane += 2) {
    const uint8_t r = extra[0], g = extra[1], b = extra[2], a = extra[3];
    uint8_t first = 0, second = 0;
    if (r >= 254 && (g >= 254 || b >= 254)) {
      if constexpr (kWhite) {
        if (g >= 254) first = uint8_t(255 - b);
        if (b >= 254) second = uint8_t(255 - g);
        rgba[0] = rgba[1] = rgba[2] = 254;
        rgba[3] = a;
      } else {
        const uint8_t* row = scale + (size_t(a) << 8);
        if (g >= 254) first = row[255 - b];
        if (b >= 254) second = row[255 - g];
        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 255;
      }
    }
    plane[0] = first;
    plane[1] = second;
    if constexpr (kWhite) {
      if constexpr (kReplaceWhite)
        if (rgba[0] == 255 && rgba[1] == 255 && rgba[2] == 255) rgba[0] = rgba[1] = rgba[2] = 254;
    } else {
      const uint8_t* row = composite + (size_t(rgba[3]) << 8);
      rgba[0] = row[rgba[0]];
      rgba[1] = row[rgba[1]];
      rgba[2] = row[rgba[2]];
      rgba[3] = 255;
    }
  }
}

}  // namespace

void PrepareExtraInkLines(uint8_t* rgba, const uint8_t* extra, uint8_t* plane, size_t pixels, bool white,
                          bool replaceWhite) {
  if (!white)
    ExtraInkLoop<false, false>(rgba, extra, plane, pixels);
  else if (replaceWhite)
    ExtraInkLoop<true, true>(rgba, extra, plane, pixels);
  else
    ExtraInkLoop<true, false>(rgba, extra, plane, pixels);
}

int32_t ProcessImageRgbaSpJob(const ModelModule& m, PrinterJob* job, int32_t cx, int32_t cy, uint8_t* rgba,
                              const uint8_t* extra, int32_t top, int32_t replaceWhite) {
  int32_t lines = 0;
  size_t skip = 0;
  // Without the extra band the band counts as missing (-1603).
  if (const int32_t rc = ClipBand(m, job, cx, cy, extra ? rgba : nullptr, &top, &lines, &skip); rc <= 0) return rc;
  const size_t pixels = size_t(lines) * size_t(cx);
  std::unique_ptr<uint8_t[]> plane(AllocateExtraPlane(pixels * 2));
  if (!plane) return code::kBandException;
  uint8_t* data = rgba + skip * size_t(cx) * 4;
  PrepareExtraInkLines(data, extra + skip * size_t(cx) * 4, plane.get(), pixels, job->white != 0, replaceWhite != 0);
  BandHeader header;
  header.biWidth = cx;
  header.biHeight = lines;
  header.biBitCount = 32;
  return SendAfterGap(job, header, top, [&](const BandHeader& h, int32_t at, bool withData) {
    return m.InvokeTVImgProcess_RGBA_SP(job->imageJob, withData ? data : nullptr, withData ? plane.get() : nullptr, h,
                                        at, code::kBandLibraryMissing);
  });
}

int32_t ClosePrinterJob(const ModelModule& m, PrinterJob* job) {
  if (!m.LibraryLoaded()) return code::kCloseLibraryMissing;
  if (!IsValidJob(job) || !RemoveLive(job)) return code::kCloseBadHandle;
  int32_t first = 0, last = 0;
  auto note = [&](int32_t rc) {
    if (rc >= 0) return;
    last = rc;
    if (first == 0) first = rc;
  };
  // Every step runs whatever the earlier ones gave.
  if (job->transWriter) note(m.InvokeCloseTVMakeTransFileParam(job->transWriter, code::kCloseLibraryMissing));
  note(m.InvokeTVEndPage(job->imageJob, code::kCloseLibraryMissing));
  note(m.InvokeCloseTVImgProcessParam(job->imageJob, code::kCloseLibraryMissing));
  const int32_t tempFailure = job->temp ? job->temp->streams.lost() : 0;  // output lost on the way
  note(FreeJobTempFiles(job->temp));
  job->temp = nullptr;
  // Truncated data are never delivered: a job whose library refused a band,
  // or whose page end or close failed, holds a cut page (or no end record)
  // and is no job for the printer. An undeliverable job shows as the network
  // road's "no echo answer".
  const bool cut = job->failed || first != 0;
  int32_t sessionCode = 0;
  CloseSessionHandle(job->session, tempFailure != 0 || job->undeliverable || job->abandoned || cut, &sessionCode);
  if (job->undeliverable && tempFailure == 0) sessionCode = prn::kSendNoPrinter;
  if (tempFailure == 0 && sessionCode < 0) note(sessionCode - code::kCloseSessionShift);
  job->magic = 0;
  delete job;
  if (tempFailure != 0) return tempFailure;
  return m.description().closeRule == CloseResultRule::kLastFailing ? last : first;
}

int32_t AbandonPrinterJob(const ModelModule& m, PrinterJob* job) {
  if (IsValidJob(job)) job->abandoned = true;
  return ClosePrinterJob(m, job);
}

}  // namespace qv::modelapi
