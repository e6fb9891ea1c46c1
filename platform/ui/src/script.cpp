// Scripts that drive modal loops and answer common dialogs (headless backend),
// the common dialogs themselves, and the model's reset for tests.
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "internal.h"
#include "platform/ui/backend.h"
#include "platform/ui/gdi.h"
#include "platform/ui/testing.h"
#include "platform/code_page.h"
#include "platform/file_door.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace qv::platform {

namespace {

// Parses line-based scripts into queues of steps and dialog answers, and serves them to modal
// loops and common dialogs when no screen backend takes over. ParseScript collects everything in
// local queues and adds it to the one shared Scripts object after the whole text has parsed;
// dialogs then take answers from the front and RunScriptStep takes one step per call. File
// requests are recorded however they are answered, colour requests only on the scripted path. The
// Scripts mutex is released before a step, a hook or a backend dialog runs, because these can come
// back into this code. The dialog error code is kept apart from it, per thread.
struct Step {
  std::string verb;
  // Arguments in script order. ParseScript has already checked their count and ranges, which is
  // why RunScriptStep indexes them without looking at the size.
  std::vector<long long> numbers;
};

// Shared by the parser, the dialogs and the test interface, under the mutex. The recorded lists
// grow until uitest::Reset; ClearScript leaves them alone.
struct Scripts {
  std::mutex mutex;
  bool loaded = false;  // a script was given (file or LoadScript)
  std::deque<Step> steps;
  std::deque<uitest::ColorAnswer> colors;
  std::vector<ChooseColorRequest> colorRequests;
  std::deque<FileDialogResult> files;
  std::vector<FileDialogRequest> fileRequests;
  // Filled under the same lock as fileRequests, so index i in both lists belongs to the same
  // dialog.
  std::vector<std::u16string> folders;  // the current directory at each file dialog
  std::array<ColorRef, 16> custom{};
};

// Made on first use and never deleted, so code that still runs during static destruction at exit
// finds it intact.
Scripts& S() {
  static auto* s = new Scripts();
  return *s;
}

// Per thread, so a dialog on one thread does not change what CommDlgExtendedError reports on
// another.
thread_local uint32_t t_commDlgError = 0;

// The default extension goes onto a name whose file-name part has none.
std::u16string WithDefaultExtension(std::u16string name, const std::u16string& extension) {
  size_t slash = name.find_last_of(u"/\\");
  size_t dot = name.find_last_of(u'.');
  // A dot counts only after the last separator: "a.b/file" has its dot at 1 and its slash at 3, so
  // with "txt" it becomes "a.b/file.txt". The name "a.b" stays as it is.
  if (!extension.empty() && (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))) {
    // The extension may come with or without its dot; "txt" and ".txt" give the same name.
    if (extension[0] != u'.') name += u'.';
    name += extension;
  }
  return name;
}

// Base 0 lets the C prefixes choose the base: "0x10" gives 16 and "010" gives 8. *out is written
// only on success.
bool Number(const std::string& word, long long* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  // strtoll reports overflow through errno but does not clear it on success, so an old ERANGE
  // would fail a good number.
  errno = 0;
  long long v = std::strtoll(word.c_str(), &end, 0);
  // Text after the digits, as in "12px", leaves *end non-zero. A word without digits leaves end at
  // its start, so "abc" is refused too.
  if (*end || errno == ERANGE) return false;
  *out = v;
  return true;
}

// The numbers a step takes, each within the range of what it sets: a number
// outside is refused with its line, never cut to the type it lands in
// ("advance 4294967296" was taken as 0 ms).
struct Range {
  long long low, high;
};
constexpr Range kId{0, 0xFFFF};
constexpr Range kFlag{0, 1};
constexpr Range kInt{INT32_MIN, INT32_MAX};
constexpr Range kRow{-1, INT32_MAX};
constexpr Range kUnsigned32{0, UINT32_MAX};
constexpr Range kAny{LLONG_MIN, LLONG_MAX};
// Numbers are held as long long, so the upper half of a 64-bit WPARAM cannot be written in a
// script.
constexpr Range kWord{0, LLONG_MAX};
// Matches the 256 entries of the key table that uitest::SetKeyDown writes.
constexpr Range kVirtualKey{0, 0xFF};
constexpr Range kColour{0, 0xFFFFFF};

bool InRange(long long v, Range r) { return v >= r.low && v <= r.high; }

