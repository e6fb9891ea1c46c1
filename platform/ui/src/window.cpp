// The window model: registry, properties, messages, queues, the controls'
// built-in procedures, dialogs from templates and the modal loop, timers and
// the clock, key state and the mouse-hook chain, and the transcript.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "internal.h"
#include "platform/dynlib.h"
#include "platform/ui/backend.h"
#include "platform/resources.h"
#include "platform/ui/gdi.h"
#include "platform/ui/testing.h"
#include "platform/ui/window_services.h"

namespace qv::platform {

namespace {

// Keeps all windows in one process-wide Model and runs their messages, dialogs, timers and input,
// with or without a screen backend. SendMessage calls the window's procedure at once through
// Deliver, while PostMessage and due timers fill the queue of the window's thread, which the pump
// functions and the modal loop empty. A handle is a raw pointer that can outlast its window, so
// Live looks it up in the registry. Window procedures run with no lock held, because they call
// back into these functions. Where the model's mutex and a queue's mutex are held together, the
// model's is taken first.
struct Posted {
  Window* window;
  uint32_t message;
  WParam w;
  LParam l;
};

// Handed out by shared pointer, so a poster can go on using it after letting go of the model's
// mutex.
struct Queue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Posted> messages;
  // A flag and not a message, so that PeekMessage can report it after the waiting messages.
  bool quit = false;  // WM_QUIT posted to the thread
  int quitCode = 0;
};

struct Timer {
  Window* window;
  uintptr_t id;
  uint32_t elapse;
  // In milliseconds of the clock in use, test or steady; PostDueTimers moves it on by whole
  // periods.
  uint64_t due;
};

// Keys, focus and foreground are atomics and are read without the mutex.
struct Model {
  std::mutex mutex;  // registry, queues, timers, transcript, clock
  // Holds children as well as top-level windows. Looking a pointer up here does not follow it,
  // which makes the test possible for a destroyed window.
  std::set<Window*> live;
  uint64_t created = 0;  // windows made so far (their serials)
  std::map<std::thread::id, std::shared_ptr<Queue>> queues;
  std::vector<Timer> timers;
  bool testClock = false;
  uint64_t testNow = 0;
  bool recording = false;
  std::vector<uitest::MessageRecord> transcript;
  uitest::ModalDriver driver;
  std::array<std::atomic<bool>, 256> keys{};
  std::atomic<Window*> focus{nullptr};
  std::atomic<Window*> foreground{nullptr};
  // Set by SetDesktopRect and not undone by ResetModel; from then on QVR_UI_DESKTOP is not
  // consulted.
  bool desktopSet = false;
  Rect desktop{0, 0, 1024, 768};
};

// Never deleted, so windows and threads that are still active while the process ends can use it.
Model& M() {
  static auto* m = new Model();
  return *m;
}

// A change the backend shows; counted as an invalidation.
void Changed(Window* w) {
  ++w->invalidates;
  if (UiBackend* b = ActiveUiBackend()) b->Changed(w);
}

// The caller must hold the model's mutex; it is not taken here because std::mutex cannot be locked
// twice by one thread. The queue is made on first use, so messages can be posted to a thread
// before it has pumped.
std::shared_ptr<Queue> QueueOf(std::thread::id thread) {
  Model& m = M();
  auto& q = m.queues[thread];
  if (!q) q = std::make_shared<Queue>();
  return q;
}

std::shared_ptr<Queue> OwnQueue() {
  Model& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  return QueueOf(std::this_thread::get_id());
}

// Gives false for null and for a destroyed window. The answer holds for that moment only, so ask
// again after any call that runs a window procedure.
bool Live(Window* w) {
  Model& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  return w && m.live.count(w);
}

void Record(Window* w, uint32_t message, WParam wp, LParam lp, bool posted) {
  Model& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  // The id is copied because the window may be gone by the time the transcript is read.
  if (m.recording) m.transcript.push_back({w, w ? w->id : 0, message, wp, lp, posted});
}

// The window must be live. It is recorded before the procedure runs, so messages sent from inside
// that procedure follow the one that caused them.
LResult Deliver(Window* w, uint32_t message, WParam wp, LParam lp, bool posted) {
  Record(w, message, wp, lp, posted);
  WindowProc proc = w->proc ? w->proc : DefWindowProc;
  return proc(w, message, wp, lp);
}

void Notify(Window* control, uint16_t code) {
  if (control->parent)
    SendMessage(control->parent, kWmCommand, MakeWParam(control->id, code), reinterpret_cast<LParam>(control));
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Goes back to the radio that starts the group, then forward to the next kWsGroup or the first
// control of another kind. With siblings A (group), B, C, D (group), starting from C gives A, B,
// C.
std::vector<Window*> RadioGroup(Window* radio) {
  std::vector<Window*> group;
  if (!radio->parent) return {radio};
  const auto& sib = radio->parent->children;
  auto at = std::find(sib.begin(), sib.end(), radio);
  auto begin = at;
  while (begin != sib.begin() && !((*begin)->style & kWsGroup) && (*(begin - 1))->kind == WindowKind::kRadio) --begin;
  for (auto it = begin; it != sib.end(); ++it) {
    // The first radio usually carries kWsGroup itself, so the test starts with the second.
    if (it != begin && ((*it)->style & kWsGroup)) break;
    if ((*it)->kind != WindowKind::kRadio) break;
    group.push_back(*it);
  }
  return group;
}

// Row store for combo boxes and list boxes. items and itemData are changed together and stay
// equally long. count is taken before the change, so adding returns it as the new row's index.
LResult ComboProc(Window* w, uint32_t message, WParam wp, LParam lp) {
  const int count = int(w->items.size());
  switch (message) {
    case kCbAddString:
    case kCbInsertString:
    case kCbDeleteString:
    case kCbResetContent:
    case kCbSetItemData: ++w->rowsSerial; break;
  }
  switch (message) {
    case kCbAddString:
      // The text comes as a pointer in lp; null adds an empty row.
      w->items.emplace_back(reinterpret_cast<const char16_t*>(lp) ? reinterpret_cast<const char16_t*>(lp) : u"");
      w->itemData.push_back(0);
      return count;
    case kCbInsertString: {
      // Going through intptr_t brings back the sign, so an index of -1 sent as a WPARAM is -1
      // again.
      int at = int(intptr_t(wp));
      if (at == -1) at = count;
      if (at < 0 || at > count) return kCbErr;
      w->items.insert(w->items.begin() + at,
                      reinterpret_cast<const char16_t*>(lp) ? reinterpret_cast<const char16_t*>(lp) : u"");
      w->itemData.insert(w->itemData.begin() + at, 0);
      // Keeps the same row chosen: with row 2 selected, an insert at 1 makes it 3. No selection is
      // -1 and stays so, since at is not negative here.
      if (w->selection >= at) ++w->selection;
      return at;
    }
    case kCbDeleteString: {
      int at = int(intptr_t(wp));
      if (at < 0 || at >= count) return kCbErr;
      w->items.erase(w->items.begin() + at);
      w->itemData.erase(w->itemData.begin() + at);
      // Deleting the chosen row leaves none chosen; deleting one above it shifts the index, so 3
      // becomes 2.
      if (w->selection == at)
        w->selection = -1;
      else if (w->selection > at)
        --w->selection;
      return count - 1;
    }
    case kCbGetCount: return count;
    case kCbGetCurSel: return w->selection;
    case kCbSetCurSel: {
      int at = int(intptr_t(wp));
      // An index outside the rows, -1 included, clears the selection and answers kCbErr.
      if (at < 0 || at >= count) {
        w->selection = -1;
        return at == -1 ? kCbErr : kCbErr;
      }
      w->selection = at;
      return at;
    }
    case kCbResetContent:
      w->items.clear();
      w->itemData.clear();
      w->selection = -1;
      return 0;
    case kCbGetLbTextLen: {
      int at = int(intptr_t(wp));
      return at < 0 || at >= count ? kCbErr : LResult(w->items[at].size());
    }
    case kCbGetLbText: {
      int at = int(intptr_t(wp));
      if (at < 0 || at >= count || !lp) return kCbErr;
      // The message carries no buffer size: the caller must provide the length from
      // kCbGetLbTextLen plus one unit for the zero.
      auto* out = reinterpret_cast<char16_t*>(lp);
      std::copy(w->items[at].begin(), w->items[at].end(), out);
      out[w->items[at].size()] = 0;
      return LResult(w->items[at].size());
    }
    case kCbGetItemData: {
      int at = int(intptr_t(wp));
      return at < 0 || at >= count ? kCbErr : LResult(w->itemData[at]);
    }
    case kCbSetItemData: {
      int at = int(intptr_t(wp));
      if (at < 0 || at >= count) return kCbErr;
      w->itemData[at] = uintptr_t(lp);
      return 0;
    }
  }
  return 0;
}

// Keeps rangeMin <= position <= rangeMax: each change of the range clamps the position again.
LResult TrackbarProc(Window* w, uint32_t message, WParam wp, LParam lp) {
  switch (message) {
    case kTbmGetPos: return w->position;
    case kTbmGetRangeMin: return w->rangeMin;
    case kTbmGetRangeMax: return w->rangeMax;
    case kTbmSetPos:
      w->position = Clamp(int(lp), w->rangeMin, w->rangeMax);
      if (wp) ++w->redraws;
      return 0;
    case kTbmSetRange:
      // Each limit is a signed 16-bit word, so 0xFFF6 in the low word means -10.
      w->rangeMin = int16_t(LowWord(uintptr_t(lp)));
      w->rangeMax = int16_t(HighWord(uintptr_t(lp)));
      if (w->rangeMax < w->rangeMin) std::swap(w->rangeMin, w->rangeMax);
      w->position = Clamp(w->position, w->rangeMin, w->rangeMax);
      return 0;
    case kTbmSetRangeMin:
      w->rangeMin = int(lp);
      // A new minimum above the maximum takes the maximum along: 0..10 with a minimum of 20
      // becomes 20..20.
      w->rangeMax = std::max(w->rangeMax, w->rangeMin);
      w->position = Clamp(w->position, w->rangeMin, w->rangeMax);
      return 0;
    case kTbmSetRangeMax:
      w->rangeMax = int(lp);
      w->rangeMin = std::min(w->rangeMin, w->rangeMax);
      w->position = Clamp(w->position, w->rangeMin, w->rangeMax);
      return 0;
    case kTbmSetTicFreq: w->ticFrequency = std::max(1, int(intptr_t(wp))); return 0;
    case kTbmSetThumbLength: w->thumbLength = std::max(0, int(intptr_t(wp))); return 0;
    case kTbmGetThumbLength: return w->thumbLength;
  }
  return 0;
}

// The dialog manager's procedure: the dialog procedure first, then the defaults.
LResult DialogWindowProc(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  // A non-zero answer from the dialog procedure ends the matter and is the result of the message;
  // zero passes it on to the defaults.
  if (w->dialogProc) {
    intptr_t handled = w->dialogProc(w, message, wp, lp);
    if (handled) return message == kWmInitDialog ? handled : handled;
  }
  // Closing becomes the Cancel command, so both ways out meet in the same handler of the dialog
  // procedure.
  if (message == kWmClose) {
    SendMessage(w, kWmCommand, MakeWParam(kIdcCancel, kBnClicked), 0);
    return 0;
  }
  return DefWindowProc(w, message, wp, lp);
}

// Children go first. Each window gets WM_DESTROY while it is still registered and linked to its
// parent, so its procedure can use both handles.
void DestroyTree(Window* w) {
  // Loops over a copy, because each child takes itself out of w->children.
  for (Window* c : std::vector<Window*>(w->children)) DestroyTree(c);
  Deliver(w, kWmDestroy, 0, 0, false);
  if (UiBackend* b = ActiveUiBackend()) b->Destroyed(w);
  Model& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.live.erase(w);
  Window* self = w;
  m.foreground.compare_exchange_strong(self, nullptr);
  // compare_exchange_strong overwrites its expected value when it fails, so self has to be set
  // again for the second call.
  self = w;
  m.focus.compare_exchange_strong(self, nullptr);
  // PostDueTimers follows t.window without asking Live, so no timer may outlast its window.
  m.timers.erase(std::remove_if(m.timers.begin(), m.timers.end(), [w](const Timer& t) { return t.window == w; }),
                 m.timers.end());
  if (w->parent) {
    auto& sib = w->parent->children;
    sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
  }
  // Posted messages may still hold this pointer; DispatchOne and PeekMessage drop them when Live
  // says no.
  delete w;
}

// Adds up the positions from w to its top-level window: a child at 10,20 in a window at 100,50
// gives 110,70. Null gives 0,0, which GetWindowRect relies on for windows without a parent.
Point ScreenOrigin(Window* w) {
  Point p;
  for (Window* at = w; at; at = at->parent) {
    p.x += at->rect.left;
    p.y += at->rect.top;
  }
  return p;
}

// Frame, bitmap and defbutton share their kind with plainer controls, so the difference goes into
// *style. An unknown word becomes a static control.
WindowKind KindOfTemplate(const std::string& kind, uint32_t* style) {
  if (kind == "static") return WindowKind::kStatic;
  if (kind == "frame") return *style |= kSsSunken, WindowKind::kStatic;
  if (kind == "bitmap") return *style |= kSsBitmap, WindowKind::kStatic;
  if (kind == "button") return WindowKind::kButton;
  if (kind == "defbutton") return *style |= kBsDefPushButton, WindowKind::kButton;
  if (kind == "checkbox") return WindowKind::kCheckBox;
  if (kind == "radio") return WindowKind::kRadio;
  if (kind == "groupbox") return WindowKind::kGroupBox;
  if (kind == "combobox") return WindowKind::kComboBox;
  if (kind == "listbox") return WindowKind::kListBox;
  if (kind == "listview") return WindowKind::kListView;
  if (kind == "trackbar") return WindowKind::kTrackbar;
  if (kind == "edit") return WindowKind::kEdit;
  if (kind == "updown") return WindowKind::kUpDown;
  if (kind == "scrollbar") return WindowKind::kScrollBar;
  return WindowKind::kStatic;
}

// Makes the dialog and its controls but sends no WM_INITDIALOG; the callers do that once
// everything exists. Without a template it returns null and has made nothing.
Window* BuildDialog(std::string_view module, uint16_t templateId, WindowHandle owner, DialogProc proc,
                    Window* parent = nullptr, Point origin = {}) {
  const DialogTemplateData* t = FindDialogTemplate(module, templateId);
  if (!t) return nullptr;
  WindowCreate d;
  d.kind = WindowKind::kDialog;
  d.parent = parent;  // null: top level, owned
  d.id = templateId;
  d.text = t->caption;
  Rect r = DialogUnitsToPixels({t->x, t->y, t->x + t->cx, t->y + t->cy}, t->fontSize, GetScreenDpi());
  if (parent) {
    // A child dialog takes its size from the template but its place from origin.
    r = {origin.x, origin.y, origin.x + r.Width(), origin.y + r.Height()};
  } else if (owner) {
    Rect o = GetWindowRect(owner);
    // The template's position counts from the owner's corner: an owner at 100,50 and a left of 10
    // give 110.
    r = {o.left + r.left, o.top + r.top, o.left + r.right, o.top + r.bottom};
  }
  d.rect = r;
  // A child dialog loses its caption and starts hidden, so the caller decides when to show it; a
  // top-level dialog starts visible.
  d.style =
      parent ? ((t->style & ~(kWsPopup | kWsCaption | kWsVisible)) | kWsChild) : ((t->style & ~kWsChild) | kWsVisible);
  d.module = std::string(module);
  Window* dialog = CreateWindow(d);
  dialog->owner = owner;
  dialog->fontSize = t->fontSize;
  // Set after CreateWindow, so the dialog procedure does not see the dialog's own WM_CREATE.
  dialog->dialogProc = proc;
  dialog->proc = DialogWindowProc;
  // Template order becomes sibling order, which decides the radio groups and which of two
  // overlapping controls is hit.
  for (uint32_t i = 0; i < t->controlCount; ++i) {
    const DialogControlData& c = t->controls[i];
    WindowCreate cc;
    // Set before KindOfTemplate, which adds its own bits to this value.
    cc.style = c.style | kWsChild | kWsVisible;
    cc.kind = KindOfTemplate(c.kind, &cc.style);
    cc.parent = dialog;
    cc.id = c.id;
    cc.text = c.text;
    cc.rect = DialogUnitsToPixels({c.x, c.y, c.x + c.cx, c.y + c.cy}, t->fontSize, GetScreenDpi());
    if (cc.kind == WindowKind::kComboBox) {
      // A drop-down list's window is its closed field: one line of the
      // dialog's font and the field's frame. The template's height is the
      // dropped list's, which covers the controls below only while open.
      const int dpi = GetScreenDpi() > 0 ? GetScreenDpi() : 96;
      // For font size 8 at 96 dpi this is 13 + 8 = 21 pixels.
      const int field = BaseUnitsForFont(t->fontSize).y * dpi / 96 + 8 * dpi / 96;
      // The smaller height wins, so a template field lower than one line is not enlarged.
      cc.rect.bottom = std::min(cc.rect.bottom, cc.rect.top + field);
    }
    cc.module = std::string(module);
    cc.image = c.image;
    CreateWindow(cc);
  }
  return dialog;
}

}  // namespace

const char* WindowKindName(WindowKind kind) {
  switch (kind) {
    case WindowKind::kTopLevel: return "window";
    case WindowKind::kDialog: return "dialog";
    case WindowKind::kStatic: return "static";
    case WindowKind::kButton: return "button";
    case WindowKind::kCheckBox: return "checkbox";
    case WindowKind::kRadio: return "radio";
    case WindowKind::kGroupBox: return "groupbox";
    case WindowKind::kComboBox: return "combobox";
    case WindowKind::kListBox: return "listbox";
    case WindowKind::kListView: return "listview";
    case WindowKind::kTrackbar: return "trackbar";
    case WindowKind::kEdit: return "edit";
    case WindowKind::kUpDown: return "updown";
    case WindowKind::kScrollBar: return "scrollbar";
  }
  // Reached only by a value outside the enum; the switch covers the named kinds above.
  return "window";
}

WindowHandle CreateWindow(const WindowCreate& create) {
  auto* w = new Window();
  w->kind = create.kind;
  // A parent that is no longer live is treated as none, which makes the new window top level.
  w->parent = create.parent && Live(create.parent) ? create.parent : nullptr;
  w->id = create.id;
  w->text = create.text;
  w->rect = create.rect;
  w->style = create.style;
  w->thread = std::this_thread::get_id();
  w->module = create.module;
  w->image = create.image;
  // Has to run before the window joins its siblings, because it looks at the last one added.
  if (w->kind == WindowKind::kRadio && w->parent) {
    // A radio that follows no radio starts a group.
    if (w->parent->children.empty() || w->parent->children.back()->kind != WindowKind::kRadio) w->style |= kWsGroup;
  }
  {
    Model& m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.live.insert(w);
    // Counts up from 1 and gives WindowFromPoint the order in which windows were made.
    w->serial = ++m.created;
    if (w->parent) w->parent->children.push_back(w);
  }
  // Sent after the lock is released, since the procedure may call back into the model.
  Deliver(w, kWmCreate, 0, 0, false);
  // Only children are announced here; top-level dialogs reach the backend through Show.
  if (w->parent)
    if (UiBackend* b = ActiveUiBackend()) b->Created(w);
  return w;
}

bool DestroyWindow(WindowHandle window) {
  if (!Live(window)) return false;
  // Logged while the window can still be read, and only for top-level windows.
  if (!window->parent) ui_internal::TranscriptWindowEvent("destroy", window);
  DestroyTree(window);
  return true;
}

bool IsWindow(WindowHandle window) { return Live(window); }

WindowHandle GetParent(WindowHandle w) { return Live(w) ? w->parent : nullptr; }

// Looks at direct children only; when an id occurs twice, the one made first is found.
WindowHandle GetDlgItem(WindowHandle dialog, int id) {
  if (!Live(dialog)) return nullptr;
  for (Window* c : dialog->children)
    if (c->id == id) return c;
  return nullptr;
}

int GetDlgCtrlID(WindowHandle w) { return Live(w) ? w->id : 0; }
WindowKind GetWindowKind(WindowHandle w) { return Live(w) ? w->kind : WindowKind::kTopLevel; }
std::string GetWindowModule(WindowHandle w) { return Live(w) ? w->module : std::string(); }
uint16_t GetWindowImage(WindowHandle w) { return Live(w) ? w->image : 0; }
// Returns a copy, so a caller can loop over it while children come and go.
std::vector<WindowHandle> GetChildren(WindowHandle w) { return Live(w) ? w->children : std::vector<WindowHandle>{}; }

bool SetWindowText(WindowHandle w, std::u16string_view text) {
  if (!Live(w)) return false;
  // A string_view need not end in a zero, but WM_SETTEXT takes a zero-terminated pointer.
  std::u16string copy(text);
  return SendMessage(w, kWmSetText, 0, reinterpret_cast<LParam>(copy.c_str())) != 0;
}

// Goes through messages, so a replaced window procedure can answer with its own text.
std::u16string GetWindowText(WindowHandle w) {
  if (!Live(w)) return {};
  LResult n = SendMessage(w, kWmGetTextLength);
  // Room for the terminating zero: "abc" reports 3, gets a buffer of 4, and is cut back to the 3
  // units copied.
  std::u16string out(size_t(std::max<LResult>(n, 0)) + 1, u'\0');
  LResult got = SendMessage(w, kWmGetText, out.size(), reinterpret_cast<LParam>(out.data()));
  out.resize(size_t(std::max<LResult>(got, 0)));
  return out;
}

Rect GetWindowRect(WindowHandle w) {
  if (!Live(w)) return {};
  Point o = ScreenOrigin(w->parent);
  return {o.x + w->rect.left, o.y + w->rect.top, o.x + w->rect.right, o.y + w->rect.bottom};
}

Rect GetClientRect(WindowHandle w) {
  if (!Live(w)) return {};
  if (w->kind == WindowKind::kListView) return ui_internal::ListViewClientRect(w);
  return {0, 0, w->rect.Width(), w->rect.Height()};
}

bool MoveWindow(WindowHandle w, const Rect& rect) {
  if (!Live(w)) return false;
  // Relative to the parent. Children keep their own rectangles and move along, because screen
  // positions are summed up on demand.
  w->rect = rect;
  Changed(w);
  if (!w->parent) ui_internal::TranscriptWindowEvent("move", w);
  return true;
}

// The client area starts at the window's own corner; no frame is added. The handle is followed
// without a Live test, so it must be live or null, and null leaves the point unchanged.
Point ClientToScreen(WindowHandle w, Point p) {
  Point o = ScreenOrigin(w);
  return {p.x + o.x, p.y + o.y};
}

Point ScreenToClient(WindowHandle w, Point p) {
  Point o = ScreenOrigin(w);
  return {p.x - o.x, p.y - o.y};
}

WindowHandle WindowFromPoint(Point screen) {
  std::vector<Window*> tops;
  {
    Model& m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    for (Window* w : m.live)
      if (!w->parent) tops.push_back(w);
  }
  // Later top-level windows lie above earlier ones (the live set is ordered
  // by address, which says nothing of when a window was made).
  std::sort(tops.begin(), tops.end(), [](const Window* a, const Window* b) { return a->serial < b->serial; });
  // Finds the innermost window at the point. Later siblings lie on top, so children are tried from
  // the last; a window that is hidden or missed cuts off everything inside it.
  std::function<Window*(Window*)> deepest = [&](Window* w) -> Window* {
    if (!(w->style & kWsVisible) || !GetWindowRect(w).Contains(screen.x, screen.y)) return nullptr;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
      if (Window* hit = deepest(*it)) return hit;
    return w;
  };
  Window* best = nullptr;
  // Goes on after a hit, because a later window lies higher and replaces it.
  for (Window* t : tops)
    if (Window* hit = deepest(t)) best = hit;
  return best;
}

bool ShowWindow(WindowHandle w, bool show) {
  if (!Live(w)) return false;
  // The answer is the window's own flag; IsWindowVisible also asks the parents.
  bool was = w->style & kWsVisible;
  w->style = show ? (w->style | kWsVisible) : (w->style & ~kWsVisible);
  Changed(w);
  if (!w->parent) ui_internal::TranscriptWindowEvent("show", w);
  return was;
}

bool IsWindowVisible(WindowHandle w) {
  if (!Live(w)) return false;
  for (Window* at = w; at; at = at->parent)
    if (!(at->style & kWsVisible)) return false;
  return true;
}

bool EnableWindow(WindowHandle w, bool enable) {
  if (!Live(w)) return false;
  bool wasDisabled = w->style & kWsDisabled;
  // True only for a real change, enabling a disabled window or disabling an enabled one; otherwise
  // WM_ENABLE would be sent for nothing.
  if (enable == wasDisabled) {
    w->style = enable ? (w->style & ~kWsDisabled) : (w->style | kWsDisabled);
    SendMessage(w, kWmEnable, enable ? 1 : 0, 0);
    if (!w->parent) ui_internal::TranscriptWindowEvent("enable", w);
  }
  return wasDisabled;
}

bool IsWindowEnabled(WindowHandle w) { return Live(w) && !(w->style & kWsDisabled); }
uint32_t GetWindowStyle(WindowHandle w) { return Live(w) ? w->style : 0; }
void SetWindowStyle(WindowHandle w, uint32_t style) {
  if (Live(w)) w->style = style;
}

uint32_t GetWindowExStyle(WindowHandle w) { return Live(w) ? w->exStyle : 0; }
void SetWindowExStyle(WindowHandle w, uint32_t exStyle) {
  if (!Live(w)) return;
  w->exStyle = exStyle;
  Changed(w);
}
intptr_t GetWindowUserData(WindowHandle w) { return Live(w) ? w->userData : 0; }
intptr_t SetWindowUserData(WindowHandle w, intptr_t value) {
  if (!Live(w)) return 0;
  return std::exchange(w->userData, value);
}

// Returns the procedure replaced, for the new one to pass messages on through CallWindowProc. For
// a live window it is never null, since a missing one is reported as DefWindowProc. A null proc is
// refused and changes nothing.
WindowProc SetWindowProc(WindowHandle w, WindowProc proc) {
  if (!Live(w) || !proc) return nullptr;
  WindowProc previous = w->proc ? w->proc : DefWindowProc;
  w->proc = proc;
  return previous;
}

WindowProc GetWindowProc(WindowHandle w) { return Live(w) ? (w->proc ? w->proc : DefWindowProc) : nullptr; }

// Does not record, unlike Deliver, so a message handed along a chain of procedures is in the
// transcript once.
LResult CallWindowProc(WindowProc proc, WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  if (!proc || !Live(w)) return 0;
  return proc(w, message, wp, lp);
}

// Answers the messages common to all kinds first, then those of the window's kind. Changes go to
// the backend through Changed, directly or from a nested message.
LResult DefWindowProc(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  if (!w) return 0;
  switch (message) {
    case kWmSetText:
      w->text = lp ? reinterpret_cast<const char16_t*>(lp) : u"";
      Changed(w);
      return 1;
    case kWmGetTextLength: return LResult(w->text.size());
    case kWmGetText: {
      if (!lp || wp == 0) return 0;
      // Leaves one unit for the zero: "hello" with a buffer of 4 gives "hel" and answers 3.
      size_t n = std::min(w->text.size(), size_t(wp) - 1);
      auto* out = reinterpret_cast<char16_t*>(lp);
      std::copy_n(w->text.data(), n, out);
      out[n] = 0;
      return LResult(n);
    }
    case kWmEnable: Changed(w); return 0;
    case kWmSetFont: w->font = reinterpret_cast<void*>(wp); return 0;
    case kWmGetFont: return LResult(w->font);
    case kWmSetRedraw:
      if (wp) {
        // Freezes are counted, so two calls that switch drawing off need two that switch it on,
        // and only the last one redraws.
        if (w->redrawFrozen > 0 && --w->redrawFrozen == 0) RedrawWindow(w);
      } else {
        ++w->redrawFrozen;
      }
      return 0;
  }
  if (w->kind == WindowKind::kStatic && message == kWmPaint) {
    ui_internal::PaintStatic(w);
    return 0;
  }
  if (w->kind == WindowKind::kStatic && message == kStmSetImage) {
    // The image by its resource id in the window's module; answers the previous one.
    const uint16_t previous = w->image;
    w->image = uint16_t(lp);
    Changed(w);
    return previous;
  }
  switch (w->kind) {
    case WindowKind::kCheckBox:
    case WindowKind::kRadio:
    case WindowKind::kButton:
      if (message == kBmGetCheck) return w->check;
      if (message == kBmSetCheck) {
        // A plain button has no check state, and setting the same state again does not repaint.
        if (w->kind != WindowKind::kButton && w->check != int(wp)) {
          w->check = int(wp);
          Changed(w);
        }
        return 0;
      }
      // A released mouse button acts as a click, so PressMouse and Click end up in the same code.
      if (message == kBmClick || message == kWmLButtonUp) {
        if (w->style & kWsDisabled) return 0;
        if (w->kind == WindowKind::kCheckBox) {
          // The state changes before the parent hears of it, so its handler reads the new value.
          SendMessage(w, kBmSetCheck, w->check ? kBstUnchecked : kBstChecked);
        } else if (w->kind == WindowKind::kRadio) {
          // The rest of the group is cleared first, so at most one radio of it is checked when the
          // parent is told.
          for (Window* r : RadioGroup(w))
            if (r != w) SendMessage(r, kBmSetCheck, kBstUnchecked);
          SendMessage(w, kBmSetCheck, kBstChecked);
        }
        // Last use of w here: the parent's handler may destroy the button.
        Notify(w, kBnClicked);
        return 0;
      }
      break;
    case WindowKind::kComboBox: {
      LResult r = ComboProc(w, message, wp, lp);
      // Messages that only read the rows do not repaint.
      if (message != kCbGetCount && message != kCbGetCurSel && message != kCbGetLbText && message != kCbGetLbTextLen &&
          message != kCbGetItemData && message >= kCbAddString && message <= kCbSetItemData)
        Changed(w);
      return r;
    }
    case WindowKind::kListBox: {
      // The list box keeps its rows as the combo box does: its messages map
      // one to one onto the combo box's.
      uint32_t cb = 0;
      switch (message) {
        case kLbAddString: cb = kCbAddString; break;
        case kLbInsertString: cb = kCbInsertString; break;
        case kLbDeleteString: cb = kCbDeleteString; break;
        case kLbResetContent: cb = kCbResetContent; break;
        case kLbSetCurSel: cb = kCbSetCurSel; break;
        case kLbGetCurSel: return w->selection;
        case kLbGetText: cb = kCbGetLbText; break;
        case kLbGetTextLen: cb = kCbGetLbTextLen; break;
        case kLbGetCount: return LResult(w->items.size());
        case kLbGetItemData: cb = kCbGetItemData; break;
        case kLbSetItemData: cb = kCbSetItemData; break;
        // Leaves before ComboProc, so cb holds a real message below.
        default: return 0;
      }
      LResult r = ComboProc(w, cb, wp, lp);
      if (cb != kCbGetLbText && cb != kCbGetLbTextLen && cb != kCbGetItemData) Changed(w);
      return r;
    }
    case WindowKind::kEdit:
      // Start in the low word, end in the high word: a selection from 2 to 5 answers 0x50002.
      if (message == kEmGetSel) return LResult(uint32_t(w->selStart) | uint32_t(w->selEnd) << 16);
      if (message == kEmSetSel) {
        const int size = int(w->text.size());
        const int start = int(intptr_t(wp)), end = int(lp);
        // A negative value means the end of the text, and larger ones are cut to it, so 0 and -1
        // select everything.
        w->selStart = start < 0 ? size : std::min(start, size);
        w->selEnd = end < 0 ? size : std::min(end, size);
        if (w->selEnd < w->selStart) std::swap(w->selStart, w->selEnd);
        Changed(w);
        return 0;
      }
      break;
    case WindowKind::kUpDown:
      if (message == kUdmSetRange32) {
        w->rangeMin = int(intptr_t(wp));
        w->rangeMax = int(lp);
        return 0;
      }
      if (message == kUdmGetRange32) {
        // Either pointer may be null when the caller wants only one limit.
        if (wp) *reinterpret_cast<int*>(wp) = w->rangeMin;
        if (lp) *reinterpret_cast<int*>(lp) = w->rangeMax;
        return 0;
      }
      break;
    case WindowKind::kScrollBar:
      if (message == kSbmSetScrollInfo && lp) {
        const auto* info = reinterpret_cast<const ScrollInfo*>(lp);
        w->rangeMin = info->min;
        w->rangeMax = std::max(info->min, info->max);
        w->page = std::max(0, info->page);
        // The position is clamped against the new range and page and then returned, so the caller
        // learns where the bar really stands.
        w->position = ClampScrollPosition(w->rangeMin, w->rangeMax, w->page, info->pos);
        if (wp) Changed(w);
        return w->position;
      }
      if (message == kSbmGetScrollInfo && lp) {
        *reinterpret_cast<ScrollInfo*>(lp) = {w->rangeMin, w->rangeMax, w->page, w->position};
        return 1;
      }
      break;
    case WindowKind::kTrackbar: {
      LResult r = TrackbarProc(w, message, wp, lp);
      if ((message >= kTbmSetPos && message <= kTbmSetTicFreq) || message == kTbmSetThumbLength) Changed(w);
      return r;
    }
    default: break;
  }
  return 0;
}

// Runs the procedure on the calling thread, even for a window that another thread made. A window
// that is gone answers 0.
LResult SendMessage(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  if (!Live(w)) return 0;
  return Deliver(w, message, wp, lp, false);
}

bool PostMessage(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  std::shared_ptr<Queue> q;
  {
    Model& m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    // The registry test and the reading of w->thread share one lock, so the window cannot leave
    // the registry in between.
    if (!w || !m.live.count(w)) return false;
    q = QueueOf(w->thread);
  }
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    // Goes to the queue of the thread that made the window, whichever thread posts.
    q->messages.push_back({w, message, wp, lp});
  }
  // Wakes a modal loop that waits on this queue.
  q->wake.notify_all();
  return true;
}

