// The viewer's texts as the details tests read them: the module's strings in
// English, dates in UTC.
#pragma once

#include <stdlib.h>
#include <time.h>

#include "QvRegisterQVR800QDlgResources.h"
#include "viewer/dialogs.h"
#include "viewer/text.h"

namespace qv::viewer::test {

inline void UseEnglishUtcTexts() {
  setenv("TZ", "UTC", 1);
  tzset();
  QvRegisterQVR800QDlgResources();
  text::BindModule(kViewerModule);
  text::ModuleApplication().SetLanguage(1033);
}

}  // namespace qv::viewer::test
