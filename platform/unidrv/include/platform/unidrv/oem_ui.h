// The user-interface plug-in's interfaces: what the core driver calls on a UI
// plug-in object (IPrintOemUI), what it offers the plug-in back
// (IPrintOemDriverUI), their ids, and the driver's heap a plug-in allocates
// its option types from.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/unidrv.h"
#include "platform/unidrv/property_sheet.h"

namespace qv::platform::unidrv {

using com::IUnknown;
using qv::platform::Guid;
using qv::platform::HResult;

// The class id under which the core driver asks a UI plug-in's server for its
// class factory, and the interface ids.
inline constexpr Guid kClsidOemUi = {0xABCE80D7u, 0x9F46, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};
inline constexpr Guid kIidPrintOemUi = {0xC6A7A9D0u, 0x774C, 0x11D1, {0x94, 0x7F, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}};
inline constexpr Guid kIidPrintOemDriverUi = {
    0x92B05D50u, 0x78BC, 0x11D1, {0x94, 0x80, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}};

// What the core driver offers a UI plug-in.
class IPrintOemDriverUI : public IUnknown {
 public:
  virtual HResult DrvGetDriverSetting(void* driverObject, const char* feature, void* output, uint32_t size,
                                      uint32_t* needed, uint32_t* options) = 0;
  virtual HResult DrvUpgradeRegistrySetting(PrinterHandle printer, const char* feature, const char* option) = 0;
  // The plug-in changed one of the driver's items (mode: kOemCuipDocProp or kOemCuipPrnProp).
  virtual HResult DrvUpdateUISetting(void* driverObject, OptItem* item, uint32_t previousSelection, uint32_t mode) = 0;

 protected:
  ~IPrintOemDriverUI() = default;
};

// A UI plug-in object, methods in the interface's order (slots 3..16 after
// the three of IUnknown).
class IPrintOemUI : public IUnknown {
 public:
  virtual HResult GetInfo(uint32_t mode, void* buffer, uint32_t size, uint32_t* needed) = 0;
  virtual HResult DevMode(uint32_t mode, OemDmParam* param) = 0;
  virtual HResult PublishDriverInterface(IUnknown* driverInterface) = 0;
  virtual HResult CommonUIProp(uint32_t mode, OemCuipParam* param) = 0;
  virtual HResult DocumentPropertySheets(PropSheetUiInfo* info, intptr_t lParam) = 0;
  virtual HResult DevicePropertySheets(PropSheetUiInfo* info, intptr_t lParam) = 0;
  virtual HResult DevQueryPrintEx(void* uiObject, void* queryInfo, void* publicDm, void* oemDm) = 0;
  virtual HResult DeviceCapabilities(void* uiObject, PrinterHandle printer, const char16_t* device, uint16_t capability,
                                     void* output, void* publicDm, void* oemDm, uint32_t oldResult,
                                     uint32_t* result) = 0;
  virtual HResult UpgradePrinter(uint32_t level, uint8_t* driverUpgradeInfo) = 0;
  virtual HResult PrinterEvent(const char16_t* printerName, int32_t driverEvent, uint32_t flags, intptr_t lParam) = 0;
  virtual HResult DriverEvent(uint32_t driverEvent, uint32_t level, uint8_t* driverInfo, intptr_t lParam) = 0;
  virtual HResult QueryColorProfile(PrinterHandle printer, void* uiObject, void* publicDm, void* oemDm,
                                    uint32_t queryMode, void* profileData, uint32_t* size, uint32_t* flags) = 0;
  virtual HResult FontInstallerDlgProc(WindowHandle window, uint32_t message, WParam w, LParam l) = 0;
  virtual HResult UpdateExternalFonts(PrinterHandle printer, void* cartridges, void* currentCartridges) = 0;

 protected:
  ~IPrintOemUI() = default;
};

// The driver's heap behind OEMCUIPPARAM::hOEMHeap: what a plug-in allocates
// there lives as long as the sheet; null when the heap is exhausted.
class OemHeap {
 public:
  virtual void* Alloc(size_t bytes) = 0;

 protected:
  ~OemHeap() = default;
};
inline void* OemHeapAlloc(void* heap, size_t bytes) {
  return heap ? static_cast<OemHeap*>(heap)->Alloc(bytes) : nullptr;
}

}  // namespace qv::platform::unidrv