namespace {

// Posts WM_TIMER for the timers of this thread that are due on the clock. A
// timer that fell behind (a long stall of its thread, a big step of the test
// clock) posts once, not once a missed period, and its next time is the
// first of its periods after now (its phase kept); one that still has a
// WM_TIMER waiting in the queue posts none, as the host coalesces them.
// Otherwise a stall of seconds queued thousands of messages and the handler
// ran once for each.
void PostDueTimers() {
  std::vector<std::pair<Window*, uintptr_t>> due;
  std::shared_ptr<Queue> q;
  {
    Model& m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    uint64_t now = m.testClock ? m.testNow
                               : uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    for (Timer& t : m.timers) {
      // Each thread posts only for its own windows, so a timer waits until its own thread comes
      // here.
      if (t.window->thread != std::this_thread::get_id() || t.due > now) continue;
      // At least 1, so an interval of 0 does not divide by zero below.
      const uint64_t period = std::max<uint32_t>(t.elapse, 1);
      // With due 100, period 50 and now 230 this adds (130 / 50 + 1) * 50 = 150, so the next time
      // is 250.
      t.due += ((now - t.due) / period + 1) * period;
      due.push_back({t.window, t.id});
    }
    if (due.empty()) return;
    // The queue is fetched under the model's lock, but filled after that is released.
    q = QueueOf(std::this_thread::get_id());
  }
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    for (auto& [w, id] : due) {
      const bool waiting = std::any_of(q->messages.begin(), q->messages.end(), [&, w = w, id = id](const Posted& p) {
        return p.window == w && p.message == kWmTimer && p.w == WParam(id);
      });
      if (!waiting) q->messages.push_back({w, kWmTimer, WParam(id), 0});
    }
  }
  q->wake.notify_all();
}

