// Monitors, ports, drivers and printers: installation, enumeration, printer
// handles, printer data and the port monitor's Xcv commands.
#include <cstring>
#include <memory>

#include "handle.h"
#include "jobs.h"
#include "platform/code_page.h"
#include "platform/devmode.h"
#include "platform/file_version.h"
#include "platform/machine.h"
#include "platform/socket.h"
#include "store.h"

namespace fs = std::filesystem;

namespace qv::platform {

using namespace spool;

namespace {

// Sizes the host would report for the records (fixed part plus UTF-16 strings).
uint32_t TextSize(const std::string& s) { return uint32_t(2 * (s.size() + 1)); }
// Each string costs its characters plus a terminator at two bytes each, so an empty one still adds
// 2. A printer named "A" with its other four strings empty comes to 136 + 4 + 4 * 2 = 148.
// EnumPrinters and GetPrinter report this number and compare it with the caller's capacity.
uint32_t SizeOf(const PrinterInfo& p) {
  return 136 + TextSize(p.name) + TextSize(p.driver) + TextSize(p.port) + TextSize(p.comment) + TextSize(p.location);
}
uint32_t SizeOf(const PortInfo& p) { return 32 + TextSize(p.name) + TextSize(p.monitor) + TextSize(p.description); }
uint32_t SizeOf(const DriverInfo& d) {
  return 48 + TextSize(d.name) + TextSize(d.environment) + TextSize(d.driverPath) + TextSize(d.dataFile) +
         TextSize(d.configFile);
}

std::u16string Utf16(const std::string& s) {
  // Host addresses and port names are ASCII; other bytes pass as Latin-1.
  std::u16string out;
  // The loop variable must be unsigned: where plain char is signed, a byte such as 0xE9 would be
  // sign-extended to 0xFFE9 instead of becoming 0x00E9.
  for (unsigned char c : s) out += char16_t(c);
  return out;
}

// The field's length N is deduced from the array, so the copy is bounded by the field it is given.
// Text that does not fit is cut without an error.
template <size_t N>
void CopyText(char16_t (&field)[N], const std::string& s) {
  std::u16string w = Utf16(s);
  // One unit stays free for the terminator: a field of 16 units takes at most 15 from the text,
  // and an empty text leaves just the zero.
  size_t n = std::min(w.size(), N - 1);
  std::memcpy(field, w.data(), n * 2);
  field[n] = 0;
}

// Every record of one store list; false (13) when the store cannot be read.
template <class From, class T>
bool LoadList(const char* key, From from, std::vector<T>* all) {
  // The reader stays open until every item has been converted, since the loop walks the document
  // it owns. Converted records are appended to *all, which callers pass in empty.
  StoreReader store;
  if (store.Unreadable()) return Fail(kErrorInvalidData);
  for (const auto& item : store.doc()[key]) all->push_back(from(item));
  return true;
}

// The size-probe contract of the enumerations: *needed is the size the
// answer takes; a smaller capacity (or no out) fails with 122.
template <class T>
bool SizedAnswer(std::vector<T> all, std::vector<T>* out, uint32_t capacity, uint32_t* needed) {
  // The records are summed before anything is handed over, so *out is replaced whole on success
  // and left as it was on failure.
  uint32_t total = 0;
  for (const T& item : all) total += SizeOf(item);
  // This comes before the capacity test because a probing call is expected to fail and still learn
  // the size.
  if (needed) *needed = total;
  // A null out fails even when the list is empty and the total is 0; with a vector given, an empty
  // list fits a capacity of 0.
  if (!out || capacity < total) return Fail(kErrorInsufficientBuffer);
  *out = std::move(all);
  return true;
}

// The printer's record with the number of jobs in its queue.
PrinterInfo WithJobCount(const std::map<std::string, uint32_t, std::less<>>& counts, const json& printer) {
  PrinterInfo info = PrinterFrom(printer);
  // A printer missing from the counts keeps the jobCount that PrinterFrom gave it.
  if (auto it = counts.find(info.name); it != counts.end()) info.jobCount = it->second;
  return info;
}

// The null test comes first, so callers can pass any handle value they were given, null included.
// Xcv handles share the type but name a port or a monitor, so the printer calls must turn them
// away.
bool IsPrinterHandle(PrinterHandle h) { return h && h->kind == SpoolHandle::Kind::kPrinter; }

// The port names a monitor's file declares (section ".qv_ports", one a line).
std::vector<std::string> DeclaredPorts(const fs::path& file) {
  // Splits the section by hand so that a last line without a newline still counts. For "A:\r\nB:"
  // the first end is 3, giving "A:" once the \r is trimmed. The next search finds nothing, end
  // becomes 6 and gives "B:", and start moves to 7, past the text, which ends the loop.
  std::vector<std::string> ports;
  const std::string text = ReadModuleSection(file, ".qv_ports");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ' || name.back() == '\0')) name.pop_back();
    // Blank lines, and lines made only of the trimmed characters, declare no port.
    if (!name.empty()) ports.push_back(name);
    start = end + 1;
  }
  return ports;
}

}  // namespace

