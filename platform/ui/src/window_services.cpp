/*
 * Implements window-level services: scroll bars, mouse capture, system menus, icons, the wait
 * cursor, screen metrics and command-line splitting, plus test helpers that imitate user input.
 * State that belongs to one window lives in the window object, while process-wide state sits in a
 * single record guarded by a mutex. Scroll-bar access and the input helpers work by sending
 * messages, so the receiving window's handler does the real work. Calls to the active backend are
 * made with the mutex released.
 */
#include "platform/ui/window_services.h"

#include <mutex>

#include "internal.h"
#include "platform/ui/backend.h"

namespace qv::platform {
namespace {

struct Services {
  std::mutex mutex;
  WindowHandle capture = nullptr;
  int waitDepth = 0;
  // Counts changes from hidden to shown, so nested begins don't raise it.
  int waitShown = 0;
  int dpi = 96;
  std::vector<std::string> foregroundCalls;
};

// Allocated on first use and never deleted, so the mutex stays usable even while other static
// objects are being destroyed.
Services& S() {
  static auto* s = new Services();
  return *s;
}

}  // namespace

namespace ui_internal {
// Restores the shared record only; menus, icons and key filters stay with their windows.
void ResetWindowServices() {
  Services& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.capture = nullptr;
  s.waitDepth = s.waitShown = 0;
  s.dpi = 96;
  s.foregroundCalls.clear();
}
}  // namespace ui_internal

bool SetScrollInfo(WindowHandle bar, const ScrollInfo& info, bool redraw) {
  if (!IsWindow(bar) || GetWindowKind(bar) != WindowKind::kScrollBar) return false;
  // The message carries the address of the caller's record, which is only guaranteed to live for
  // the length of this call.
  SendMessage(bar, kSbmSetScrollInfo, redraw ? 1 : 0, reinterpret_cast<LParam>(&info));
  return true;
}

// For a handle that isn't a scroll bar, the caller gets a default-constructed record rather than
// an error.
ScrollInfo GetScrollInfo(WindowHandle bar) {
  ScrollInfo info;
  if (IsWindow(bar) && GetWindowKind(bar) == WindowKind::kScrollBar)
    SendMessage(bar, kSbmGetScrollInfo, 0, reinterpret_cast<LParam>(&info));
  return info;
}

WindowHandle SetCapture(WindowHandle window) {
  if (!IsWindow(window)) return nullptr;
  Services& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  WindowHandle previous = s.capture;
  s.capture = window;
  return previous;
}

bool ReleaseCapture() {
  Services& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.capture = nullptr;
  return true;
}

WindowHandle GetCapture() {
  Services& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The captured window may have been destroyed since SetCapture stored it, so the handle is
  // checked on each read.
  return IsWindow(s.capture) ? s.capture : nullptr;
}

bool AppendSystemMenu(WindowHandle window, uint32_t id, std::u16string_view text) {
  if (!IsWindow(window)) return false;
  window->systemMenu.push_back({id, std::u16string(text)});
  if (UiBackend* b = ActiveUiBackend()) b->Changed(window);
  return true;
}

// A separator is stored as an ordinary item with id 0, so it keeps its place in the list
// GetSystemMenuItems returns.
bool AppendSystemMenuSeparator(WindowHandle window) { return AppendSystemMenu(window, 0, u""); }

std::vector<SystemMenuItem> GetSystemMenuItems(WindowHandle window) {
  std::vector<SystemMenuItem> out;
  if (!IsWindow(window)) return out;
  for (const auto& item : window->systemMenu) out.push_back({item.id, item.text});
  return out;
}

bool SetWindowIcon(WindowHandle window, bool large, uint16_t icon) {
  if (!IsWindow(window)) return false;
  (large ? window->largeIcon : window->smallIcon) = icon;
  return true;
}

uint16_t GetWindowIcon(WindowHandle window, bool large) {
  if (!IsWindow(window)) return 0;
  return large ? window->largeIcon : window->smallIcon;
}

bool IsIconic(WindowHandle window) { return IsWindow(window) && window->iconic; }

// Calls nest, and only the step from depth 0 to 1 shows the cursor. Begin, begin, end, end, begin
// leaves the depth at 1 and the shown count at 2.
void BeginWaitCursor() {
  Services& s = S();
  bool shown = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.waitDepth++ == 0) {
      ++s.waitShown;
      shown = true;
    }
  }
  // The lock has ended by now, so a backend that calls back into these services can't deadlock on
  // the non-recursive mutex.
  if (UiBackend* b = shown ? ActiveUiBackend() : nullptr) b->WaitCursor(true);
}

void EndWaitCursor() {
  Services& s = S();
  bool gone = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // An unmatched end leaves the depth at 0 and doesn't reach the backend.
    if (s.waitDepth > 0) gone = --s.waitDepth == 0;
  }
  if (UiBackend* b = gone ? ActiveUiBackend() : nullptr) b->WaitCursor(false);
}

int WaitCursorDepth() {
  Services& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.waitDepth;
}

int WaitCursorShownCount() {
  Services& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.waitShown;
}

bool IsDrawingFrozen(WindowHandle window) { return IsWindow(window) && window->redrawFrozen > 0; }

bool AttachThreadInputToForeground(bool attach) {
  Services& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.foregroundCalls.push_back(attach ? "attach" : "detach");
  return true;
}

std::vector<std::string> ForegroundCalls() {
  Services& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.foregroundCalls;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case kSmCxVScroll:
    case kSmCyHScroll: return 17;
    default: return 0;
  }
}

int GetScreenDpi() {
  Services& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.dpi;
}