// Takes one message and delivers it after unlocking, since the procedure may post to the same
// queue. Returns true also when the window was gone, because the queue did get shorter.
bool DispatchOne(const std::shared_ptr<Queue>& q) {
  Posted p;
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    if (q->messages.empty()) return false;
    p = q->messages.front();
    q->messages.pop_front();
  }
  if (Live(p.window)) Deliver(p.window, p.message, p.w, p.l, true);
  return true;
}

}  // namespace

// Timers are looked at once, at the start; the loop then runs until the queue is empty, so
// messages posted by the handlers are delivered in the same call.
int PumpMessages() {
  PostDueTimers();
  auto q = OwnQueue();
  int n = 0;
  while (DispatchOne(q)) ++n;
  return n;
}

bool PeekMessage(Msg* out, bool remove) {
  if (!out) return false;
  if (UiBackend* b = ActiveUiBackend()) b->Pump();
  PostDueTimers();
  auto q = OwnQueue();
  for (;;) {
    Posted p;
    {
      std::lock_guard<std::mutex> lock(q->mutex);
      if (q->messages.empty()) {
        // Quit is reported only when no message is left, and stays set when the caller is merely
        // looking.
        if (!q->quit) return false;
        *out = Msg{nullptr, kWmQuit, WParam(q->quitCode), 0};
        if (remove) q->quit = false;
        return true;
      }
      p = q->messages.front();
      if (remove) q->messages.pop_front();
    }
    if (!Live(p.window)) {  // a message for a window that went meanwhile
      // With remove the message has been taken out already; without it, it must go now, or the
      // loop would find it again and not end.
      if (!remove) {
        std::lock_guard<std::mutex> lock(q->mutex);
        if (!q->messages.empty()) q->messages.pop_front();
      }
      continue;
    }
    *out = Msg{p.window, p.message, p.w, p.l};
    return true;
  }
}