// Registers the monitor together with the file ports its module declares. Both go into the
// document before the one Save at the end, and every check that can refuse the call comes before
// the first change.
bool Spooler::AddMonitor(const MonitorInfo& monitor) {
  if (uint32_t e = InjectedFailure("AddMonitor")) return Fail(e);
  if (monitor.name.empty() || monitor.dll.empty()) return Fail(kErrorInvalidParameter);
  std::error_code ec;
  const fs::path file = Machine::Join(Machine::SystemDirectory(), monitor.dll);
  // The dll is looked up in the machine's system directory and must be a regular file there, as
  // its declared ports are read from it below.
  if (!fs::is_regular_file(file, ec)) return Fail(kErrorModNotFound);
  StoreSession store;
  if (!store.Ready()) return false;
  if (FindByName(store.doc["monitors"], monitor.name)) return Fail(kErrorPrintMonitorAlreadyInstalled);
  store.doc["monitors"].push_back(ToJson(monitor));
  for (const std::string& name : DeclaredPorts(file)) {
    // A port name already in the store keeps its record and its monitor. Because the lookup sees
    // the ports pushed by earlier rounds, a name declared twice in the module is also added once.
    if (FindByName(store.doc["ports"], name)) continue;
    PortInfo port;
    port.name = name;
    port.monitor = monitor.name;
    port.description = "Print to file";
    port.kind = PortKind::kFile;
    // The port name goes through SafeFileName because it becomes part of a file name here; the
    // stored port itself keeps the name as declared.
    port.outputPath = "Temp/" + SafeFileName(name) + ".prn";
    store.doc["ports"].push_back(ToJson(port));
  }
  return store.Save();
}

// Removes a monitor and the ports that belong to it, unless a printer still uses one of them.
// Erasing starts only after all printers have been checked, so a refused call changes neither
// list.
bool Spooler::DeleteMonitor(std::string_view name) {
  if (uint32_t e = InjectedFailure("DeleteMonitor")) return Fail(e);
  StoreSession store;
  if (!store.Ready()) return false;
  if (!FindByName(store.doc["monitors"], name)) return Fail(kErrorUnknownPrintMonitor);
  // The names are copied out first: erasing from the ports array while iterating over it would
  // invalidate the iteration.
  std::vector<std::string> ports;
  for (auto& port : store.doc["ports"])
    if (port.value("monitor", "") == name) ports.push_back(port.value("name", ""));
  for (auto& printer : store.doc["printers"])
    for (const std::string& port : ports)
      if (printer.value("port", "") == port) return Fail(kErrorPrintMonitorInUse);
  for (const std::string& port : ports) EraseByName(store.doc["ports"], port);
  EraseByName(store.doc["monitors"], name);
  return store.Save();
}

