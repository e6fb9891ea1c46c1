// The dialog and control model: windows, messages, dialogs from templates,
// controls, input (mouse hooks, key state), timers and the clock.
//
// Every dialog of the system is built on this model. A window has an id, a
// kind, a text, a window rect (in its parent's client coordinates; screen
// coordinates for a top-level window) and a client rect, visible and enabled
// flags, a check state, styles, user data and a window procedure that can be
// replaced with call-through (subclassing). Messages use the host's numbers
// below. A backend (headless for tests, or GTK when QVR_UI_BACKEND=gtk) shows
// the windows and turns its events into the same messages.
//
// Threads: a window belongs to the thread that created it. SendMessage runs the
// procedure on the calling thread and is meant for the owner thread;
// PostMessage may be called from any thread and wakes the owner's modal loop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace qv::platform {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;
using WindowProc = LResult (*)(WindowHandle, uint32_t message, WParam, LParam);
// A dialog procedure answers true when it handled the message.
using DialogProc = intptr_t (*)(WindowHandle, uint32_t message, WParam, LParam);

inline constexpr uint16_t LowWord(uintptr_t v) { return uint16_t(v & 0xFFFF); }
inline constexpr uint16_t HighWord(uintptr_t v) { return uint16_t((v >> 16) & 0xFFFF); }
inline constexpr WParam MakeWParam(uint16_t low, uint16_t high) { return WParam(low) | WParam(high) << 16; }

// --- Kinds of window. A new kind joins here, in the template reader
// (KindOfTemplate, window.cpp) and in the messages it answers.
enum class WindowKind : uint8_t {
  kTopLevel,
  kDialog,
  kStatic,    // text, sunken frame (SS_SUNKEN) or bitmap (SS_BITMAP)
  kButton,    // push button (BS_DEFPUSHBUTTON for the default one)
  kCheckBox,  // BS_AUTOCHECKBOX
  kRadio,     // BS_AUTORADIOBUTTON; WS_GROUP starts a group
  kGroupBox,
  kComboBox,  // drop-down list; CBS_OWNERDRAWFIXED rows are drawn by the parent
  kListBox,   // unsorted list of rows with one selection and a vertical scroll bar (LB_* messages)
  kListView,  // report view: titled columns, rows with sub-items (platform/ui/list_view.h)
  kTrackbar,
  kEdit,       // one-line text; selection by EM_SETSEL
  kUpDown,     // spin buddy of the control before it; its range by UDM_SETRANGE32
  kScrollBar,  // horizontal, or vertical with SBS_VERT; range, page and position by SBM_SETSCROLLINFO
};
const char* WindowKindName(WindowKind kind);

// --- Messages and notifications (host numbers).
inline constexpr uint32_t kWmCreate = 0x0001;
inline constexpr uint32_t kWmDestroy = 0x0002;
inline constexpr uint32_t kWmEnable = 0x000A;
inline constexpr uint32_t kWmSetText = 0x000C;
inline constexpr uint32_t kWmGetText = 0x000D;
inline constexpr uint32_t kWmGetTextLength = 0x000E;
inline constexpr uint32_t kWmPaint = 0x000F;
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmDrawItem = 0x002B;
// A control's font: wParam a GDI object (platform/ui/gdi.h), answered by
// WM_GETFONT; a static draws its text with it when it paints.
inline constexpr uint32_t kWmSetFont = 0x0030;
inline constexpr uint32_t kWmGetFont = 0x0031;
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmInitDialog = 0x0110;
inline constexpr uint32_t kWmCommand = 0x0111;
inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr uint32_t kWmHScroll = 0x0114;
inline constexpr uint32_t kWmCtlColorStatic = 0x0138;  // wParam DC, lParam the static; answers its brush
inline constexpr uint32_t kWmMouseMove = 0x0200;
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
inline constexpr uint32_t kWmUser = 0x0400;
inline constexpr uint32_t kWmSize = 0x0005;            // wParam 0 restored, 1 minimized; lParam width | height << 16
inline constexpr uint32_t kWmSetRedraw = 0x000B;       // wParam 0 freezes drawing, 1 resumes it
inline constexpr uint32_t kWmActivateApp = 0x001C;     // wParam 1 activated, 0 deactivated
inline constexpr uint32_t kWmQueryDragIcon = 0x0037;   // answers the icon resource id
inline constexpr uint32_t kWmSysCommand = 0x0112;      // wParam the command id
inline constexpr uint32_t kWmVScroll = 0x0115;         // like WM_HSCROLL: request | position << 16, lParam the bar
inline constexpr uint32_t kWmDropFiles = 0x0233;       // wParam a const DropFiles*
inline constexpr uint32_t kSbmSetScrollInfo = 0x00E9;  // wParam redraw, lParam const ScrollInfo*
inline constexpr uint32_t kSbmGetScrollInfo = 0x00EA;  // lParam ScrollInfo*