void PostQuitMessage(int exitCode) {
  auto q = OwnQueue();
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->quit = true;
    q->quitCode = exitCode;
  }
  q->wake.notify_all();
}

bool TranslateMessage(const Msg&) { return false; }  // no key messages reach the model

LResult DispatchMessage(const Msg& msg) {
  if (!Live(msg.window)) return 0;
  // Marked as posted in the transcript, because the message came out of the queue.
  return Deliver(msg.window, msg.message, msg.w, msg.l, true);
}

// A rectangle from SetDesktopRect comes first, then the environment, then the model's default.
Rect GetDesktopRect() {
  Model& m = M();
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.desktopSet) return m.desktop;
  }
  // A child process takes its desktop from QVR_UI_DESKTOP ("left,top,right,bottom").
  if (const char* text = std::getenv("QVR_UI_DESKTOP")) {
    Rect r;
    // All four numbers and a positive width and height are needed; anything else falls back to the
    // default.
    if (std::sscanf(text, "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom) == 4 && r.right > r.left &&
        r.bottom > r.top)
      return r;
  }
  std::lock_guard<std::mutex> lock(m.mutex);
  return m.desktop;
}

namespace uitest {
void SetDesktopRect(const Rect& desktop) {
  Model& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.desktop = desktop;
  m.desktopSet = true;
}
}  // namespace uitest

