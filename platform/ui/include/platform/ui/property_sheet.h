// Property sheets of the dialog model: a sheet window (a dialog with the
// extended styles of the host's sheets) holding pages, each a child dialog of
// a module template, one of them current; OK, Cancel and Apply buttons below.
//
// A page's owner learns of its activation, deactivation and apply through the
// page's notify handler (the sheet's PSN_SETACTIVE, PSN_KILLACTIVE, PSN_APPLY):
// a kill-active answer other than 0 keeps the page current, an apply answer
// other than 0 keeps the sheet open. PSM_SETCURSEL selects a page by index (or
// by page window in lParam), PSM_HWNDTOINDEX answers a page's index (-1 for a
// window that is no page of the sheet).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/ui/window.h"

namespace qv::platform {

inline constexpr uint32_t kPsmSetCurSel = kWmUser + 101;  // wParam index, lParam page window (or 0)
inline constexpr uint32_t kPsmApply = kWmUser + 110;
inline constexpr uint32_t kPsmHwndToIndex = kWmUser + 129;  // wParam page window
inline constexpr uint32_t kPsmGetCurrentPageHwnd = kWmUser + 118;
inline constexpr uint16_t kIdApplyNow = 0x3021;

enum class SheetNotify { kSetActive, kKillActive, kApply, kReset };
using SheetNotifyHandler = std::function<LResult(WindowHandle page, SheetNotify what)>;

struct SheetPageCreate {
  std::string module;
  uint16_t templateId = 0;
  DialogProc proc = nullptr;
  LParam param = 0;  // WM_INITDIALOG's lParam
  std::u16string title;
  SheetNotifyHandler notify;
};

// A sheet window (not yet shown) with the context-help and control-parent
// extended styles of the host's sheets.
WindowHandle CreatePropertySheet(std::u16string_view caption, WindowHandle owner);
// A page that is not there: AddSheetPage's failure, PSM_HWNDTOINDEX's answer for a
// window that is no page.
inline constexpr int kNoSheetPage = -1;
// Adds a page (created at once, hidden); its index, or kNoSheetPage when the
// template is missing. The first page added becomes current.
int AddSheetPage(WindowHandle sheet, const SheetPageCreate& page);
int SheetPageCount(WindowHandle sheet);
WindowHandle SheetPageAt(WindowHandle sheet, int index);
int SheetCurrentIndex(WindowHandle sheet);
std::u16string SheetPageTitle(WindowHandle sheet, int index);
bool IsPropertySheet(WindowHandle window);
// Apply: the current page's kill-active, then every page's apply. True when
// no page refused.
bool ApplySheet(WindowHandle sheet);
// Runs the sheet modally from the page `start` (OK applies and closes with
// IDOK, Cancel closes with IDCANCEL, Apply applies); destroys it and returns
// the end code (kDialogFailed for a window that is no sheet).
intptr_t RunPropertySheet(WindowHandle sheet, int start = 0);

}  // namespace qv::platform
