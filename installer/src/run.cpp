// The installation sequence.
#include "installer/install_job.h"

namespace qv::installer {

void CInstallJob::RunInstall() {
  code_ = CheckSourceFiles() ? kInstalled : kMissingMonitorDll;
  ShowCopyingDialog();
  // Without the package's monitor DLL nothing on the machine is touched: the
  // installed driver package stays and no printer is moved. A run from the
  // wrong folder would otherwise remove the driver and install nothing.
  bool ownModel = false, moved = false;
  if (code_ == kInstalled) {
    RemoveOldOemInfs();
    FindQVFPrinter(&ownModel, &moved);
    if (!InstallPort())
      code_ = kPortNotInstalled;
    else
      code_ = InstallDriver();
  }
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