bool InvalidateRect(WindowHandle w, const Rect* rect, bool erase) {
  if (!Live(w)) return false;
  ++w->invalidates;
  // Keeps the last 64 entries, dropping the oldest; the counter above goes on counting.
  if (w->invalidated.size() >= 64) w->invalidated.erase(w->invalidated.begin());
  // A null rectangle stands for the whole window.
  w->invalidated.push_back({rect ? *rect : Rect{0, 0, w->rect.Width(), w->rect.Height()}, erase});
  // A backend on screen paints the window again.
  if (UiBackend* b = ActiveUiBackend()) b->Changed(w);
  return true;
}

// Counts as a redraw, then has the backend paint at once instead of at its next turn.
bool UpdateWindow(WindowHandle w) {
  if (!RedrawWindow(w)) return false;
  if (UiBackend* b = ActiveUiBackend()) b->UpdateNow(w);
  return true;
}

std::vector<InvalidatedRect> InvalidatedRects(WindowHandle w) {
  return Live(w) ? w->invalidated : std::vector<InvalidatedRect>{};
}

bool RedrawWindow(WindowHandle w) {
  if (!Live(w)) return false;
  ++w->redraws;
  if (UiBackend* b = ActiveUiBackend()) b->Changed(w);  // drawn again on screen
  return true;
}

