// The stand-in of the UI plug-in's page step (see ui_host.h).
#include <cstring>

#include "driver/settings_page.h"
#include "modelapi/text.h"
#include "ui_host/ui_host.h"

namespace qv::uihost {

namespace {

// The host calls this for the page AddSettingsPageGlue added, with that page's window in hDlg and
// the request record's address in UserData. The page's state is looked up by window, so a window
// without one gets no action and the devmode stays as it is.
intptr_t GlueCallback(unidrv::CpsuiCbParam* param) {
  if (!param) return unidrv::kCpsuiCbActionNone;
  auto* request = reinterpret_cast<unidrv::OemUiPsParam*>(param->UserData);
  driver::SettingsPageState* state = driver::PageState(param->hDlg);
  if (!request || !state) return unidrv::kCpsuiCbActionNone;
  auto* dm = static_cast<driver::PrivateDevmode*>(request->pOEMDM);
  switch (param->Reason) {
    // The host's notifier drops this return value, so a failure here does not keep the sheet open.
    case unidrv::kCpsuiCbApplyNow: return driver::PageToDevmode(*state);
    case unidrv::kCpsuiCbKillActive:
      dm->iPlatenIndex = driver::GetSelectedPlatenIndex(*state, dm->iPlatenIndex);
      dm->iResolution = driver::SelectedResolution(*state);
      return 0;
    default: return 0;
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
  // The registry is keyed by the devmode's address. The devmode is a member of the sheet, which
  // cannot be copied, so the key stays good until OnClose takes it out again.
  driver::RegisterSheet(&dm, driver::SheetContext{&sheet.CommonUiParam(), nullptr});
  sheet.OnClose([&dm] { driver::UnregisterSheet(&dm); });
  unidrv::PropSheetUiInfo& info = sheet.Info();
  uint8_t pointer[8];
  // The data block holds the record's address, not the record: eight bytes that a query for block
  // 1 hands back. The sheet copies them, so this local array may go when the function returns.
  std::memcpy(pointer, &request, sizeof pointer);
  unidrv::CpsuiDataBlock block{sizeof pointer, 0, pointer};
  info.pfnComPropSheet(info.hComPropSheet, unidrv::kCpsFuncSetDataBlock, reinterpret_cast<intptr_t>(&block), 1);
  static unidrv::DlgPage page;
  // Reset on each call so that nothing of an earlier sheet remains. The later cbSize check depends
  // on the size the struct's own initialisers give it, as it is not set here.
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
  const intptr_t added =
      info.pfnComPropSheet(info.hComPropSheet, unidrv::kCpsFuncAddPComPropSheetUiW, reinterpret_cast<intptr_t>(&ui), 0);
  // The value in added is the sheet's handle, or 0 when no page went in. With the driver's item
  // page at index 0 and this page at 1, the sheet will open on 1; with 0 the start index stays as
  // it was.
  info.pfnComPropSheet(info.hComPropSheet, unidrv::kCpsFuncSetHStartPage, added, unidrv::kSspStdPage2);
  return 1;
}

}  // namespace qv::uihost
