// Headless message boxes: recorded, answered from a script.
#include <deque>
#include <mutex>

#include "internal.h"
#include "platform/ui/backend.h"
#include "platform/ui.h"

namespace qv::platform {

namespace {

struct Boxes {
  std::mutex mutex;
  std::vector<MessageBoxRecord> record;
  std::deque<int> script;
};

Boxes& State() {
  static auto* b = new Boxes();
  return *b;
}

}  // namespace

namespace ui_internal {
void AppendMessageBoxAnswer(int answer) {
  Boxes& b = State();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.script.push_back(answer);
}
}  // namespace ui_internal

int MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t style) {
  ui_internal::EnsureScriptFile();
  // A box asked for on a screen that cannot be reached is shown to nobody:
  // it fails (0, as a box that cannot be made), never answers for the user.
  if (UiScreenUnreachable()) {
    ui_internal::TranscriptMessageBox(owner, text, caption, style, 0);
    return 0;
  }
  if (UiBackend* backend = ActiveUiBackend()) {
    int answer = backend->MessageBox(owner, text, caption, style);
    ui_internal::TranscriptMessageBox(owner, text, caption, style, answer);
    Boxes& b = State();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.record.push_back(MessageBoxRecord{owner, std::u16string(text), std::u16string(caption), style, answer});
    return answer;
  }
  Boxes& b = State();
  int answer = kIdOk;
  {
    std::lock_guard<std::mutex> lock(b.mutex);
    if (!b.script.empty()) {
      answer = b.script.front();
      b.script.pop_front();
    }
    b.record.push_back(MessageBoxRecord{owner, std::u16string(text), std::u16string(caption), style, answer});
  }
  ui_internal::TranscriptMessageBox(owner, text, caption, style, answer);
  return answer;
}

std::vector<MessageBoxRecord> RecordedMessageBoxes() {
  Boxes& b = State();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.record;
}

void ClearMessageBoxes() {
  Boxes& b = State();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.record.clear();
  b.script.clear();
}

void ScriptMessageBoxAnswers(std::vector<int> answers) {
  Boxes& b = State();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.script.assign(answers.begin(), answers.end());
}

}  // namespace qv::platform