// Has no size probe, unlike the other listings, and needs a valid out. The local vector keeps *out
// untouched when the store cannot be read.
bool Spooler::EnumMonitors(std::vector<MonitorInfo>* out) {
  std::vector<MonitorInfo> all;
  if (!LoadList("monitors", MonitorFrom, &all)) return false;
  *out = std::move(all);
  return true;
}

bool Spooler::AddPort(const PortInfo& port) {
  // The host is limited to 48 bytes: one of 48 is accepted, one of 49 fails. An empty host passes,
  // as not every kind of port has one.
  if (port.name.empty() || port.host.size() > 48) return Fail(kErrorInvalidParameter);
  StoreSession store;
  if (!store.Ready()) return false;
  // A taken name fails with the same code as a bad argument, so the caller cannot tell the two
  // apart from the error alone.
  if (FindByName(store.doc["ports"], port.name)) return Fail(kErrorInvalidParameter);
  store.doc["ports"].push_back(ToJson(port));
  return store.Save();
}

bool Spooler::DeletePort(std::string_view name) {
  StoreSession store;
  if (!store.Ready()) return false;
  // The name is checked before the printers are searched, so an unknown port is reported as
  // unknown and never as busy.
  if (!FindByName(store.doc["ports"], name)) return Fail(kErrorUnknownPort);
  // A port a printer uses stays, as the host spooler keeps it (busy): its
  // printer would take every job and have nowhere to send it.
  for (const auto& printer : store.doc["printers"])
    if (printer.value("port", "") == name) return Fail(kErrorBusy);
  EraseByName(store.doc["ports"], name);
  return store.Save();
}

bool Spooler::AddPrinterDriver(const DriverInfo& driver) {
  if (driver.name.empty()) return Fail(kErrorInvalidParameter);
  StoreSession store;
  if (!store.Ready()) return false;
  // A driver with the same name is replaced whole rather than refused. Printers refer to drivers
  // by name, so GetPrinterDriver returns the new record for them without any change to the
  // printers.
  if (json* d = FindByName(store.doc["drivers"], driver.name))
    *d = ToJson(driver);
  else
    store.doc["drivers"].push_back(ToJson(driver));
  return store.Save();
}

bool Spooler::DeletePrinterDriver(std::string_view name) {
  StoreSession store;
  if (!store.Ready()) return false;
  // A printer that names the driver blocks the removal; otherwise GetPrinterDriver would find the
  // printer but no driver for it.
  for (auto& p : store.doc["printers"])
    if (p.value("driver", "") == name) return Fail(kErrorPrinterDriverInUse);
  if (!EraseByName(store.doc["drivers"], name)) return Fail(kErrorUnknownPrinterDriver);
  return store.Save();
}

bool Spooler::AddPrinter(const PrinterInfo& printer) { return AddPrinter(printer, nullptr); }

bool Spooler::AddPrinter(const PrinterInfo& printer, PrinterHandle* out) {
  // Cleared before the first check, so every failure leaves the caller with a null handle.
  if (out) *out = nullptr;
  if (uint32_t e = InjectedFailure("AddPrinter")) return Fail(e);
  // The comma is reserved for OpenPrinter's ",XcvPort " and ",XcvMonitor " prefixes: a printer
  // whose name began with one of them would be opened as a port or a monitor.
  if (printer.name.empty() || printer.name.find(',') != std::string::npos ||
      printer.name.find('\\') != std::string::npos)
    return Fail(kErrorInvalidPrinterName);
  StoreSession store;
  if (!store.Ready()) return false;
  if (FindByName(store.doc["printers"], printer.name)) return Fail(kErrorPrinterAlreadyExists);
  if (!FindByName(store.doc["drivers"], printer.driver)) return Fail(kErrorUnknownPrinterDriver);
  if (!FindByName(store.doc["ports"], printer.port)) return Fail(kErrorUnknownPort);
  PrinterInfo added = printer;
  // A printer added without a devmode gets a default one built for its name, while a devmode from
  // the caller is stored as given.
  if (added.devmode.empty()) added.devmode = DevmodeBytes(DefaultDevmode(Utf8ToUtf16(added.name)));
  json entry = ToJson(added);
  PutBehaviour(entry, PrinterBehaviour{});
  store.doc["printers"].push_back(std::move(entry));
  if (!store.Save()) return false;
  // The handle is made only after the save succeeded, so none is given out for a printer that was
  // not stored. Its kind stays at the SpoolHandle default, which OpenPrinter relies on for
  // printers too.
  if (out) {
    auto h = std::make_unique<SpoolHandle>();
    h->name = printer.name;
    h->access = kPrinterAllAccess;
    *out = h.release();
  }
  return true;
}

