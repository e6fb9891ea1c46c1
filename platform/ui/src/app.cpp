// The application and dialog class layer.
#include "platform/ui/app.h"

namespace qv::platform {

// Guards a program's start and end hooks against repeated calls, and routes a dialog's window
// messages to a C++ object. DoModal and Create pass the object as the creation parameter; Proc
// stores it at kWmInitDialog and from then on hands messages to Handle, which tries registered
// handlers before the built-in OK and Cancel. Bound check boxes are loaded from their variables at
// init and saved back on OK.
bool Application::Start() {
  if (started_) return true;
  initialized_ = true;
  started_ = InitInstance();
  return started_;
}

int Application::End() {
  // ExitInstance follows every InitInstance, also one that answered false
  // (a program that does its work there and ends without a message loop).
  if (!initialized_) return 0;
  // Cleared before the hook runs, so a second End answers 0 without calling ExitInstance again.
  initialized_ = started_ = false;
  return ExitInstance();
}

DialogClass::~DialogClass() {
  if (IsWindow(window_)) DestroyWindow(window_);
}

intptr_t DialogClass::DoModal() {
  return DialogBox(module_, templateId_, parent_, &DialogClass::Proc, reinterpret_cast<LParam>(this));
}

bool DialogClass::Create() {
  return CreateDialog(module_, templateId_, parent_, &DialogClass::Proc, reinterpret_cast<LParam>(this)) != nullptr;
}

void DialogClass::EndDialog(intptr_t code) { platform::EndDialog(window_, code); }

void DialogClass::UpdateData(bool save) {
  for (auto& [id, value] : checks_) {
    if (save)
      *value = IsDlgButtonChecked(window_, id);
    else
      CheckDlgButton(window_, id, *value ? kBstChecked : kBstUnchecked);
  }
}

bool DialogClass::OnInitDialog() {
  UpdateData(false);
  return true;
}

void DialogClass::OnOK() {
  UpdateData(true);
  EndDialog(kIdcOk);
}

void DialogClass::OnCancel() { EndDialog(kIdcCancel); }

// A handler is keyed by control id and notification code together; registering the same pair again
// replaces the earlier one.
void DialogClass::OnCommand(uint16_t id, uint16_t code, std::function<void()> handler) {
  commands_[{id, code}] = std::move(handler);
}

void DialogClass::OnMessage(uint32_t message, std::function<intptr_t(WParam, LParam)> handler) {
  messages_[message] = std::move(handler);
}

intptr_t DialogClass::Proc(WindowHandle window, uint32_t message, WParam w, LParam l) {
  auto* self = reinterpret_cast<DialogClass*>(GetDialogUserData(window));
  if (message == kWmInitDialog) {
    self = reinterpret_cast<DialogClass*>(l);
    SetDialogUserData(window, l);
    if (self) self->window_ = window;
  }
  // Messages that arrive before kWmInitDialog have no object yet and count as unhandled.
  if (!self) return 0;
  bool handled = false;
  intptr_t result = self->Handle(message, w, l, &handled);
  if (message == kWmDestroy) {
    self->window_ = nullptr;
    self->OnWindowDestroyed();  // may delete self
  }
  // Reads locals alone, because the object may be gone by now. A handler's 0 becomes 1, since 0
  // tells the caller that the message was not handled.
  return handled ? (result ? result : 1) : 0;
}

intptr_t DialogClass::Handle(uint32_t message, WParam w, LParam l, bool* handled) {
  if (message == kWmInitDialog) {
    *handled = true;
    return OnInitDialog() ? 1 : 1;
  }
  if (message == kWmCommand) {
    auto it = commands_.find({LowWord(w), HighWord(w)});
    // Registered handlers come first, so one for kIdcOk with kBnClicked replaces OnOK, including
    // its save and close.
    if (it != commands_.end()) {
      *handled = true;
      it->second();
      return 1;
    }
    if (LowWord(w) == kIdcOk && HighWord(w) == kBnClicked) return *handled = true, OnOK(), 1;
    if (LowWord(w) == kIdcCancel && HighWord(w) == kBnClicked) return *handled = true, OnCancel(), 1;
    return 0;
  }
  auto it = messages_.find(message);
  if (it != messages_.end()) {
    *handled = true;
    return it->second(w, l);
  }
  return 0;
}

}  // namespace qv::platform