int InvalidateCount(WindowHandle w) { return Live(w) ? w->invalidates : 0; }
int RedrawCount(WindowHandle w) { return Live(w) ? w->redraws : 0; }

// Sends no focus messages. The previous window is returned only if it is still live.
WindowHandle SetFocus(WindowHandle w) {
  if (!Live(w)) return nullptr;
  Window* previous = M().focus.exchange(w);
  return Live(previous) ? previous : nullptr;
}

bool SetWindowPos(WindowHandle w, WindowHandle insertAfter, int x, int y, int cx, int cy, uint32_t flags) {
  if (!Live(w)) return false;
  Rect r = w->rect;
  // Moves without resizing; the size step below starts from the new corner, so both can apply in
  // one call.
  if (!(flags & kSwpNoMove)) r = {x, y, x + r.Width(), y + r.Height()};
  if (!(flags & kSwpNoSize)) {
    r.right = r.left + cx;
    r.bottom = r.top + cy;
  }
  // Only the two topmost markers have an effect; another window as insertAfter leaves the order as
  // it was.
  if (!(flags & kSwpNoZOrder)) {
    if (insertAfter == kHwndTopMost)
      w->topmost = true;
    else if (insertAfter == kHwndNoTopMost)
      w->topmost = false;
  }
  w->rect = r;
  if (flags & kSwpShowWindow) w->style |= kWsVisible;
  Changed(w);
  if (!w->parent) ui_internal::TranscriptWindowEvent("move", w);
  // Only a top-level window comes to the foreground; placing a child leaves it where it was.
  if (!(flags & kSwpNoActivate) && !w->parent) M().foreground.store(w);
  return true;
}

bool IsWindowTopMost(WindowHandle w) { return Live(w) && w->topmost; }

WindowHandle GetForegroundWindow() {
  Window* w = M().foreground.load();
  return Live(w) ? w : nullptr;
}

bool SetForegroundWindow(WindowHandle w) {
  if (!Live(w)) return false;
  while (w->parent) w = w->parent;
  // w is the top-level window by now, so a child brings its whole window forward.
  M().foreground.store(w);
  return true;
}

bool BringWindowToTop(WindowHandle w) { return SetForegroundWindow(w); }

WindowHandle SetActiveWindow(WindowHandle w) {
  // Read before the change, since it is the value to return.
  WindowHandle previous = GetForegroundWindow();
  if (!SetForegroundWindow(w)) return nullptr;
  return previous;
}

WindowHandle GetFocus() {
  Window* w = M().focus.load();
  return Live(w) ? w : nullptr;
}

bool CheckDlgButton(WindowHandle dialog, int id, int state) {
  WindowHandle b = GetDlgItem(dialog, id);
  if (!b) return false;
  SendMessage(b, kBmSetCheck, WParam(state));
  return true;
}

int IsDlgButtonChecked(WindowHandle dialog, int id) {
  WindowHandle b = GetDlgItem(dialog, id);
  return b ? int(SendMessage(b, kBmGetCheck)) : 0;
}

bool SetDlgItemText(WindowHandle dialog, int id, std::u16string_view text) {
  // An unknown id gives a null handle, for which SetWindowText returns false.
  return SetWindowText(GetDlgItem(dialog, id), text);
}

// --- Dialogs.

DialogBaseUnits BaseUnitsForFont(int size) {
  // Average character width and height in pixels at 96 dpi. Listed sizes come from the table,
  // others from the formula: 11 gives (33 + 2) / 4 = 8 and 143 / 8 = 17.
  switch (size) {
    case 8: return {6, 13};
    case 9: return {7, 15};
    case 10: return {7, 16};
    case 12: return {8, 20};
  }
  if (size <= 0) return {6, 13};
  return {(size * 3 + 2) / 4, size * 13 / 8};
}

Rect DialogUnitsToPixels(const Rect& d, int pointSize, int dpi) {
  const DialogBaseUnits b = BaseUnitsForFont(pointSize);
  if (dpi <= 0) dpi = 96;
  // A base unit is 4 dialog units wide and 8 high: with font size 8 at 96 dpi, x 50 gives 50 * 6 /
  // 4 = 75 and y 14 gives 14 * 13 / 8 = 22. The 64-bit product does not overflow before the
  // division.
  const auto x = [&](int v) { return int(int64_t(v) * b.x * dpi / (4 * 96)); };
  const auto y = [&](int v) { return int(int64_t(v) * b.y * dpi / (8 * 96)); };
  return {x(d.left), y(d.top), x(d.right), y(d.bottom)};
}

WindowHandle CreateDialog(std::string_view module, uint16_t templateId, WindowHandle owner, DialogProc proc,
                          LParam param) {
  Window* d = BuildDialog(module, templateId, owner, proc);
  if (!d) return nullptr;
  // Sent when all controls exist, so the procedure can fill them.
  Deliver(d, kWmInitDialog, 0, param, false);
  // The procedure may have destroyed the dialog while handling WM_INITDIALOG.
  if (!Live(d)) return nullptr;
  ui_internal::TranscriptWindowEvent("dialog", d);
  if (UiBackend* b = ActiveUiBackend()) b->Show(d);
  return d;
}

intptr_t DialogBox(std::string_view module, uint16_t templateId, WindowHandle owner, DialogProc proc, LParam param) {
  ui_internal::EnsureScriptFile();
  if (UiScreenUnreachable()) return kDialogFailed;  // nobody would see it: nothing answers for them
  Window* d = BuildDialog(module, templateId, owner, proc);
  if (!d) return kDialogFailed;
  // Set before WM_INITDIALOG, so an EndDialog in there only marks the dialog and the modal loop
  // still returns its code.
  d->modal = true;
  // An owner that was disabled before the call stays disabled afterwards.
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, false);
  Deliver(d, kWmInitDialog, 0, param, false);
  if (Live(d)) ui_internal::TranscriptWindowEvent("dialog", d);
  // The owner is passed as null because this function disables and enables it itself.
  const intptr_t code = ui_internal::RunModalLoop(d, nullptr);
  if (ownerWasEnabled) EnableWindow(owner, true);
  return code;
}

namespace ui_internal {

void NotifyChanged(Window* window) { Changed(window); }

// For a page inside another window: it has a parent but no owner, stays hidden, and is not handed
// to the backend's Show.
Window* CreateChildDialog(std::string_view module, uint16_t templateId, Window* parent, Point origin, DialogProc proc,
                          LParam param) {
  if (!Live(parent)) return nullptr;
  Window* d = BuildDialog(module, templateId, nullptr, proc, parent, origin);
  if (!d) return nullptr;
  Deliver(d, kWmInitDialog, 0, param, false);
  return Live(d) ? d : nullptr;
}

Rect DialogTemplateSize(std::string_view module, uint16_t templateId) {
  const DialogTemplateData* t = FindDialogTemplate(module, templateId);
  if (!t) return {};
  // Measured from 0,0, so right and bottom are the width and height.
  return DialogUnitsToPixels({0, 0, t->cx, t->cy}, t->fontSize, GetScreenDpi());
}

// Runs until the dialog has ended or is gone, then destroys it. Each round tries posted messages,
// then the backend, then the driver, then the script, and starts again after any of them did
// something, so what a step caused is handled before the next step.
intptr_t RunModalLoop(Window* d, WindowHandle owner) {
  EnsureScriptFile();
  if (UiScreenUnreachable()) {
    if (Live(d)) DestroyWindow(d);
    return kDialogFailed;
  }
  d->modal = true;
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, false);
  UiBackend* backend = ActiveUiBackend();
  // A dialog that ended during its initialisation is not shown at all.
  if (backend && Live(d) && !d->ended) backend->Show(d);
  auto q = OwnQueue();
  while (Live(d) && !d->ended) {
    PostDueTimers();
    if (DispatchOne(q)) continue;
    if (backend && backend->Pump()) continue;
    // With a backend the script and the automatic cancel are skipped, so the loop waits for a
    // person.
    bool waitForPosts = backend != nullptr;  // a person answers on screen
    if (RunDriver(d, &waitForPosts)) continue;
    if (!waitForPosts) {
      bool exhausted = false;
      if (RunScriptStep(d, &exhausted)) continue;
      // Headless: nothing will ever come; the dialog is cancelled.
      SendMessage(d, kWmCommand, MakeWParam(kIdcCancel, kBnClicked), 0);
      // A procedure that ignores Cancel would keep the loop going for ever, so the dialog is ended
      // for it.
      if (Live(d) && !d->ended) EndDialog(d, kIdcCancel);
      continue;
    }
    std::unique_lock<std::mutex> lock(q->mutex);
    // The wait is short so that timers and the backend get their turn without a post. The
    // condition is tested under the queue's lock, so a message posted just before is not missed.
    q->wake.wait_for(lock, std::chrono::milliseconds(backend ? 5 : 20), [&] { return !q->messages.empty(); });
  }
  // A dialog that was destroyed without EndDialog counts as cancelled.
  const intptr_t code = Live(d) ? d->endCode : kIdcCancel;
  if (Live(d)) DestroyWindow(d);
  if (ownerWasEnabled) EnableWindow(owner, true);
  return code;
}

}  // namespace ui_internal

