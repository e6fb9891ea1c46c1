// User interface. Today: message boxes. The headless backend (the only one so
// far) shows nothing: it records every box and answers from a script, IDOK when
// the script is empty. Safe from any thread; the record is process-wide.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

struct Window;
using WindowHandle = Window*;  // null: no owner

// Buttons, icons and modality (style bits) and the answers, as the host numbers them.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbSystemModal = 0x1000;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

int MessageBox(WindowHandle owner, std::u16string_view text, std::u16string_view caption, uint32_t style);

// --- Headless backend: record and script ---
struct MessageBoxRecord {
  WindowHandle owner = nullptr;
  std::u16string text;
  std::u16string caption;
  uint32_t style = 0;
  int answer = 0;
};

std::vector<MessageBoxRecord> RecordedMessageBoxes();
// Forgets the record and the script.
void ClearMessageBoxes();
// Answers for the next boxes, in order; afterwards IDOK again.
void ScriptMessageBoxAnswers(std::vector<int> answers);

}  // namespace qv::platform
