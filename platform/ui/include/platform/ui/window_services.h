// Window services beside the dialog model's core: mouse capture, the system
// menu, window icons and the minimized state, the wait cursor, frozen
// drawing, the foreground window, system metrics, the process's command line
// split into arguments, key messages seen before the dialog manager, dropped
// files and scroll bars driven from tests. Headless they are recorded; a
// backend that shows windows reads the same state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/window.h"

namespace qv::platform {

// Mouse capture: mouse messages go to the capturing window.
WindowHandle SetCapture(WindowHandle window);  // answers the previous
bool ReleaseCapture();
WindowHandle GetCapture();

// The window's system menu: items appended after the standard ones (id 0 and
// no text: a separator).
struct SystemMenuItem {
  uint32_t id = 0;
  std::u16string text;
  friend bool operator==(const SystemMenuItem&, const SystemMenuItem&) = default;
};
bool AppendSystemMenu(WindowHandle window, uint32_t id, std::u16string_view text);
bool AppendSystemMenuSeparator(WindowHandle window);
std::vector<SystemMenuItem> GetSystemMenuItems(WindowHandle window);

// Window icons (resource ids of the window's module) and the minimized state.
bool SetWindowIcon(WindowHandle window, bool large, uint16_t icon);
uint16_t GetWindowIcon(WindowHandle window, bool large);
bool IsIconic(WindowHandle window);

// The wait cursor, shown while the depth is above 0.
void BeginWaitCursor();
void EndWaitCursor();
int WaitCursorDepth();
int WaitCursorShownCount();  // how often it appeared

// WM_SETREDRAW: drawing frozen and resumed (resuming redraws the window).
bool IsDrawingFrozen(WindowHandle window);

// Attaching this thread's input to the foreground window's thread and
// detaching it again, recorded in order ("attach", "detach"); the foreground
// window itself is the model's (window.h).
bool AttachThreadInputToForeground(bool attach);
std::vector<std::string> ForegroundCalls();

// System metrics: scroll-bar width and height (17 pixels).
inline constexpr int kSmCxVScroll = 2;
inline constexpr int kSmCyHScroll = 3;
int GetSystemMetrics(int index);

// The screen's logical pixels per inch (96 unless a test sets another).
int GetScreenDpi();

// The process's command line split by the host shell's rules: blanks and
// tabs separate arguments, double quotes group, 2n backslashes before a
// quote give n and the quote groups, 2n+1 give n and a literal quote, a
// doubled quote inside quotes is a literal quote; the first word (the
// program) ends at the first blank outside quotes and keeps its backslashes.
std::vector<std::u16string> CommandLineToArgv(std::u16string_view commandLine);

// Key messages a dialog sees before the dialog manager turns Escape into
// IDCANCEL and Enter into IDOK: the filter answers true to swallow one.
using KeyFilter = bool (*)(WindowHandle dialog, uint32_t message, uintptr_t vk);
void SetKeyFilter(WindowHandle dialog, KeyFilter filter);

namespace uitest {
// A key pressed in the dialog: WM_KEYDOWN through the dialog's key filter,
// then the dialog manager's Escape (IDCANCEL) and Enter (the default push
// button's id, IDOK when there is none).
bool PressKey(WindowHandle dialog, int vk);
// Files dropped on a window that accepts them (WS_EX_ACCEPTFILES).
bool DropFiles(WindowHandle window, std::vector<std::u16string> paths);
// A scroll request of a scroll bar to its parent (thumb requests carry pos).
bool Scroll(WindowHandle bar, uint16_t request, int pos = 0);
// The window minimized (WM_SIZE 1) or restored (WM_SIZE 0 with its client size).
bool SetIconic(WindowHandle window, bool iconic);
// The window resized to a client size (WM_SIZE 0).
bool Resize(WindowHandle window, int width, int height);
void SetScreenDpi(int dpi);
}  // namespace uitest

}  // namespace qv::platform
