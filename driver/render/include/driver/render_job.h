// The rendering plug-in's job road: the per-device record, the job's
// temporary files, the band handler, the page end and the library's output
// callback. Everything runs on the thread the driver renders the device on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/codes.h"
#include "driver/devmode_settings.h"
#include "driver/private_devmode.h"
#include "params/job_settings.h"
#include "params/param_records.h"
#include "platform/spooler.h"
#include "platform/temp_streams.h"
#include "platform/unidrv/oem_uni.h"

namespace qv::driver {

namespace unidrv = platform::unidrv;

inline constexpr int kHookCount = 29;

// Codes of the job road (messages through TVLog): rows of the driver's table.
using code::kRenderCopiesBelowOne;
using code::kRenderFinishStream1NotOpen;
using code::kRenderFinishStreamNotOpen;
using code::kRenderFinishStreamUnknown;
using code::kRenderNoMemory;
using code::kRenderSettingsCheck;
using code::kRenderSpoolWrite;
using code::kRenderTempCopy;
using code::kRenderTempCreate;
using code::kRenderTempReopen;
using code::kRenderTempWrite;
using code::kRenderTransLayerMissing;

// The layer streams' codes on this road. A layer stream that cannot be
// written to or read back from its file loses the job's output: nothing more
// of it goes to the spool and every later output call answers kRenderTempWrite.
inline constexpr platform::TempStreamCodes kRenderTempCodes{
    kRenderTempCreate,          kRenderTempWrite,           kRenderTempWrite,  kRenderFinishStream1NotOpen,
    kRenderFinishStreamNotOpen, kRenderFinishStreamUnknown, kRenderTempReopen, kRenderTempCopy};

// The job's output context: the user pointer the library hands back to
// WriteSpoolData. The pad counter of the streams is shared with stream 0.
struct JobTempFiles {
  unidrv::DevObj* pdevobj = nullptr;
  unidrv::IPrintOemDriverUni* oemHelp = nullptr;
  platform::TempStreams streams{kRenderTempCodes, platform::TempLossRule::kStopOutput, platform::TempStreams::kBlock};
};

// Stream files are written and read back in blocks of kTempChunk; a finished
// stream goes to the spool in pieces of kCopyPiece bytes.
inline constexpr size_t kTempChunk = platform::TempStreams::kBlock;
inline constexpr size_t kCopyPiece = 1024;

// Spool output leaves in blocks of this size; the job end flushes the rest.
inline constexpr uint32_t kOutputBlock = 2048;

// A device's output in front of the spooler's WritePrinter. Its bytes belong
// to the device's own job: they go nowhere else, a device disabled without
// its job end drops them (ResetPDEV hands them on with the job), and a
// refused or short spool write stops the device's output there, so no byte
// of the job follows a hole.
class SpoolBuffer {
 public:
  // Whole blocks go to the spooler (short spooler writes completed), the rest
  // waits. False when the spooler refused a write (or took nothing), or the
  // output was stopped before: the bytes waiting are dropped and every later
  // call sends nothing. *written: this call's bytes that reached the spool or
  // wait.
  bool Write(platform::PrinterHandle printer, const uint8_t* data, uint32_t length, uint32_t* written);
  // The job end: the bytes waiting go to the spooler. True with nothing to
  // send, and for a cancelled job (its failure was reported when it was
  // cancelled); false when the spooler refused them or the output stopped.
  bool Flush(platform::PrinterHandle printer);
  // The job cannot end whole: the bytes waiting are dropped, nothing more is
  // sent, and the spool job that holds what went out already is aborted (the
  // spooler's rule for a job whose data lost a write), once.
  void CancelJob(platform::PrinterHandle printer);

  uint32_t buffered() const { return cbBuffered_; }
  bool stopped() const { return state_ != State::kOpen; }
  bool cancelled() const { return state_ == State::kCancelled; }

 private:
  enum class State : uint8_t { kOpen, kStopped, kCancelled };
  uint32_t cbBuffered_ = 0;
  State state_ = State::kOpen;
  uint8_t buffer_[kOutputBlock] = {};
};

// The plug-in's part of a device.
struct OemPdev {
  unidrv::Pfn pfnUnidrv[kHookCount] = {};
  img::ImgProcessParam imgProcessParam{};
  img::PrintAreaParam printAreaParam{};
  img::JobSettings settings{};  // the checked settings the job's records were built from
  int32_t firstBand = 1;
  int32_t pageEnded = 0;
  int32_t platenId = 0;
  void* job = nullptr;
  JobTempFiles* tempFiles = nullptr;
  bool lossShown = false;     // the lost output's message was shown for this job
  bool widthRefused = false;  // a band wider than the platen failed the page; its message was shown
  bool pageFailed = false;    // a band of the page failed: the page cannot end whole
  bool openFailed = false;    // the job could not be opened at the first band; its message was shown
  SpoolBuffer output;         // the device's unsent spool bytes
  void* transWriter = nullptr;
  std::vector<uint8_t> packed;  // a band's rows repacked to 3 x width bytes
};

// The overrides of an active debug block (DebugBlockActive) replace record
// fields after the records are built, each only when it passes its range check (else the job's value stays), and a
// path only when it names a regular file inside the spool driver directory.
void ApplyDebugOverrides(const DebugSettingsBlock& block, int32_t mask, img::PrintAreaParam& area,
                         img::ImgProcessParam& param);

platform::HResult ProcessBand(unidrv::DevObj* dev, uint8_t* pixels, unidrv::BitmapInfoHeader* header,
                              unidrv::IpParams* params, uint8_t** result, unidrv::IPrintOemDriverUni* help);
int32_t OpenRenderJob(unidrv::DevObj* dev, unidrv::IPrintOemDriverUni* help, int32_t width);
int32_t MakeJobRecords(OemPdev& pdev, const PrivateDevmode& devmode);
// The page end. A page that does not end whole (a failed band, lost or
// refused output, a failure of the page end or the close) leaves the spool
// no job: the device's spool job is cancelled (SpoolBuffer::CancelJob).
int32_t EndRenderPage(OemPdev& pdev);
// A device disabled with its job still open, or a page refused whole: the
// job is closed without its page end (the library then writes nothing more),
// its temporary files are closed and deleted, and the spool job is cancelled.
void AbandonRenderJob(OemPdev& pdev);

int32_t WriteSpoolData(const uint8_t* data, uint32_t length, void* user, int32_t padFlag, int32_t streamId,
                       int32_t finish);
int32_t WriteJobTempStream(JobTempFiles& files, const uint8_t* data, uint32_t length, int32_t padFlag,
                           int32_t streamId);
int32_t AppendJobTempFile(JobTempFiles& files, int32_t streamId);
// The job's output context with its three stream files; null when a file
// cannot be made.
JobTempFiles* CreateJobTempFiles(unidrv::DevObj* dev, unidrv::IPrintOemDriverUni* help, int32_t* code);
// Closes and deletes every open temporary file and frees the record.
void FreeJobTempFiles(JobTempFiles*& files);

}  // namespace qv::driver