std::string RangeText(Range r) { return std::to_string(r.low) + ".." + std::to_string(r.high); }

std::u16string Widen(const std::string& s) {
  // Script files are UTF-8; names hold what the file says.
  std::u16string out;
  // The loop header has no increment, because the step depends on the length of each sequence.
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    uint32_t cp = c;
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
    // The shift leaves the payload bits of the lead byte: mask 0x1F for one following byte, 0x0F
    // for two, 0x07 for three.
    if (extra) cp = c & (0x3F >> extra);
    // Each following byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9. The size test keeps a
    // sequence cut off by the end of the string from reading past it.
    for (int k = 1; k <= extra && i + k < s.size(); ++k) cp = cp << 6 | (uint8_t(s[i + k]) & 0x3F);
    i += 1 + extra;
    // Code points above 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
    // splits into 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

// All or nothing: the first bad line returns false and leaves the shared queues untouched. A good
// script goes behind what is still waiting, so loading a second one continues the first.
bool ParseScript(const std::string& text, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  std::deque<Step> steps;
  std::deque<uitest::ColorAnswer> colors;
  std::deque<FileDialogResult> files;
  // Message box answers are kept outside Scripts, so they wait here until the whole text has
  // parsed.
  std::vector<int> boxes;
  // Returns false so that a check can report and leave in one statement; error may be null.
  auto fail = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    size_t hash = line.find('#');
    std::string quoted;
    size_t q1 = line.find('"');
    // A quote counts only before the first #, while a # inside the quotes is part of the text.
    if (q1 != std::string::npos && (hash == std::string::npos || q1 < hash)) {
      size_t q2 = line.find('"', q1 + 1);
      if (q2 == std::string::npos) return fail("text without its closing quote");
      quoted = line.substr(q1 + 1, q2 - q1 - 1);
      // An empty pair of quotes stands in for the text, so spaces in a name do not split it: file
      // "a b" still gives two words, and the name waits in quoted.
      line = line.substr(0, q1) + " \"\" " + line.substr(q2 + 1);
      // The # found earlier may have been inside the quotes, so the search is repeated on the
      // rewritten line.
      hash = line.find('#');
    }
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.empty()) continue;
    const std::string& verb = w[0];
    auto outOfRange = [&](const std::string& word, Range r) {
      return fail("\"" + word + "\" is out of range (" + RangeText(r) + ")");
    };
    if (verb == "messagebox") {
      long long v;
      if (w.size() != 2 || !Number(w[1], &v)) return fail("expected messagebox <answer>");
      if (!InRange(v, kInt)) return outOfRange(w[1], kInt);
      boxes.push_back(int(v));
    } else if (verb == "color") {
      long long v;
      if (w.size() == 2 && w[1] == "cancel")
        colors.push_back({false, 0});
      else if (w.size() == 2 && Number(w[1], &v) && !InRange(v, kColour))
        return outOfRange(w[1], kColour);
      else if (w.size() == 2 && Number(w[1], &v))
        colors.push_back({true, ColorRef(v)});
      else
        return fail("expected color <0xBBGGRR> or color cancel");
    } else if (verb == "file") {
      long long v;
      FileDialogResult r;
      if (w.size() == 2 && w[1] == "\"\"") {
        r.ok = true;
        r.name = Widen(quoted);
      } else if (w.size() == 2 && w[1] == "cancel")
        r.ok = false;
      else if (w.size() == 3 && w[1] == "error" && Number(w[2], &v)) {
        if (!InRange(v, kUnsigned32)) return outOfRange(w[2], kUnsigned32);
        r.ok = false;
        // The code travels through RunFileDialog to CommDlgExtendedError.
        r.error = uint32_t(v);
      } else
        return fail("expected file \"<name>\", file cancel or file error <code>");
      files.push_back(r);
    } else {
      struct StepSpec {
        const char* verb;
        // Arguments after the verb, at most three because ranges holds three.
        size_t count;
        Range ranges[3];
      };
      // clang-format off
      static const StepSpec kSteps[] = {
          {"click", 1, {kId}},
          {"check", 2, {kId, kFlag}},
          {"select", 2, {kId, kRow}},
          {"slide", 2, {kId, kInt}},
          {"mouse", 3, {kId, kInt, kInt}},
          {"press", 3, {kId, kInt, kInt}},
          {"release", 3, {kId, kInt, kInt}},
          {"key", 2, {kVirtualKey, kFlag}},
          {"advance", 1, {kUnsigned32}},
          {"post", 3, {kUnsigned32, kWord, kAny}},
          {"end", 1, {kAny}}};
      // clang-format on
      const StepSpec* spec = nullptr;
      for (const auto& s : kSteps)
        if (verb == s.verb) spec = &s;
      if (!spec) return fail("unknown step \"" + verb + "\"");
      if (w.size() != spec->count + 1) return fail("wrong number of arguments for " + verb);
      Step step{verb, {}};
      for (size_t i = 1; i < w.size(); ++i) {
        long long v;
        // The words stand for 1 and 0, the same values that kFlag admits as numbers.
        if (verb == "key" && i == 2 && (w[i] == "down" || w[i] == "up"))
          v = w[i] == "down";
        else if (!Number(w[i], &v))
          return fail("expected a number, not \"" + w[i] + "\"");
        // w[0] is the verb, so argument i is checked against range i - 1.
        if (!InRange(v, spec->ranges[i - 1])) return outOfRange(w[i], spec->ranges[i - 1]);
        step.numbers.push_back(v);
      }
      steps.push_back(step);
    }
  }
  Scripts& s = S();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.loaded = true;
    s.steps.insert(s.steps.end(), steps.begin(), steps.end());
    s.colors.insert(s.colors.end(), colors.begin(), colors.end());
    s.files.insert(s.files.end(), files.begin(), files.end());
  }
  // Runs after the Scripts lock is released and only for a script that parsed as a whole.
  for (int b : boxes) ui_internal::AppendMessageBoxAnswer(b);
  return true;
}

