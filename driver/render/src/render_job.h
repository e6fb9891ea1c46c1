// The rendering plug-in's job road: the per-device record, the job's
// temporary files, the band handler, the page end and the library's output
// callback. Everything runs on the thread the driver renders the device on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/private_devmode.h"
#include "params/job_settings.h"
#include "params/param_records.h"
#include "platform/unidrv/oem_uni.h"

namespace qv::driver {

namespace unidrv = platform::unidrv;

inline constexpr int kHookCount = 29;
inline constexpr size_t kTempPathChars = 400;

// The job's output context: the user pointer the library hands back to
// WriteSpoolData. padCount is shared by all four streams.
struct JobTempFiles {
  unidrv::DevObj* pdevobj = nullptr;
  unidrv::IPrintOemDriverUni* oemHelp = nullptr;
  int32_t padCount = 0;
  int files[3] = {-1, -1, -1};
  char16_t paths[3][kTempPathChars] = {};
  // Bytes of each stream not yet written to its file: the library hands over
  // one record at a time, so they reach the file in pieces of kTempChunk.
  std::vector<uint8_t> pending[3];
  // A layer stream could not be written to or read back from its file: the
  // job's output is incomplete, so nothing more of it goes to the spool and
  // every later output call answers this code (-494).
  int32_t lost = 0;
};

inline constexpr size_t kTempChunk = 64 * 1024;
// A finished stream file goes to the spool in pieces of kCopyPiece bytes,
// read from the file kCopyBlock bytes at a time.
inline constexpr size_t kCopyPiece = 1024;
inline constexpr size_t kCopyBlock = 64 * 1024;

// The plug-in's part of a device.
struct OemPdev {
  unidrv::Pfn pfnUnidrv[kHookCount] = {};
  img::ImgProcessParam imgProcessParam{};
  img::PrintAreaParam printAreaParam{};
  int32_t firstBand = 1;
  int32_t pageEnded = 0;
  int32_t platenId = 0;
  void* job = nullptr;
  JobTempFiles* tempFiles = nullptr;
  void* transWriter = nullptr;
  std::vector<uint8_t> packed;  // a band's rows repacked to 3 x width bytes
};

// Codes of the job road (messages through TVLog).
enum RenderCode : int32_t {
  kRenderCopiesBelowOne = -2,
  kRenderNoMemory = -3,
  kRenderTempCreate = -4,
  kRenderSpoolWrite = -401,
  kRenderSettingsCheck = -422,
  kRenderFinishStream1NotOpen = -490,
  kRenderFinishStreamNotOpen = -491,
  kRenderTempReopen = -492,
  kRenderTempCopy = -493,
  kRenderTempWrite = -494,
  kRenderFinishStreamUnknown = -495,
  kRenderTransLayerMissing = -496,
};

// The byPlatenSize of a platen id; ids outside 200..206 (0: no platen command
// yet) give the default row 7.
uint8_t PlatenSizeOfId(int32_t platenId);

// The devmode's debug block: active when its size word is 1780 and both
// enable words are non-zero. Its mode index (0..4) picks byPrintMethod and
// byQuality; its overrides replace record fields after the records are built,
// each only when it passes its range check (else the job's value stays), and a
// path only when it names a regular file inside the spool driver directory.
bool DebugBlockActive(const DebugSettingsBlock& block);
void ApplyDebugMode(const DebugSettingsBlock& block, img::JobSettings& settings);
void ApplyDebugOverrides(const DebugSettingsBlock& block, int32_t mask, img::PrintAreaParam& area,
                         img::ImgProcessParam& param);

platform::HResult ProcessBand(unidrv::DevObj* dev, uint8_t* pixels, unidrv::BitmapInfoHeader* header,
                              unidrv::IpParams* params, uint8_t** result, unidrv::IPrintOemDriverUni* help);
int32_t OpenRenderJob(unidrv::DevObj* dev, unidrv::IPrintOemDriverUni* help, int32_t width);
int32_t MakeJobRecords(OemPdev& pdev, const PrivateDevmode& devmode);
int32_t EndRenderPage(OemPdev& pdev);
// A device disabled with its job still open: the job is closed without its
// page end, and its temporary files are closed and deleted.
void AbandonRenderJob(OemPdev& pdev);

int32_t WriteSpoolData(const uint8_t* data, uint32_t length, void* user, int32_t padFlag, int32_t streamId,
                       int32_t finish);
int32_t WriteJobTempStream(JobTempFiles& files, const uint8_t* data, uint32_t length, int32_t padFlag,
                           int32_t streamId);
int32_t AppendJobTempFile(JobTempFiles& files, int32_t streamId);
int32_t CreateJobTempFile(char16_t (&path)[kTempPathChars], int* fd);
// Closes and deletes every open temporary file and frees the record.
void FreeJobTempFiles(JobTempFiles*& files);

}  // namespace qv::driver
