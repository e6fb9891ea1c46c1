// QVR800Quick, the one export of QVR800QDlg: shows the viewer's main dialog
// for one print file on the caller's thread and answers how it was closed.
#include <exception>
#include <string>
#include <type_traits>

#include "QVR800QDlg.h"
#include "QvRegisterQVR800QDlgResources.h"
#include "modelapi/text.h"
#include "platform/ui/window_services.h"
#include "viewer/codes.h"
#include "viewer/dialogs.h"
#include "viewer/quick_dialog.h"
#include "viewer/quick_file.h"
#include "viewer/text.h"

namespace {

int32_t RunQuick(const QuickArgs* args) {
  using namespace qv;
  static const bool registered = (QvRegisterQVR800QDlgResources(), true);
  (void)registered;
  viewer::text::BindModule(viewer::kQuickModule);
  viewer::CQVQDlgApp& app = viewer::QuickApp();
  // 1: the language of this call.
  app.SetLanguage(modelapi::text::GetUiLanguage(modelapi::text::kQvr800ToolsKey));
  const int32_t mode = args->nMode;
  if (mode != 0 && mode != 1) return QVR800QDLG_FAILED;
  // 2-4: the dialog, its mode and in mode 1 the caller's file (the block is only read).
  viewer::CKOVQuickDlg dialog;
  app.SetMainWindow(nullptr);  // the dialog becomes it while it runs
  if (mode == 1) {
    std::u16string path;
    for (size_t i = 0; i < 260 && args->szPath[i]; ++i) path += args->szPath[i];
    switch (viewer::CheckQuickFile(path, platform::GetForegroundWindow())) {
      case viewer::QuickFileCheck::kShow: break;
      case viewer::QuickFileCheck::kRefused: return QVR800QDLG_FAILED;
      // The caller keeps its file: it holds the only copy.
      case viewer::QuickFileCheck::kNotSaved: return viewer::code::kQuickNotSaved;
    }
    dialog.SetCallerPath(path);
  }
  dialog.SetMode(mode);
  // 5: run it modally; the dialog object goes when this call returns.
  const intptr_t code = dialog.DoModal();
  app.SetMainWindow(nullptr);
  return code < 0 ? QVR800QDLG_FAILED : int32_t(code);
}

}  // namespace

static_assert(std::is_same_v<decltype(&QVR800Quick), QVR800QuickFn>);
static_assert(QVR800QDLG_NOT_SAVED == qv::viewer::code::kQuickNotSaved);

extern "C" __attribute__((visibility("default"))) int32_t QVR800Quick(const QuickArgs* args) {
  if (!args) return QVR800QDLG_FAILED;
  try {
    return RunQuick(args);
  } catch (...) {
    return QVR800QDLG_FAILED;
  }
}
