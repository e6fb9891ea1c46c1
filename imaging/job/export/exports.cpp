// The ten exports of QVR800ImgPrcs. Records arrive by value as byte images
// and are copied into the library's own layouts; no exception leaves.
#include <atomic>
#include <cstring>
#include <new>

#include "job/img_process_job.h"
#include "job/imgprcs_api.h"
#include "platform/c_boundary.h"
#include "platform/dynlib.h"
#include "platform/export.h"
#include "platform/version_record.h"

QV_MODULE_VERSION_RECORD("1.0.0.4", "1.0.0.0", "QVR800 image processing", "Velmora QVR800 Printer Driver",
                         "QVR800ImgPrcs", "QVR800ImgPrcs.dll");

using namespace qv::img;
using qv::platform::GuardedCall;

static_assert(sizeof(QvPrintAreaRecord) == sizeof(PrintAreaParam));
static_assert(sizeof(QvImgProcessRecord) == sizeof(ImgProcessParam));
static_assert(sizeof(QvBandHeader) == 40);

namespace {

ImgProcessJob* AsJob(void* h) { return static_cast<ImgProcessJob*>(h); }
TransLayerWriter* AsWriter(void* h) { return static_cast<TransLayerWriter*>(h); }
void* Invalid() { return reinterpret_cast<void*>(~uintptr_t{0}); }

// The exception-to-code map of the opening calls: the code goes to *rc.
auto FailWith(int32_t* rc, int32_t code) {
  return [rc, code](void* failure) {
    *rc = code;
    return failure;
  };
}

// A job's workers run from its open to its close, past the host's calls: a
// host that unloads the library with a job open (or ends with one) would
// otherwise unmap the code they run. So from its first opened job on the
// library stays loaded until the process ends, whoever loaded it and however
// (the model interfaces, a host of its own, a program linked with it).
void KeepLoadedUnderJobs() {
  static std::atomic<bool> s_pinned{false};
  if (s_pinned.load(std::memory_order_acquire)) return;
  const auto self = qv::platform::ModuleOfAddress(reinterpret_cast<const void*>(&KeepLoadedUnderJobs));
  if (qv::platform::PinModule(self)) s_pinned.store(true, std::memory_order_release);
}

}  // namespace

extern "C" {

QV_EXPORT int32_t GetInfoVersion(void) { return 1; }

QV_EXPORT void* OpenTVImgProcessParam(QvPrintAreaRecord areaBytes, QvImgProcessRecord paramBytes, int32_t width,
                                      void* user, QvWriteDataCallback callback, int32_t* rc) {
  int32_t local = 0;
  if (rc == nullptr) rc = &local;
  return GuardedCall(Invalid(), FailWith(rc, kErrOpenFailed), [&] {
    KeepLoadedUnderJobs();
    PrintAreaParam area;
    ImgProcessParam param;
    std::memcpy(&area, areaBytes.bytes, sizeof area);
    std::memcpy(&param, paramBytes.bytes, sizeof param);
    return OpenImgProcessJob(area, param, width, user, callback, rc);
  });
}

QV_EXPORT void* OpenTVImgProcessJson(const char* json, int32_t width, void* user, QvWriteDataCallback callback,
                                     int32_t* rc) {
  int32_t local = 0;
  if (rc == nullptr) rc = &local;
  return GuardedCall(Invalid(), FailWith(rc, kErrOpenFailed), [&] {
    KeepLoadedUnderJobs();
    return OpenImgProcessJobJson(json, width, user, callback, rc);
  });
}

QV_EXPORT int32_t TVImgProcess(void* job, const uint8_t* band, const QvBandHeader* header, int32_t bandTop,
                               int32_t colourAsWhite, int32_t simpleConversion) {
  return GuardedCall<int32_t>(
      kErrBandInvalid, [&] { return ProcessBand(AsJob(job), band, header, bandTop, colourAsWhite, simpleConversion); });
}

QV_EXPORT int32_t TVImgProcess_RGBA(void* job, const uint8_t* band, const QvBandHeader* header, int32_t bandTop,
                                    int32_t colourAsWhite, int32_t simpleConversion) {
  return GuardedCall<int32_t>(kErrBandInvalid, [&] {
    return ProcessBandRgba(AsJob(job), band, header, bandTop, colourAsWhite, simpleConversion);
  });
}

QV_EXPORT int32_t TVEndPage(void* job, int32_t colourAsWhite) {
  return GuardedCall<int32_t>(kErrEndPageInvalid, [&] { return EndPage(AsJob(job), colourAsWhite); });
}

QV_EXPORT int32_t CloseTVImgProcessParam(void* job) {
  return GuardedCall<int32_t>(kErrCloseInvalid, [&] { return CloseImgProcessJob(AsJob(job)); });
}

QV_EXPORT void* OpenTVMakeTransFileParam(void* job, int32_t width, int32_t hostByte, int32_t platenSize, int32_t* rc) {
  int32_t local = 0;
  if (rc == nullptr) rc = &local;
  return GuardedCall(Invalid(), FailWith(rc, kErrTransNoWriter),
                     [&] { return OpenTransWriter(AsJob(job), width, hostByte, platenSize, rc); });
}

QV_EXPORT int32_t TVMakeTransFile(void* writer, const uint8_t* band, const QvBandHeader* header, int32_t bandTop) {
  return GuardedCall<int32_t>(kErrTransInvalid,
                              [&] { return MakeTransFileBand(AsWriter(writer), band, header, bandTop); });
}

QV_EXPORT int32_t CloseTVMakeTransFileParam(void* writer) {
  return GuardedCall<int32_t>(kErrTransCloseInvalid, [&] { return CloseTransWriter(AsWriter(writer)); });
}

}  // extern "C"
