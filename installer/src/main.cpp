// DrvSetup [language]: installs the printer software of this machine from the
// driver package in the current folder. Exit code 0 after a successful
// installation, 1 after a failed one.
#include <csignal>

#include "RegisterDrvSetupResources.h"
#include "installer/install_job.h"
#include "platform/process.h"
#include "platform/version_record.h"

QV_MODULE_VERSION_RECORD("1.0.0.0", "1.0.0.0", "QVR800 driver installer", "Velmora QVR800", "DrvSetup", "DrvSetup.exe");

int main() {
  // A write past a file-size limit fails (EFBIG, shown like a full disk)
  // instead of ending the run half-way with the printers parked.
  std::signal(SIGXFSZ, SIG_IGN);
  RegisterDrvSetupResources();
  qv::installer::CPminstApp& app = qv::installer::TheApp();
  app.SetArguments(std::u16string(qv::installer::ArgumentsOf(qv::platform::GetCommandLineW())));
  app.Start();
  return app.End();
}
