// DrvSetup [language]: installs the printer software of this machine from the
// driver package in the current folder. Exit code 0 after a successful
// installation, 1 after a failed one. --help (-h) prints the usage.
#include <csignal>
#include <cstdio>
#include <string_view>

#include "RegisterDrvSetupResources.h"
#include "installer/install_job.h"
#include "platform/process.h"
#include "platform/program_options.h"
#include "platform/version_record.h"

QV_MODULE_VERSION_RECORD("1.0.0.0", "1.0.0.0", "QVR800 driver installer", "Velmora QVR800", "DrvSetup", "DrvSetup.exe");

int main(int argc, char** argv) {
  // The language is read from the command line as the installer always read
  // it (a number, anything else the default language); only --help is an
  // option.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::string language;
    qv::platform::ProgramOptions args(
        "DrvSetup",
        "Installs the QVR800 printer software of this machine from the driver package in the current folder "
        "(the folder `cmake --install` writes as share/qvr/driver-package): the port monitor, the driver, the "
        "printer and the messenger, each step shown in a progress dialog and the result in a final box.");
    args.Argument("LANGUAGE",
                  "the language of the texts, a LANGID (1041 Japanese...); anything that is no number, or 0, is "
                  "English (1033)",
                  &language, false)
        .Exit(0, "the installation succeeded")
        .Exit(1, "it failed: the final box names the step and its code (qvcode CODE tells what it means)");
    int status = 0;
    args.Parse(argc, argv, &status);
    return status;
  }
  // A write past a file-size limit fails (EFBIG, shown like a full disk)
  // instead of ending the run half-way with the printers parked.
  std::signal(SIGXFSZ, SIG_IGN);
  RegisterDrvSetupResources();
  qv::installer::CPminstApp& app = qv::installer::TheApp();
  app.SetArguments(std::u16string(qv::installer::ArgumentsOf(qv::platform::GetCommandLineW())));
  app.Start();
  return app.End();
}
