// One print job of a model interface: open with options, bands of lines,
// close. The image library writes the record stream through WriteJobData:
// stream 0 goes straight into the send session (a RAW spooler job, the
// network job port at close, or the output file), streams 1 to 3 are kept in
// temporary files and appended as a whole when the library finishes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modelapi/codes.h"
#include "modelapi/module.h"
#include "platform/temp_streams.h"
#include "printerlib/transport.h"

namespace qv::modelapi {

inline constexpr uint32_t kJobMagic = 0xD39B359Fu;

// The temporary layer streams' codes on this road: every loss is answered
// with its code, the first one is kept and the close delivers nothing and
// answers it.
inline constexpr platform::TempStreamCodes kJobTempCodes{
    code::kTempCreate,       code::kTempStreamUnknown, code::kTempWrite,  code::kTempStream1Closed,
    code::kTempStreamClosed, code::kTempFinishUnknown, code::kTempReopen, code::kTempAppend};

// The temporary files of a job, the user pointer of the library's output
// (platform::TempStreams: exclusive 0600 files in <LocalAppData>/Velmora,
// read back through the same descriptor).
struct JobTempFiles {
  prn::SendSessionHandle* session = nullptr;
  platform::TempStreams streams{kJobTempCodes, platform::TempLossRule::kKeepFirst, 0};
  bool discard = false;  // stream 0 is dropped: the session cannot deliver
};

struct PrinterJob {
  uint32_t magic = kJobMagic;
  prn::SendSessionHandle* session = nullptr;
  void* imageJob = nullptr;
  void* transWriter = nullptr;
  JobTempFiles* temp = nullptr;
  int32_t white = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t nextLine = 0;
  const ModelModule* module = nullptr;
  bool undeliverable = false;  // the name neither opened nor resolved
  bool abandoned = false;      // the page broke on its way: nothing is delivered
  bool failed = false;         // the library refused a band: the page is cut, nothing is delivered
  std::string outputFile;      // the print file of a file job (its name keeps what it held when the job fails)
};

// The library's output function; user is the job's JobTempFiles.
int32_t WriteJobData(const uint8_t* data, uint32_t length, void* user, int32_t padFlag, int32_t streamId,
                     int32_t finish);
int32_t WriteJobTempFile(JobTempFiles* files, const uint8_t* data, uint32_t length, int32_t padFlag, int32_t streamId);
int32_t AppendJobTempFile(JobTempFiles* files, int32_t streamId);
int32_t CreateJobTempFiles(prn::SendSessionHandle* session, JobTempFiles** out);
int32_t FreeJobTempFiles(JobTempFiles* files);
// A new "VLT" temporary in the private folder, held by *file until it is
// removed (a killed job's is swept by a later one); 0, or -402 / -403.
int32_t MakeTempFile(platform::HeldTemporary* file);

// How a job opens its output file, through the file door's output
// (platform/file_door.h): written beside the name and renamed over it only
// when whole, refused when it names one of `inputs` (the files the same call
// reads) or a read-only file; a link is written through, a device or a named
// pipe in place. outputNoFollow writes a private file this call made itself
// in place, refusing a link (the alpha road's transfer file, which must stay
// the file it made).
struct OpenOptions {
  bool outputNoFollow = false;
  std::vector<platform::FileIdentity> inputs;
};

// The send session of a job: the output file (-2 when it cannot be opened or
// is refused), else the printer library's session on the printer name.
int32_t OpenJobSession(prn::SendSessionHandle* handle, const std::string& printer, const std::string& document,
                       const std::string& outputFile, const OpenOptions& options = {});

// True when job is one of the open jobs of this process (looked up before
// its memory is read) and carries the magic.
bool IsValidJob(const PrinterJob* job);

// Open from a record (json empty) or from JSON text (the record is its
// reading; the library reads the text itself). 0 and *out, or the code.
int32_t OpenPrinterJob(const ModelModule& m, PrinterJob** out, const std::u16string& printer, const uint8_t* record,
                       const std::string* jsonUtf8, const OpenOptions& options = {});
// Bands of RGB (bytesPerPixel 3) or RGBA (4) lines; see the exports.
int32_t ProcessImageJob(const ModelModule& m, PrinterJob* job, int32_t cx, int32_t cy, const uint8_t* rgb, int32_t top);
int32_t ProcessImageRgbaJob(const ModelModule& m, PrinterJob* job, int32_t cx, int32_t cy, uint8_t* rgba, int32_t top,
                            int32_t replaceWhite);
// A band of RGBA lines with a second RGBA band of the same size carrying the
// two extra inks: from each extra pixel (r, g, b, a) the job derives the first
// extra-ink byte when r and g are at least 254 (255 - b) and the second when r
// and b are (255 - g), both scaled by a / 255 on a job without white; such a
// pixel whitens the colour pixel. The colour lines are then prepared as for
// ProcessImageRgbaJob and sent with the plane of 2 bytes a pixel; extra is
// only read. -1603 also for no extra band, -1604 when the plane cannot be had.
int32_t ProcessImageRgbaSpJob(const ModelModule& m, PrinterJob* job, int32_t cx, int32_t cy, uint8_t* rgba,
                              const uint8_t* extra, int32_t top, int32_t replaceWhite);
// The extra-ink preparation of `pixels` pixels in place (plane: 2 bytes a pixel, all written).
void PrepareExtraInkLines(uint8_t* rgba, const uint8_t* extra, uint8_t* plane, size_t pixels, bool white,
                          bool replaceWhite);
// Tests only: the allocation of the extra-ink plane (null: the default).
using ExtraInkAllocator = uint8_t* (*)(size_t bytes);
void SetExtraInkAllocatorForTesting(ExtraInkAllocator allocator);

// Ends the page, closes the library's job and the session, frees the job.
// Only a whole job is delivered: one whose library refused a band, whose page
// end or close failed, or whose output was lost on the way is closed without
// delivering anything (the print file's name keeps what it held); the codes
// are those of the failing steps.
int32_t ClosePrinterJob(const ModelModule& m, PrinterJob* job);
// Closes the job as ClosePrinterJob does but delivers nothing (a print file
// it began is removed): for a page that broke on its way, such as a picture
// whose rows stop decoding, so nothing that looks whole is printed. The
// close's code, or 0.
int32_t AbandonPrinterJob(const ModelModule& m, PrinterJob* job);

// The RGBA rewrite of one band in place: laid over white and made opaque
// (white = false), or pure white made 254 (white and replaceWhite).
void PrepareRgbaLines(uint8_t* rgba, size_t pixels, bool white, bool replaceWhite);

}  // namespace qv::modelapi
