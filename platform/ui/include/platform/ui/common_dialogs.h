// Common dialogs: message boxes (platform/ui.h), the colour chooser and the
// open and save dialogs. The headless backend answers them from a script
// (platform/ui/testing.h) and records each request; the GTK backend shows
// GTK dialogs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/ui/gdi.h"

namespace qv::platform {

// Colour chooser. The 16 custom colours are kept per process: every chooser
// starts from them and a confirmed choice keeps what the user changed.
inline constexpr uint32_t kCcRgbInit = 0x1;
inline constexpr uint32_t kCcFullOpen = 0x2;
struct ChooseColorRequest {
  WindowHandle owner = nullptr;
  ColorRef initial = 0;
  uint32_t flags = kCcRgbInit;
};
// True and the chosen colour, or false when cancelled.
bool ChooseColor(const ChooseColorRequest& request, ColorRef* chosen);
std::array<ColorRef, 16> CustomColors();
void SetCustomColors(const std::array<ColorRef, 16>& colors);

// Open and save dialogs.
inline constexpr uint32_t kOfnReadOnly = 0x1;
inline constexpr uint32_t kOfnOverwritePrompt = 0x2;
inline constexpr uint32_t kOfnHideReadOnly = 0x4;
inline constexpr uint32_t kOfnPathMustExist = 0x800;
inline constexpr uint32_t kOfnFileMustExist = 0x1000;
inline constexpr uint32_t kOfnExplorer = 0x80000;
inline constexpr uint32_t kOfnEnableSizing = 0x800000;
// Extended errors.
inline constexpr uint32_t kCdErrDialogFailure = 0xFFFF;
inline constexpr uint32_t kFnErrBufferTooSmall = 0x3003;
inline constexpr uint32_t kFnErrInvalidFilename = 0x3002;

struct FileDialogRequest {
  WindowHandle owner = nullptr;
  bool save = false;
  std::u16string filter;  // "Description|pattern|Description|pattern|" (the host's pairs, '|' between)
  std::u16string defaultExtension;  // without or with its dot; added to a chosen name without an extension
  uint32_t flags = 0;
  std::u16string initialName;
  std::u16string title;
  uint32_t capacity = 260;  // the caller's name buffer in characters
};
struct FileDialogResult {
  bool ok = false;         // a name was chosen
  std::u16string name;     // the chosen name
  uint32_t error = 0;      // extended error when not ok (0: cancelled)
  uint32_t filterIndex = 1;
};
FileDialogResult GetOpenFileName(const FileDialogRequest& request);
FileDialogResult GetSaveFileName(const FileDialogRequest& request);
// The extended error of the calling thread's last common dialog (0: none or cancelled).
uint32_t CommDlgExtendedError();

}  // namespace qv::platform
