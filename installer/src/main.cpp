// DrvSetup [language]: installs the printer software of this machine from the
// driver package in the current folder. Exit code 0 after a successful
// installation, 1 after a failed one.
#include "RegisterDrvSetupResources.h"
#include "installer/install_job.h"
#include "platform/process.h"
#include "platform/version_record.h"

QV_MODULE_VERSION_RECORD("1.0.0.0", "1.0.0.0", "QVR800 driver installer", "Velmora QVR800", "DrvSetup", "DrvSetup.exe");

int main() {
  RegisterDrvSetupResources();
  qv::installer::CPminstApp& app = qv::installer::TheApp();
  app.SetArguments(std::u16string(qv::installer::ArgumentsOf(qv::platform::GetCommandLineW())));
  app.Start();
  return app.End();
}
