// The viewer's mode-1 file check.
#include "viewer/quick_file.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "platform/ui/common_dialogs.h"
#include "viewer/messages.h"

namespace qv::viewer {

QuickFileCheck CheckQuickFile(std::u16string_view path, platform::WindowHandle owner) {
  if (path.empty()) return QuickFileCheck::kRefused;
  const std::string native = platform::Utf16ToUtf8(path);
  // A named pipe or a device is no print file: refused before a read waits.
  std::FILE* f = platform::OpenRegularFile(native);
  if (!f) return QuickFileCheck::kRefused;
  unsigned char head[4] = {1, 1, 1, 1};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (got == 0) return QuickFileCheck::kRefused;
  if (got == 4 && head[0] == 0 && head[1] == 0 && head[2] == 0 && head[3] == 0) return QuickFileCheck::kShow;

  platform::FileDialogRequest request;
  request.owner = owner;
  request.save = true;
  request.filter = kTransFileFilter;
  request.defaultExtension = u".tvtr";
  request.flags =
      platform::kOfnExplorer | platform::kOfnEnableSizing | platform::kOfnHideReadOnly | platform::kOfnOverwritePrompt;
  request.capacity = platform::kFileDialogCapacity;  // any path the file system takes
  const platform::FileDialogResult chosen = platform::GetSaveFileName(request);
  if (!chosen.ok) {
    if (chosen.error == 0) return QuickFileCheck::kRefused;  // the user's cancel
    // The dialog itself failed: no cancel of the user's, and nothing saved.
    ShowLangCodeBox(owner, kOpenFileErrorString, int32_t(chosen.error));
    return QuickFileCheck::kNotSaved;
  }
  std::error_code ec;
  const std::filesystem::path to(platform::Utf16ToUtf8(chosen.name));
  const bool same = std::filesystem::equivalent(native, to, ec);
  ec.clear();
  // Copied beside the chosen name and renamed over it when whole: a full
  // disk leaves no cut copy (and an older file keeps its bytes). A copy
  // that did not happen is reported (the user asked for it).
  if (!same && !platform::CopyFileW(path, chosen.name, false)) {
    ShowLangCodeBox(owner, kOpenFileErrorString, 0);
    return QuickFileCheck::kNotSaved;
  }
  return QuickFileCheck::kRefused;
}

}  // namespace qv::viewer
