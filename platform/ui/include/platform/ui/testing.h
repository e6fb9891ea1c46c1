// Test interface of the dialog model: find, click, select, slide, move the
// mouse through the hook chain, press keys, read every control's state, the
// transcript of messages, and scripts that answer common dialogs and drive
// modal loops. The headless backend also reads a script file named by
// QVR_UI_SCRIPT at the first modal loop or common dialog, so whole programs
// can be driven from outside.
//
// Script file: one step a line, '#' comments, ids and numbers decimal or 0x..:
//   click <id>                 a button, check box or radio of the active dialog
//                              (or of its visible child dialog: a sheet's page)
//   check <id> <0|1>           set a check state (with BN_CLICKED when it changes)
//   select <id> <index>        a combo box row (CBN_SELCHANGE) or a list box row (LBN_SELCHANGE)
//   slide <id> <position>      a trackbar (clamped; WM_HSCROLL track and end)
//   mouse <id> <x> <y>         the mouse at a client point of a control (id 0: the dialog)
//   press <id> <x> <y>         the left button down there; release <id> <x> <y>: up
//   key <vk> <down|up>         key state
//   advance <ms>               the test clock
//   post <message> <w> <l>     a message to the active dialog
//   end <code>                 end the active dialog with a code
//   messagebox <answer>        the answer of the next message box
//   color <0xBBGGRR> | color cancel       the next colour chooser
//   file "<name>" | file cancel | file error <code>   the next open or save dialog
// A number outside the range of what its step sets (an id above 65535, an
// advance beyond 32 bits or below 0, a colour above 0xFFFFFF) fails the
// script with its line. Dialog steps run when the active modal loop has nothing to do; message-box,
// colour and file lines answer the next dialog of their kind. A modal loop whose
// script is used up and whose queue stays empty ends with IDCANCEL (headless).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/window.h"