inline constexpr uint16_t kBnClicked = 0;
inline constexpr uint16_t kCbnSelChange = 1;

inline constexpr uint32_t kBmGetCheck = 0x00F0;
inline constexpr uint32_t kBmSetCheck = 0x00F1;
inline constexpr uint32_t kBmClick = 0x00F5;
inline constexpr int kBstUnchecked = 0;
inline constexpr int kBstChecked = 1;

inline constexpr uint32_t kCbAddString = 0x0143;
inline constexpr uint32_t kCbDeleteString = 0x0144;
inline constexpr uint32_t kCbGetCount = 0x0146;
inline constexpr uint32_t kCbGetCurSel = 0x0147;
inline constexpr uint32_t kCbGetLbText = 0x0148;
inline constexpr uint32_t kCbGetLbTextLen = 0x0149;
inline constexpr uint32_t kCbInsertString = 0x014A;
inline constexpr uint32_t kCbResetContent = 0x014B;
inline constexpr uint32_t kCbSetCurSel = 0x014E;
inline constexpr uint32_t kCbGetItemData = 0x0150;
inline constexpr uint32_t kCbSetItemData = 0x0151;
inline constexpr LResult kCbErr = -1;

// List box rows (the same rules as the combo box's: unsorted, one selection,
// LB_ERR for a row that does not exist); a user's selection notifies the
// parent with LBN_SELCHANGE.
inline constexpr uint32_t kLbAddString = 0x0180;
inline constexpr uint32_t kLbInsertString = 0x0181;
inline constexpr uint32_t kLbDeleteString = 0x0182;
inline constexpr uint32_t kLbResetContent = 0x0184;
inline constexpr uint32_t kLbSetCurSel = 0x0186;
inline constexpr uint32_t kLbGetCurSel = 0x0188;
inline constexpr uint32_t kLbGetText = 0x0189;
inline constexpr uint32_t kLbGetTextLen = 0x018A;
inline constexpr uint32_t kLbGetCount = 0x018B;
inline constexpr uint32_t kLbGetItemData = 0x0199;
inline constexpr uint32_t kLbSetItemData = 0x019A;
inline constexpr LResult kLbErr = -1;
inline constexpr uint16_t kLbnSelChange = 1;

inline constexpr uint32_t kStmSetImage = 0x0172;  // a static's image: lParam its resource id (icon or bitmap)
inline constexpr uint32_t kImageIcon = 1;

inline constexpr uint32_t kEmGetSel = 0x00B0;       // answers start | end << 16
inline constexpr uint32_t kEmSetSel = 0x00B1;       // wParam start, lParam end (-1: the end of the text)
inline constexpr uint32_t kUdmSetRange32 = 0x046F;  // wParam min, lParam max
inline constexpr uint32_t kUdmGetRange32 = 0x0470;  // writes min and max through wParam and lParam pointers
inline constexpr int kBstIndeterminate = 2;

inline constexpr uint32_t kTbmGetPos = 0x0400;
inline constexpr uint32_t kTbmGetRangeMin = 0x0401;
inline constexpr uint32_t kTbmGetRangeMax = 0x0402;
inline constexpr uint32_t kTbmSetPos = 0x0405;
inline constexpr uint32_t kTbmSetRange = 0x0406;  // lParam: min | max << 16
inline constexpr uint32_t kTbmSetRangeMin = 0x0407;
inline constexpr uint32_t kTbmSetRangeMax = 0x0408;
inline constexpr uint32_t kTbmSetTicFreq = 0x0414;
// The thumb's length in pixels (a TBS_FIXEDLENGTH bar keeps it); 0 until set.
inline constexpr uint32_t kTbmSetThumbLength = 0x041B;
inline constexpr uint32_t kTbmGetThumbLength = 0x041C;
inline constexpr uint16_t kTbThumbTrack = 5;
inline constexpr uint16_t kTbEndTrack = 8;

