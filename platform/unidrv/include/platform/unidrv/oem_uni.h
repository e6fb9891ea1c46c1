// The rendering plug-in's interfaces: what the core driver calls on a
// plug-in object (IPrintOemUni2) and what it offers the plug-in back
// (IPrintOemDriverUni), with their ids and the plug-in's information codes.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/unidrv.h"
#include "platform/unidrv/ddi.h"

namespace qv::platform::unidrv {

using com::IUnknown;
using qv::platform::Guid;
using qv::platform::HResult;

// The class id under which the core driver asks a rendering plug-in's server
// for its class factory.
inline constexpr Guid kClsidOemRender = {0x6D6ABF26u, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};
inline constexpr Guid kIidPrintOemUni2 = {
    0xB91220ACu, 0x15CC, 0x4E7A, {0xA2, 0x1E, 0x95, 0x91, 0xF3, 0x4D, 0x6F, 0x6C}};
inline constexpr Guid kIidPrintOemDriverUni = {
    0xD67EBBF1u, 0x78BF, 0x11D1, {0x94, 0x80, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}};

struct GdiInfo;  // opaque: plug-ins pass it on

// What the core driver offers a plug-in.
class IPrintOemDriverUni : public IUnknown {
 public:
  virtual HResult DrvGetDriverSetting(void* driverObject, const char* feature, void* output, uint32_t size,
                                      uint32_t* needed, uint32_t* options) = 0;
  // Hands bytes to the spool (through the plug-in's WritePrinter when it has one).
  virtual HResult DrvWriteSpoolBuf(DevObj* dev, const void* buffer, uint32_t size, uint32_t* written) = 0;
  virtual HResult DrvXMoveTo(DevObj* dev, int32_t x, uint32_t flags, int32_t* residue) = 0;
  virtual HResult DrvYMoveTo(DevObj* dev, int32_t y, uint32_t flags, int32_t* residue) = 0;
  // A standard variable (kSviCopies...) into buffer; needed gets its size.
  virtual HResult DrvGetStandardVariable(DevObj* dev, uint32_t index, void* buffer, uint32_t size,
                                         uint32_t* needed) = 0;
  virtual HResult DrvGetGPDData(DevObj* dev, uint32_t type, void* input, void* buffer, uint32_t size,
                                uint32_t* needed) = 0;
  virtual HResult DrvUniTextOut(SurfObj* surf, StrObj* text, FontObj* font, ClipObj* clip, RectL* extra, RectL* opaque,
                                BrushObj* fore, BrushObj* back, PointL* org, uint32_t mix) = 0;
  virtual HResult DrvWriteAbortBuf(DevObj* dev, const void* buffer, uint32_t size, uint32_t wait) = 0;

 protected:
  ~IPrintOemDriverUni() = default;
};

// A rendering plug-in object, methods in the interface's order.
class IPrintOemUni2 : public IUnknown {
 public:
  virtual HResult GetInfo(uint32_t mode, void* buffer, uint32_t size, uint32_t* needed) = 0;
  virtual HResult DevMode(uint32_t mode, OemDmParam* param) = 0;
  virtual HResult EnableDriver(uint32_t driverVersion, uint32_t size, DrvEnableData* data) = 0;
  virtual HResult DisableDriver() = 0;
  // *pdev receives the plug-in's per-device record (null on failure).
  virtual HResult EnablePDEV(DevObj* dev, const char16_t* printerName, uint32_t patterns, void* hsurfPatterns,
                             uint32_t gdiInfoSize, GdiInfo* gdiInfo, uint32_t devInfoSize, DevInfo* devInfo,
                             DrvEnableData* driverFunctions, void** pdev) = 0;
  virtual HResult DisablePDEV(DevObj* dev) = 0;
  virtual HResult ResetPDEV(DevObj* oldDev, DevObj* newDev) = 0;
  virtual HResult PublishDriverInterface(IUnknown* driverInterface) = 0;
  virtual HResult GetImplementedMethod(const char* methodName) = 0;
  virtual HResult DriverDMS(void* device, void* buffer, uint32_t size, uint32_t* needed) = 0;
  virtual HResult CommandCallback(DevObj* dev, uint32_t command, uint32_t count, int32_t* params, int32_t* result) = 0;
  // *result: the band's bitmap for the driver to send, or null when the
  // plug-in took it (or failed).
  virtual HResult ImageProcessing(DevObj* dev, uint8_t* pixels, BitmapInfoHeader* header, uint8_t* colorTable,
                                  uint32_t callbackId, IpParams* params, uint8_t** result) = 0;
  virtual HResult FilterGraphics(DevObj* dev, uint8_t* buffer, uint32_t length) = 0;
  virtual HResult Compression(DevObj* dev, uint8_t* in, uint8_t* out, uint32_t inLength, uint32_t outLength,
                              int32_t* result) = 0;
  virtual HResult HalftonePattern(DevObj* dev, uint8_t* pattern, uint32_t width, uint32_t height, uint32_t id,
                                  const uint8_t* resource, uint32_t resourceSize) = 0;
  virtual HResult MemoryUsage(DevObj* dev, void* usage) = 0;
  virtual HResult TTYGetInfo(DevObj* dev, uint32_t mode, void* buffer, uint32_t size, uint32_t* needed) = 0;
  virtual HResult DownloadFontHeader(DevObj* dev, void* font, uint32_t* result) = 0;
  virtual HResult DownloadCharGlyph(DevObj* dev, void* font, uintptr_t glyph, uint32_t* width, uint32_t* result) = 0;
  virtual HResult TTDownloadMethod(DevObj* dev, void* font, uint32_t* result) = 0;
  virtual HResult OutputCharStr(DevObj* dev, void* font, uint32_t type, uint32_t count, void* glyphs) = 0;
  virtual HResult SendFontCmd(DevObj* dev, void* font, void* info) = 0;
  virtual HResult TextOutAsBitmap(SurfObj* surf, StrObj* text, FontObj* font, ClipObj* clip, RectL* extra,
                                  RectL* opaque, BrushObj* fore, BrushObj* back, PointL* org, uint32_t mix) = 0;
  virtual HResult WritePrinter(DevObj* dev, const void* buffer, uint32_t length, uint32_t* written) = 0;

 protected:
  ~IPrintOemUni2() = default;
};

// The two exports of a plug-in's server.
using PfnDllGetClassObject = HResult (*)(const Guid* clsid, const Guid* iid, void** out);
using PfnDllCanUnloadNow = HResult (*)();

}  // namespace qv::platform::unidrv
