// qv_ui_host: opens a stand-in printer's document sheet (or printer sheet)
// through the UI plug-in QVR800Ui.so, for a person (QVR_UI_BACKEND=gtk) or a
// script (QVR_UI_SCRIPT, headless; the sheet returns to the settings page
// after the script's "advance 100").
//   qv_ui_host [--plugin PATH] [--printer NAME] [--devmode IN] [--out FILE] [--printer-sheet]
// The plug-in is PATH, else QVR800Ui.so in the spool driver directory, else the
// one of this build. With --out, the private devmode after the document sheet
// closes is written there (2552 bytes). --printer-sheet prints the plug-in's
// printer items (the driver's file versions) and applies the sheet. --help
// prints the usage. Exit code 0 when the sheet was applied (or for --help), 1
// when cancelled, 2 for bad arguments, 3 when the plug-in cannot be loaded or
// refuses the sheet, 4 when the --out file cannot be written (none is left).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/checked_file.h"
#include "platform/code_page.h"
#include "platform/file_door.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/ui/window.h"
#include "ui_host/plugin_host.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;

namespace {
constexpr char kUsage[] =
    "usage: qv_ui_host [--plugin PATH] [--printer NAME] [--devmode IN] [--out FILE] [--printer-sheet]\n";
}

int main(int argc, char** argv) {
  std::string printerName = "QVR800", plugin, in, out;
  bool printerSheet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (a == "--printer-sheet") {
      printerSheet = true;
      continue;
    }
    const bool known = a == "--printer" || a == "--devmode" || a == "--out" || a == "--plugin";
    const char* v = known && i + 1 < argc ? argv[++i] : nullptr;
    if (!v) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    if (a == "--printer") printerName = v;
    if (a == "--devmode") in = v;
    if (a == "--out") out = v;
    if (a == "--plugin") plugin = v;
  }
  if (plugin.empty()) {
    const fs::path installed = qp::Machine::SpoolDriverDirectory() / "QVR800Ui.so";
    std::error_code ec;
    plugin = fs::is_regular_file(installed, ec) ? installed.string() : std::string(QV_UI_PLUGIN_DEFAULT);
  }
  std::vector<uint8_t> stored;
  if (!in.empty()) {
    const std::string bytes = qp::ReadInput(in, qp::InputKind::kSystemText).value_or("");
    stored.assign(bytes.begin(), bytes.end());
    if (stored.size() != sizeof(qv::driver::PrivateDevmode)) {
      std::fprintf(stderr, "qv_ui_host: %s is not a private devmode of %zu bytes\n", in.c_str(),
                   sizeof(qv::driver::PrivateDevmode));
      return 2;
    }
  }
  // A scripted session runs on the dialog model's test clock: its "advance"
  // steps move the sheet's timed steps (the return to the settings page).
  if (std::getenv("QVR_UI_SCRIPT")) qp::UseTestClock(true);
  std::string error;
  std::unique_ptr<qv::uihost::UiPlugin> ui = qv::uihost::UiPlugin::Load(plugin, &error);
  if (!ui) {
    std::fprintf(stderr, "qv_ui_host: %s failed\n", error.c_str());
    return 3;
  }
  ui->Publish();
  qp::PrinterHandle printer = nullptr;
  qp::Spooler::OpenPrinter(printerName, qp::kPrinterAccessAdminister, &printer);
  if (printerSheet) {
    const qv::uihost::UiPlugin::PrinterSheet sheet = ui->RunPrinterSheet(printer, true, 1);
    for (size_t i = 0; i < sheet.names.size(); ++i)
      std::printf("%*s%s\n", sheet.levels[i] > 1 ? 2 : 0, "", qp::Utf16ToUtf8(sheet.names[i]).c_str());
    if (printer) qp::Spooler::ClosePrinter(printer);
    return qp::Failed(sheet.hr) ? 3 : 0;
  }
  intptr_t code = 0;
  {
    qv::uihost::DocumentSheet sheet(printerName, "QVR800Ui.dll");
    if (!ui->MakeDevmode(sheet, printer, stored) || !ui->OpenDocumentSheet(sheet, printer)) {
      std::fprintf(stderr, "qv_ui_host: the plug-in refused the document sheet\n");
      return 3;
    }
    code = ui->RunDocumentSheet(sheet);
    if (!out.empty()) {
      const auto* bytes = reinterpret_cast<const char*>(&sheet.Devmode());
      std::string message;
      if (!qp::WriteWholeFile(out, std::string_view(bytes, sizeof(qv::driver::PrivateDevmode)), &message)) {
        std::fprintf(stderr, "qv_ui_host: %s\n", message.c_str());
        if (printer) qp::Spooler::ClosePrinter(printer);
        return 4;
      }
    }
  }
  if (printer) qp::Spooler::ClosePrinter(printer);
  return code == qp::kIdcOk ? 0 : 1;
}
