// The backend interface of the dialog model: what shows the model's dialogs.
// Without one (the default, and in tests) the model is headless. With
// QVR_UI_BACKEND=gtk the model loads the GTK 3 backend, a separate library
// (libqvuigtk.so beside libqvplatform.so, or the file QVR_UI_GTK_LIBRARY
// names), through platform/dynlib at its first dialog or common dialog; the
// library exports one C function, qv_ui_gtk_backend_create, that returns the
// backend. The backend works on the model only through the model's own calls
// (platform/ui/window.h, testing.h), so a widget's event becomes the same
// message a test would produce.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/resources.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/testing.h"
#include "platform/ui/window.h"

namespace qv::platform {

// Contract. The model makes the backend once a process, at the first call
// that asks for it (ActiveUiBackend), and never deletes it. Every member is
// called by the dialog model (window.cpp, window_services.cpp,
// message_box.cpp, script.cpp) on the thread that owns the window concerned,
// or that made the call (a message box, a common dialog, the wait cursor), and
// never with the model's lock held: a member may call the model's functions
// (SendMessage, GetWindowText, the uitest reads) to learn what to show, and a
// widget event goes back in as such a call (a close on screen is the message
// a test would send; the dialog procedure ends the dialog). A member does not
// destroy windows or end dialogs itself, and waits only in the box or common
// dialog it was asked to show; a window handle it was given is valid until
// the matching Destroyed returns and is never kept beyond it. Exceptions must
// not leave a member (the model's callers are C boundaries and message loops).
//
// Per member: no member answers a code (the dialog model's own calls report
// failures); "Blocks" says which wait for a person; "Optional" ones have a
// body here, and without any backend (headless) the model does what each
// member's "Headless" says.
class UiBackend {
 public:
  virtual ~UiBackend() = default;
  // A dialog was made (after WM_INITDIALOG): show it and its controls. Called
  // by CreateDialog, and by the modal loop before its first wait.
  // Never blocks. Headless: nothing is shown; tests drive the model.
  virtual void Show(WindowHandle dialog) = 0;
  // A property of a window changed (text, check, rows, selection, position,
  // range, visibility, enabled state, rect), or it was invalidated or redrawn:
  // show it as the model now has it. Frequent; keep it cheap.
  // Never blocks. Headless: nothing.
  virtual void Changed(WindowHandle window) = 0;
  // The window is about to go (after its WM_DESTROY, before the model forgets
  // it): drop every widget and reference of it.
  // Never blocks. Headless: nothing.
  virtual void Destroyed(WindowHandle window) = 0;
  // A control was made on a dialog that is already shown (e.g. added to a
  // page at run time): show it too.
  // Never blocks. Optional: without it, the control appears at the next
  // Changed of it.
  virtual void Created(WindowHandle /*window*/) {}
  // UpdateWindow: paint what is invalid now. Never blocks. Optional: painted
  // at the next Changed.
  virtual void UpdateNow(WindowHandle /*window*/) {}
  // The wait cursor appears (BeginWaitCursor from depth 0) or goes. Never
  // blocks. Optional: no cursor is shown.
  virtual void WaitCursor(bool /*shown*/) {}
  // Runs pending native events without waiting; true when any ran. The modal
  // loop and PeekMessage call it between the model's own messages; the
  // loop waits for posts while the backend is there, so a person answers.
  // Never blocks. Headless: the modal loop runs the test's script and then
  // cancels the dialog (IDCANCEL) instead of waiting.
  virtual bool Pump() = 0;
  // Shows a message box and waits for the answer: the button id (IDOK...).
  // The model records the answer like a scripted one.
  // Blocks until a person answers. Headless: the next scripted answer, else
  // IDOK.
  virtual int MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t style) = 0;
  // The colour dialog: true with *chosen on OK, false on cancel.
  // Blocks until a person answers. Headless: the next scripted answer, else
  // cancel.
  virtual bool ChooseColor(const ChooseColorRequest& request, ColorRef* chosen) = 0;
  // A chosen name, cancel (ok false, error 0) or an error.
  // Blocks until a person answers. Headless: the next scripted name, else
  // cancel.
  virtual FileDialogResult FileDialog(const FileDialogRequest& request) = 0;
  // Writes a PNG of the whole screen as the display server has it, gives its
  // pixels and where the dialog's client area lies on it; false when it
  // cannot. Called only through uitest::CaptureScreen (screenshot tools).
  // Never blocks beyond the capture. Headless: the capture fails (false).
  virtual bool CaptureScreen(const std::string& pngPath, WindowHandle dialog, Bitmap* pixels, Point* clientOrigin) = 0;
  // How a control's text is laid out on the screen (uitest::ReadShownText);
  // false when the backend draws no text for it. Never blocks. Optional:
  // false. Headless: false.
  virtual bool ShownText(WindowHandle /*control*/, uitest::ShownTextLayout* /*layout*/) { return false; }
};

// The backend in use; null when the model is headless.
UiBackend* ActiveUiBackend();

// True when the process asked for a screen (QVR_UI_BACKEND=gtk) and its
// backend cannot start (no display server behind the display name, no GTK
// library). Nothing is then answered for a person who never saw it: message
// boxes fail (0), modal dialogs and property sheets fail (kDialogFailed) and
// the common dialogs fail (CDERR_DIALOGFAILURE), where the headless model
// would answer from its script or with its defaults.
bool UiScreenUnreachable();

}  // namespace qv::platform

extern "C" {
// The entry point of a backend library.
typedef qv::platform::UiBackend* (*QvUiBackendCreateFn)();
}