namespace qv::platform::uitest {

// Controls.
bool Click(WindowHandle control);
bool SetCheck(WindowHandle control, bool checked);
bool Select(WindowHandle combo, int index);
bool Slide(WindowHandle trackbar, int position);
// The mouse at a point of the window's client area: the thread's hook chain
// first (screen point, window under it, hit test, extra info), then
// WM_MOUSEMOVE to that window unless a hook swallowed it (answered nonzero).
// A capturing window (window_services.h) takes the move wherever it is.
bool MoveMouse(WindowHandle window, Point client, uintptr_t extraInfo = 0);
// The left button pressed (down) or released at a client point: WM_LBUTTONDOWN
// or WM_LBUTTONUP to the capturing window, else to the window under it.
bool PressMouse(WindowHandle window, Point client, bool down);
void SetKeyDown(int vk, bool down);
void ResetKeys();

struct ControlState {
  WindowHandle window = nullptr;
  int id = 0;
  WindowKind kind = WindowKind::kStatic;
  std::u16string text;
  Rect rect;  // window rect, parent's client coordinates
  uint32_t style = 0;
  bool visible = false;
  bool enabled = false;
  int check = 0;
  std::vector<std::u16string> items;
  int selection = -1;
  int rangeMin = 0, rangeMax = 0, position = 0, ticFrequency = 0;
  int thumbLength = 0;  // track bars
  int page = 0;         // scroll bars
  // List views: column titles and widths, rows of cells, extended style.
  std::vector<std::u16string> columns;
  std::vector<int> columnWidths;
  std::vector<std::vector<std::u16string>> cells;
  uint32_t listExStyle = 0;
  // Rows of combo boxes, list boxes and list views: how many, and a serial
  // that moves on whenever they (or their item data, cells or columns) change.
  int rowCount = 0;
  uint64_t rowsSerial = 0;
};
// kWithout leaves items, columns and cells empty (rowCount and rowsSerial
// still tell of them): a read whose cost does not grow with a list's rows.
enum class StateRows { kWith, kWithout };
ControlState ReadState(WindowHandle window, StateRows rows = StateRows::kWith);
std::vector<ControlState> ReadAllStates(WindowHandle dialog);  // the dialog's children in order

// WM_PAINT to the window and then, parents before children, to every window
// in it that is visible, as the system paints a window it redraws; what they
// draw is in the GDI recorder (statics draw their bitmap or face and text).
void PaintVisible(WindowHandle window);

// Transcript of messages delivered (sent or dispatched) while recording is on.
struct MessageRecord {
  WindowHandle window = nullptr;
  int id = 0;
  uint32_t message = 0;
  WParam w = 0;
  LParam l = 0;
  bool posted = false;
};
void RecordMessages(bool on);
std::vector<MessageRecord> Transcript();
void ClearTranscript();

// Modal loops: a driver runs whenever the innermost modal loop of the thread
// has nothing to do, with that dialog; it returns false when it has nothing
// more to do (the loop then waits for posted messages).
using ModalDriver = std::function<bool(WindowHandle dialog)>;
void SetModalDriver(ModalDriver driver);
// Script steps (the file's syntax) for the modal loops and common dialogs.
// False and a message on a bad line.
bool LoadScript(const std::string& text, std::string* error = nullptr);
void ClearScript();

// Common dialogs: the requests seen and the scripted answers.
struct ColorAnswer {
  bool ok = false;
  ColorRef color = 0;
};
void ScriptColorAnswers(std::vector<ColorAnswer> answers);  // none left: cancel
std::vector<ChooseColorRequest> RecordedColorRequests();
void ScriptFileAnswers(std::vector<FileDialogResult> answers);  // none left: cancel
// Requests as the backend got them (placement set once a hook ran).
std::vector<FileDialogRequest> RecordedFileRequests();
// The current directory at the moment each file dialog opened.
std::vector<std::u16string> RecordedFileDialogFolders();

// With a backend that shows dialogs (QVR_UI_BACKEND=gtk): writes a PNG of the
// whole screen as the display server has it, gives its pixels and where the
// dialog's client area lies on it. False when headless or on failure.
bool CaptureScreen(const std::string& pngPath, WindowHandle dialog, Bitmap* pixels, Point* clientOrigin);

// With such a backend: how a control's text is drawn. `text` is the laid-out
// text's logical rect and `room` the control's rect as the model has it, both
// on the screen's pixels; `ellipsized` when the backend cut the text short to
// make it fit; `color` the text's colour (0x00BBGGRR); `missingGlyphs` the
// characters no installed font has (drawn as boxes). False when headless or
// when the backend draws no text for the control.
struct ShownTextLayout {
  Rect text;
  Rect room;
  bool ellipsized = false;
  ColorRef color = 0;
  int missingGlyphs = 0;
};
bool ReadShownText(WindowHandle control, ShownTextLayout* layout);

// The desktop rectangle GetDesktopRect answers from now on.
void SetDesktopRect(const Rect& desktop);

// Transcript file: with QVR_UI_TRANSCRIPT naming a file, every message box
// and every change of a top-level window (a dialog made after WM_INITDIALOG
// with its controls, move, show, enable, destroy) is appended to it as one
// JSON line: {"event": "messagebox", "text", "caption", "style", "owned", "answer"}
// or {"event": "dialog"|"move"|"show"|"enable"|"destroy", "id", "caption",
// "rect": [l, t, r, b], "visible", "enabled", "controls": [{"id", "text",
// "image"}] (dialog only), "topmost", "owned", "foreground", "focus"}, or
// {"event": "filedialog", "save", "owned", "filter", "defext", "flags",
// "name" (initial), "title", "capacity", "folder" (the current directory
// when it opened), "hook", "ok", "result", "error", and with a hook "rect",
// "topmost", "foreground", "focus" of its window}; texts UTF-8. Programs run as child processes are
// read this way.

// A backend that shows message boxes on a screen adds where the box's parts
// lie (screen pixels) to the transcript file once the box is up:
// {"event": "messagebox-shown", "caption", "keepAbove", "window", "title", "icon",
// "text", "ok" (each [l, t, r, b]), "xid" (the native window)}.
struct ShownMessageBox {
  std::u16string caption;
  bool keepAbove = false;
  Rect window, title, text, ok, icon;  // icon: empty when the box shows none
  uint64_t nativeWindow = 0;
};
void TranscriptShownMessageBox(const ShownMessageBox& box);

// A dialog on screen as the display server has it, written once it is shown
// and painted: {"event": "dialog-shown", "id", "caption", "xid", "client"
// (the client area's screen rect), "controls": [{"id", "kind", "text",
// "visible", "rect" (screen)}], "blits": [the paint's picture rects, screen]}.
struct ShownControl {
  int id = 0;
  std::string kind;
  std::u16string text;
  bool visible = false;
  Rect rect;
};
struct ShownDialog {
  int id = 0;
  std::u16string caption;
  uint64_t nativeWindow = 0;
  Rect client;
  std::vector<ShownControl> controls;
  std::vector<Rect> blits;
};
void TranscriptShownDialog(const ShownDialog& dialog);

// Forgets every window, record, script, driver, key and timer state; the
// clock goes back to the test clock at 0 (tests call it in SetUp).
void Reset();

}  // namespace qv::platform::uitest