// Styles.
inline constexpr uint32_t kWsPopup = 0x80000000;
inline constexpr uint32_t kWsChild = 0x40000000;
inline constexpr uint32_t kWsVisible = 0x10000000;
inline constexpr uint32_t kWsDisabled = 0x08000000;
inline constexpr uint32_t kWsCaption = 0x00C00000;
inline constexpr uint32_t kWsSysMenu = 0x00080000;
inline constexpr uint32_t kWsGroup = 0x00020000;
inline constexpr uint32_t kWsTabStop = 0x00010000;
inline constexpr uint32_t kSsBitmap = 0x0000000E;
inline constexpr uint32_t kSsSunken = 0x00001000;
inline constexpr uint32_t kBsDefPushButton = 0x00000001;
inline constexpr uint32_t kCbsOwnerDrawFixed = 0x00000010;
inline constexpr uint32_t kTbsAutoTicks = 0x00000001;
inline constexpr uint32_t kTbsBoth = 0x00000008;
inline constexpr uint32_t kTbsFixedLength = 0x00000040;
inline constexpr uint32_t kSbsVert = 0x00000001;
inline constexpr uint32_t kBsPushLike = 0x00001000;
inline constexpr uint32_t kSsCenter = 0x00000001;
inline constexpr uint32_t kSsGrayFrame = 0x00000008;
inline constexpr uint32_t kSsEtchedHorz = 0x00000010;
inline constexpr uint32_t kSsEndEllipsis = 0x00004000;
inline constexpr uint32_t kWsThickFrame = 0x00040000;
inline constexpr uint32_t kWsMinimizeBox = 0x00020000;
inline constexpr uint32_t kWsMaximizeBox = 0x00010000;
inline constexpr uint32_t kWsExAcceptFiles = 0x00000010;

// Scroll bar state: the position is kept within min .. max - page + 1 (max
// without a page).
struct ScrollInfo {
  int min = 0, max = 0, page = 0, pos = 0;
};
inline int ClampScrollPosition(int min, int max, int page, int pos) {
  const int top = page > 0 ? (max - page + 1 > min ? max - page + 1 : min) : (max > min ? max : min);
  return pos < min ? min : (pos > top ? top : pos);
}
bool SetScrollInfo(WindowHandle bar, const ScrollInfo& info, bool redraw);
ScrollInfo GetScrollInfo(WindowHandle bar);
// Scroll requests of WM_HSCROLL / WM_VSCROLL.
inline constexpr uint16_t kSbLineUp = 0, kSbLineDown = 1, kSbPageUp = 2, kSbPageDown = 3, kSbThumbPosition = 4,
                          kSbThumbTrack = 5, kSbTop = 6, kSbBottom = 7, kSbEndScroll = 8;
// The paths of a WM_DROPFILES.
struct DropFiles {
  std::vector<std::u16string> paths;
};

// Commands of the standard buttons.
inline constexpr uint16_t kIdcOk = 1;
inline constexpr uint16_t kIdcCancel = 2;

// Virtual keys.
inline constexpr int kVkShift = 0x10;
inline constexpr int kVkControl = 0x11;
inline constexpr int kVkMenu = 0x12;
inline constexpr int kVkEscape = 0x1B;
inline constexpr int kVkReturn = 0x0D;
inline constexpr int kVkLShift = 0xA0;
inline constexpr int kVkRShift = 0xA1;
inline constexpr int kVkLControl = 0xA2;
inline constexpr int kVkRControl = 0xA3;

// --- Windows.
struct WindowCreate {
  WindowKind kind = WindowKind::kTopLevel;
  WindowHandle parent = nullptr;
  uint16_t id = 0;
  std::u16string text;
  Rect rect;  // pixels, in the parent's client coordinates (screen for top level)
  uint32_t style = kWsVisible;
  std::string module;  // the module whose resources the window uses (bitmaps)
  uint16_t image = 0;  // bitmap id of a bitmap static
};
WindowHandle CreateWindow(const WindowCreate& create);
// Destroys the window and its children (children first; WM_DESTROY to each).
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);

WindowHandle GetParent(WindowHandle window);
WindowHandle GetDlgItem(WindowHandle dialog, int id);
int GetDlgCtrlID(WindowHandle window);
WindowKind GetWindowKind(WindowHandle window);
std::string GetWindowModule(WindowHandle window);            // the module whose resources it uses
uint16_t GetWindowImage(WindowHandle window);                // a bitmap static's bitmap id
std::vector<WindowHandle> GetChildren(WindowHandle window);  // in creation (tab) order

bool SetWindowText(WindowHandle window, std::u16string_view text);
std::u16string GetWindowText(WindowHandle window);

