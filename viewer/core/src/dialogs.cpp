// The viewer's small dialog windows.
#include "viewer/dialogs.h"

#include <algorithm>

#include "platform/ui/window_services.h"
#include "platform/ui/list_view.h"
#include "viewer/detail_list.h"
#include "viewer/dialog_geometry.h"
#include "viewer/text.h"

namespace qv::viewer {

namespace ui = qv::platform;

CPrinterListWindow::CPrinterListWindow(CPrinterDlg& model)
    : DialogClass(kViewerModule, kPrinterTemplate), model_(model) {
  // The list's current line is passed on as an index into the candidates, so the lines must stand
  // in the same order as the model's vector.
  OnCommand(kPrinterList, ui::kLbnSelChange,
            [this] { model_.OnSelectionChange(int32_t(ui::SendMessage(Item(kPrinterList), ui::kLbGetCurSel))); });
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
    // The template's rect grew with the screen's dpi like the whole dialog;
    // the logo is scaled from its size at 96 dpi.
    const int dpi = ui::GetScreenDpi();
    const ui::Rect r = ui::GetWindowRect(logo);
    // The window rectangle is in screen coordinates, but a child window is moved in its parent's
    // client coordinates.
    const ui::Point at = ui::ScreenToClient(handle(), {r.left, r.top});
    // Back to the size at 96 dpi, rounded by adding half the divisor: 125 pixels at 120 dpi give
    // (12000 + 60) / 120 = 100, which ScaleLogo turns into 125 again.
    const int width = (r.Width() * 96 + dpi / 2) / dpi, height = (r.Height() * 96 + dpi / 2) / dpi;
    const ViewRect scaled = ScaleLogo({at.x, at.y, at.x + width, at.y + height}, dpi);
    ui::MoveWindow(logo, {scaled.left, scaled.top, scaled.right, scaled.bottom});
  }
  return DialogClass::OnInitDialog();
}

CDetailDlg::CDetailDlg(ui::WindowHandle owner, const CTvpFile* file)
    : DialogClass(kViewerModule, kDetailTemplate, owner), owner_(owner), file_(file) {
  // The size message packs the client width into the low 16 bits and the height into the next 16:
  // 0x012C0190 is 400 wide and 300 high.
  OnMessage(ui::kWmSize, [this](ui::WParam w, ui::LParam l) -> intptr_t {
    if (w != 1) Layout(int(uint32_t(l) & 0xFFFF), int((uint32_t(l) >> 16) & 0xFFFF));  // not when minimized
    return 0;
  });
}

bool CDetailDlg::OnInitDialog() {
  if (owner_) {
    ui::SetWindowIcon(handle(), true, ui::GetWindowIcon(owner_, true));
    ui::SetWindowIcon(handle(), false, ui::GetWindowIcon(owner_, false));
  }
  text::SetLangWindowText(handle(), 505);              // "Details"
  text::SetLangWindowText(Item(ui::kIdcCancel), 513);  // "Close"
  // Filled before the final Layout, which reads the fitted item column and needs both columns to
  // size the second.
  if (ui::WindowHandle list = Item(kDetailList)) FillDetailList(list, file_);
  // Without an owner the dialog's own rectangle is used, so it keeps its corner and height and
  // only its width is set.
  const ui::Rect own = ui::GetWindowRect(owner_ ? owner_ : handle());
  const ViewRect at = PlaceDetailDialog({own.left, own.top, own.right, own.bottom}, ui::GetScreenDpi());
  ui::MoveWindow(handle(), {at.left, at.top, at.right, at.bottom});
  // The move's size message: the controls follow the new client size.
  const ui::Rect client = ui::GetClientRect(handle());
  Layout(client.Width(), client.Height());
  return DialogClass::OnInitDialog();
}

void CDetailDlg::Layout(int width, int height) {
  const int dpi = ui::GetScreenDpi();
  // This first pass needs just the two control rectangles, so the list widths are given as 0. The
  // value column waits for a second pass after the list has moved, because the list's client width
  // follows from its new size.
  const DetailLayout l = LayoutDetailDialog(width, height, dpi, 0, 0);
  if (ui::WindowHandle close = Item(ui::kIdcCancel))
    ui::MoveWindow(close, {l.close.left, l.close.top, l.close.right, l.close.bottom});
  ui::WindowHandle list = Item(kDetailList);
  if (!list) return;
  ui::MoveWindow(list, {l.list.left, l.list.top, l.list.right, l.list.bottom});
  const int item = ui::ListViewGetColumnWidth(list, 0);
  // Until FillDetailList has added both columns there is no value column to size.
  if (item < 0 || ui::ListViewColumnCount(list) < 2) return;
  const DetailLayout fitted = LayoutDetailDialog(width, height, dpi, ui::GetClientRect(list).Width(), item);
  ui::ListViewSetColumnWidth(list, 1, std::max(0, fitted.valueColumn));
}

// Only the way the list ended is returned; the chosen name and type are left in the model by the
// selection handler, and the caller reads them there.
bool RunPrinterList(CPrinterDlg& model) {
  CPrinterListWindow window(model);
  return window.DoModal() == ui::kIdcOk;
}

}  // namespace qv::viewer