// The printer and port listings of an unreadable store fail with 13: the
// caller learns that the list could not be read, not that it is empty.
bool Spooler::EnumPrinters(std::vector<PrinterInfo>* out, uint32_t capacity, uint32_t* needed) {
  if (uint32_t e = InjectedFailure("EnumPrinters")) return Fail(e);
  std::vector<PrinterInfo> all;
  {
    // The inner block ends the read of the store before the answer is sized; the records in the
    // vector are converted copies and outlive it.
    StoreReader store;
    if (store.Unreadable()) return Fail(kErrorInvalidData);
    // The counts are taken once for the whole list, not once per printer.
    const auto counts = JobCounts();
    for (const auto& p : store.doc()["printers"]) all.push_back(WithJobCount(counts, p));
  }
  return SizedAnswer(std::move(all), out, capacity, needed);
}

// With the largest capacity the size test cannot fail, so this form returns the whole list without
// a probe.
bool Spooler::EnumPrinters(std::vector<PrinterInfo>* out) { return EnumPrinters(out, UINT32_MAX, nullptr); }

bool Spooler::EnumPorts(std::vector<PortInfo>* out, uint32_t capacity, uint32_t* needed) {
  if (uint32_t e = InjectedFailure("EnumPorts")) return Fail(e);
  std::vector<PortInfo> all;
  {
    StoreReader store;
    if (store.Unreadable()) return Fail(kErrorInvalidData);
    for (const auto& item : store.doc()["ports"]) all.push_back(PortFrom(item));
  }
  return SizedAnswer(std::move(all), out, capacity, needed);
}

bool Spooler::EnumPorts(std::vector<PortInfo>* out) { return EnumPorts(out, UINT32_MAX, nullptr); }

bool Spooler::EnumPrinterDrivers(std::vector<DriverInfo>* out, uint32_t capacity, uint32_t* needed) {
  if (uint32_t e = InjectedFailure("EnumPrinterDrivers")) return Fail(e);
  std::vector<DriverInfo> all;
  // LoadList has already set the error when it fails, so it is passed on unchanged.
  if (!LoadList("drivers", DriverFrom, &all)) return false;
  return SizedAnswer(std::move(all), out, capacity, needed);
}

bool Spooler::EnumPrinterDrivers(std::vector<DriverInfo>* out) { return EnumPrinterDrivers(out, UINT32_MAX, nullptr); }

