// A thin application and dialog class layer over the dialog model, for the
// dialogs written in the application-framework style: one application object
// per module (start, end), and dialog classes on a template with OnInitDialog,
// OnOK, OnCancel, command and message handlers, check-box exchange and DoModal.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/window.h"

namespace qv::platform {

// A module's application object. A module declares one (a static object);
// Start runs InitInstance, End runs ExitInstance. Nothing of it is shared
// between modules.
class Application {
 public:
  explicit Application(std::string module) : module_(std::move(module)) {}
  virtual ~Application() = default;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  const std::string& module() const { return module_; }
  void SetModule(std::string module) { module_ = std::move(module); }
  bool started() const { return started_; }
  WindowHandle mainWindow() const { return mainWindow_; }
  void SetMainWindow(WindowHandle window) { mainWindow_ = window; }

  bool Start();  // InitInstance once; false when it fails
  int End();     // ExitInstance once after InitInstance ran (whatever it answered)

  // Message pumping of a program that pumps its thread's queue itself: a
  // message the application pre-translates is not dispatched; idle
  // processing runs with a growing count and answers whether it wants more.
  virtual bool PreTranslateMessage(const Msg&) { return false; }
  virtual bool OnIdle(long) { return false; }

 protected:
  virtual bool InitInstance() { return true; }
  virtual int ExitInstance() { return 0; }

 private:
  std::string module_;
  bool started_ = false;
  bool initialized_ = false;
  WindowHandle mainWindow_ = nullptr;
};

class DialogClass {
 public:
  DialogClass(std::string module, uint16_t templateId, WindowHandle parent = nullptr)
      : module_(std::move(module)), templateId_(templateId), parent_(parent) {}
  virtual ~DialogClass();
  DialogClass(const DialogClass&) = delete;
  DialogClass& operator=(const DialogClass&) = delete;

  // Runs the dialog modally; the end code, or -1 when the template is missing.
  intptr_t DoModal();
  // Creates it modeless; false when the template is missing.
  bool Create();
  void EndDialog(intptr_t code);
  WindowHandle handle() const { return window_; }
  WindowHandle Item(int id) const { return GetDlgItem(window_, id); }

  // Check-box exchange: save=true reads the controls into the bound values,
  // false writes the values into the controls.
  void BindCheck(int id, int* value) { checks_.push_back({id, value}); }
  void UpdateData(bool save);

 protected:
  // Defaults: OnInitDialog exchanges into the controls and answers true (focus
  // to the first control); OnOK exchanges from the controls and ends with IDOK;
  // OnCancel ends with IDCANCEL.
  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // Runs once the dialog's window has been destroyed (after WM_DESTROY); a
  // dialog object that owns itself deletes itself here.
  virtual void OnWindowDestroyed() {}
  // WM_COMMAND handlers by control id and notification code.
  void OnCommand(uint16_t id, uint16_t code, std::function<void()> handler);
  // Handlers of other messages; their answer is the message's result.
  void OnMessage(uint32_t message, std::function<intptr_t(WParam, LParam)> handler);

 private:
  static intptr_t Proc(WindowHandle window, uint32_t message, WParam w, LParam l);
  intptr_t Handle(uint32_t message, WParam w, LParam l, bool* handled);

  std::string module_;
  uint16_t templateId_;
  WindowHandle parent_;
  WindowHandle window_ = nullptr;
  std::map<std::pair<uint16_t, uint16_t>, std::function<void()>> commands_;
  std::map<uint32_t, std::function<intptr_t(WParam, LParam)>> messages_;
  std::vector<std::pair<int, int*>> checks_;
};

}  // namespace qv::platform