// Only marks a modal dialog, which its loop destroys later, so the calling procedure can go on
// using the handle. A dialog without a loop is hidden and stays alive.
bool EndDialog(WindowHandle dialog, intptr_t code) {
  if (!Live(dialog) || dialog->kind != WindowKind::kDialog) return false;
  dialog->ended = true;
  dialog->endCode = code;
  if (!dialog->modal) ShowWindow(dialog, false);
  return true;
}

// The nearest dialog, which can be w itself or a child dialog and not the outermost one.
WindowHandle GetDialogOf(WindowHandle w) {
  if (!Live(w)) return nullptr;
  for (Window* at = w; at; at = at->parent)
    if (at->kind == WindowKind::kDialog) return at;
  return nullptr;
}

intptr_t GetDialogUserData(WindowHandle d) { return Live(d) ? d->dialogData : 0; }
void SetDialogUserData(WindowHandle d, intptr_t value) {
  if (Live(d)) d->dialogData = value;
}

// --- Clock and timers.

void UseTestClock(bool on) {
  Model& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.testClock = on;
}

uint64_t TickCount() {
  Model& m = M();
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.testClock) return m.testNow;
  }
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void AdvanceTestClock(uint32_t ms) {
  {
    Model& m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.testNow += ms;
  }
  // Called after the lock is released, because it takes the lock itself. It posts only the timers
  // of the calling thread.
  PostDueTimers();
}

