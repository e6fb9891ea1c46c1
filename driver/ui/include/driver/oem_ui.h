// The UI plug-in object of QVR800Ui, its class factory, and the handlers the
// printer driver's host reaches through it: the document items (hidden,
// "CopyCount"), the printer sheet's version lines, the document sheet's
// "Main Setting" page with the About panel on the driver's item page.
#pragma once

#include <cstdint>
#include <string>

#include "driver/private_devmode.h"
#include "platform/com/plugin_object.h"
#include "platform/ui/window.h"
#include "platform/unidrv/oem_ui.h"

namespace qv::driver {

namespace unidrv = platform::unidrv;

inline constexpr uint32_t kOemUiSignature = 0x4D534654;
inline constexpr uint32_t kOemUiVersion = 1;
inline constexpr uint32_t kOptItemRingSize = 100;
inline constexpr size_t kTabNameChars = 30;
inline constexpr uint16_t kAboutBitmap = 103;
inline constexpr char kPrinterItemValue[] = "OEMUI_VALUE";

// dwSheetFlags bits.
inline constexpr uint32_t kSheetReselectPending = 1u << 0;
inline constexpr uint32_t kSheetItemPageShown = 1u << 1;
inline constexpr uint32_t kSheetRepaintPending = 1u << 12;

// Controls of the driver's item page the About panel replaces.
inline constexpr int kItemPageControls[4] = {1200, 1221, 1222, 8000};

// Live plug-in objects and server locks of the process.
platform::com::ServerCounts& UiServer();

class IOemUI final
    : public platform::com::PluginObject<IOemUI, unidrv::IPrintOemUI, unidrv::kIidPrintOemUi, unidrv::IPrintOemDriverUI,
                                         unidrv::kIidPrintOemDriverUi, &UiServer> {
 public:
  platform::HResult GetInfo(uint32_t mode, void* buffer, uint32_t size, uint32_t* needed) override;
  platform::HResult DevMode(uint32_t mode, platform::OemDmParam* param) override;
  platform::HResult PublishDriverInterface(platform::com::IUnknown* driverInterface) override;
  platform::HResult CommonUIProp(uint32_t mode, unidrv::OemCuipParam* param) override;
  platform::HResult DocumentPropertySheets(unidrv::PropSheetUiInfo* info, intptr_t lParam) override;
  platform::HResult DevicePropertySheets(unidrv::PropSheetUiInfo* info, intptr_t lParam) override;
  platform::HResult DevQueryPrintEx(void*, void*, void*, void*) override;
  platform::HResult DeviceCapabilities(void*, platform::PrinterHandle, const char16_t*, uint16_t, void*, void*, void*,
                                       uint32_t, uint32_t*) override;
  platform::HResult UpgradePrinter(uint32_t, uint8_t*) override;
  platform::HResult PrinterEvent(const char16_t*, int32_t, uint32_t, intptr_t) override;
  platform::HResult DriverEvent(uint32_t, uint32_t, uint8_t*, intptr_t) override;
  platform::HResult QueryColorProfile(platform::PrinterHandle, void*, void*, void*, uint32_t, void*, uint32_t*,
                                      uint32_t*) override;
  platform::HResult FontInstallerDlgProc(platform::WindowHandle, uint32_t, platform::WParam, platform::LParam) override;
  platform::HResult UpdateExternalFonts(platform::PrinterHandle, void*, void*) override;

 private:
  friend PluginObject;
  ~IOemUI() = default;
};

platform::HResult GetUiClassObject(const platform::Guid& clsid, const platform::Guid& iid, void** out);
platform::HResult CanUnloadUiNow();

// The handlers.
platform::HResult CommonUIPropHandler(uint32_t mode, unidrv::OemCuipParam* param);
platform::HResult hrOEMDocumentPropertySheets(unidrv::PropSheetUiInfo* info, intptr_t lParam,
                                              unidrv::IPrintOemDriverUI* helper);
platform::HResult OnDevicePropertySheets(unidrv::PropSheetUiInfo* info, intptr_t lParam);
intptr_t AddSettingsPage(unidrv::PropSheetUiInfo* info, unidrv::IPrintOemDriverUI* helper);
intptr_t CPSUICallBackAddedPage(unidrv::CpsuiCbParam* param);
intptr_t OEMDocUICallBack(unidrv::CpsuiCbParam* param, unidrv::OemCuipParam* owner);
intptr_t PrinterItemCallback(unidrv::CpsuiCbParam* param, unidrv::OemCuipParam* owner);
void ShowAboutPanel(platform::WindowHandle page);

// "%s: %s %d.%d.%d.%d" for a file with version information, else empty.
// `shownName` is the name the line gives, `path` the file read.
std::u16string GetFileVersionStr(const std::string& shownName, const std::string& path, int32_t language);
// The five version lines: QVR800Ui, QVR800Uni, QVR800ImgPrcs, QVR800AdUi (the
// plug-in's folder) and QVR800LM (the system directory).
void GetDriverDllVersions(int32_t language, std::u16string lines[5]);

// Sheets whose re-select step is still pending; ending a sheet ends its step.
int PendingReselects();
// Ends the pending step of the sheet that edits devmode (the others stay).
void CancelReselects(const PrivateDevmode* devmode);

}  // namespace qv::driver