Rect GetWindowRect(WindowHandle window);                 // screen coordinates
Rect GetClientRect(WindowHandle window);                 // 0,0 .. client size
bool MoveWindow(WindowHandle window, const Rect& rect);  // parent's client coordinates
Point ClientToScreen(WindowHandle window, Point p);
Point ScreenToClient(WindowHandle window, Point p);
// The deepest visible window under a screen point (children before parents), or null.
WindowHandle WindowFromPoint(Point screen);

bool ShowWindow(WindowHandle window, bool show);
bool IsWindowVisible(WindowHandle window);  // the window and all its parents
bool EnableWindow(WindowHandle window, bool enable);
bool IsWindowEnabled(WindowHandle window);
uint32_t GetWindowStyle(WindowHandle window);
void SetWindowStyle(WindowHandle window, uint32_t style);
// Extended styles (GWL_EXSTYLE): recorded, and shown by the backend where it can.
inline constexpr uint32_t kWsExDlgModalFrame = 0x00000001;
inline constexpr uint32_t kWsExContextHelp = 0x00000400;
inline constexpr uint32_t kWsExControlParent = 0x00010000;
uint32_t GetWindowExStyle(WindowHandle window);
void SetWindowExStyle(WindowHandle window, uint32_t exStyle);
// SetWindowPos with SWP_FRAMECHANGED: the frame is redrawn (counted as a redraw).
inline constexpr uint32_t kSwpFrameChanged = 0x0020;

intptr_t GetWindowUserData(WindowHandle window);
intptr_t SetWindowUserData(WindowHandle window, intptr_t value);  // returns the previous

// Replaces the window procedure and returns the previous one, which the new
// procedure calls through with CallWindowProc for what it does not handle.
WindowProc SetWindowProc(WindowHandle window, WindowProc proc);
WindowProc GetWindowProc(WindowHandle window);
LResult CallWindowProc(WindowProc proc, WindowHandle window, uint32_t message, WParam w, LParam l);
// The built-in procedure of every kind (what a subclass finally calls).
LResult DefWindowProc(WindowHandle window, uint32_t message, WParam w, LParam l);

LResult SendMessage(WindowHandle window, uint32_t message, WParam w = 0, LParam l = 0);
// Queues the message for the window's thread; any thread; false for a window
// that does not exist. Messages to a window destroyed meanwhile are dropped.
bool PostMessage(WindowHandle window, uint32_t message, WParam w = 0, LParam l = 0);
// Runs the calling thread's queued messages (and due timers); returns how many.
int PumpMessages();

// The thread's message queue in the host's shape, for programs that pump it
// themselves. PeekMessage posts due timers, lets the backend run its events
// and gives the next posted message (removing it when asked); once the queue
// is empty, a posted quit gives WM_QUIT (wParam its exit code).
inline constexpr uint32_t kWmQuit = 0x0012;
struct Msg {
  WindowHandle window = nullptr;
  uint32_t message = 0;
  WParam w = 0;
  LParam l = 0;
};
bool PeekMessage(Msg* out, bool remove);
void PostQuitMessage(int exitCode);
bool TranslateMessage(const Msg& msg);
LResult DispatchMessage(const Msg& msg);

// The desktop window's rectangle: 0,0 .. 1024,768 unless a test set another
// (uitest::SetDesktopRect) or the environment gives one (QVR_UI_DESKTOP,
// "left,top,right,bottom", for programs run as child processes).
Rect GetDesktopRect();

// Redraw requests are recorded (and passed to the backend).
// InvalidateRect keeps its rect (the client rect for none) and the erase
// flag, the latest 64 per window; UpdateWindow paints now on a backend.
bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase);
bool UpdateWindow(WindowHandle window);
bool RedrawWindow(WindowHandle window);
int InvalidateCount(WindowHandle window);
struct InvalidatedRect {
  Rect rect;
  bool erase = false;
  friend bool operator==(const InvalidatedRect&, const InvalidatedRect&) = default;
};
std::vector<InvalidatedRect> InvalidatedRects(WindowHandle window);  // oldest first
int RedrawCount(WindowHandle window);

