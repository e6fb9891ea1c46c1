// The one export of QVR800AdUi.
#include "QVR800AdUi.h"

#include "advanced/internal/advanced_dlg.h"
#include "platform/c_boundary.h"
#include "platform/export.h"
#include "platform/version_record.h"

// Shows the advanced settings dialog modally, seeded from the caller's record, and answers 1 after
// OK and 0 otherwise.
QV_MODULE_VERSION_RECORD("1.0.0.2", "1.0.0.0", "QVR800 printer driver advanced settings",
                         "Velmora QVR800 Printer Driver", "QVR800AdUi", "QVR800AdUi.dll");

namespace adv = qv::driver::advanced;

extern "C" QV_EXPORT int32_t AdvancedDlg(AdvancedSettings* settings, int32_t language) {
  return qv::platform::GuardedCall(int32_t(0), [&]() -> int32_t {
    if (!settings) return 0;
    adv::StartModule();
    adv::App().SetLanguage(language);
    adv::CAdvancedDlg dialog;
    dialog.SetSettings(*settings);
    if (dialog.DoModal() != qv::platform::kIdcOk) return 0;
    // Reached only after OK, so a cancelled dialog leaves the caller's record unwritten here.
    dialog.GetSettings(settings);
    return 1;
  });
}
