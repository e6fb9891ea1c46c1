// The one export of QVR800AdUi.
#include "QVR800AdUi.h"

#include "advanced/internal/advanced_dlg.h"
#include "platform/c_boundary.h"
#include "platform/export.h"

namespace adv = qv::driver::advanced;

extern "C" QV_EXPORT int32_t AdvancedDlg(AdvancedSettings* settings, int32_t language) {
  return qv::platform::GuardedCall(int32_t(0), [&]() -> int32_t {
    if (!settings) return 0;
    adv::StartModule();
    adv::App().SetLanguage(language);
    adv::CAdvancedDlg dialog;
    dialog.SetSettings(*settings);
    if (dialog.DoModal() != qv::platform::kIdcOk) return 0;
    dialog.GetSettings(settings);
    return 1;
  });
}