// Placement and activation. SetWindowPos with kHwndTopMost keeps the window
// above all others (WS_EX_TOPMOST); kSwpNoSize keeps its size, kSwpNoMove its
// place, kSwpNoZOrder its order; without kSwpNoActivate a top-level window
// becomes the foreground window. The foreground window is the last top-level
// window activated (null when none or once it is gone).
inline constexpr uint32_t kSwpNoSize = 0x0001;
inline constexpr uint32_t kSwpNoMove = 0x0002;
inline constexpr uint32_t kSwpNoZOrder = 0x0004;
inline constexpr uint32_t kSwpNoActivate = 0x0010;
inline constexpr uint32_t kSwpShowWindow = 0x0040;
inline constexpr uint32_t kWsExTopMost = 0x00000008;
inline const WindowHandle kHwndTop = nullptr;
inline const WindowHandle kHwndTopMost = reinterpret_cast<WindowHandle>(intptr_t(-1));
inline const WindowHandle kHwndNoTopMost = reinterpret_cast<WindowHandle>(intptr_t(-2));
bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int cx, int cy, uint32_t flags);
bool IsWindowTopMost(WindowHandle window);
WindowHandle GetForegroundWindow();
bool SetForegroundWindow(WindowHandle window);
bool BringWindowToTop(WindowHandle window);         // a top-level window becomes the foreground window
WindowHandle SetActiveWindow(WindowHandle window);  // answers the previous foreground window

// Buttons and checks.
bool CheckDlgButton(WindowHandle dialog, int id, int state);
// Keyboard focus (one window per process in this model); SetFocus answers the previous.
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
int IsDlgButtonChecked(WindowHandle dialog, int id);
bool SetDlgItemText(WindowHandle dialog, int id, std::u16string_view text);

// --- Dialogs from templates.
// Dialog units become pixels by the template font's fixed base units:
//   font 8 -> 6 x 13, 9 -> 7 x 15, 10 -> 7 x 16, 12 -> 8 x 20 pixels
//   (other sizes: width = (size * 3 + 2) / 4 + 0, height = size * 13 / 8 + 0)
// x pixels = x dlu * baseX / 4, y pixels = y dlu * baseY / 8 (rounded down)
// at 96 dpi; the font grows with the screen's dpi, so at another dpi both are
// multiplied by dpi / 96 before rounding. Dialogs from templates use the
// screen's dpi (window_services.h GetScreenDpi).
struct DialogBaseUnits {
  int x = 6, y = 13;
};
DialogBaseUnits BaseUnitsForFont(int pointSize);
Rect DialogUnitsToPixels(const Rect& dlu, int pointSize, int dpi = 96);

// Creates a modeless dialog of the module's template (null when missing);
// WM_INITDIALOG gets param.
WindowHandle CreateDialog(std::string_view module, uint16_t templateId, WindowHandle owner, DialogProc proc,
                          LParam param = 0);
// Runs a modal dialog until EndDialog; returns its end code, or kDialogFailed
// when the template is missing. The owner is disabled meanwhile.
inline constexpr intptr_t kDialogFailed = -1;
intptr_t DialogBox(std::string_view module, uint16_t templateId, WindowHandle owner, DialogProc proc, LParam param = 0);
bool EndDialog(WindowHandle dialog, intptr_t code);
// The dialog of a window (itself or its nearest dialog parent).
WindowHandle GetDialogOf(WindowHandle window);
intptr_t GetDialogUserData(WindowHandle dialog);  // the dialog-object slot (DWLP_USER)
void SetDialogUserData(WindowHandle dialog, intptr_t value);

// --- Timers and the clock. The clock is real, or (tests) a test clock that
// only AdvanceTestClock moves; Sleep on the test clock advances it at once.
void UseTestClock(bool on);
uint64_t TickCount();                // milliseconds
void AdvanceTestClock(uint32_t ms);  // due timers post WM_TIMER
void Sleep(uint32_t ms);
uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t elapseMs);
bool KillTimer(WindowHandle window, uintptr_t id);

// --- Input: key state and the thread's mouse-hook chain.
// GetKeyState's high bit (0x8000 as a negative short) is "down". Tests set it;
// VK_SHIFT / VK_CONTROL read down when either side is down.
int16_t GetKeyState(int vk);
int16_t GetAsyncKeyState(int vk);

inline constexpr int kWhMouse = 7;
inline constexpr int kHcAction = 0;
inline constexpr uint32_t kHtClient = 1;
inline constexpr uint32_t kHtNowhere = 0;
struct MouseHookInfo {
  Point point;  // screen
  WindowHandle window = nullptr;
  uint32_t hitTest = kHtNowhere;
  uintptr_t extraInfo = 0;
};
struct HookRecord;
using HookHandle = HookRecord*;
using MouseHookProc = LResult (*)(int code, WParam message, const MouseHookInfo* info);
// Installs a hook first in this thread's chain (the newest runs first).
HookHandle SetMouseHook(MouseHookProc proc);
bool UnhookMouseHook(HookHandle hook);
// Calls the hook after `current` in the chain (0 when there is none).
LResult CallNextHook(HookHandle current, int code, WParam message, const MouseHookInfo* info);

}  // namespace qv::platform
