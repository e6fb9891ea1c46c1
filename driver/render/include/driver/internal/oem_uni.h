// The rendering plug-in object and its class factory.
#pragma once

#include <cstdint>

#include "driver/render_job.h"
#include "platform/com/plugin_object.h"
#include "platform/spooler.h"
#include "platform/unidrv/oem_uni.h"

namespace qv::driver {

namespace unidrv = platform::unidrv;
using platform::Guid;
using platform::HResult;

// Declares the COM object through which the printer driver reaches the rendering plug-in, and the
// functions behind the module's two exports. The driver brackets each device with EnablePDEV and
// DisablePDEV; between them bands arrive through ImageProcessing and output bytes pass through
// WritePrinter. Devices share the object, so what belongs to one job is kept in that device's
// record, while object and lock counts are process-wide.
inline constexpr uint32_t kOemSignature = 0x4D534654;
inline constexpr uint32_t kOemVersion = 1;

// Live plug-in objects and server locks of the process.
platform::com::ServerCounts& RenderServer();

// Each interface is paired with its id in the template arguments, so the two must be changed
// together.
class IOemUni final
    : public platform::com::PluginObject<IOemUni, unidrv::IPrintOemUni2, unidrv::kIidPrintOemUni2,
                                         unidrv::IPrintOemDriverUni, unidrv::kIidPrintOemDriverUni, &RenderServer> {
 public:
  // The mode selects what is asked for, such as the signature or the version; needed reports the
  // size of the answer in bytes.
  HResult GetInfo(uint32_t mode, void* buffer, uint32_t size, uint32_t* needed) override;
  HResult DevMode(uint32_t mode, platform::OemDmParam* param) override;
  HResult EnableDriver(uint32_t driverVersion, uint32_t size, unidrv::DrvEnableData* data) override;
  HResult DisableDriver() override;
  HResult EnablePDEV(unidrv::DevObj* dev, const char16_t* printerName, uint32_t patterns, void* hsurfPatterns,
                     uint32_t gdiInfoSize, unidrv::GdiInfo* gdiInfo, uint32_t devInfoSize, unidrv::DevInfo* devInfo,
                     unidrv::DrvEnableData* driverFunctions, void** pdev) override;
  HResult DisablePDEV(unidrv::DevObj* dev) override;
  // Output still waiting moves on with the job to the new device, since a reset in mid-job must
  // not lose bytes.
  HResult ResetPDEV(unidrv::DevObj* oldDev, unidrv::DevObj* newDev) override;
  HResult PublishDriverInterface(platform::com::IUnknown* driverInterface) override;
  // Unidrv asks here by name before it uses an optional method, so a newly implemented one must
  // also be reported here.
  HResult GetImplementedMethod(const char* methodName) override;
  HResult DriverDMS(void* device, void* buffer, uint32_t size, uint32_t* needed) override;
  HResult CommandCallback(unidrv::DevObj* dev, uint32_t command, uint32_t count, int32_t* params,
                          int32_t* result) override;
  // ProcessBand takes the same band arguments without the colour table and callback id, plus the
  // driver's helper interface.
  HResult ImageProcessing(unidrv::DevObj* dev, uint8_t* pixels, unidrv::BitmapInfoHeader* header, uint8_t* colorTable,
                          uint32_t callbackId, unidrv::IpParams* params, uint8_t** result) override;
  HResult FilterGraphics(unidrv::DevObj* dev, uint8_t* buffer, uint32_t length) override;
  // The driver reaches these methods through the interface's vtable, so each one needs an answer
  // even when the plug-in does no work for it.
  HResult Compression(unidrv::DevObj*, uint8_t*, uint8_t*, uint32_t, uint32_t, int32_t*) override;
  HResult HalftonePattern(unidrv::DevObj*, uint8_t*, uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t) override;
  HResult MemoryUsage(unidrv::DevObj*, void*) override;
  HResult TTYGetInfo(unidrv::DevObj*, uint32_t, void*, uint32_t, uint32_t*) override;
  HResult DownloadFontHeader(unidrv::DevObj*, void*, uint32_t*) override;
  HResult DownloadCharGlyph(unidrv::DevObj*, void*, uintptr_t, uint32_t*, uint32_t*) override;
  HResult TTDownloadMethod(unidrv::DevObj*, void*, uint32_t*) override;
  HResult OutputCharStr(unidrv::DevObj*, void*, uint32_t, uint32_t, void*) override;
  HResult SendFontCmd(unidrv::DevObj*, void*, void*) override;
  HResult TextOutAsBitmap(unidrv::SurfObj*, unidrv::StrObj*, unidrv::FontObj*, unidrv::ClipObj*, unidrv::RectL*,
                          unidrv::RectL*, unidrv::BrushObj*, unidrv::BrushObj*, unidrv::PointL*, uint32_t) override;
  // The device's output buffer (SpoolBuffer of its record) in front of the
  // spooler's WritePrinter: each device's bytes wait in its own record, never
  // in the object the devices share. A device without a record writes
  // straight through.
  HResult WritePrinter(unidrv::DevObj* dev, const void* buffer, uint32_t length, uint32_t* written) override;

  // The bytes waiting in the device's buffer (0 without a record).
  static uint32_t Buffered(const unidrv::DevObj* dev);

 private:
  // The destructor is private, so code outside cannot delete the object past its reference count;
  // the base needs friendship to destroy it.
  friend PluginObject;
  ~IOemUni() = default;
};

// The ids come as references and are not checked for null here; DllGetClassObject tests its three
// pointers first.
HResult GetClassObject(const Guid& clsid, const Guid& iid, void** out);
HResult CanUnloadNow();

}  // namespace qv::driver
