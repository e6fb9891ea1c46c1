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

inline constexpr uint32_t kOfnEnableHook = 0x20;
inline constexpr uint32_t kOfnNoChangeDir = 0x8;
// A hook of the dialog: WM_INITDIALOG reaches it with its own child dialog,
// whose parent is the file dialog's window (the one to place), and the
// request as lParam. Its answers are not used.
using FileDialogHook = intptr_t (*)(WindowHandle, uint32_t message, uintptr_t, intptr_t);

// The name buffer every file dialog of the tree asks with: room for any path
// the file system takes (the host's long-path limit), so no name a person
// picks fails as too long for the caller.
inline constexpr uint32_t kFileDialogCapacity = 32768;

struct FileDialogRequest {
  WindowHandle owner = nullptr;
  bool save = false;
  std::u16string filter;            // "Description|pattern|Description|pattern|" (the host's pairs, '|' between)
  std::u16string defaultExtension;  // without or with its dot; added to a chosen name without an extension
  uint32_t flags = 0;
  std::u16string initialName;
  std::u16string title;
  uint32_t capacity = kFileDialogCapacity;  // the caller's name buffer in characters
  FileDialogHook hook = nullptr;            // called only with kOfnEnableHook
  // Set by the model for the backend: where the dialog's window stands once
  // its hook ran (empty: the backend places it) and whether it stays above.
  Rect placement;
  bool keepAbove = false;
};
struct FileDialogResult {
  bool ok = false;      // a name was chosen
  std::u16string name;  // the chosen name
  uint32_t error = 0;   // extended error when not ok (0: cancelled)
  uint32_t filterIndex = 1;
};
FileDialogResult GetOpenFileName(const FileDialogRequest& request);
FileDialogResult GetSaveFileName(const FileDialogRequest& request);
// The extended error of the calling thread's last common dialog (0: none or cancelled).
uint32_t CommDlgExtendedError();

// The ANSI (Windows-1252) form in the host's record shape: the filter as
// zero-separated pairs ending in two zeros, the name in the caller's buffer
// of maxFile bytes (its starting content is the initial name; the chosen name
// replaces it, FNERR_BUFFERTOOSMALL when it does not fit with its zero).
struct OpenFileNameA {
  WindowHandle owner = nullptr;
  const char* filter = nullptr;
  char* file = nullptr;
  uint32_t maxFile = 0;
  const char* title = nullptr;  // null: the system's own
  uint32_t flags = 0;
  const char* defaultExtension = nullptr;
  FileDialogHook hook = nullptr;
};
bool GetSaveFileNameA(OpenFileNameA* request);

// The size the file dialog's window has when it opens (its place is the
// desktop's top-left corner until a hook moves it).
inline constexpr int kFileDialogWidth = 620;
inline constexpr int kFileDialogHeight = 440;

}  // namespace qv::platform
