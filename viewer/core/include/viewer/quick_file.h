// The mode-1 file check of the viewer's entry: a print file begins with four
// zero bytes; anything else is taken for a transfer-layer file and offered
// for saving as ".tvtr".
#pragma once

#include <string_view>

#include "platform/ui/window.h"

namespace qv::viewer {

inline constexpr char16_t kTransFileFilter[] = u"QVR800 Trans File (*.tvtr)|*.tvtr|All Files (*.*)|*.*|";
inline constexpr uint16_t kOpenFileErrorString = 570;

// True when `path` names a print file to show. An empty path, a file that
// cannot be opened or an empty file answer false with nothing shown. A file
// of 1-3 bytes or whose first four bytes are not all zero shows the Save As
// dialog (owned by `owner`, the foreground window) and answers false whether
// or not the user saved; a confirmed name receives a copy of the file
// (replacing it), and a failed copy shows message 570.
bool CheckQuickFile(std::u16string_view path, platform::WindowHandle owner);

}  // namespace qv::viewer