// Opens a printer by its name, or a port or monitor for Xcv commands by a prefixed one: ",XcvPort
// P1" yields a kXcvPort handle named "P1". The handle belongs to the unique_ptr until the last
// line, so each early return frees it and leaves *out null.
bool Spooler::OpenPrinter(std::string_view name, uint32_t access, PrinterHandle* out) {
  if (!out) return Fail(kErrorInvalidParameter);
  *out = nullptr;
  if (uint32_t e = InjectedFailure("OpenPrinter")) return Fail(e);
  auto h = std::make_unique<SpoolHandle>();
  // An access of 0 asks for plain use of the printer, not for no rights at all.
  h->access = access == 0 ? kPrinterAccessUse : access;
  const bool wantsAdmin = (h->access & kPrinterAccessAdminister) != 0;
  StoreReader store;
  if (store.Unreadable()) return Fail(kErrorInvalidData);
  const json& doc = store.doc();
  constexpr std::string_view kXcvPort = ",XcvPort ", kXcvMonitor = ",XcvMonitor ";
  // A name shorter than the prefix is safe here: substr(0, n) just returns what there is, and the
  // comparison fails.
  if (name.substr(0, kXcvPort.size()) == kXcvPort) {
    h->kind = SpoolHandle::Kind::kXcvPort;
    h->name = std::string(name.substr(kXcvPort.size()));
    if (!FindByName(doc["ports"], h->name)) return Fail(kErrorUnknownPort);
  } else if (name.substr(0, kXcvMonitor.size()) == kXcvMonitor) {
    h->kind = SpoolHandle::Kind::kXcvMonitor;
    h->name = std::string(name.substr(kXcvMonitor.size()));
    if (!FindByName(doc["monitors"], h->name)) return Fail(kErrorUnknownPrintMonitor);
  } else {
    const json* p = FindByName(doc["printers"], name);
    if (!p) return Fail(kErrorInvalidPrinterName);
    // refuseFullAccess turns down the administer right even for an administrator, while opening
    // the same printer for use still works.
    if (wantsAdmin && (!CallerIsAdministrator() || BehaviourFrom(*p).refuseFullAccess)) return Fail(kErrorAccessDenied);
    h->name = std::string(name);
  }
  // Xcv handles get their administrator check only here, after the lookup, so an unknown port or
  // monitor reports its own error first.
  if (h->kind != SpoolHandle::Kind::kPrinter && wantsAdmin && !CallerIsAdministrator()) return Fail(kErrorAccessDenied);
  *out = h.release();
  return true;
}

bool Spooler::ClosePrinter(PrinterHandle h) {
  if (!h) return Fail(kErrorInvalidHandle);
  // A job still open on the handle is aborted while the handle exists, as AbortPrinter needs it.
  // Its result is not looked at: the handle is freed either way and must not be used again.
  if (h->jobId != 0) AbortPrinter(h);
  delete h;
  return true;
}

bool Spooler::GetPrinter(PrinterHandle h, PrinterInfo* out, uint32_t capacity, uint32_t* needed) {
  if (!IsPrinterHandle(h)) return Fail(kErrorInvalidHandle);
  if (uint32_t e = InjectedFailure("GetPrinter")) return Fail(e);
  PrinterInfo info;
  {
    StoreReader store;
    if (store.Unreadable()) return Fail(kErrorInvalidData);
    const json* p = FindByName(store.doc()["printers"], h->name);
    if (!p) return Fail(kErrorInvalidPrinterName);
    // The record is copied into info with its queue length, so nothing points into the document
    // once the reader is gone.
    info = WithJobCount(JobCounts(), *p);
  }
  uint32_t size = SizeOf(info);
  if (needed) *needed = size;
  if (!out || capacity < size) return Fail(kErrorInsufficientBuffer);
  *out = std::move(info);
  return true;
}

bool Spooler::GetPrinter(PrinterHandle h, PrinterInfo* out) { return GetPrinter(h, out, UINT32_MAX, nullptr); }

bool Spooler::SetPrinter(PrinterHandle h, const PrinterInfo& info) {
  if (!IsPrinterHandle(h)) return Fail(kErrorInvalidHandle);
  if (uint32_t e = InjectedFailure("SetPrinter")) return Fail(e);
  if (!(h->access & kPrinterAccessAdminister)) return Fail(kErrorAccessDenied);
  // Every bit of kPrinterAllAccess is needed to change the security descriptor; testing for a
  // nonzero result would let a handle with only some of them through.
  if (!info.securityDescriptor.empty() && (h->access & kPrinterAllAccess) != kPrinterAllAccess)
    return Fail(kErrorAccessDenied);
  StoreSession store;
  if (!store.Ready()) return false;
  json* p = FindByName(store.doc["printers"], h->name);
  if (!p) return Fail(kErrorInvalidPrinterName);
  if (!FindByName(store.doc["drivers"], info.driver)) return Fail(kErrorUnknownPrinterDriver);
  if (!FindByName(store.doc["ports"], info.port)) return Fail(kErrorUnknownPort);
  const json changed = ToJson(info);
  // Only these keys are taken over, and always, so an empty comment clears the stored one. The
  // name, the printer data and the behaviour stay as they are; open handles find their printer by
  // that name.
  for (const char* key : {"driver", "port", "comment", "location", "printProcessor", "datatype", "attributes"})
    (*p)[key] = changed[key];
  // Here and for the security descriptor, empty means "keep the stored value".
  if (!info.devmode.empty()) (*p)["devmode"] = changed["devmode"];
  if (!info.securityDescriptor.empty()) (*p)["securityDescriptor"] = changed["securityDescriptor"];
  return store.Save();
}

