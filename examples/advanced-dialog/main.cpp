// Shows the advanced settings dialog on a record and prints the record after OK.
//
//   QVR_UI_BACKEND=gtk qv_advanced_dialog [--language <id>] [--library <QVR800AdUi.so>] [v0 v1 ... v22]
//
// Values not given keep the defaults of a new page (DTG, colour and white ink,
// tolerance 30, choke 2, minimum whiteness 1, bleeding reduction on, 5/5/5).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QVR800AdUi.h"
#include "platform/dynlib.h"
#include "platform/last_error.h"

namespace qp = qv::platform;

int main(int argc, char** argv) {
  int32_t values[23] = {0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 31, 2, 1, 1, 5, 5, 5, 0, 0, 0, 0, 0};
  int32_t language = 1033;
  std::string library = QV_ADUI_LIBRARY;
  int n = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--language") && i + 1 < argc) {
      language = int32_t(std::atol(argv[++i]));
    } else if (!std::strcmp(argv[i], "--library") && i + 1 < argc) {
      library = argv[++i];
    } else if (n < 23) {
      values[n++] = int32_t(std::atol(argv[i]));
    } else {
      std::fprintf(stderr, "too many values (23 at most)\n");
      return 2;
    }
  }
  AdvancedSettings settings;
  static_assert(sizeof settings == sizeof values);
  std::memcpy(&settings, values, sizeof settings);
  qp::ModuleHandle module = qp::LoadModule(library);
  if (!module) {
    std::fprintf(stderr, "cannot load %s (error %u)\n", library.c_str(), qp::GetLastError());
    return 1;
  }
  auto dialog = reinterpret_cast<int32_t (*)(AdvancedSettings*, int32_t)>(qp::FindExport(module, "AdvancedDlg"));
  if (!dialog) {
    std::fprintf(stderr, "%s has no AdvancedDlg\n", library.c_str());
    qp::FreeModule(module);
    return 1;
  }
  const int32_t ok = dialog(&settings, language);
  qp::FreeModule(module);
  if (!ok) {
    std::printf("cancelled\n");
    return 0;
  }
  std::memcpy(values, &settings, sizeof values);
  for (int i = 0; i < 23; ++i) std::printf("%d%c", values[i], i == 22 ? '\n' : ' ');
  return 0;
}