// The file dialog's own window with the hook's child dialog in it, as the
// host makes them: the hook gets WM_INITDIALOG on the child and places the
// parent. Null without a hook.
Window* OpenHookedWindow(FileDialogRequest* request) {
  // Both the hook and its flag are needed; a hook without kOfnEnableHook is ignored.
  if (!request->hook || !(request->flags & kOfnEnableHook)) return nullptr;
  WindowCreate top;
  top.kind = WindowKind::kDialog;
  top.text = request->title.empty() ? (request->save ? u"Save As" : u"Open") : request->title;
  top.rect = {0, 0, kFileDialogWidth, kFileDialogHeight};
  top.style = kWsPopup | kWsCaption | kWsSysMenu | kWsVisible;
  Window* window = CreateWindow(top);
  window->owner = request->owner;
  WindowCreate child;
  child.kind = WindowKind::kDialog;
  child.parent = window;
  child.rect = {0, 0, kFileDialogWidth, 0};
  child.style = kWsChild | kWsVisible;
  Window* inner = CreateWindow(child);
  // The hook gets the request itself and may change it, and it may move, raise or destroy the
  // window. Hence the IsWindow tests below and the reading of the placement only afterwards.
  request->hook(inner, kWmInitDialog, 0, reinterpret_cast<intptr_t>(request));
  if (IsWindow(window)) {
    request->placement = GetWindowRect(window);
    request->keepAbove = IsWindowTopMost(window);
  }
  return IsWindow(window) ? window : nullptr;
}

// Common path of the open and save dialogs: hook, record, answer, extension, size check,
// transcript, and last the hook's window is destroyed.
FileDialogResult RunFileDialog(const FileDialogRequest& given) {
  ui_internal::EnsureScriptFile();
  // A copy, because the hook may write to it; the caller's request stays as given.
  FileDialogRequest request = given;
  char16_t cwd[1024] = {};
  // Read before the hook runs, so the recorded folder is the one the dialog was opened in.
  GetCurrentDirectoryW(1024, cwd);
  Window* window = OpenHookedWindow(&request);
  Scripts& s = S();
  FileDialogResult r;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Recorded after the hook, so the entry holds the placement and whatever else the hook
    // changed.
    s.fileRequests.push_back(request);
    s.folders.push_back(cwd);
  }
  if (UiScreenUnreachable()) {
    r.error = kCdErrDialogFailure;  // nobody would see it: it fails, never chooses for them
  } else if (UiBackend* b = ActiveUiBackend()) {
    r = b->FileDialog(request);
  } else {
    // A scripted name stands for the whole dialog, its overwrite prompt included.
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.files.empty()) {
      r = s.files.front();
      s.files.pop_front();
    }
  }
  // Must come before the size check, since the added extension counts towards the capacity.
  if (r.ok) r.name = WithDefaultExtension(r.name, request.defaultExtension);
  // The extra one is the terminating zero: a capacity of 12 takes at most 11 UTF-16 units.
  if (r.ok && r.name.size() + 1 > request.capacity) {
    r.ok = false;
    r.error = kFnErrBufferTooSmall;
    r.name.clear();
  }
  t_commDlgError = r.ok ? 0 : r.error;
  // The transcript reads the window's rectangle and focus, so the window has to outlive this call.
  ui_internal::TranscriptFileDialog(request, cwd, window, r);
  if (window) DestroyWindow(window);
  return r;
}

}  // namespace

