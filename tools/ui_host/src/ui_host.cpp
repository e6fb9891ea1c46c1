// The UI host (see ui_host.h).
#include "ui_host/ui_host.h"

#include <algorithm>
#include <cstring>

#include "driver/settings_page.h"
#include "modelapi/text.h"
#include "platform/code_page.h"
#include "platform/ui/property_sheet.h"

namespace qv::uihost {

namespace qp = qv::platform;

DocumentSheet::DocumentSheet(std::string printer, std::string callerModule)
    : printer_(std::move(printer)), callerModule_(std::move(callerModule)) {
  driver::InitPrivateDevmode(&devmode_);
  publicDevmode_.assign(220, 0);
  // The driver's document items: orientation, copies, paper form, quality and
  // colour, each with a selection.
  const uint8_t pubs[] = {unidrv::kDmPubOrientation, unidrv::kDmPubCopiesCollate, unidrv::kDmPubFormName,
                          unidrv::kDmPubPrintQuality, unidrv::kDmPubColor, unidrv::kDmPubMediaType,
                          unidrv::kDmPubQuality, unidrv::kDmPubIcmMethod, unidrv::kDmPubNone};
  for (uint8_t pub : pubs) {
    unidrv::OptItem item;
    item.Level = 1;
    item.DMPubID = pub;
    driverItems_.push_back(item);
  }
  sheet_ = qp::CreatePropertySheet(qp::Utf8ToUtf16(printer_) + u" Printing Preferences", nullptr);
  cuip_.pPrinterName = nullptr;
  cuip_.pPublicDM = publicDevmode_.data();
  cuip_.pOEMDM = &devmode_;
  cuip_.dwFlags = 0;
  cuip_.pDrvOptItems = driverItems_.data();
  cuip_.cDrvOptItems = uint32_t(driverItems_.size());
  request_.pPublicDM = publicDevmode_.data();
  request_.pOEMDM = &devmode_;
  info_.hComPropSheet = this;
  info_.pfnComPropSheet = &DocumentSheet::ComPropSheet;
  pspInfo_.hComPropSheet = this;
  pspInfo_.pfnComPropSheet = &DocumentSheet::ComPropSheet;
}

DocumentSheet::~DocumentSheet() {
  driver::UnregisterSheet(&devmode_);
  if (qp::IsWindow(sheet_)) qp::DestroyWindow(sheet_);
}

intptr_t DocumentSheet::AddComPropSheetUi(const unidrv::ComPropSheetUi& ui) {
  if (ui.cbSize != sizeof(unidrv::ComPropSheetUi)) return 0;
  intptr_t added = 0;
  for (uint16_t i = 0; i < ui.cDlgPage && ui.pDlgPage; ++i) {
    const unidrv::DlgPage& page = ui.pDlgPage[i];
    if (page.cbSize != sizeof(unidrv::DlgPage)) continue;
    const size_t slot = pages_.size();
    pages_.push_back(AddedPage{ui.pfnCallBack, ui.UserData, nullptr});
    qp::SheetPageCreate create;
    create.module = callerModule_;
    create.templateId = uint16_t(page.DlgTemplateID);
    create.proc = page.DlgProc;
    create.param = reinterpret_cast<qp::LParam>(&pspInfo_);
    create.title = page.pTabName ? page.pTabName : u"";
    create.notify = [this, slot](qp::WindowHandle window, qp::SheetNotify what) -> qp::LResult {
      const AddedPage& p = pages_[slot];
      if (!p.callback || what == qp::SheetNotify::kReset) return 0;
      unidrv::CpsuiCbParam param;
      param.Reason = what == qp::SheetNotify::kSetActive    ? unidrv::kCpsuiCbSetActive
                     : what == qp::SheetNotify::kKillActive ? unidrv::kCpsuiCbKillActive
                                                            : unidrv::kCpsuiCbApplyNow;
      param.hDlg = window;
      param.UserData = p.userData;
      p.callback(&param);
      return 0;
    };
    const int index = qp::AddSheetPage(sheet_, create);
    if (index < 0) {
      pages_.pop_back();
      continue;
    }
    pages_[slot].window = qp::SheetPageAt(sheet_, index);
    ++added;
  }
  return added ? reinterpret_cast<intptr_t>(this) : 0;
}

intptr_t DocumentSheet::ComPropSheet(unidrv::ComPropSheetHandle handle, uint32_t function, intptr_t lParam1,
                                     intptr_t lParam2) {
  auto* self = static_cast<DocumentSheet*>(handle);
  if (!self) return 0;
  switch (function) {
    case unidrv::kCpsFuncAddPComPropSheetUiW: {
      const auto* ui = reinterpret_cast<const unidrv::ComPropSheetUi*>(lParam1);
      return ui ? self->AddComPropSheetUi(*ui) : 0;
    }
    case unidrv::kCpsFuncSetHStartPage:
      self->startPage_ = lParam2;
      return 1;
    case unidrv::kCpsFuncSetDataBlock: {
      const auto* block = reinterpret_cast<const unidrv::CpsuiDataBlock*>(lParam1);
      if (!block || (block->cbData && !block->pbData)) return 0;
      self->dataBlocks_[lParam2].assign(block->pbData, block->pbData + block->cbData);
      return intptr_t(block->cbData);
    }
    case unidrv::kCpsFuncQueryDataBlock: {
      auto* block = reinterpret_cast<unidrv::CpsuiDataBlock*>(lParam1);
      if (self->failQuery_) {
        self->failQuery_ = false;
        return 0;
      }
      auto it = self->dataBlocks_.find(lParam2);
      if (!block || !block->pbData || it == self->dataBlocks_.end()) return 0;
      const size_t n = std::min<size_t>(block->cbData, it->second.size());
      std::memcpy(block->pbData, it->second.data(), n);
      return intptr_t(n);
    }
    case unidrv::kCpsFuncGetPageCount:
      return qp::SheetPageCount(self->sheet_);
    default:
      return 0;
  }
}

intptr_t DocumentSheet::Run() { return qp::RunPropertySheet(sheet_, 0); }

namespace {

intptr_t GlueCallback(unidrv::CpsuiCbParam* param) {
  if (!param) return unidrv::kCpsuiCbActionNone;
  auto* request = reinterpret_cast<unidrv::OemUiPsParam*>(param->UserData);
  driver::SettingsPageState* state = driver::PageState(param->hDlg);
  if (!request || !state) return unidrv::kCpsuiCbActionNone;
  auto* dm = static_cast<driver::PrivateDevmode*>(request->pOEMDM);
  switch (param->Reason) {
    case unidrv::kCpsuiCbApplyNow:
      return driver::PageToDevmode(*state);
    case unidrv::kCpsuiCbKillActive:
      dm->iPlatenIndex = driver::GetSelectedPlatenIndex(*state, dm->iPlatenIndex);
      dm->iResolution = driver::SelectedResolution(*state);
      return 0;
    default:
      return 0;
  }
}

const char16_t kTabName[] = u"Main Setting";

}  // namespace

intptr_t AddSettingsPageGlue(DocumentSheet& sheet, int32_t language) {
  unidrv::OemUiPsParam* request = &sheet.RequestRecord();
  driver::PrivateDevmode& dm = sheet.Devmode();
  dm.dwSheetFlags = 0;
  dm.iUiLanguage = language ? language : modelapi::text::GetUiLanguage(modelapi::text::kQvr800ToolsKey);
  // The driver's paper-form item shows the devmode's platen.
  for (unidrv::OptItem& item : sheet.DriverItems())
    if (item.DMPubID == unidrv::kDmPubFormName) item.Sel = dm.iPlatenIndex;
  driver::RegisterSheet(&dm, driver::SheetContext{&sheet.CommonUiParam(), nullptr});
  unidrv::PropSheetUiInfo& info = sheet.Info();
  uint8_t pointer[8];
  std::memcpy(pointer, &request, sizeof pointer);
  unidrv::CpsuiDataBlock block{sizeof pointer, 0, pointer};
  info.pfnComPropSheet(info.hComPropSheet, unidrv::kCpsFuncSetDataBlock, reinterpret_cast<intptr_t>(&block), 1);
  static unidrv::DlgPage page;
  page = unidrv::DlgPage{};
  page.DlgProc = &driver::SettingsPageProc;
  page.pTabName = kTabName;
  page.DlgTemplateID = driver::kSettingsPageTemplate;
  static unidrv::ComPropSheetUi ui;
  ui = unidrv::ComPropSheetUi{};
  ui.Flags = unidrv::kCpsuiFlagUpdatePermission;
  ui.pCallerName = u"Velmora QVR800 Printer Driver";
  ui.UserData = reinterpret_cast<uintptr_t>(request);
  ui.pfnCallBack = &GlueCallback;
  ui.pDlgPage = &page;
  ui.cDlgPage = 1;
  ui.pOptItemName = u"QVR800 Printer setting";
  ui.CallerVersion = 0x100;
  ui.OptItemVersion = 0x100;
  const intptr_t added = info.pfnComPropSheet(info.hComPropSheet, unidrv::kCpsFuncAddPComPropSheetUiW,
                                              reinterpret_cast<intptr_t>(&ui), 0);
  info.pfnComPropSheet(info.hComPropSheet, unidrv::kCpsFuncSetHStartPage, added, unidrv::kSspStdPage2);
  return 1;
}

}  // namespace qv::uihost
