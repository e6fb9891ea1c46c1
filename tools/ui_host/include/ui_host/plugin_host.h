// The UI host's side of a UI plug-in loaded by path: the server is asked for
// its class factory under the UI plug-in class id, the factory for an
// IPrintOemUI object; the host publishes its helper (which records every
// DrvUpdateUISetting), makes the private devmode (size, defaults, the stored
// part merged in), asks for the plug-in's document or printer items (first
// without room, then with the room asked for, from the sheet's heap), opens
// the document sheet with the driver's item page first and the plug-in's
// pages after it, and tells the plug-in the outcome and the end of the sheet.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "platform/spooler.h"
#include "platform/unidrv/oem_ui.h"
#include "ui_host/ui_host.h"

namespace qv::uihost {

// The driver's helper: DrvUpdateUISetting calls are kept in order.
struct UiSettingUpdate {
  uint8_t dmPubId = 0;
  intptr_t selection = 0;
  uint32_t previousSelection = 0;
  uint32_t mode = 0;
};
class DriverUiHelper final : public unidrv::IPrintOemDriverUI {
 public:
  platform::HResult QueryInterface(const platform::Guid& iid, void** out) override;
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }  // lives as long as the host
  platform::HResult DrvGetDriverSetting(void*, const char*, void*, uint32_t, uint32_t*, uint32_t*) override;
  platform::HResult DrvUpgradeRegistrySetting(platform::PrinterHandle, const char*, const char*) override;
  platform::HResult DrvUpdateUISetting(void* driverObject, unidrv::OptItem* item, uint32_t previousSelection,
                                       uint32_t mode) override;
  std::vector<UiSettingUpdate> updates;
  uint32_t refs_ = 1;
};

// The sheet's heap: blocks live until the heap ends.
class SheetHeap final : public unidrv::OemHeap {
 public:
  void* Alloc(size_t bytes) override;
  size_t Blocks() const { return blocks_.size(); }

 private:
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

class UiPlugin {
 public:
  // Loads the plug-in and makes its object; null with the failed step in *error.
  static std::unique_ptr<UiPlugin> Load(const std::string& path, std::string* error);
  ~UiPlugin();
  UiPlugin(const UiPlugin&) = delete;
  UiPlugin& operator=(const UiPlugin&) = delete;

  unidrv::IPrintOemUI* Object() const { return object_; }
  platform::ModuleHandle Module() const { return module_; }
  DriverUiHelper& Helper() { return helper_; }
  platform::HResult Publish() { return object_->PublishDriverInterface(&helper_); }

  // The private devmode of the sheet: size, defaults, then `stored` (or the
  // printer's stored devmode when empty) merged in. False when a step fails.
  bool MakeDevmode(DocumentSheet& sheet, platform::PrinterHandle printer, const std::vector<uint8_t>& stored);

  // The plug-in's document items (without room, then with it) and the sheet's
  // pages: the driver's item page, then INIT and GET_INFO_HEADER.
  bool OpenDocumentSheet(DocumentSheet& sheet, platform::PrinterHandle printer, uint32_t modeFlags = 0);
  // Runs the sheet, then SET_RESULT and DESTROY. IDOK when applied; a
  // cancelled sheet leaves both devmodes as they were when it opened.
  intptr_t RunDocumentSheet(DocumentSheet& sheet);
  // The room asked for in the last CommonUIProp without room.
  uint32_t AskedItems() const { return askedItems_; }
  std::vector<unidrv::OptItem>& OemItems() { return oemItems_; }

  // The printer sheet: the plug-in's printer items and its device-sheet
  // handler; with apply, the items' callback gets APPLYNOW.
  struct PrinterSheet {
    platform::HResult hr = 0;
    uint32_t asked = 0;
    std::vector<std::u16string> names;  // the plug-in's item names ("" for none)
    std::vector<uint8_t> levels;
    std::u16string title;
    intptr_t initResult = 0;
  };
  PrinterSheet RunPrinterSheet(platform::PrinterHandle printer, bool apply, intptr_t selection = 0);

 private:
  UiPlugin() = default;
  platform::ModuleHandle module_ = nullptr;
  unidrv::IPrintOemUI* object_ = nullptr;
  DriverUiHelper helper_;
  SheetHeap heap_;
  std::vector<unidrv::OptItem> oemItems_;
  uint32_t askedItems_ = 0;
  // Each open sheet's devmodes as it opened (a cancelled sheet gets its own back).
  struct Opened {
    std::vector<uint8_t> privateDevmode, publicDevmode;
  };
  std::map<const DocumentSheet*, Opened> opened_;
};

}  // namespace qv::uihost