// The result has at least one entry, because the program name is pushed even for an empty line.
std::vector<std::u16string> CommandLineToArgv(std::u16string_view line) {
  std::vector<std::u16string> args;
  size_t i = 0;
  const size_t n = line.size();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  // The program: up to the first blank outside quotes; quotes only group.
  {
    std::u16string program;
    bool quoted = false;
    for (; i < n; ++i) {
      const char16_t c = line[i];
      // Backslashes are plain characters in the program name, so a quote after one still toggles
      // quoting.
      if (c == u'"') {
        quoted = !quoted;
        continue;
      }
      if (!quoted && blank(c)) break;
      program += c;
    }
    args.push_back(program);
  }
  while (i < n) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) break;
    std::u16string arg;
    bool quoted = false;
    while (i < n) {
      const char16_t c = line[i];
      // A run of backslashes is special only before a quote. Each pair gives one backslash; an odd
      // one left over makes the quote literal. Three and a quote give \" in the argument, while
      // two and a quote give one backslash and leave the quote to toggle quoting.
      if (c == u'\\') {
        size_t slashes = 0;
        while (i < n && line[i] == u'\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == u'"') {
          arg.append(slashes / 2, u'\\');
          if (slashes % 2) {
            arg += u'"';
            ++i;
          }
        } else {
          arg.append(slashes, u'\\');
        }
        continue;
      }
      if (c == u'"') {
        // Inside quotes, a doubled quote adds one literal quote and quoting continues: "a""b"
        // becomes a"b.
        if (quoted && i + 1 < n && line[i + 1] == u'"') {
          arg += u'"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && blank(c)) break;
      arg += c;
      ++i;
    }
    // Pushed even when empty, so a bare pair of quotes still counts as an argument.
    args.push_back(arg);
  }
  return args;
}

void SetKeyFilter(WindowHandle dialog, KeyFilter filter) {
  if (IsWindow(dialog)) dialog->keyFilter = filter;
}

namespace uitest {

// The dialog's key filter goes first, and a true result from it consumes the key before Escape,
// Enter or the focused window is considered.
bool PressKey(WindowHandle dialog, int vk) {
  if (!IsWindow(dialog)) return false;
  if (dialog->keyFilter && dialog->keyFilter(dialog, kWmKeyDown, uintptr_t(vk))) return true;
  if (vk == kVkEscape)
    SendMessage(dialog, kWmCommand, MakeWParam(kIdcCancel, kBnClicked), 0);
  else if (vk == kVkReturn) {
    // Enter is the default push button's command (IDOK when there is none).
    int id = kIdcOk;
    for (WindowHandle c : GetChildren(dialog))
      if (GetWindowKind(c) == WindowKind::kButton && (GetWindowStyle(c) & kBsDefPushButton)) {
        id = GetDlgCtrlID(c);
        break;
      }
    SendMessage(dialog, kWmCommand, MakeWParam(uint16_t(id), kBnClicked), 0);
  } else
    SendMessage(GetFocus() ? GetFocus() : dialog, kWmKeyDown, WParam(vk), 0);
  return true;
}

bool DropFiles(WindowHandle window, std::vector<std::u16string> paths) {
  if (!IsWindow(window) || !(GetWindowExStyle(window) & kWsExAcceptFiles)) return false;
  ::qv::platform::DropFiles drop{std::move(paths)};
  // The record is on this stack frame, so a handler must copy any paths it wants to keep.
  SendMessage(window, kWmDropFiles, reinterpret_cast<WParam>(&drop), 0);
  return true;
}

// Notifies the bar's parent and doesn't move the bar itself. The position travels in 16 bits, so
// 70000 would arrive as 4464.
bool Scroll(WindowHandle bar, uint16_t request, int pos) {
  if (!IsWindow(bar) || GetWindowKind(bar) != WindowKind::kScrollBar || !IsWindowEnabled(bar)) return false;
  const uint32_t message = (GetWindowStyle(bar) & kSbsVert) ? kWmVScroll : kWmHScroll;
  SendMessage(GetParent(bar), message, MakeWParam(request, uint16_t(pos)), reinterpret_cast<LParam>(bar));
  return true;
}

bool SetIconic(WindowHandle window, bool iconic) {
  if (!IsWindow(window)) return false;
  // Set before the message goes out, so a size handler that asks IsIconic sees the new state.
  window->iconic = iconic;
  const Rect c = GetClientRect(window);
  // Width goes in the low 16 bits and height in the high 16: 640 by 480 gives 0x01E00280. A
  // minimised window reports size 0.
  SendMessage(window, kWmSize, iconic ? 1 : 0, iconic ? 0 : LParam(uint32_t(c.Width()) | uint32_t(c.Height()) << 16));
  return true;
}

void SetScreenDpi(int dpi) {
  Services& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.dpi = dpi > 0 ? dpi : 96;
}

// Width and height are the wanted client size, so the current frame is added. A 216 by 239 window
// with a 200 by 200 client has a 16 by 39 frame; asking for 300 by 100 makes it 316 by 139.
bool Resize(WindowHandle window, int width, int height) {
  if (!IsWindow(window)) return false;
  const Rect r = GetWindowRect(window);
  const Rect c = GetClientRect(window);
  const int frameW = r.Width() - c.Width(), frameH = r.Height() - c.Height();
  Rect moved{r.left, r.top, r.left + width + frameW, r.top + height + frameH};
  // A child is positioned in its parent's client coordinates, so its screen corner is converted
  // first; otherwise resizing would also shift it.
  if (GetParent(window)) {
    const Point o = ScreenToClient(GetParent(window), {r.left, r.top});
    moved = {o.x, o.y, o.x + width + frameW, o.y + height + frameH};
  }
  MoveWindow(window, moved);
  SendMessage(window, kWmSize, 0, LParam(uint32_t(width) | uint32_t(height) << 16));
  return true;
}

}  // namespace uitest
}  // namespace qv::platform