namespace ui_internal {

// Dialogs and modal loops call this before they need an answer. Only the first call reads the
// file, and other threads wait in call_once until it is done. An empty variable counts as unset.
void EnsureScriptFile() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* path = std::getenv("QVR_UI_SCRIPT");
    if (!path || !*path) return;
    // Through the file door: a device or a pipe (/dev/null) is no script
    // file and holds no steps; it is never read or waited on.
    int readError = 0;
    const std::optional<std::string> text = ReadInput(path, InputKind::kSystemText, &readError);
    if (!text) {
      if (readError != EINVAL) std::fprintf(stderr, "QVR_UI_SCRIPT: cannot read %s\n", path);
      return;
    }
    std::string error;
    if (!ParseScript(*text, &error)) std::fprintf(stderr, "QVR_UI_SCRIPT %s: %s\n", path, error.c_str());
  });
}

// Returns true when a step was taken, even if its control was not found or refused it; the results
// of the uitest calls are not looked at. *exhausted is written only when no step is left, and
// tells a used-up script from none.
bool RunScriptStep(Window* dialog, bool* exhausted) {
  Step step;
  {
    Scripts& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.steps.empty()) {
      *exhausted = s.loaded;
      return false;
    }
    // Copied and removed before it runs: a click may open a nested modal loop, which takes the
    // following steps from this same queue.
    step = s.steps.front();
    s.steps.pop_front();
  }
  const auto& n = step.numbers;
  // A control of the dialog, or of its visible child dialogs (a sheet's current page).
  const bool mouse = step.verb == "mouse" || step.verb == "press" || step.verb == "release";
  auto item = [&]() -> WindowHandle {
    if (mouse && n[0] == 0) return dialog;  // the dialog's own client area
    // A direct child wins when a child dialog holds the same id.
    if (WindowHandle w = GetDlgItem(dialog, int(n[0]))) return w;
    for (WindowHandle c : GetChildren(dialog))
      if (GetWindowKind(c) == WindowKind::kDialog && IsWindowVisible(c))
        if (WindowHandle w = GetDlgItem(c, int(n[0]))) return w;
    return nullptr;
  };
  if (step.verb == "click")
    uitest::Click(item());
  else if (step.verb == "check")
    uitest::SetCheck(item(), n[1] != 0);
  else if (step.verb == "select")
    uitest::Select(item(), int(n[1]));
  else if (step.verb == "slide")
    uitest::Slide(item(), int(n[1]));
  else if (step.verb == "mouse")
    uitest::MoveMouse(item(), {int(n[1]), int(n[2])});
  else if (step.verb == "press" || step.verb == "release")
    uitest::PressMouse(item(), {int(n[1]), int(n[2])}, step.verb == "press");
  else if (step.verb == "key")
    uitest::SetKeyDown(int(n[0]), n[1] != 0);
  else if (step.verb == "advance")
    AdvanceTestClock(uint32_t(n[0]));
  else if (step.verb == "post")
    PostMessage(dialog, uint32_t(n[0]), WParam(n[1]), LParam(n[2]));
  else if (step.verb == "end")
    EndDialog(dialog, intptr_t(n[0]));
  return true;
}

}  // namespace ui_internal

// --- Common dialogs.

bool ChooseColor(const ChooseColorRequest& request, ColorRef* chosen) {
  ui_internal::EnsureScriptFile();
  if (UiScreenUnreachable()) {
    t_commDlgError = kCdErrDialogFailure;
    return false;
  }
  if (UiBackend* b = ActiveUiBackend()) {
    t_commDlgError = 0;
    return b->ChooseColor(request, chosen);
  }
  Scripts& s = S();
  uitest::ColorAnswer a;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Reached only without a backend, so requests answered on screen are not in this list.
    s.colorRequests.push_back(request);
    if (!s.colors.empty()) {
      a = s.colors.front();
      s.colors.pop_front();
    }
  }
  // A cancelled dialog is no error: the caller gets false with code 0.
  t_commDlgError = 0;
  if (!a.ok) return false;
  if (chosen) *chosen = a.color;
  return true;
}

