// The installation sequence.
#include "installer/install_job.h"
#include "installer/parking.h"
#include "platform/last_error.h"

namespace qv::installer {

void CInstallJob::RunInstall() {
  code_ = CheckSourceFiles() ? kInstalled : kMissingMonitorDll;
  ShowCopyingDialog();
  // One installation of the machine at a time: a second run waits here, with
  // its progress dialog alive, before it touches anything.
  InstallationLock lock;
  if (!lock.Acquire(PumpMessages)) {
    ShowApiError(u"RunInstall:LockInstallation", int32_t(platform::GetLastError()));
    CloseCopyingDialog();
    code_ = kPortNotInstalled;
    ShowInstallError(code_);
    failed_ = true;
    return;
  }
  // Without the package's monitor DLL nothing on the machine is touched: the
  // installed driver package stays and no printer is moved. A run from the
  // wrong folder would otherwise remove the driver and install nothing.
  bool ownModel = false, moved = false;
  if (code_ == kInstalled) {
    RemoveOldOemInfs();
    FindQVFPrinter(&ownModel, &moved);
  }
  // What an unfinished run parked goes back with this run's printers (in a
  // run without the monitor DLL too: that only mends).
  if (AdoptParkedPrinters(&ownModel)) moved = true;
  // A journal that could not be read lost where its printers go back: with
  // printers of the family on the parking port the run fails and names it,
  // never ends in silence with them stranded there.
  const bool stranded = ReportStrandedPrinters();
  if (code_ == kInstalled) {
    if (!InstallPort())
      code_ = kPortNotInstalled;
    else
      code_ = InstallDriver();
  }
  if (stranded) code_ = kPrintersNotMovedBack;
  bool closed = false;
  if (moved && !SetPrinterPort()) {
    CloseCopyingDialog();
    closed = true;
    code_ = kPrintersNotMovedBack;
  }
  if (!closed && code_ == kInstalled && !ownModel && !AddNewQVFPrinter2()) {
    CloseCopyingDialog();
    closed = true;
    code_ = kFilePrinterNotCreated;
  }
  if (!closed) {
    CloseCopyingDialog();
    if (code_ == kInstalled) return;
  }
  ShowInstallError(code_);
  failed_ = true;
}

}  // namespace qv::installer
