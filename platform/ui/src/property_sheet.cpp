// Property sheets of the dialog model (see property_sheet.h).
#include "platform/ui/property_sheet.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "internal.h"

namespace qv::platform {
namespace {

// Builds a tabbed property sheet from a dialog window, three buttons and one child dialog per
// page, and runs the talk between them. CreatePropertySheet registers the sheet's state under its
// window, AddSheetPage adds pages and grows the layout, and RunPropertySheet starts the modal
// loop. Messages reach SheetProc, which finds the state again and asks the pages through their
// notify handlers, where a nonzero answer to a leave or apply request is a refusal. The state is
// dropped when the window is destroyed, so the sheet must exist before pages are added.
constexpr int kMargin = 7;
constexpr int kTabHeight = 22;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;

struct SheetPage {
  WindowHandle window = nullptr;
  std::u16string title;
  SheetNotifyHandler notify;
};

struct Sheet {
  std::vector<SheetPage> pages;
  // Index of the visible page, or -1 until the first page is added.
  int current = -1;
  // Its left and top stay fixed below the tabs; right and bottom grow to fit the largest page.
  Rect pageArea;  // sheet client coordinates
};

// Sheets by window; entries leave at the sheet's WM_DESTROY.
std::mutex& SheetsMutex() {
  static std::mutex m;
  return m;
}
std::map<WindowHandle, Sheet>& Sheets() {
  static std::map<WindowHandle, Sheet> sheets;
  return sheets;
}

Sheet* SheetOf(WindowHandle window) {
  // The lock covers the lookup, not the use of the result. The pointer survives other sheets
  // coming and going, because map nodes do not move, but it dies with this sheet's kWmDestroy.
  std::lock_guard<std::mutex> lock(SheetsMutex());
  auto it = Sheets().find(window);
  return it == Sheets().end() ? nullptr : &it->second;
}

LResult Notify(Sheet& s, int index, SheetNotify what) {
  if (index < 0 || index >= int(s.pages.size())) return 0;
  SheetPage& p = s.pages[size_t(index)];
  // A page without a handler answers 0, which counts as consent.
  return p.notify ? p.notify(p.window, what) : 0;
}

// Lays the buttons out under the largest page.
void Layout(WindowHandle sheet, Sheet& s) {
  // Never narrower than the buttons: 3 * 75 + 2 * 6 = 237.
  const int width = std::max(s.pageArea.Width(), 3 * kButtonWidth + 2 * 6);
  Rect r = GetWindowRect(sheet);
  const int clientW = width + 2 * kMargin;
  const int clientH = s.pageArea.bottom + kMargin + kButtonHeight + kMargin;
  MoveWindow(sheet, {r.left, r.top, r.left + clientW, r.top + clientH});
  const int top = s.pageArea.bottom + kMargin;
  const uint16_t ids[3] = {kIdcOk, kIdcCancel, kIdApplyNow};
  for (int i = 0; i < 3; ++i) {
    // Places the buttons from the right edge inwards. With clientW = 237 + 14 = 251 the right
    // edges are 82, 163 and 244, so OK starts at 7, exactly the left margin.
    const int right = clientW - kMargin - (2 - i) * (kButtonWidth + 6);
    MoveWindow(GetDlgItem(sheet, ids[i]), {right - kButtonWidth, top, right, top + kButtonHeight});
  }
}

bool Select(WindowHandle sheet, Sheet& s, int index) {
  if (index < 0 || index >= int(s.pages.size())) return false;
  if (index == s.current) return true;
  if (s.current >= 0) {
    // The page being left may refuse; it then stays visible and current, and the caller gets
    // false.
    if (Notify(s, s.current, SheetNotify::kKillActive) != 0) return false;
    ShowWindow(s.pages[size_t(s.current)].window, false);
  }
  // Set before kSetActive is sent, so a handler that asks for the current page gets the new one.
  s.current = index;
  ShowWindow(s.pages[size_t(index)].window, true);
  Notify(s, index, SheetNotify::kSetActive);
  RedrawWindow(sheet);
  return true;
}

bool Apply(Sheet& s) {
  // The visible page is asked first whether it can be left. If it refuses, no page receives
  // kApply.
  if (s.current >= 0 && Notify(s, s.current, SheetNotify::kKillActive) != 0) return false;
  bool ok = true;
  // One refusal does not stop the round: the remaining pages still apply, and the result is false
  // at the end.
  for (int i = 0; i < int(s.pages.size()); ++i)
    if (Notify(s, i, SheetNotify::kApply) != 0) ok = false;
  return ok;
}

intptr_t SheetProc(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  Sheet* s = SheetOf(w);
  if (!s) return 0;
  switch (message) {
    case kPsmSetCurSel: {
      int index = int(wp);
      // A page window in lp takes precedence over the index in wp; if it belongs to no page, the
      // index is used after all.
      if (lp) {
        auto it = std::find_if(s->pages.begin(), s->pages.end(),
                               [lp](const SheetPage& p) { return p.window == reinterpret_cast<WindowHandle>(lp); });
        if (it != s->pages.end()) index = int(it - s->pages.begin());
      }
      return Select(w, *s, index) ? 1 : 0;
    }
    case kPsmHwndToIndex: {
      for (size_t i = 0; i < s->pages.size(); ++i)
        if (s->pages[i].window == reinterpret_cast<WindowHandle>(wp)) return LResult(i);
      return kNoSheetPage;
    }
    case kPsmGetCurrentPageHwnd:
      return s->current >= 0 ? reinterpret_cast<LResult>(s->pages[size_t(s->current)].window) : 0;
    case kPsmApply: return Apply(*s) ? 1 : 0;
    case kWmCommand:
      if (HighWord(wp) != kBnClicked) return 0;
      if (LowWord(wp) == kIdcOk) {
        // The sheet stays open when a page refuses, so the user can correct the input.
        if (Apply(*s)) EndDialog(w, kIdcOk);
        return 1;
      }
      if (LowWord(wp) == kIdApplyNow) {
        Apply(*s);
        return 1;
      }
      if (LowWord(wp) == kIdcCancel) {
        // Cancelling is not put to a vote: the pages are told to reset and their answers are
        // ignored.
        for (int i = 0; i < int(s->pages.size()); ++i) Notify(*s, i, SheetNotify::kReset);
        EndDialog(w, kIdcCancel);
        return 1;
      }
      return 0;
    // Removes the state, so s must not be used after this. Later calls with this window find no
    // sheet.
    case kWmDestroy: {
      std::lock_guard<std::mutex> lock(SheetsMutex());
      Sheets().erase(w);
      return 0;
    }
  }
  return 0;
}

}  // namespace

WindowHandle CreatePropertySheet(std::u16string_view caption, WindowHandle owner) {
  WindowCreate c;
  c.kind = WindowKind::kDialog;
  c.text = std::u16string(caption);
  Rect o = owner ? GetWindowRect(owner) : Rect{};
  // The size is provisional, as Layout replaces it below; the position, 40 pixels right of and
  // below the owner, is kept.
  c.rect = {o.left + 40, o.top + 40, o.left + 40 + 300, o.top + 40 + 200};
  c.style = kWsPopup | kWsCaption | kWsSysMenu | kWsVisible;
  WindowHandle sheet = CreateWindow(c);
  {
    std::lock_guard<std::mutex> lock(SheetsMutex());
    Sheet& s = Sheets()[sheet];
    // Starts with zero width and height at (7, 29), the corner where the pages are placed.
    s.pageArea = {kMargin, kMargin + kTabHeight, kMargin, kMargin + kTabHeight};
  }
  // Installed after the state is registered, so SheetProc can find it. A result of 0 passes the
  // message on to the default procedure, and kWmDestroy is passed on whatever the result.
  SetWindowProc(sheet, [](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
    if (intptr_t handled = SheetProc(w, m, wp, lp); handled && m != kWmDestroy) return handled;
    if (m == kWmClose) {
      // Closing the window is turned into a click on Cancel, so the pages get their kReset that
      // way too.
      SendMessage(w, kWmCommand, MakeWParam(kIdcCancel, kBnClicked), 0);
      return 0;
    }
    return DefWindowProc(w, m, wp, lp);
  });
  SetWindowExStyle(sheet, kWsExDlgModalFrame | kWsExContextHelp | kWsExControlParent);
  const char16_t* labels[3] = {u"OK", u"Cancel", u"Apply"};
  const uint16_t ids[3] = {kIdcOk, kIdcCancel, kIdApplyNow};
  for (int i = 0; i < 3; ++i) {
    WindowCreate b;
    b.kind = WindowKind::kButton;
    b.parent = sheet;
    b.id = ids[i];
    b.text = labels[i];
    b.style = kWsChild | kWsVisible | kWsTabStop | (i == 0 ? kBsDefPushButton : 0);
    CreateWindow(b);
  }
  // Comes after the buttons are made, because Layout looks them up by id.
  if (Sheet* s = SheetOf(sheet)) Layout(sheet, *s);
  return sheet;
}

int AddSheetPage(WindowHandle sheet, const SheetPageCreate& page) {
  Sheet* s = SheetOf(sheet);
  if (!s) return kNoSheetPage;
  const Rect size = ui_internal::DialogTemplateSize(page.module, page.templateId);
  // A missing template is caught before any window is made for it.
  if (size.Width() == 0 && size.Height() == 0) return kNoSheetPage;
  WindowHandle window = ui_internal::CreateChildDialog(page.module, page.templateId, sheet,
                                                       {s->pageArea.left, s->pageArea.top}, page.proc, page.param);
  s = SheetOf(sheet);  // the page's WM_INITDIALOG may have changed the sheets
  if (!window || !s) return kNoSheetPage;
  s->pages.push_back(SheetPage{window, page.title, page.notify});
  // The area grows and never shrinks. A first page of 200 by 150 gives right 207 and bottom 179; a
  // smaller second page changes nothing.
  s->pageArea.right = std::max(s->pageArea.right, s->pageArea.left + size.Width());
  s->pageArea.bottom = std::max(s->pageArea.bottom, s->pageArea.top + size.Height());
  Layout(sheet, *s);
  const int index = int(s->pages.size()) - 1;
  // The first page becomes the visible one; later pages stay hidden until selected.
  if (s->current < 0) Select(sheet, *s, index);
  return index;
}

int SheetPageCount(WindowHandle sheet) {
  Sheet* s = SheetOf(sheet);
  return s ? int(s->pages.size()) : 0;
}

WindowHandle SheetPageAt(WindowHandle sheet, int index) {
  Sheet* s = SheetOf(sheet);
  if (!s || index < 0 || index >= int(s->pages.size())) return nullptr;
  return s->pages[size_t(index)].window;
}

int SheetCurrentIndex(WindowHandle sheet) {
  Sheet* s = SheetOf(sheet);
  return s ? s->current : kNoSheetPage;
}

std::u16string SheetPageTitle(WindowHandle sheet, int index) {
  Sheet* s = SheetOf(sheet);
  if (!s || index < 0 || index >= int(s->pages.size())) return {};
  return s->pages[size_t(index)].title;
}

bool IsPropertySheet(WindowHandle window) { return SheetOf(window) != nullptr; }

bool ApplySheet(WindowHandle sheet) {
  Sheet* s = SheetOf(sheet);
  return s && Apply(*s);
}

intptr_t RunPropertySheet(WindowHandle sheet, int start) {
  Sheet* s = SheetOf(sheet);
  if (!s) return kDialogFailed;
  // An index out of range, or a refusal by the current page, is ignored and the sheet opens on the
  // page it already shows.
  if (start != s->current) Select(sheet, *s, start);
  // The loop destroys the sheet when it ends, so the handle and its pages are no longer valid
  // after this call.
  return ui_internal::RunModalLoop(sheet, GetParent(sheet));
}

}  // namespace qv::platform