std::array<ColorRef, 16> CustomColors() {
  Scripts& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.custom;
}

void SetCustomColors(const std::array<ColorRef, 16>& colors) {
  Scripts& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.custom = colors;
}

FileDialogResult GetOpenFileName(const FileDialogRequest& request) {
  FileDialogRequest r = request;
  r.save = false;
  return RunFileDialog(r);
}

FileDialogResult GetSaveFileName(const FileDialogRequest& request) {
  FileDialogRequest r = request;
  r.save = true;
  return RunFileDialog(r);
}

// Reading does not clear the code; it stays until the next dialog on this thread.
uint32_t CommDlgExtendedError() { return t_commDlgError; }

namespace {
// "a\0b\0c\0d\0\0" -> "a|b|c|d|".
std::u16string FilterFromPairs(const char* pairs) {
  std::u16string out;
  if (!pairs) return out;
  while (*pairs) {
    std::string_view part(pairs);
    out += AnsiToUtf16(part);
    out += u'|';
    // Steps over the text and its zero; the loop ends at an empty string, so the list needs its
    // second closing zero.
    pairs += part.size() + 1;
  }
  return out;
}
}  // namespace

// a->file is both input and output: it holds the suggested name and receives the chosen one, zero
// included, in maxFile bytes. When the call fails it keeps its old content.
bool GetSaveFileNameA(OpenFileNameA* a) {
  if (!a || !a->file || a->maxFile == 0) {
    t_commDlgError = kCdErrDialogFailure;
    return false;
  }
  FileDialogRequest r;
  r.owner = a->owner;
  r.save = true;
  r.filter = FilterFromPairs(a->filter);
  if (a->defaultExtension) r.defaultExtension = AnsiToUtf16(a->defaultExtension);
  r.flags = a->flags;
  // The file name is a path: its ANSI form is the path rule's (paths.h).
  r.initialName = AnsiPathToUtf16(std::string_view(a->file, strnlen(a->file, a->maxFile)));
  if (a->title) r.title = AnsiToUtf16(a->title);
  r.capacity = a->maxFile;
  r.hook = a->hook;
  FileDialogResult result = RunFileDialog(r);
  if (!result.ok) return false;
  std::string name;
  // RunFileDialog has checked the length in UTF-16 units; the code page may need more bytes than
  // units, so it is checked again in bytes.
  if (!Utf16ToAnsiPath(result.name, &name) || name.size() + 1 > a->maxFile) {
    t_commDlgError = kFnErrBufferTooSmall;
    return false;
  }
  std::memcpy(a->file, name.c_str(), name.size() + 1);
  return true;
}

namespace uitest {

bool LoadScript(const std::string& text, std::string* error) { return ParseScript(text, error); }

void ClearScript() {
  Scripts& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.loaded = false;
  s.steps.clear();
  s.colors.clear();
  s.files.clear();
}

// Replaces the waiting answers, where LoadScript would add to them.
void ScriptColorAnswers(std::vector<ColorAnswer> answers) {
  Scripts& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.colors.assign(answers.begin(), answers.end());
}

std::vector<ChooseColorRequest> RecordedColorRequests() {
  Scripts& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.colorRequests;
}

void ScriptFileAnswers(std::vector<FileDialogResult> answers) {
  Scripts& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.files.assign(answers.begin(), answers.end());
}

std::vector<FileDialogRequest> RecordedFileRequests() {
  Scripts& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.fileRequests;
}

std::vector<std::u16string> RecordedFileDialogFolders() {
  Scripts& s = S();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.folders;
}

void Reset() {
  // Comes first because destroying windows runs their procedures, and what those still record or
  // queue is cleared by the lines below.
  ResetModel();
  ClearScript();
  {
    // ClearScript has released the lock again; std::mutex cannot be taken twice by one thread, so
    // the two stay separate.
    Scripts& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.colorRequests.clear();
    s.fileRequests.clear();
    s.folders.clear();
    s.custom = {};
  }
  ClearMessageBoxes();
  ClearRecordedDrawing();
  ui_internal::ResetWindowServices();
}

}  // namespace uitest
}  // namespace qv::platform
