// Internal parts of the dialog model shared by its sources.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/window.h"

namespace qv::platform {

struct Window {
  WindowKind kind = WindowKind::kTopLevel;
  uint64_t serial = 0;  // creation order: later top-level windows lie above earlier ones
  Window* parent = nullptr;
  Window* owner = nullptr;  // a top-level window's owner (dialogs)
  uint16_t id = 0;
  std::u16string text;
  Rect rect;  // parent's client coordinates (screen for top level)
  uint32_t style = 0;
  uint32_t exStyle = 0;
  intptr_t userData = 0;
  intptr_t dialogData = 0;
  WindowProc proc = nullptr;
  DialogProc dialogProc = nullptr;
  std::vector<Window*> children;
  std::thread::id thread;
  std::string module;
  uint16_t image = 0;
  void* font = nullptr;  // WM_SETFONT's GDI object
  // Control state.
  int check = 0;
  std::vector<std::u16string> items;
  std::vector<uintptr_t> itemData;
  int selection = -1;
  int rangeMin = 0, rangeMax = 100, position = 0, ticFrequency = 1;
  int thumbLength = 0;           // track bars
  int selStart = 0, selEnd = 0;  // edits
  int page = 0;                  // scroll bars
  // Window services (window_services.h).
  struct MenuItem {
    uint32_t id;
    std::u16string text;
  };
  std::vector<MenuItem> systemMenu;
  uint16_t largeIcon = 0, smallIcon = 0;
  bool iconic = false;
  int redrawFrozen = 0;
  bool (*keyFilter)(Window* dialog, uint32_t message, uintptr_t vk) = nullptr;
  // List views: columns, rows of cells (item, sub-items), extended style.
  struct Column {
    std::u16string title;
    int width = 0;
  };
  std::vector<Column> columns;
  std::vector<std::vector<std::u16string>> cells;
  uint32_t listExStyle = 0;
  // Moves on at every change of the rows (items, item data, cells, columns),
  // so a backend refills a list only when they changed.
  uint64_t rowsSerial = 0;
  // Redraw record.
  int invalidates = 0, redraws = 0;
  std::vector<InvalidatedRect> invalidated;  // the latest 64
  // Dialogs.
  int fontSize = 8;
  bool topmost = false;
  bool modal = false;
  bool ended = false;
  intptr_t endCode = 0;
};

namespace ui_internal {

// A static's WM_PAINT: its bitmap, or its face and text, through the GDI recorder.
void PaintStatic(Window* window);

// A property of the window changed: the backend shows it (counted as an invalidation).
void NotifyChanged(Window* window);
// A report list view's client area (list_view.cpp).
Rect ListViewClientRect(const Window* window);

// Script lines for message boxes (message_box.cpp keeps the answers).
void AppendMessageBoxAnswer(int answer);
// Loads QVR_UI_SCRIPT once per process (headless backend).
void EnsureScriptFile();
// One step of the loaded script for a modal loop with nothing to do: true
// when a step ran; *exhausted when a script was loaded and is used up.
bool RunScriptStep(Window* dialog, bool* exhausted);
// Runs the thread's due timers, posted messages and the modal driver.
bool RunDriver(Window* dialog, bool* waitForPosts);
// Appends to the QVR_UI_TRANSCRIPT file (testing.h); nothing without it.
void TranscriptWindowEvent(const char* event, Window* window);
// A common file dialog: the request, where it started, its window and the answer.
void TranscriptFileDialog(const FileDialogRequest& request, std::u16string_view folder, Window* window,
                          const FileDialogResult& result);
void TranscriptMessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t style,
                          int answer);
// A dialog of the module's template as a child of parent at origin (parent's
// client coordinates), hidden until shown; WM_INITDIALOG gets param. Null when
// the template is missing.
Window* CreateChildDialog(std::string_view module, uint16_t templateId, Window* parent, Point origin, DialogProc proc,
                          LParam param);
// The template's size in pixels (empty when missing).
Rect DialogTemplateSize(std::string_view module, uint16_t templateId);
// Runs the modal loop of an already built dialog until EndDialog; the owner is
// disabled meanwhile. Destroys the dialog and returns its end code.
intptr_t RunModalLoop(Window* dialog, WindowHandle owner);

// Forgets capture, foreground, wait cursor and the services' records.
void ResetWindowServices();

}  // namespace ui_internal

namespace uitest {
// Destroys every window and forgets timers, transcript, driver, keys, hooks.
void ResetModel();
}  // namespace uitest
}  // namespace qv::platform
