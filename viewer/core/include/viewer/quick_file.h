// The mode-1 file check of the viewer's entry: a print file begins with four
// zero bytes; anything else is taken for a transfer-layer file and offered
// for saving as ".tvtr".
#pragma once

#include <string_view>

#include "platform/ui/window.h"

namespace qv::viewer {

inline constexpr char16_t kTransFileFilter[] = u"QVR800 Trans File (*.tvtr)|*.tvtr|All Files (*.*)|*.*|";
inline constexpr uint16_t kOpenFileErrorString = 570;

enum class QuickFileCheck {
  kShow,      // a print file: the dialog shows it
  kRefused,   // nothing to show (no file, an empty one, or a transfer-layer file saved or its save cancelled)
  kNotSaved,  // a transfer-layer file the user asked to save and that was not saved: the file is the only copy
};

// What `path` is to the viewer. An empty path, a file that cannot be opened
// or an empty file are refused with nothing shown. A file of 1-3 bytes or
// whose first four bytes are not all zero shows the Save As dialog (owned by
// `owner`, the foreground window) with room for any path: a confirmed name
// receives a copy of the file (replacing it) and the file is refused, as it
// is when the user cancels; a dialog that fails (any extended error) or a
// copy that fails shows message 570 and answers kNotSaved.
QuickFileCheck CheckQuickFile(std::u16string_view path, platform::WindowHandle owner);

}  // namespace qv::viewer
