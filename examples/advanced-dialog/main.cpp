// Shows the advanced settings dialog on a record and prints the record after OK.
//
//   QVR_UI_BACKEND=gtk qv_advanced_dialog [--language <id>] [--library <QVR800AdUi.so>] [v0 v1 ... v22]
//   (--help says more)
//
// Values not given keep the defaults of a new page (DTG, colour and white ink,
// tolerance 30, choke 2, minimum whiteness 1, bleeding reduction on, 5/5/5).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QVR800AdUi.h"
#include "platform/dynlib.h"
#include "platform/last_error.h"
#include "platform/program_options.h"

namespace qp = qv::platform;

// The record lives first in the flat array `values`, which holds the defaults and is overwritten
// from the front by the command line. It is then copied into `AdvancedSettings`, edited in place
// by the dialog and copied back for printing.
int main(int argc, char** argv) {
  int32_t values[23] = {0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 31, 2, 1, 1, 5, 5, 5, 0, 0, 0, 0, 0};
  int32_t language = 1033;
  std::filesystem::path library = QV_ADUI_LIBRARY;
  std::vector<std::string> given;
  qp::ProgramOptions args("qv_advanced_dialog",
                          "Shows the advanced settings dialog of QVR800AdUi.so on a record (for a person: "
                          "QVR_UI_BACKEND=gtk on a display) and prints the record's 23 values after OK, "
                          "\"cancelled\" after Cancel.");
  args.Number("--language", "ID", "the dialog's language (a LANGID), 1033 by default", &language, 0, 0xFFFF)
      .Path("--library", "PATH", "the dialog's library (default the built QVR800AdUi.so)", &library)
      .Arguments("VALUE",
                 "the record's values in order, whole numbers; those not given keep the defaults of a new page "
                 "(DTG, colour and white ink, tolerance 30, choke 2, minimum whiteness 1, bleeding reduction "
                 "on, 5/5/5)",
                 &given, 23)
      .Exit(0, "the record was printed, or the dialog cancelled")
      .Exit(1, "the library cannot be loaded or has no AdvancedDlg");
  int status = 0;
  if (!args.Parse(argc, argv, &status)) return status;
  // The index has no check of its own here: it relies on the limit of 23 given to `Arguments`,
  // which matches the size of `values`.
  for (size_t i = 0; i < given.size(); ++i) {
    long long v = 0;
    const auto [end, ec] = std::from_chars(given[i].data(), given[i].data() + given[i].size(), v);
    // The end pointer must reach the end of the text, so "12x" is refused although `from_chars`
    // reads 12 from it. Parsing into `long long` first lets 3000000000 be read and then refused as
    // too large for 32 bits, rather than cut short.
    if (ec != std::errc() || end != given[i].data() + given[i].size() || v < INT32_MIN || v > INT32_MAX)
      return args.UsageError("value " + std::to_string(i + 1) + ": \"" + given[i] + "\" is not a whole number");
    values[i] = int32_t(v);
  }
  AdvancedSettings settings;
  static_assert(sizeof settings == sizeof values);
  // The copy goes by position, so the nth argument lands in the nth 32-bit slot of the record; the
  // assertion above stops the build if the sizes ever part.
  std::memcpy(&settings, values, sizeof settings);
  qp::ModuleHandle module = qp::LoadModule(library.string());
  if (!module) {
    std::fprintf(stderr, "cannot load %s (error %u)\n", library.c_str(), qp::GetLastError());
    return args.End(1);
  }
  auto dialog = reinterpret_cast<int32_t (*)(AdvancedSettings*, int32_t)>(qp::FindExport(module, "AdvancedDlg"));
  if (!dialog) {
    std::fprintf(stderr, "%s has no AdvancedDlg\n", library.c_str());
    qp::FreeModule(module);
    return args.End(1);
  }
  // The library may be unloaded only after this call, since `dialog` points into it. `settings`
  // belongs to this function, so the edited values outlive the unloading.
  const int32_t ok = dialog(&settings, language);
  qp::FreeModule(module);
  // Zero means the dialog was cancelled, which counts as a normal end: the exit status stays 0 and
  // no values are printed.
  if (!ok) {
    std::printf("cancelled\n");
    return 0;
  }
  std::memcpy(values, &settings, sizeof values);
  for (int i = 0; i < 23; ++i) std::printf("%d%c", values[i], i == 22 ? '\n' : ' ');
  return 0;
}
