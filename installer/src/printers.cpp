// The family's printers on the print-to-file port, and the file-output printer.
#include <cstring>
#include <filesystem>

#include "installer/install_job.h"
#include "platform/code_page.h"
#include "platform/devmode.h"
#include "platform/last_error.h"
#include "platform/spooler.h"

namespace qv::installer {

namespace qp = qv::platform;

namespace {

constexpr std::string_view kFamilyPrefix = "Velmora QVR";    // the driver family: 11 characters
constexpr std::string_view kModelPrefix = "Velmora QVR800";  // this model: 14 characters

bool IsFamily(const qp::PrinterInfo& p) { return p.driver.compare(0, kFamilyPrefix.size(), kFamilyPrefix) == 0; }
bool IsModel(const qp::PrinterInfo& p) { return p.driver.compare(0, kModelPrefix.size(), kModelPrefix) == 0; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The local printers at level 2 with the size query first; a failure shows
// the step's box and gives false.
bool ListPrinters(std::u16string_view first, std::u16string_view second, std::vector<qp::PrinterInfo>* out) {
  uint32_t needed = 0;
  if (!qp::Spooler::EnumPrinters(nullptr, 0, &needed) && qp::SpoolerLastError() != qp::kErrorInsufficientBuffer) {
    ShowApiError(first, int32_t(qp::SpoolerLastError()));
    return false;
  }
  if (!qp::Spooler::EnumPrinters(out, needed, &needed)) {
    ShowApiError(second, int32_t(qp::SpoolerLastError()));
    return false;
  }
  return true;
}

// Reads a printer's level-2 settings with the size query first; false (no
// box) when a step fails.
bool ReadSettings(qp::PrinterHandle printer, qp::PrinterInfo* info, uint32_t* failedStep, uint32_t* error) {
  uint32_t needed = 0;
  if (!qp::Spooler::GetPrinter(printer, nullptr, 0, &needed) &&
      qp::SpoolerLastError() != qp::kErrorInsufficientBuffer) {
    *failedStep = 1;
    *error = qp::SpoolerLastError();
    return false;
  }
  if (!qp::Spooler::GetPrinter(printer, info, needed, &needed)) {
    *failedStep = 2;
    *error = qp::SpoolerLastError();
    return false;
  }
  return true;
}

}  // namespace

void CInstallJob::NoteParked(const std::string& name, const std::string& port) {
  movedPrinters_.insert(name);
  movedFrom_[name] = port;
}

int CInstallJob::FindQVFPrinter(bool* ownModel, bool* moved) {
  *ownModel = false;
  *moved = false;
  movedPrinters_.clear();
  movedFrom_.clear();
  journal_.Load();
  std::vector<qp::PrinterInfo> printers;
  if (!ListPrinters(u"FindQVFPrinter:EnumPrinters1", u"FindQVFPrinter:EnumPrinters2", &printers)) return kListFailed;
  const std::string filePort = qp::Utf16ToUtf8(kFilePort);
  const std::string parking = qp::Utf16ToUtf8(kParkingPort);
  int count = 0;
  for (const qp::PrinterInfo& p : printers) {
    if (!IsFamily(p)) continue;
    ++count;
    // The file port in either spelling: the one this installer creates and the
    // one with a colon the printer library lists.
    if (!EqualNoCase(p.port, filePort) && !EqualNoCase(p.port, filePort + ":")) continue;
    *moved = true;
    if (IsModel(p)) *ownModel = true;
    // On disk before it moves: a run that dies from here on leaves the next
    // run the printer and the port it goes back to. A printer that cannot be
    // journalled stays where it is.
    const std::string back = p.port.ends_with(':') ? filePort + ":" : filePort;
    if (!journal_.Record(p.name, back)) {
      ShowApiError(u"FindQVFPrinter:RecordParking", int32_t(qp::GetLastError()));
      continue;
    }
    const std::u16string name = qp::Utf8ToUtf16(p.name);
    // Remembered only when it really went to the parking port, so moving back
    // touches exactly these.
    qp::ScopedPrinter check;
    qp::PrinterInfo now;
    if (FindResetPrinter(name, kParkingPort) && check.Open(p.name, qp::kPrinterAccessUse) &&
        qp::Spooler::GetPrinter(check.get(), &now) && now.port == parking)
      NoteParked(p.name, back);
    else
      journal_.Forget(p.name);
  }
  return count;
}

bool CInstallJob::AdoptParkedPrinters(bool* ownModel) {
  journal_.Load();
  const auto entries = journal_.entries();
  if (entries.empty()) return false;
  std::vector<qp::PrinterInfo> printers;
  if (!qp::Spooler::EnumPrinters(&printers)) return false;  // the journal stays for the next run
  const std::string parking = qp::Utf16ToUtf8(kParkingPort);
  bool adopted = false;
  for (const auto& [name, port] : entries) {
    if (movedFrom_.count(name)) continue;  // parked by this run already
    const qp::PrinterInfo* found = nullptr;
    for (const qp::PrinterInfo& p : printers)
      if (p.name == name) found = &p;
    if (!found || !IsFamily(*found) || found->port != parking) {
      // Gone, or never moved (the run died before), or moved on by a person.
      journal_.Forget(name);
      continue;
    }
    NoteParked(name, port);
    if (IsModel(*found)) *ownModel = true;
    adopted = true;
  }
  return adopted;
}

bool CInstallJob::ReportStrandedPrinters() {
  std::error_code ec;
  if (!std::filesystem::exists(ParkingJournal::DamagedPath(), ec) && !ec) return false;
  // A listing that fails cannot show that nothing is stranded: the kept
  // journal is named all the same.
  std::vector<qp::PrinterInfo> printers;
  const bool listed = qp::Spooler::EnumPrinters(&printers);
  const std::string parking = qp::Utf16ToUtf8(kParkingPort);
  std::u16string names;
  for (const qp::PrinterInfo& p : printers)
    if (IsFamily(p) && p.port == parking && !movedPrinters_.count(p.name)) names += u"\r\n" + qp::Utf8ToUtf16(p.name);
  if (listed && names.empty()) return false;
  ShowApiError(u"RunInstall:ParkingJournal", int32_t(qp::kErrorInvalidData),
               qp::Utf8ToUtf16(ParkingJournal::DamagedPath().string()) + names);
  return true;
}

bool CInstallJob::FindResetPrinter(std::u16string_view printer, std::u16string_view port) {
  qp::ScopedPrinter handle;
  if (!handle.Open(qp::Utf16ToUtf8(printer), qp::kPrinterAllAccess)) return true;  // nothing to move
  qp::PrinterInfo info;
  uint32_t step = 0, error = 0;
  if (!ReadSettings(handle.get(), &info, &step, &error)) {
    ShowApiError(step == 1 ? u"FindResetPrinter:GetPrinter1" : u"FindResetPrinter:GetPrinter2", int32_t(error));
    return false;
  }
  info.port = qp::Utf16ToUtf8(port);
  if (!qp::Spooler::SetPrinter(handle.get(), info)) {
    ShowApiError(u"FindResetPrinter:SetPrinter", int32_t(qp::SpoolerLastError()));
    return false;
  }
  return true;
}

bool CInstallJob::SetPrinterPort() {
  std::vector<qp::PrinterInfo> printers;
  if (!ListPrinters(u"SetPrinterPort:EnumPrinters1", u"SetPrinterPort:EnumPrinters2", &printers)) return false;
  const std::string parking = qp::Utf16ToUtf8(kParkingPort);
  bool ok = true;
  for (qp::PrinterInfo& p : printers) {
    if (!IsFamily(p) || p.port != parking || !movedPrinters_.count(p.name)) continue;
    const auto from = movedFrom_.find(p.name);
    p.port = from != movedFrom_.end() ? from->second : qp::Utf16ToUtf8(kFilePort);
    p.securityDescriptor.clear();  // the printer's security stays as it is
    qp::ScopedPrinter handle;
    if (!handle.Open(p.name, qp::kPrinterAccessAdminister)) {
      // The others are still moved back; the run reports the failure.
      ShowApiError(u"SetPrinterPort:OpenPrinter", int32_t(qp::SpoolerLastError()));
      ok = false;
      continue;
    }
    if (!qp::Spooler::SetPrinter(handle.get(), p)) {
      ShowApiError(u"SetPrinterPort:SetPrinter", int32_t(qp::SpoolerLastError()));
      ok = false;
      continue;
    }
    journal_.Forget(p.name);  // back where it was
  }
  return ok;
}

bool CInstallJob::AddNewQVFPrinter2() {
  qp::PrinterInfo info;
  info.name = qp::Utf16ToUtf8(kFilePrinterName);
  info.port = qp::Utf16ToUtf8(kFilePort);
  info.driver = qp::Utf16ToUtf8(kDriverName);
  // Print processor "WinPrint", data type "RAW": the stand-in's only ones.
  qp::PrinterHandle added = nullptr;
  if (!qp::Spooler::AddPrinter(info, &added)) {
    if (qp::SpoolerLastError() == qp::kErrorPrinterAlreadyExists) {
      FindResetPrinter(kFilePrinterName, kFilePort);
      return true;
    }
    ShowApiError(u"AddNewQVFPrinter2:AddPrinter", int32_t(qp::SpoolerLastError()));
    return false;
  }
  qp::ScopedPrinter printer(added);
  // The paper fix only when every read-back step worked; the printer exists either way.
  qp::PrinterInfo settings;
  uint32_t step = 0, error = 0;
  qp::DevModeW devmode;
  if (ReadSettings(printer.get(), &settings, &step, &error) && qp::ReadDevmode(settings.devmode, &devmode)) {
    devmode.dmFields |= qp::kDmPaperSize;
    devmode.dmFields &= ~(qp::kDmPaperLength | qp::kDmPaperWidth);
    devmode.dmPaperSize = 137;  // the driver's own paper
    std::memcpy(settings.devmode.data(), &devmode, sizeof devmode);
    qp::Spooler::SetPrinter(printer.get(), settings);  // not looked at
  }
  return true;
}

}  // namespace qv::installer