bool Spooler::DeletePrinter(PrinterHandle h) {
  if (!IsPrinterHandle(h)) return Fail(kErrorInvalidHandle);
  if (!(h->access & kPrinterAccessAdminister)) return Fail(kErrorAccessDenied);
  StoreSession store;
  if (!store.Ready()) return false;
  // The handle itself stays allocated and still has to go to ClosePrinter. Later calls on it that
  // look the printer up by name fail with kErrorInvalidPrinterName.
  if (!EraseByName(store.doc["printers"], h->name)) return Fail(kErrorInvalidPrinterName);
  return store.Save();
}

bool Spooler::GetPrinterDriver(PrinterHandle h, DriverInfo* out) {
  if (!IsPrinterHandle(h)) return Fail(kErrorInvalidHandle);
  StoreReader store;
  if (store.Unreadable()) return Fail(kErrorInvalidData);
  const json* p = FindByName(store.doc()["printers"], h->name);
  if (!p) return Fail(kErrorInvalidPrinterName);
  // The printer's record holds just the driver's name, so this second lookup is needed. Both come
  // from the same reader and so from one view of the store.
  const json* d = FindByName(store.doc()["drivers"], p->value("driver", ""));
  if (!d) return Fail(kErrorUnknownPrinterDriver);
  *out = DriverFrom(*d);
  return true;
}

// Returns the error code itself instead of going through Fail, with 0 for success.
uint32_t Spooler::GetPrinterData(PrinterHandle h, std::string_view value, uint32_t* type, void* buffer, uint32_t size,
                                 uint32_t* needed) {
  if (!IsPrinterHandle(h)) return kErrorInvalidHandle;
  PrinterInfo info;
  {
    StoreReader store;
    if (store.Unreadable()) return kErrorInvalidData;
    const json* p = FindByName(store.doc()["printers"], h->name);
    if (!p) return kErrorInvalidPrinterName;
    info = PrinterFrom(*p);
  }
  auto it = info.data.find(std::string(value));
  if (it == info.data.end()) return kErrorFileNotFound;
  const auto& bytes = it->second.bytes;
  if (type) *type = it->second.type;
  if (needed) *needed = uint32_t(bytes.size());
  // The type and the size are already set at this point. A 4-byte value read with a size of 2
  // returns kErrorMoreData with *needed at 4, and nothing is copied. An empty value succeeds even
  // with a null buffer.
  if (size < bytes.size() || (!buffer && !bytes.empty())) return kErrorMoreData;
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return 0;
}

uint32_t Spooler::SetPrinterData(PrinterHandle h, std::string_view value, uint32_t type, const void* data,
                                 uint32_t size) {
  if (!IsPrinterHandle(h)) return kErrorInvalidHandle;
  if (!(h->access & kPrinterAccessAdminister)) return kErrorAccessDenied;
  // Null data is fine for a size of 0, which stores an empty value.
  if (size && !data) return kErrorInvalidParameter;
  const auto* p = static_cast<const uint8_t*>(data);
  PrinterDataValue v{type, std::vector<uint8_t>(p, p + size)};
  // PutPrinterData reports through the last error like the bool calls, so its code is fetched here
  // to fit this method's return value.
  return spool::PutPrinterData(h->name, value, v) ? 0 : SpoolerLastError();
}

