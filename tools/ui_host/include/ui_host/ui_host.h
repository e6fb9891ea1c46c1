// The UI host: builds the document property sheet of a spooler printer the way
// the printer driver's host does (its own document items, the public and the
// private devmode, the common property sheet's function table), lets a plug-in
// add pages through pfnComPropSheet, runs the sheet (headless in tests, GTK for
// a person) and applies or cancels it.
//
// AddSettingsPageGlue stands in for the UI plug-in's page step: it stores the
// request record as data block 1, registers the sheet for the devmode, adds
// the main settings page and forwards apply and kill-active to it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/private_devmode.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/window.h"
#include "platform/unidrv/property_sheet.h"

namespace qv::uihost {

namespace unidrv = qv::platform::unidrv;

struct AddedPage {
  unidrv::PfnCpsuiCallback callback = nullptr;
  uintptr_t userData = 0;
  platform::WindowHandle window = nullptr;
};

class DocumentSheet {
 public:
  // callerModule: the resource module of the pages the plug-in adds.
  DocumentSheet(std::string printer, std::string callerModule);
  ~DocumentSheet();
  DocumentSheet(const DocumentSheet&) = delete;
  DocumentSheet& operator=(const DocumentSheet&) = delete;

  // The driver's own document items (DMPUB ids) and their selections.
  std::vector<unidrv::OptItem>& DriverItems() { return driverItems_; }
  driver::PrivateDevmode& Devmode() { return devmode_; }
  unidrv::OemCuipParam& CommonUiParam() { return cuip_; }
  unidrv::OemUiPsParam& RequestRecord() { return request_; }
  // The plug-in's view of the sheet: the handle and function table.
  unidrv::PropSheetUiInfo& Info() { return info_; }
  platform::WindowHandle Sheet() const { return sheet_; }
  const std::vector<AddedPage>& Pages() const { return pages_; }
  intptr_t StartPage() const { return startPage_; }
  // Fails the next data-block query (the page must then stay uninitialised).
  void FailNextQuery() { failQuery_ = true; }

  std::vector<uint8_t>& PublicDevmode() { return publicDevmode_; }
  // The driver's item page (template 1 of the host's module "qv_ui_host":
  // the item tree 1200, labels 1221 and 1222, button 8000) as the sheet's
  // next page; its set-active, kill-active and apply go to the plug-in's
  // item callback (OEMCUIPPARAM). The page's index, or -1.
  int AddDriverItemPage();
  platform::WindowHandle DriverItemPage() const { return itemPage_; }
  // The page the sheet opens on: set by SET_HSTARTPAGE (the first page of
  // the record it names), or by a test.
  void SetStartIndex(int index) { startIndex_ = index; }
  int StartIndex() const { return startIndex_; }
  // Runs when the sheet ends (before its window goes).
  void OnClose(std::function<void()> f) { onClose_ = std::move(f); }

  // Runs the sheet modally; IDOK when it was applied and closed.
  intptr_t Run();

  static intptr_t ComPropSheet(unidrv::ComPropSheetHandle sheet, uint32_t function, intptr_t lParam1, intptr_t lParam2);

 private:
  intptr_t AddComPropSheetUi(const unidrv::ComPropSheetUi& ui);
  std::string printer_;
  std::string callerModule_;
  std::vector<unidrv::OptItem> driverItems_;
  unidrv::OemCuipParam cuip_{};
  unidrv::OemUiPsParam request_{};
  unidrv::PropSheetUiInfo info_{};
  unidrv::PspInfo pspInfo_{};
  driver::PrivateDevmode devmode_{};
  std::vector<uint8_t> publicDevmode_;
  platform::WindowHandle sheet_ = nullptr;
  std::map<intptr_t, std::vector<uint8_t>> dataBlocks_;
  std::vector<AddedPage> pages_;
  intptr_t startPage_ = 0;
  int startIndex_ = 0;
  int firstAdded_ = -1;
  platform::WindowHandle itemPage_ = nullptr;
  std::function<void()> onClose_;
  // The model activates a sheet's first page as soon as it is added; the
  // driver's host activates it when the sheet shows (Run), so notifications
  // during adding do not reach the plug-in.
  bool adding_ = false;
  bool activated_ = false;  // a page's set-active has reached its owner
  std::vector<std::function<platform::LResult(platform::WindowHandle, platform::SheetNotify)>> notifiers_;
  bool failQuery_ = false;
};

// The main settings page's step of the UI plug-in: data block 1, the sheet
// registry, the page (template 101, SettingsPageProc) and its callback
// (APPLYNOW: PageToDevmode; KILLACTIVE: platen index and resolution). The
// devmode's UI language becomes `language`, or the installed one for 0. 1.
intptr_t AddSettingsPageGlue(DocumentSheet& sheet, int32_t language = 0);

}  // namespace qv::uihost
