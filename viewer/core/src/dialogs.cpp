// The viewer's small dialog windows.
#include "viewer/dialogs.h"

#include "platform/ui/window_services.h"
#include "viewer/dialog_geometry.h"
#include "viewer/text.h"

namespace qv::viewer {

namespace ui = qv::platform;

CPrinterListWindow::CPrinterListWindow(CPrinterDlg& model)
    : DialogClass(kViewerModule, kPrinterTemplate), model_(model) {
  OnCommand(kPrinterList, ui::kLbnSelChange, [this] {
    model_.OnSelectionChange(int32_t(ui::SendMessage(Item(kPrinterList), ui::kLbGetCurSel)));
  });
}

bool CPrinterListWindow::OnInitDialog() {
  text::SetLangWindowText(handle(), 576);  // "Select Printer."
  for (const CPrinterDlg::Candidate& c : model_.candidates())
    ui::SendMessage(Item(kPrinterList), ui::kLbAddString, 0, ui::LParam(c.name.c_str()));
  return DialogClass::OnInitDialog();
}

bool CAboutDlg::OnInitDialog() {
  text::SetLangWindowText(handle(), 501);
  text::SetLangWindowText(Item(kAboutUpper), 503);
  text::SetLangWindowText(Item(kAboutLower), 502);
  if (ui::WindowHandle logo = Item(kAboutLogo)) {
    const ui::Rect r = ui::GetWindowRect(logo);
    const ui::Point at = ui::ScreenToClient(handle(), {r.left, r.top});
    const ViewRect scaled = ScaleLogo({at.x, at.y, at.x + r.Width(), at.y + r.Height()}, ui::GetScreenDpi());
    ui::MoveWindow(logo, {scaled.left, scaled.top, scaled.right, scaled.bottom});
  }
  return DialogClass::OnInitDialog();
}

bool RunPrinterList(CPrinterDlg& model) {
  CPrinterListWindow window(model);
  return window.DoModal() == ui::kIdcOk;
}

}  // namespace qv::viewer
