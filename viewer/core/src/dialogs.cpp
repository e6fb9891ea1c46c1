// The viewer's small dialog windows.
#include "viewer/dialogs.h"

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

bool RunPrinterList(CPrinterDlg& model) {
  CPrinterListWindow window(model);
  return window.DoModal() == ui::kIdcOk;
}

}  // namespace qv::viewer