// Answers GetConfigInfo and HostAddress for a TCP port opened through ",XcvPort ". The result is
// reported twice, in the return value with the last error and in *status.
bool Spooler::XcvData(PrinterHandle h, std::string_view command, const void* in, uint32_t inSize, void* out,
                      uint32_t outSize, uint32_t* needed, uint32_t* status) {
  if (!h || h->kind == SpoolHandle::Kind::kPrinter) return Fail(kErrorInvalidHandle);
  // Set in advance, so failures that do not write a status of their own, such as an unknown
  // command, leave kErrorNotSupported there.
  if (status) *status = kErrorNotSupported;
  if (needed) *needed = 0;
  if (h->kind != SpoolHandle::Kind::kXcvPort) return Fail(kErrorNotSupported);
  PortInfo port;
  {
    StoreReader store;
    if (store.Unreadable()) return Fail(kErrorInvalidData);
    const json* p = FindByName(store.doc()["ports"], h->name);
    if (!p) return Fail(kErrorUnknownPort);
    port = PortFrom(*p);
  }
  // Only the standard TCP/IP monitor answers these commands.
  if (port.kind != PortKind::kTcp) return Fail(kErrorNotSupported);
  if (command == "GetConfigInfo") {
    if (!in || inSize < sizeof(CONFIG_INFO_DATA_1)) return Fail(kErrorInvalidParameter);
    CONFIG_INFO_DATA_1 request;
    // Copied rather than cast, because the caller's bytes need not be aligned for the structure.
    std::memcpy(&request, in, sizeof request);
    if (request.dwVersion != 1) return Fail(kErrorInvalidParameter);
    if (needed) *needed = sizeof(PORT_DATA_1);
    if (!out || outSize < sizeof(PORT_DATA_1)) {
      if (status) *status = kErrorInsufficientBuffer;
      return Fail(kErrorInsufficientBuffer);
    }
    // Zeroed first, as the whole structure is copied out: fields not set below, and the tails of
    // the text fields, must not carry leftover memory.
    PORT_DATA_1 answer{};
    CopyText(answer.sztPortName, port.name);
    answer.dwVersion = 1;
    answer.dwProtocol = 1;
    answer.cbSize = sizeof answer;
    CopyText(answer.sztHostAddress, port.host);
    CopyText(answer.sztSNMPCommunity, port.snmpCommunity);
    // Filled only when the host is a literal IPv4 address; for a host name the field stays empty
    // and the caller has sztHostAddress to go by.
    if (ParseIpv4(port.host)) CopyText(answer.sztIPAddress, port.host);
    answer.dwPortNumber = port.rawPort;
    answer.dwSNMPEnabled = port.snmpEnabled;
    answer.dwSNMPDevIndex = 1;
    std::memcpy(out, &answer, sizeof answer);
    if (status) *status = 0;
    return true;
  }
  if (command == "HostAddress") {
    std::u16string text = Utf16(port.host);
    // The size is in bytes and includes the terminator: the host "printer1" has 8 characters and
    // needs (8 + 1) * 2 = 18.
    uint32_t size = uint32_t((text.size() + 1) * 2);
    if (needed) *needed = size;
    if (!out || outSize < size) {
      if (status) *status = kErrorInsufficientBuffer;
      return Fail(kErrorInsufficientBuffer);
    }
    std::memcpy(out, text.c_str(), size);
    if (status) *status = 0;
    return true;
  }
  return Fail(kErrorNotSupported);
}

namespace spool {

// Stores one named value in the printer's record, replacing the type and bytes of an earlier value
// with that name. It does not look at access rights; SetPrinterData checks those on its handle
// before calling.
bool PutPrinterData(std::string_view printer, std::string_view value, const PrinterDataValue& data) {
  StoreSession store;
  if (!store.Ready()) return false;
  // The pointer leads into the session's document, so the change made through it is what Save
  // writes.
  json* p = FindByName(store.doc["printers"], printer);
  if (!p) return Fail(kErrorInvalidPrinterName);
  (*p)["data"][std::string(value)] = DataValueJson(data);
  return store.Save();
}

}  // namespace spool
}  // namespace qv::platform
