// qv_ui_host: opens a stand-in printer's document sheet (or printer sheet)
// through the UI plug-in QVR800Ui.so, for a person (QVR_UI_BACKEND=gtk) or a
// script (QVR_UI_SCRIPT, headless; the sheet returns to the settings page
// after the script's "advance 100").
//   qv_ui_host [--plugin PATH] [--printer NAME] [--devmode IN] [--out FILE] [--printer-sheet]
// The plug-in is PATH, else QVR800Ui.so in the spool driver directory, else the
// one beside the program (an installed copy), else the one of this build. With --out, the private devmode after the
// document sheet closes is written there (2552 bytes). --printer-sheet prints the plug-in's printer items (the driver's
// file versions) and applies the sheet. --help prints the usage, the options and the exit codes. Exit code 0 when the
// sheet was applied (or for --help), 1 when cancelled, 2 for bad arguments, 3 when the plug-in cannot be loaded or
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
#include "platform/program_options.h"
#include "platform/spooler.h"
#include "platform/ui/window.h"
#include "ui_host/plugin_host.h"

namespace fs = std::filesystem;
namespace qp = qv::platform;

int main(int argc, char** argv) {
  std::string printerName = "QVR800", plugin, in, out;
  bool printerSheet = false;
  qp::ProgramOptions args("qv_ui_host",
                          "Opens a stand-in printer's document property sheet (or its printer sheet) through the "
                          "UI plug-in QVR800Ui.so, for a person (QVR_UI_BACKEND=gtk, on a display) or a script "
                          "(QVR_UI_SCRIPT, headless). The sheet's platen list is read from the model files in the "
                          "spool driver directory of the machine root QVR_MACHINE_ROOT (qv_modelfiles_gen writes "
                          "them).");
  args.Text("--plugin", "PATH",
            "the UI plug-in: else QVR800Ui.so of the spool driver directory, else the one beside this program, else "
            "the built one",
            &plugin)
      .Text("--printer", "NAME", "the spooler printer, QVR800 by default", &printerName)
      .Text("--devmode", "IN", "a private devmode to start from (2552 bytes, as --out writes it)", &in)
      .Text("--out", "FILE", "where the private devmode goes after the document sheet closes", &out)
      .Flag("--printer-sheet", "print the printer sheet's items (the driver's file versions) and apply it",
            &printerSheet)
      .Exit(0, "the sheet was applied")
      .Exit(1, "the sheet was cancelled")
      .Exit(2, "a usage error, or a --devmode file that cannot be read or is no private devmode: nothing was run")
      .Exit(3, "the plug-in cannot be loaded or refused the sheet")
      .Exit(4, "the --out file cannot be written (none is left)");
  int status = 0;
  if (!args.Parse(argc, argv, &status)) return status;
  if (plugin.empty()) {
    // The installed plug-in, else the one beside this program (an installed
    // copy), else the one of this build.
    std::error_code ec;
    const fs::path installed = qp::Machine::SpoolDriverDirectory() / "QVR800Ui.so";
    const fs::path beside = fs::read_symlink("/proc/self/exe", ec).parent_path() / "QVR800Ui.so";
    plugin = fs::is_regular_file(installed, ec) ? installed.string()
             : fs::is_regular_file(beside, ec)  ? beside.string()
                                                : std::string(QV_UI_PLUGIN_DEFAULT);
  }
  std::vector<uint8_t> stored;
  if (!in.empty()) {
    qp::InputFile file;
    std::optional<std::string> bytes;
    if (file.Open(in, qp::InputKind::kSystemText)) bytes = file.ReadRest();
    if (!bytes) return args.UsageError("--devmode: " + file.ErrorMessage());
    stored.assign(bytes->begin(), bytes->end());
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
    return args.End(3);
  }
  ui->Publish();
  qp::PrinterHandle printer = nullptr;
  qp::Spooler::OpenPrinter(printerName, qp::kPrinterAccessAdminister, &printer);
  if (printerSheet) {
    const qv::uihost::UiPlugin::PrinterSheet sheet = ui->RunPrinterSheet(printer, true, 1);
    for (size_t i = 0; i < sheet.names.size(); ++i)
      std::printf("%*s%s\n", sheet.levels[i] > 1 ? 2 : 0, "", qp::Utf16ToUtf8(sheet.names[i]).c_str());
    if (printer) qp::Spooler::ClosePrinter(printer);
    return args.End(qp::Failed(sheet.hr) ? 3 : 0);
  }
  intptr_t code = 0;
  {
    qv::uihost::DocumentSheet sheet(printerName, "QVR800Ui.dll");
    if (!ui->MakeDevmode(sheet, printer, stored) || !ui->OpenDocumentSheet(sheet, printer)) {
      std::fprintf(stderr, "qv_ui_host: the plug-in refused the document sheet\n");
      return args.End(3);
    }
    code = ui->RunDocumentSheet(sheet);
    if (!out.empty()) {
      const auto* bytes = reinterpret_cast<const char*>(&sheet.Devmode());
      std::string message;
      if (!qp::WriteWholeFile(out, std::string_view(bytes, sizeof(qv::driver::PrivateDevmode)), &message)) {
        std::fprintf(stderr, "qv_ui_host: %s\n", message.c_str());
        if (printer) qp::Spooler::ClosePrinter(printer);
        return args.End(4);
      }
    }
  }
  if (printer) qp::Spooler::ClosePrinter(printer);
  return args.End(code == qp::kIdcOk ? 0 : 1);
}