void Sleep(uint32_t ms) {
  bool test;
  {
    Model& m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    test = m.testClock;
  }
  // On the test clock this does not wait; it moves the time on and posts what became due.
  if (test)
    AdvanceTestClock(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uintptr_t SetTimer(WindowHandle w, uintptr_t id, uint32_t elapse) {
  // TickCount takes the model's mutex, so it has to be called before the lock below.
  uint64_t now = TickCount();
  Model& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (!w || !m.live.count(w)) return 0;
  // Setting a timer that exists restarts it with the new interval, so a window has one timer per
  // id.
  for (Timer& t : m.timers)
    if (t.window == w && t.id == id) {
      t.elapse = elapse;
      t.due = now + std::max<uint32_t>(elapse, 1);
      return id;
    }
  m.timers.push_back({w, id, elapse, now + std::max<uint32_t>(elapse, 1)});
  return id;
}

// A WM_TIMER already in the queue stays there and is still delivered.
bool KillTimer(WindowHandle w, uintptr_t id) {
  Model& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto it = std::find_if(m.timers.begin(), m.timers.end(), [&](const Timer& t) { return t.window == w && t.id == id; });
  if (it == m.timers.end()) return false;
  m.timers.erase(it);
  return true;
}

// --- Keys and mouse hooks.

int16_t GetKeyState(int vk) {
  Model& m = M();
  // A code outside the table counts as not pressed.
  auto down = [&](int k) { return k >= 0 && k < 256 && m.keys[k].load(); };
  bool d = down(vk);
  // The general Shift and Control keys are down when either side is; asking for one side looks at
  // that side alone.
  if (vk == kVkShift) d = d || down(kVkLShift) || down(kVkRShift);
  if (vk == kVkControl) d = d || down(kVkLControl) || down(kVkRControl);
  // Only the high bit is set, which is why callers test for a value below zero.
  return d ? int16_t(-32768) : int16_t(0);
}

int16_t GetAsyncKeyState(int vk) { return GetKeyState(vk); }

struct HookRecord {
  MouseHookProc proc;
};

namespace {
// Per thread, and owner of the records: UnhookMouseHook and ResetModel delete them.
thread_local std::vector<HookRecord*> t_hooks;  // newest first
}

HookHandle SetMouseHook(MouseHookProc proc) {
  if (!proc) return nullptr;
  auto* h = new HookRecord{proc};
  // The newest hook goes in front, where MoveMouse calls it first.
  t_hooks.insert(t_hooks.begin(), h);
  return h;
}

// Finds only hooks of the calling thread; others give false and are not deleted.
bool UnhookMouseHook(HookHandle hook) {
  auto it = std::find(t_hooks.begin(), t_hooks.end(), hook);
  if (it == t_hooks.end()) return false;
  t_hooks.erase(it);
  delete hook;
  return true;
}

// Calls the next older hook. MoveMouse starts only the newest one, so older hooks run when each
// newer one passes the event on. The end of the chain answers 0.
LResult CallNextHook(HookHandle current, int code, WParam message, const MouseHookInfo* info) {
  auto it = std::find(t_hooks.begin(), t_hooks.end(), current);
  if (it == t_hooks.end() || ++it == t_hooks.end()) return 0;
  return (*it)->proc(code, message, info);
}

// --- Test interface (the parts that reach into windows).

namespace uitest {

bool Click(WindowHandle c) {
  if (!Live(c)) return false;
  if (c->kind != WindowKind::kButton && c->kind != WindowKind::kCheckBox && c->kind != WindowKind::kRadio) return false;
  // Refuses what a person could not click: a control that is disabled or hidden, also through a
  // hidden parent.
  if (!IsWindowEnabled(c) || !IsWindowVisible(c)) return false;
  SendMessage(c, kBmClick);
  return true;
}

bool SetCheck(WindowHandle c, bool checked) {
  if (!Live(c)) return false;
  // Goes through Click, so the parent gets its notification as from a person. A control already in
  // the wanted state gets no message.
  if (bool(c->check) != checked) return Click(c);
  return true;
}

bool Select(WindowHandle combo, int index) {
  if (!Live(combo) || (combo->kind != WindowKind::kComboBox && combo->kind != WindowKind::kListBox) ||
      !IsWindowEnabled(combo))
    return false;
  if (index < 0 || index >= int(combo->items.size())) return false;
  SendMessage(combo, combo->kind == WindowKind::kListBox ? kLbSetCurSel : kCbSetCurSel, WParam(index));
  // Setting the selection by message tells the parent nothing, so the notification of a person's
  // choice is sent here.
  Notify(combo, combo->kind == WindowKind::kListBox ? kLbnSelChange : kCbnSelChange);
  return true;
}

bool Slide(WindowHandle tb, int position) {
  if (!Live(tb) || tb->kind != WindowKind::kTrackbar || !IsWindowEnabled(tb)) return false;
  SendMessage(tb, kTbmSetPos, 1, position);
  // Read back because the trackbar clamps: asking for 150 on 0..100 reports 100 to the parent.
  int pos = tb->position;
  if (tb->parent) {
    SendMessage(tb->parent, kWmHScroll, MakeWParam(kTbThumbTrack, uint16_t(pos)), reinterpret_cast<LParam>(tb));
    // The drag is closed at once, so a handler that waits for the end of tracking runs too.
    SendMessage(tb->parent, kWmHScroll, MakeWParam(kTbEndTrack, 0), reinterpret_cast<LParam>(tb));
  }
  return true;
}

bool MoveMouse(WindowHandle w, Point client, uintptr_t extraInfo) {
  if (!Live(w)) return false;
  MouseHookInfo info;
  info.point = ClientToScreen(w, client);
  // The capturing window takes the mouse wherever it is.
  info.window = GetCapture();
  if (!info.window) info.window = WindowFromPoint(info.point);
  if (!info.window) info.window = w;
  info.hitTest = kHtClient;
  info.extraInfo = extraInfo;
  // A hook that answers non-zero swallows the move, and the window does not get WM_MOUSEMOVE.
  if (!t_hooks.empty() && t_hooks.front()->proc(kHcAction, kWmMouseMove, &info) != 0) return true;
  // The receiver may be another window than w, so the point is converted again for it.
  Point at = ScreenToClient(info.window, info.point);
  WParam keys = (GetKeyState(kVkShift) < 0 ? 0x4 : 0) | (GetKeyState(kVkControl) < 0 ? 0x8 : 0);
  // x in the low word and y in the high word, each cut to 16 bits; -1 becomes 0xFFFF, which the
  // receiver must read as signed.
  SendMessage(info.window, kWmMouseMove, keys, LParam(uint16_t(at.x)) | LParam(uint16_t(at.y)) << 16);
  return true;
}

// Finds its target as MoveMouse does, but asks no hook.
bool PressMouse(WindowHandle w, Point client, bool down) {
  if (!Live(w)) return false;
  const Point screen = ClientToScreen(w, client);
  WindowHandle to = GetCapture();
  if (!to) to = WindowFromPoint(screen);
  if (!to) to = w;
  const Point at = ScreenToClient(to, screen);
  WParam keys = (down ? 0x1 : 0) | (GetKeyState(kVkShift) < 0 ? 0x4 : 0) | (GetKeyState(kVkControl) < 0 ? 0x8 : 0);
  SendMessage(to, down ? kWmLButtonDown : kWmLButtonUp, keys, LParam(uint16_t(at.x)) | LParam(uint16_t(at.y)) << 16);
  return true;
}

void SetKeyDown(int vk, bool down) {
  // Codes outside the table are ignored.
  if (vk >= 0 && vk < 256) M().keys[vk] = down;
}

void ResetKeys() {
  for (auto& k : M().keys) k = false;
}

// A window that is gone gives a state with nothing filled in.
ControlState ReadState(WindowHandle w, StateRows rows) {
  ControlState s;
  if (!Live(w)) return s;
  s.window = w;
  s.id = w->id;
  s.kind = w->kind;
  s.text = w->text;
  s.rect = w->rect;
  s.style = w->style;
  s.visible = IsWindowVisible(w);
  s.enabled = IsWindowEnabled(w);
  s.check = w->check;
  s.rowsSerial = w->rowsSerial;
  s.rowCount = w->kind == WindowKind::kListView ? int(w->cells.size()) : int(w->items.size());
  if (rows == StateRows::kWith) s.items = w->items;
  s.selection = w->selection;
  s.rangeMin = w->rangeMin;
  s.rangeMax = w->rangeMax;
  s.position = w->position;
  s.ticFrequency = w->ticFrequency;
  s.thumbLength = w->thumbLength;
  s.page = w->page;
  // Without rows, the texts, columns and cells are not copied; rowCount and rowsSerial are still
  // filled, so a caller can notice a change cheaply.
  if (rows == StateRows::kWithout) {
    s.listExStyle = w->listExStyle;
    return s;
  }
  for (const Window::Column& c : w->columns) {
    s.columns.push_back(c.title);
    s.columnWidths.push_back(c.width);
  }
  s.cells = w->cells;
  s.listExStyle = w->listExStyle;
  return s;
}

std::vector<ControlState> ReadAllStates(WindowHandle dialog) {
  std::vector<ControlState> out;
  for (WindowHandle c : GetChildren(dialog)) out.push_back(ReadState(c));
  return out;
}

void RecordMessages(bool on) {
  Model& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  // Switching off keeps what was recorded; ClearTranscript empties it.
  m.recording = on;
}

std::vector<MessageRecord> Transcript() {
  Model& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  return m.transcript;
}

void ClearTranscript() {
  Model& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.transcript.clear();
}

void SetModalDriver(ModalDriver driver) {
  Model& m = M();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.driver = std::move(driver);
}

// Brings the model to a known start for the next test, which includes the test clock switched on
// at 0.
void ResetModel() {
  std::vector<Window*> tops;
  {
    Model& m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Only collected here: DestroyWindow takes the same mutex, so it has to wait until this one is
    // released.
    for (Window* w : m.live)
      if (!w->parent) tops.push_back(w);
  }
  // A window that went down with an earlier one fails the Live test in DestroyWindow and is
  // skipped.
  for (Window* w : tops) DestroyWindow(w);
  Model& m = M();
  {
    std::lock_guard<std::mutex> lock(m.mutex);
    // Follows the destruction, so timers, records and messages that the procedures left behind go
    // as well.
    m.timers.clear();
    m.testClock = true;
    m.testNow = 0;
    m.recording = false;
    m.transcript.clear();
    m.driver = nullptr;
    for (auto& [thread, q] : m.queues) {
      std::lock_guard<std::mutex> ql(q->mutex);
      q->messages.clear();
    }
  }
  ResetKeys();
  // Only the calling thread's hooks can be reached from here.
  for (HookRecord* h : t_hooks) delete h;
  t_hooks.clear();
}

bool CaptureScreen(const std::string& pngPath, WindowHandle dialog, Bitmap* pixels, Point* clientOrigin) {
  UiBackend* b = ActiveUiBackend();
  return b && b->CaptureScreen(pngPath, dialog, pixels, clientOrigin);
}

bool ReadShownText(WindowHandle control, ShownTextLayout* layout) {
  UiBackend* b = ActiveUiBackend();
  return b && layout && b->ShownText(control, layout);
}

}  // namespace uitest

namespace {
bool ScreenAsked() {
  const char* which = std::getenv("QVR_UI_BACKEND");
  return which && std::string_view(which) == "gtk";
}
}  // namespace

// The choice is made on the first call and kept, a failure included, so the message below is
// printed once. Null means either that no screen was asked for or that it could not start;
// UiScreenUnreachable tells the two apart.
UiBackend* ActiveUiBackend() {
  static UiBackend* backend = []() -> UiBackend* {
    if (!ScreenAsked()) return nullptr;
    std::filesystem::path file;
    // A path from the environment wins; otherwise the library is looked for beside the module that
    // contains this function.
    if (const char* named = std::getenv("QVR_UI_GTK_LIBRARY"); named && *named)
      file = named;
    else
      file = ModuleFileName(ModuleOfAddress(reinterpret_cast<const void*>(&ActiveUiBackend))).parent_path() /
             "libqvuigtk.so";
    ModuleHandle module = LoadModule(file.string());
    auto create =
        module ? reinterpret_cast<QvUiBackendCreateFn>(FindExport(module, "qv_ui_gtk_backend_create")) : nullptr;
    UiBackend* made = create ? create() : nullptr;
    if (!made)
      std::fprintf(stderr,
                   "QVR_UI_BACKEND=gtk: cannot start the GTK backend (%s); no box or dialog is shown or answered\n",
                   file.c_str());
    return made;
  }();
  return backend;
}

bool UiScreenUnreachable() {
  // True only when a screen was asked for and did not start. The dialogs then fail, where a plain
  // headless run would answer from the script.
  static const bool unreachable = ScreenAsked() && !ActiveUiBackend();
  return unreachable;
}

namespace ui_internal {

bool RunDriver(Window* dialog, bool* waitForPosts) {
  uitest::ModalDriver driver;
  {
    Model& m = M();
    std::lock_guard<std::mutex> lock(m.mutex);
    // Copied, so the driver runs without the lock and may open dialogs or set another driver.
    driver = m.driver;
  }
  // Without a driver *waitForPosts stays as it was, and the modal loop can turn to the script.
  if (!driver) return false;
  // True means that the driver did something and the loop goes round again; false makes the loop
  // wait for posted messages instead of using the script.
  if (driver(dialog)) return true;
  *waitForPosts = true;
  return false;
}

}  // namespace ui_internal

}  // namespace qv::platform
