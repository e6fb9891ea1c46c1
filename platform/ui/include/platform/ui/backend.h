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

class UiBackend {
 public:
  virtual ~UiBackend() = default;
  // A dialog was made (after WM_INITDIALOG): show it and its controls.
  virtual void Show(WindowHandle dialog) = 0;
  // A property of a window changed (text, check, rows, selection, position,
  // range, visibility, enabled state, rect).
  virtual void Changed(WindowHandle window) = 0;
  // The window is about to go.
  virtual void Destroyed(WindowHandle window) = 0;
  // A control was made on a dialog that is already shown (e.g. added to a
  // page at run time): show it too.
  virtual void Created(WindowHandle /*window*/) {}
  // UpdateWindow: paint what is invalid now.
  virtual void UpdateNow(WindowHandle /*window*/) {}
  // The wait cursor appears (BeginWaitCursor from depth 0) or goes.
  virtual void WaitCursor(bool /*shown*/) {}
  // Runs pending native events; true when any ran.
  virtual bool Pump() = 0;
  virtual int MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t style) = 0;
  virtual bool ChooseColor(const ChooseColorRequest& request, ColorRef* chosen) = 0;
  // A chosen name, cancel (ok false, error 0) or an error.
  virtual FileDialogResult FileDialog(const FileDialogRequest& request) = 0;
  // Writes a PNG of the whole screen as the display server has it, gives its
  // pixels and where the dialog's client area lies on it.
  virtual bool CaptureScreen(const std::string& pngPath, WindowHandle dialog, Bitmap* pixels, Point* clientOrigin) = 0;
  // How a control's text is laid out on the screen (uitest::ReadShownText);
  // false when the backend draws no text for it.
  virtual bool ShownText(WindowHandle /*control*/, uitest::ShownTextLayout* /*layout*/) { return false; }
};

// The backend in use; null when the model is headless.
UiBackend* ActiveUiBackend();

}  // namespace qv::platform

extern "C" {
// The entry point of a backend library.
typedef qv::platform::UiBackend* (*QvUiBackendCreateFn)();
}
