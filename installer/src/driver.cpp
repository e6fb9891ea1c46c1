// The printer driver: removal of old packages, PrintUI in-process on a worker
// thread, the rundll32 fallback process, and the driver listing.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "installer/install_job.h"
#include "platform/code_page.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/driver_store.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/spooler.h"

namespace qv::installer {

namespace qp = qv::platform;

namespace {

using PrintUiEntry = void (*)(qp::WindowHandle window, qp::ModuleHandle instance, const char16_t* commandLine,
                              int show);
constexpr int kSwShowNormal = 5;
// Enough of an INF's start for the first line's word (1023 units) behind a
// run of blanks.
constexpr size_t kInfHeadUnits = 64 * 1024;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

// The system directory's file of that name as a Windows text; empty when it
// does not fit (named on stderr).
std::u16string SystemFile(std::u16string_view name) {
  char16_t buffer[kMaxPath] = {};
  const uint32_t n = qp::GetSystemDirectoryW(buffer, kMaxPath);
  if (n == 0) return {};
  if (n >= kMaxPath || n + 1 + name.size() + 1 > kMaxPath) {
    qp::ReportPathNotCarried("installer", (qp::Machine::SystemDirectory() / qp::Utf16ToUtf8(name)).string(), kMaxPath,
                             "unit path buffer");
    return {};
  }
  return std::u16string(buffer, n) + u"\\" + std::u16string(name);
}

}  // namespace

std::u16string FirstInfWord(std::u16string_view text) {
  if (text.empty() || text[0] != u';') return {};
  size_t i = 1;
  while (i < text.size() && IsBlank(text[i])) ++i;
  size_t end = i;
  while (end < text.size() && end - i < 1023 && !IsBlank(text[end])) ++end;
  return std::u16string(text.substr(i, end - i));
}

void CInstallJob::ForEachOwnOemInf(const std::function<bool(const std::u16string&)>& each) {
  char16_t windows[kMaxPath] = {};
  const uint32_t n = qp::GetWindowsDirectoryW(windows, kMaxPath);
  if (n == 0 || n >= kMaxPath) return;
  const std::u16string folder = std::u16string(windows, n) + u"\\inf\\";
  qp::FindData found;
  qp::FindHandle find = qp::FindFirstFileW(folder + u"oem*.inf", &found);
  if (!find) return;
  bool more = true;
  do {
    const std::u16string path = folder + found.fileName;
    if (IsOwnOemInf(path)) more = each(path);
  } while (more && qp::FindNextFileW(find, &found));
  qp::FindClose(find);
}

void CInstallJob::RemoveOldOemInfs() {
  ForEachOwnOemInf([this](const std::u16string& path) {
    qp::DiUninstallDriverW(owner_, path, 0, nullptr);
    return true;
  });
}

bool CInstallJob::HasOwnOemInf() {
  bool found = false;
  ForEachOwnOemInf([&found](const std::u16string&) {
    found = true;
    return false;
  });
  return found;
}

bool CInstallJob::IsOwnOemInf(std::u16string_view path) {
  std::u16string text;
  if (!qp::ReadWideTextFile(path, kInfHeadUnits, &text)) return false;
  return FirstInfWord(text) == kPackageInf;
}

int CInstallJob::InstallDriver() {
  // The driver's name proves nothing on a reinstall: it stays listed from
  // before, while the old package is already removed. The package must be in
  // the store too, or the install failed.
  if (RunPrintUIThread() == kInstalled && FindQVDriver() == 1 && HasOwnOemInf()) return kInstalled;
  if (RunPrintUIProcess() == kFallbackNotStarted) return kFallbackNotStarted;
  return FindQVDriver() == 1 && HasOwnOemInf() ? kInstalled : kDriverNotInstalled;
}

int CInstallJob::PrintUIThreadProc(qp::WindowHandle owner) {
  // Only the system directory's library, by its absolute path.
  const std::u16string path = SystemFile(u"printui.dll");
  qp::ModuleHandle library = path.empty() ? nullptr : qp::LoadModule(std::u16string_view(path));
  if (!library) return kPrintUiNotLoaded;
  auto entry = reinterpret_cast<PrintUiEntry>(qp::FindExport(library, "PrintUIEntryW"));
  if (!entry) {
    qp::FreeModule(library);
    return kPrintUiNoEntry;
  }
  entry(owner, library, kPrintUiArguments, kSwShowNormal);
  qp::FreeModule(library);
  return kInstalled;
}

int CInstallJob::RunPrintUIThread() {
  struct Shared {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int code = 0;
  };
  auto shared = std::make_shared<Shared>();
  std::thread worker;
  try {
    worker = std::thread([shared, owner = owner_] {
      const int code = PrintUIThreadProc(owner);
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->code = code;
      shared->done = true;
      shared->ended.notify_all();
    });
  } catch (const std::system_error&) {
    return kPrintUiNotLoaded;  // no thread: the fallback runs
  }
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(shared->mutex);
      if (shared->ended.wait_for(lock, std::chrono::milliseconds(kWaitStepMs), [&] { return shared->done; })) break;
    }
    PumpMessages();
  }
  worker.join();
  return shared->code;
}

int CInstallJob::RunPrintUIProcess() {
  // The program is named by its absolute path in the system directory; the
  // command line stays the package's own.
  const std::u16string program = SystemFile(u"rundll32");
  qp::ProcessInformation child;
  if (program.empty() || !qp::CreateProcessW(program, kFallbackCommandLine, &child)) return kFallbackNotStarted;
  while (qp::WaitForProcess(child.process, kWaitStepMs) == qp::kWaitTimeout) PumpMessages();
  uint32_t exitCode = 0;
  qp::GetExitCodeProcess(child.process, &exitCode);  // not looked at
  qp::CloseProcessHandle(child.process);
  return kInstalled;
}

int CInstallJob::FindQVDriver() {
  uint32_t needed = 0;
  if (!qp::Spooler::EnumPrinterDrivers(nullptr, 0, &needed) && qp::SpoolerLastError() != qp::kErrorInsufficientBuffer) {
    ShowApiError(u"FindQVDriver:EnumPrinterDrivers1", int32_t(qp::SpoolerLastError()));
    return kListFailed;
  }
  std::vector<qp::DriverInfo> drivers;
  if (!qp::Spooler::EnumPrinterDrivers(&drivers, needed, &needed)) {
    ShowApiError(u"FindQVDriver:EnumPrinterDrivers2", int32_t(qp::SpoolerLastError()));
    return kListFailed;
  }
  const std::string name = qp::Utf16ToUtf8(kDriverName);
  for (const qp::DriverInfo& d : drivers)
    if (d.name == name) return 1;
  return 0;
}

}  // namespace qv::installer
