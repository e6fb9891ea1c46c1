// The transcript file of programs driven from outside (QVR_UI_TRANSCRIPT).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "internal.h"
#include "platform/checked_file.h"
#include "platform/code_page.h"
#include "platform/ui/testing.h"

namespace qv::platform::ui_internal {

namespace {

// Writes what the program shows as JSON, one object per line, to the file named by
// QVR_UI_TRANSCRIPT. Each function builds its object from live windows, requests or backend
// measurements and hands it to Append, which adds the line and reports a failure on stderr without
// stopping the caller. The variable is looked up on each call, and without it nothing is written.
// Functions that take a window follow its pointer, so they must run before it is destroyed.
void Append(const nlohmann::json& line) {
  const char* path = std::getenv("QVR_UI_TRANSCRIPT");
  if (!path || !*path) return;
  // dump() without an indent gives a single line and escapes line breaks inside strings, so the
  // added newline ends exactly one record.
  const std::string text = line.dump() + "\n";
  // A trace of what was shown: a line it cannot take changes nothing on the
  // screen, but it is said, and never left cut.
  std::string message;
  if (!AppendRecord(path, text, &message)) std::fprintf(stderr, "transcript: %s\n", message.c_str());
}

}  // namespace

// Callers pass top-level windows, still alive: DestroyWindow logs "destroy" before it takes the
// tree down.
void TranscriptWindowEvent(const char* event, Window* w) {
  if (!std::getenv("QVR_UI_TRANSCRIPT")) return;
  const Rect r = GetWindowRect(w);
  // "focus" compares with the nearest dialog above the focused window, so focus inside a nested
  // child dialog gives false for the outer one. "owned" only tests the pointer and does not follow
  // it.
  nlohmann::json line = {{"event", event},
                         {"id", w->id},
                         {"caption", Utf16ToUtf8(w->text)},
                         {"rect", {r.left, r.top, r.right, r.bottom}},
                         {"visible", (w->style & kWsVisible) != 0},
                         {"enabled", (w->style & kWsDisabled) == 0},
                         {"topmost", IsWindowTopMost(w)},
                         {"owned", w->owner != nullptr},
                         {"foreground", GetForegroundWindow() == w},
                         {"focus", GetFocus() && GetDialogOf(GetFocus()) == w}};
  // The "dialog" event comes after WM_INITDIALOG, so these are the texts the dialog procedure has
  // set. Only direct children are listed.
  if (std::string_view(event) == "dialog") {
    nlohmann::json controls = nlohmann::json::array();
    for (Window* c : w->children)
      controls.push_back({{"id", c->id}, {"text", Utf16ToUtf8(c->text)}, {"image", c->image}});
    line["controls"] = controls;
  }
  Append(line);
}

void TranscriptFileDialog(const FileDialogRequest& request, std::u16string_view folder, Window* window,
                          const FileDialogResult& result) {
  if (!std::getenv("QVR_UI_TRANSCRIPT")) return;
  nlohmann::json line = {{"event", "filedialog"},
                         {"save", request.save},
                         {"owned", request.owner != nullptr},
                         {"filter", Utf16ToUtf8(request.filter)},
                         {"defext", Utf16ToUtf8(request.defaultExtension)},
                         {"flags", request.flags},
                         {"name", Utf16ToUtf8(request.initialName)},
                         {"title", Utf16ToUtf8(request.title)},
                         {"capacity", request.capacity},
                         {"folder", Utf16ToUtf8(folder)},
                         {"hook", request.hook != nullptr},
                         {"ok", result.ok},
                         {"result", Utf16ToUtf8(result.name)},
                         {"error", result.error}};
  // A window exists only when the request had a hook that left it alive; otherwise these keys are
  // absent, not false.
  if (window) {
    const Rect r = GetWindowRect(window);
    line["rect"] = {r.left, r.top, r.right, r.bottom};
    line["topmost"] = IsWindowTopMost(window);
    line["foreground"] = GetForegroundWindow() == window;
    // Only the dialog window itself counts here; focus on a control inside it gives false.
    line["focus"] = GetFocus() == window;
  }
  Append(line);
}

void TranscriptMessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t style,
                          int answer) {
  if (!std::getenv("QVR_UI_TRANSCRIPT")) return;
  // Written with the answer already known, so one line holds both the question and its outcome.
  Append({{"event", "messagebox"},
          {"text", Utf16ToUtf8(text)},
          {"caption", Utf16ToUtf8(caption)},
          {"style", style},
          {"owned", owner != nullptr},
          {"answer", answer}});
}

}  // namespace qv::platform::ui_internal

namespace qv::platform::uitest {

void TranscriptShownMessageBox(const ShownMessageBox& box) {
  auto rect = [](const Rect& r) { return nlohmann::json::array({r.left, r.top, r.right, r.bottom}); };
  // No look at the variable beforehand: Append makes that check after the object is built.
  ui_internal::Append({{"event", "messagebox-shown"},
                       {"caption", Utf16ToUtf8(box.caption)},
                       {"keepAbove", box.keepAbove},
                       {"window", rect(box.window)},
                       {"title", rect(box.title)},
                       {"text", rect(box.text)},
                       {"ok", rect(box.ok)},
                       {"icon", rect(box.icon)},
                       {"xid", box.nativeWindow}});
}

void TranscriptShownDialog(const ShownDialog& d) {
  auto rect = [](const Rect& r) { return nlohmann::json::array({r.left, r.top, r.right, r.bottom}); };
  // Made as arrays at once, because a default json value is null and an empty dialog should give
  // [].
  nlohmann::json controls = nlohmann::json::array(), blits = nlohmann::json::array();
  for (const ShownControl& c : d.controls)
    controls.push_back({{"id", c.id},
                        {"kind", c.kind},
                        {"text", Utf16ToUtf8(c.text)},
                        {"visible", c.visible},
                        {"rect", rect(c.rect)}});
  for (const Rect& r : d.blits) blits.push_back(rect(r));
  ui_internal::Append({{"event", "dialog-shown"},
                       {"id", d.id},
                       {"caption", Utf16ToUtf8(d.caption)},
                       {"xid", d.nativeWindow},
                       {"client", rect(d.client)},
                       {"controls", controls},
                       {"blits", blits}});
}
}  // namespace qv::platform::uitest
