// Spooler stand-in: the file-backed store, handles, jobs and port delivery.
#include "platform/spooler.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/machine.h"
#include "platform/resolver.h"
#include "platform/socket.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace qv::platform {

namespace {

// One value per thread, as with the host's last error. Fail sets it and success does not clear it,
// so it has a meaning only right after a call that failed.
thread_local uint32_t t_lastError = 0;
// This switch and the delivery timeout hold for the whole process and may be set while other
// threads open printers or deliver, hence the atomics.
std::atomic<bool> g_callerIsAdmin{true};
std::atomic<uint32_t> g_deliveryTimeoutMs{5000};
constexpr size_t kKeptWrites = 4096;

// Returns false so that a caller can set the error and leave in one statement; StartDocPrinter
// adds ", 0" because its failure value is a job id of 0.
bool Fail(uint32_t error) {
  t_lastError = error;
  return false;
}

fs::path StateDir() { return Machine::StateDirectory("spooler"); }
fs::path StorePath() { return StateDir() / "spooler.json"; }

// Holds the store's lock file (flock) for one read-modify-write, across
// processes and threads alike.
class StoreLock {
 public:
  // Every StoreLock opens the file anew, and flock belongs to the open file. Two threads of one
  // process therefore exclude each other, but a second StoreLock in a thread that already holds
  // one waits forever. Code that holds the lock must not call a method that takes it.
  StoreLock() {
    std::error_code ec;
    fs::create_directories(StateDir(), ec);
    fd_ = ::open((StateDir() / "spooler.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~StoreLock() {
    if (fd_ >= 0) {
      ::flock(fd_, LOCK_UN);
      ::close(fd_);
    }
  }

 private:
  int fd_ = -1;
};

// A store that exists but cannot be read is never overwritten: it loads as
// an empty spooler marked unreadable, and every change is then refused with
// ERROR_INVALID_DATA (13), so nothing in it is lost.
json Load() {
  std::ifstream in(StorePath());
  json doc = in ? json::parse(in, nullptr, false) : json::object();
  // A failed parse gives a discarded value, which is no object either, so broken text and a
  // well-formed list are both marked unreadable here.
  if (!doc.is_object()) doc = json{{"unreadable", true}};
  // Callers index these keys, loop over them and push to them without a check, so after Load each
  // one is present as an array.
  for (const char* key : {"monitors", "ports", "drivers", "printers", "jobs", "captures"})
    if (!doc.contains(key) || !doc[key].is_array()) doc[key] = json::array();
  if (!doc.contains("nextJobId")) doc["nextJobId"] = 1;
  return doc;
}

bool Save(const json& doc) {
  // Refused before the temporary is opened, so an unreadable store leaves the disk untouched.
  if (doc.value("unreadable", false)) return Fail(kErrorInvalidData);
  fs::path tmp = StorePath();
  // The temporary has one fixed name, so two saves at once would write into the same file. The
  // caller must hold StoreLock from its Load until Save returns, which also keeps another writer's
  // change from being overwritten by an older copy.
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << doc.dump(1);
    // Flushing brings a full disk to light before the rename, while the old store is still in
    // place. The block then closes the stream, so the file that is renamed is complete.
    out.flush();
    if (!out) return Fail(kErrorWriteFault);
  }
  std::error_code ec;
  fs::rename(tmp, StorePath(), ec);
  return ec ? Fail(kErrorWriteFault) : true;
}

// The pointer leads into the caller's document, so a change made through it is stored by the next
// Save. It is good only until the list grows, shrinks or goes out of scope. The comparison is
// exact, upper and lower case included.
json* FindByName(json& list, std::string_view name) {
  for (auto& item : list)
    if (item.value("name", "") == name) return &item;
  return nullptr;
}

// Removes the item of that name; false when there is none.
bool EraseByName(json& list, std::string_view name) {
  // Returns straight after erasing, since the indexes behind the item have shifted. One match is
  // enough because the add methods do not store a second item of the same name.
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].value("name", "") == name) {
      list.erase(i);
      return true;
    }
  return false;
}

// These words are what the store file holds, and KindFrom must know the same ones. If one is
// changed in a single place, ports already stored load as kOther.
std::string KindName(PortKind k) {
  switch (k) {
    case PortKind::kFile: return "file";
    case PortKind::kUsb: return "usb";
    case PortKind::kTcp: return "tcp";
    default: return "other";
  }
}

PortKind KindFrom(const std::string& s) {
  if (s == "file") return PortKind::kFile;
  if (s == "usb") return PortKind::kUsb;
  if (s == "tcp") return PortKind::kTcp;
  return PortKind::kOther;
}

// File ports and ports of kind other share the local monitor.
std::string DefaultMonitor(PortKind k) {
  switch (k) {
    case PortKind::kUsb: return kUsbMonitor;
    case PortKind::kTcp: return kTcpMonitor;
    default: return kLocalMonitor;
  }
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    // The high half comes first: 0x4f gives '4', then 'f'.
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::vector<uint8_t> Unhex(const std::string& s) {
  std::vector<uint8_t> out;
  // Reads the lower-case digits that Hex writes: '4' gives 4 and 'f' gives 102 - 97 + 10 = 15, so
  // "4f" becomes 4 << 4 | 15 = 79. Nothing is checked here, so the text has to come from Hex.
  auto val = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  // Testing i + 1 leaves out a last digit without a partner, and an empty text gives no bytes.
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(val(s[i]) << 4 | val(s[i + 1])));
  return out;
}

json ToJson(const PortInfo& p) {
  // An empty monitor is replaced by the default of the port's kind when the port is stored.
  // DeleteMonitor compares the stored names, so it also finds ports that were added without naming
  // a monitor.
  return {{"name", p.name}, {"monitor", p.monitor.empty() ? DefaultMonitor(p.kind) : p.monitor},
          {"description", p.description}, {"kind", KindName(p.kind)}, {"host", p.host},
          {"rawPort", p.rawPort}, {"snmpCommunity", p.snmpCommunity}, {"snmpEnabled", p.snmpEnabled},
          {"outputPath", p.outputPath}, {"endpoint", p.endpoint}};
}

PortInfo PortFrom(const json& j) {
  // A key missing from the record takes the default given here, so a record with fewer keys still
  // loads. A new field needs a line both here and in ToJson, or it is lost on the next load.
  PortInfo p;
  p.name = j.value("name", "");
  p.monitor = j.value("monitor", "");
  p.description = j.value("description", "");
  p.kind = KindFrom(j.value("kind", "other"));
  p.host = j.value("host", "");
  // value() returns the type of its default, so the cast keeps the number at the width of the
  // field.
  p.rawPort = j.value("rawPort", uint16_t(9100));
  p.snmpCommunity = j.value("snmpCommunity", "public");
  p.snmpEnabled = j.value("snmpEnabled", false);
  p.outputPath = j.value("outputPath", "");
  p.endpoint = j.value("endpoint", "");
  return p;
}

json ToJson(const DriverInfo& d) {
  return {{"name", d.name}, {"environment", d.environment}, {"version", d.version},
          {"driverPath", d.driverPath}, {"dataFile", d.dataFile}, {"configFile", d.configFile}};
}

DriverInfo DriverFrom(const json& j) {
  DriverInfo d;
  d.name = j.value("name", "");
  d.environment = j.value("environment", "Windows x64");
  d.version = j.value("version", 3u);
  d.driverPath = j.value("driverPath", "");
  d.dataFile = j.value("dataFile", "");
  d.configFile = j.value("configFile", "");
  return d;
}

json ToJson(const PrinterInfo& p) {
  json data = json::object();
  // The bytes are stored as hex because a JSON string has to be valid UTF-8 and printer data can
  // hold any byte. The job count is left out on purpose: EnumPrinters and GetPrinter count it from
  // the job list on every call.
  for (const auto& [k, v] : p.data) data[k] = {{"type", v.type}, {"bytes", Hex(v.bytes)}};
  const PrinterFaults& f = p.faults;
  return {{"name", p.name}, {"driver", p.driver}, {"port", p.port}, {"comment", p.comment},
          {"location", p.location}, {"attributes", p.attributes}, {"status", p.status},
          {"refuseFullAccess", p.refuseFullAccess}, {"holdJobs", p.holdJobs}, {"retainJobs", p.retainJobs},
          {"faults", {{"startDoc", f.startDoc}, {"startPage", f.startPage}, {"endPage", f.endPage},
                      {"endDoc", f.endDoc}, {"failWriteAt", f.failWriteAt}, {"shortWriteAt", f.shortWriteAt},
                      {"shortWriteBytes", f.shortWriteBytes}}},
          {"data", data}, {"devmode", Hex(p.devmode)}};
}

PrinterInfo PrinterFrom(const json& j) {
  PrinterInfo p;
  p.name = j.value("name", "");
  p.driver = j.value("driver", "");
  p.port = j.value("port", "");
  p.comment = j.value("comment", "");
  p.location = j.value("location", "");
  p.attributes = j.value("attributes", 0u);
  p.status = j.value("status", 0u);
  p.refuseFullAccess = j.value("refuseFullAccess", false);
  p.holdJobs = j.value("holdJobs", false);
  p.retainJobs = j.value("retainJobs", false);
  if (j.contains("faults")) {
    const json& f = j["faults"];
    p.faults.startDoc = f.value("startDoc", false);
    p.faults.startPage = f.value("startPage", false);
    p.faults.endPage = f.value("endPage", false);
    p.faults.endDoc = f.value("endDoc", false);
    // WritePrinter numbers its calls from 0, so -1 matches none of them and means no fault. The
    // int64_t sets the type that value() returns.
    p.faults.failWriteAt = f.value("failWriteAt", int64_t(-1));
    p.faults.shortWriteAt = f.value("shortWriteAt", int64_t(-1));
    p.faults.shortWriteBytes = f.value("shortWriteBytes", 0u);
  }
  if (j.contains("data"))
    for (auto& [k, v] : j["data"].items()) p.data[k] = {v.value("type", kRegBinary), Unhex(v.value("bytes", ""))};
  p.devmode = Unhex(j.value("devmode", ""));
  return p;
}

// Used for the entries of the job list and for the copy inside a capture; JobFrom reads both.
json ToJson(const JobInfo& job) {
  return {{"id", job.id}, {"printer", job.printer}, {"document", job.document}, {"datatype", job.datatype},
          {"port", job.port}, {"outputFile", job.outputFile}, {"status", job.status}, {"size", job.size},
          {"pages", job.pages}, {"submitted", job.submitted}};
}

JobInfo JobFrom(const json& j) {
  JobInfo job;
  job.id = j.value("id", 0u);
  job.printer = j.value("printer", "");
  job.document = j.value("document", "");
  job.datatype = j.value("datatype", "");
  job.port = j.value("port", "");
  job.outputFile = j.value("outputFile", "");
  job.status = j.value("status", 0u);
  job.size = j.value("size", uint64_t(0));
  job.pages = j.value("pages", 0u);
  job.submitted = j.value("submitted", int64_t(0));
  return job;
}

// Depends on the id alone, so StartDocPrinter, FinishJobRecord and Deliver find the same file
// without passing a path around.
fs::path JobDataPath(uint32_t id) { return StateDir() / "jobs" / (std::to_string(id) + ".spl"); }

std::string SafeFileName(std::string_view name) {
  std::string s;
  // Letters, digits, '-', '_' and '.' stay and the rest turns into '_', so "LPT1:/x" becomes
  // "LPT1__x" and a port name cannot bring in a folder of its own. The cast is needed because
  // isalnum is undefined for the negative values a plain char can have.
  for (char c : name) s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
  return s.empty() ? "_" : s;
}

// Sizes the host would report for the records (fixed part plus UTF-16 strings).
uint32_t TextSize(const std::string& s) { return uint32_t(2 * (s.size() + 1)); }
// The strings count with their terminators: "abc" takes 2 * (3 + 1) = 8 bytes and an empty one
// takes 2, so a printer whose five strings are all empty reports 136 + 10 = 146. The printer's
// data values and devmode are not part of the sum.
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
  // Going through unsigned char keeps the byte 0xE9 at U+00E9; a signed char would be extended to
  // 0xFFE9.
  for (unsigned char c : s) out += char16_t(c);
  return out;
}

template <size_t N>
void CopyText(char16_t (&field)[N], const std::string& s) {
  std::u16string w = Utf16(s);
  // One place is kept for the terminator, so text that is too long is cut: a field of 4 takes the
  // first 3 characters.
  size_t n = std::min(w.size(), N - 1);
  std::memcpy(field, w.data(), n * 2);
  field[n] = 0;
}

// Every record of one store list.
template <class From>
auto LoadList(const char* key, From from) {
  // The lock covers the load and the copying and ends on return; what the caller gets are copies,
  // with no tie to the store.
  StoreLock lock;
  json doc = Load();
  // from(json()) stands inside decltype and is not run; it only names the record type that the
  // converter returns.
  std::vector<decltype(from(json()))> all;
  for (auto& item : doc[key]) all.push_back(from(item));
  return all;
}

// The size-probe contract of the enumerations: *needed is the size the
// answer takes; a smaller capacity (or no out) fails with 122.
template <class T>
bool SizedAnswer(std::vector<T> all, std::vector<T>* out, uint32_t capacity, uint32_t* needed) {
  uint32_t total = 0;
  for (const T& item : all) total += SizeOf(item);
  // Set before the capacity is tested, so that a failed call still tells the caller what to
  // provide. One port "A" on monitor "M" without a description needs 32 + 4 + 4 + 2 = 42.
  if (needed) *needed = total;
  // An empty list needs 0 and succeeds with a capacity of 0, but a null out fails even then.
  if (!out || capacity < total) return Fail(kErrorInsufficientBuffer);
  *out = std::move(all);
  return true;
}

}  // namespace

// One open handle. It keeps the name and not the record, so each call looks the printer or port up
// again and sees later changes, or finds it gone. The fields from jobId on describe the job in
// progress and count only while jobId is not 0. No lock guards them, so one handle must not be
// used by two threads at once.
struct SpoolHandle {
  enum class Kind { kPrinter, kXcvPort, kXcvMonitor } kind = Kind::kPrinter;
  std::string name;  // printer, port or monitor
  uint32_t access = 0;
  // The job in progress.
  uint32_t jobId = 0;
  bool pageOpen = false;
  // Copied from the printer when the job starts, so an update of the printer during the job does
  // not change the faults it meets.
  PrinterFaults faults;
  std::unique_ptr<std::ofstream> data;
  uint64_t size = 0;
  uint32_t pages = 0;
  // Counts every accepted call of WritePrinter, while writes keeps just the first kKeptWrites
  // sizes, so the two can differ for a long job.
  uint64_t writeCount = 0;
  std::vector<uint32_t> writes;
};

uint32_t SpoolerLastError() { return t_lastError; }

void Spooler::SetCallerIsAdministrator(bool admin) { g_callerIsAdmin = admin; }
void Spooler::SetDeliveryTimeout(uint32_t ms) { g_deliveryTimeoutMs = ms; }

fs::path Spooler::DeviceEndpoint(std::string_view port) {
  // Any change to this path has to suit both ends: DeliverBytes connects here when a USB port
  // names no endpoint of its own.
  return Machine::StateDirectory("usb") / (SafeFileName(port) + ".sock");
}

bool Spooler::AddMonitor(const MonitorInfo& monitor) {
  if (monitor.name.empty() || monitor.dll.empty()) return Fail(kErrorInvalidParameter);
  std::error_code ec;
  // The monitor's file must already stand in the system directory. This is checked before the lock
  // is taken, as it does not concern the store.
  if (!fs::is_regular_file(Machine::Join(Machine::SystemDirectory(), monitor.dll), ec)) return Fail(kErrorModNotFound);
  StoreLock lock;
  json doc = Load();
  if (FindByName(doc["monitors"], monitor.name)) return Fail(kErrorPrintMonitorAlreadyInstalled);
  doc["monitors"].push_back({{"name", monitor.name}, {"environment", monitor.environment}, {"dll", monitor.dll}});
  return Save(doc);
}

bool Spooler::DeleteMonitor(std::string_view name) {
  StoreLock lock;
  json doc = Load();
  // An unknown name is reported before the search for ports, so "in use" is answered only for a
  // monitor that exists.
  if (!FindByName(doc["monitors"], name)) return Fail(kErrorUnknownPrintMonitor);
  for (auto& port : doc["ports"])
    if (port.value("monitor", "") == name) return Fail(kErrorPrintMonitorInUse);
  EraseByName(doc["monitors"], name);
  return Save(doc);
}

bool Spooler::EnumMonitors(std::vector<MonitorInfo>* out) {
  StoreLock lock;
  json doc = Load();
  out->clear();
  for (auto& m : doc["monitors"])
    out->push_back({m.value("name", ""), m.value("environment", ""), m.value("dll", "")});
  return true;
}

bool Spooler::AddPort(const PortInfo& port) {
  if (port.name.empty() || port.host.size() > 48) return Fail(kErrorInvalidParameter);
  StoreLock lock;
  json doc = Load();
  // A second port of the same name gets the same error code as an empty name, so the caller cannot
  // tell the two apart by the code.
  if (FindByName(doc["ports"], port.name)) return Fail(kErrorInvalidParameter);
  doc["ports"].push_back(ToJson(port));
  return Save(doc);
}

bool Spooler::DeletePort(std::string_view name) {
  StoreLock lock;
  json doc = Load();
  if (!EraseByName(doc["ports"], name)) return Fail(kErrorUnknownPort);
  return Save(doc);
}

bool Spooler::AddPrinterDriver(const DriverInfo& driver) {
  if (driver.name.empty()) return Fail(kErrorInvalidParameter);
  StoreLock lock;
  json doc = Load();
  // Adding a driver that is already there replaces its record, unlike monitors, ports and
  // printers, where a repeated name is refused.
  if (json* d = FindByName(doc["drivers"], driver.name))
    *d = ToJson(driver);
  else
    doc["drivers"].push_back(ToJson(driver));
  return Save(doc);
}

bool Spooler::DeletePrinterDriver(std::string_view name) {
  StoreLock lock;
  json doc = Load();
  for (auto& p : doc["printers"])
    if (p.value("driver", "") == name) return Fail(kErrorPrinterDriverInUse);
  if (!EraseByName(doc["drivers"], name)) return Fail(kErrorUnknownPrinterDriver);
  return Save(doc);
}

bool Spooler::AddPrinter(const PrinterInfo& printer) {
  // OpenPrinter reads names that begin with ",XcvPort " or ",XcvMonitor " as ports and monitors,
  // so a printer with such a name could not be opened.
  if (printer.name.empty() || printer.name.find(',') != std::string::npos ||
      printer.name.find('\\') != std::string::npos)
    return Fail(kErrorInvalidPrinterName);
  StoreLock lock;
  json doc = Load();
  if (FindByName(doc["printers"], printer.name)) return Fail(kErrorPrinterAlreadyExists);
  // Driver and port have to be added before the printer that names them.
  if (!FindByName(doc["drivers"], printer.driver)) return Fail(kErrorUnknownPrinterDriver);
  if (!FindByName(doc["ports"], printer.port)) return Fail(kErrorUnknownPort);
  doc["printers"].push_back(ToJson(printer));
  return Save(doc);
}

bool Spooler::UpdatePrinter(const PrinterInfo& printer) {
  StoreLock lock;
  json doc = Load();
  // Replaces the whole record, faults and data values included, and needs no handle. A caller that
  // wants to change one field has to pass the others as they are. SetPrinter, by contrast, touches
  // a fixed set of fields.
  json* p = FindByName(doc["printers"], printer.name);
  if (!p) return Fail(kErrorInvalidPrinterName);
  *p = ToJson(printer);
  return Save(doc);
}

// Writes without a handle or a check of rights; SetPrinterData makes its checks first and then
// stores through here, which is why it must not hold the lock itself.
bool Spooler::SeedPrinterData(std::string_view printer, std::string_view value, PrinterDataValue data) {
  StoreLock lock;
  json doc = Load();
  json* p = FindByName(doc["printers"], printer);
  if (!p) return Fail(kErrorInvalidPrinterName);
  (*p)["data"][std::string(value)] = {{"type", data.type}, {"bytes", Hex(data.bytes)}};
  return Save(doc);
}

bool Spooler::EnumPrinters(std::vector<PrinterInfo>* out, uint32_t capacity, uint32_t* needed) {
  std::vector<PrinterInfo> all;
  {
    StoreLock lock;
    json doc = Load();
    for (auto& p : doc["printers"]) {
      PrinterInfo info = PrinterFrom(p);
      // The count includes held, failed and retained jobs, since all of them stay in the list.
      for (auto& j : doc["jobs"])
        if (j.value("printer", "") == info.name) ++info.jobCount;
      all.push_back(std::move(info));
    }
  }
  return SizedAnswer(std::move(all), out, capacity, needed);
}

// With the largest capacity the size test cannot fail, so callers of this form need no probe.
bool Spooler::EnumPrinters(std::vector<PrinterInfo>* out) { return EnumPrinters(out, UINT32_MAX, nullptr); }

bool Spooler::EnumPorts(std::vector<PortInfo>* out, uint32_t capacity, uint32_t* needed) {
  return SizedAnswer(LoadList("ports", PortFrom), out, capacity, needed);
}

bool Spooler::EnumPorts(std::vector<PortInfo>* out) { return EnumPorts(out, UINT32_MAX, nullptr); }

bool Spooler::EnumPrinterDrivers(std::vector<DriverInfo>* out, uint32_t capacity, uint32_t* needed) {
  return SizedAnswer(LoadList("drivers", DriverFrom), out, capacity, needed);
}

bool Spooler::EnumPrinterDrivers(std::vector<DriverInfo>* out) { return EnumPrinterDrivers(out, UINT32_MAX, nullptr); }

bool Spooler::OpenPrinter(std::string_view name, uint32_t access, PrinterHandle* out) {
  if (!out) return Fail(kErrorInvalidParameter);
  *out = nullptr;
  // Owned by the unique_ptr until the end, so every early return frees the handle; after release()
  // it belongs to the caller, who gives it back through ClosePrinter.
  auto h = std::make_unique<SpoolHandle>();
  // An access of 0 asks for ordinary use, which does not include administering.
  h->access = access == 0 ? kPrinterAccessUse : access;
  const bool wantsAdmin = (h->access & kPrinterAccessAdminister) != 0;
  StoreLock lock;
  json doc = Load();
  constexpr std::string_view kXcvPort = ",XcvPort ", kXcvMonitor = ",XcvMonitor ";
  // The rest of the name after the prefix is the port: ",XcvPort IP_1" opens the port "IP_1". The
  // blank at the end of the prefix belongs to it.
  if (name.substr(0, kXcvPort.size()) == kXcvPort) {
    h->kind = SpoolHandle::Kind::kXcvPort;
    h->name = std::string(name.substr(kXcvPort.size()));
    if (!FindByName(doc["ports"], h->name)) return Fail(kErrorUnknownPort);
  } else if (name.substr(0, kXcvMonitor.size()) == kXcvMonitor) {
    h->kind = SpoolHandle::Kind::kXcvMonitor;
    h->name = std::string(name.substr(kXcvMonitor.size()));
    if (!FindByName(doc["monitors"], h->name)) return Fail(kErrorUnknownPrintMonitor);
  } else {
    json* p = FindByName(doc["printers"], name);
    if (!p) return Fail(kErrorInvalidPrinterName);
    // The right to administer depends on the caller and on the printer's own refusal. It is tested
    // after the lookup, so an unknown name is reported as unknown and not as denied.
    if (wantsAdmin && (!g_callerIsAdmin || p->value("refuseFullAccess", false))) return Fail(kErrorAccessDenied);
    h->name = std::string(name);
  }
  // Ports and monitors have no refusal of their own, so only the caller counts here.
  if (h->kind != SpoolHandle::Kind::kPrinter && wantsAdmin && !g_callerIsAdmin) return Fail(kErrorAccessDenied);
  *out = h.release();
  return true;
}

bool Spooler::ClosePrinter(PrinterHandle h) {
  if (!h) return Fail(kErrorInvalidHandle);
  // A job still open is aborted while the handle exists, so it leaves the list and keeps a capture
  // marked as not ended.
  if (h->jobId != 0) AbortPrinter(h);
  delete h;
  return true;
}

bool Spooler::GetPrinter(PrinterHandle h, PrinterInfo* out, uint32_t capacity, uint32_t* needed) {
  if (!h || h->kind != SpoolHandle::Kind::kPrinter) return Fail(kErrorInvalidHandle);
  PrinterInfo info;
  {
    StoreLock lock;
    json doc = Load();
    json* p = FindByName(doc["printers"], h->name);
    if (!p) return Fail(kErrorInvalidPrinterName);
    info = PrinterFrom(*p);
    for (auto& j : doc["jobs"])
      if (j.value("printer", "") == info.name) ++info.jobCount;
  }
  uint32_t size = SizeOf(info);
  // Same contract as SizedAnswer, for one record: the size is told even when the call then fails
  // for lack of room.
  if (needed) *needed = size;
  if (!out || capacity < size) return Fail(kErrorInsufficientBuffer);
  *out = std::move(info);
  return true;
}

bool Spooler::GetPrinter(PrinterHandle h, PrinterInfo* out) { return GetPrinter(h, out, UINT32_MAX, nullptr); }

bool Spooler::SetPrinter(PrinterHandle h, const PrinterInfo& info) {
  if (!h || h->kind != SpoolHandle::Kind::kPrinter) return Fail(kErrorInvalidHandle);
  // The right was settled in OpenPrinter and is kept in the handle, so a later change of the
  // caller's status does not affect a handle that is already open.
  if (!(h->access & kPrinterAccessAdminister)) return Fail(kErrorAccessDenied);
  StoreLock lock;
  json doc = Load();
  json* p = FindByName(doc["printers"], h->name);
  if (!p) return Fail(kErrorInvalidPrinterName);
  // Both names are checked before the first field is changed, so a refused call leaves the record
  // as it was.
  if (!FindByName(doc["drivers"], info.driver)) return Fail(kErrorUnknownPrinterDriver);
  if (!FindByName(doc["ports"], info.port)) return Fail(kErrorUnknownPort);
  (*p)["driver"] = info.driver;
  (*p)["port"] = info.port;
  (*p)["comment"] = info.comment;
  (*p)["location"] = info.location;
  (*p)["attributes"] = info.attributes;
  // An empty devmode means "leave it alone", so this call cannot clear one.
  if (!info.devmode.empty()) (*p)["devmode"] = Hex(info.devmode);
  return Save(doc);
}

bool Spooler::DeletePrinter(PrinterHandle h) {
  if (!h || h->kind != SpoolHandle::Kind::kPrinter) return Fail(kErrorInvalidHandle);
  if (!(h->access & kPrinterAccessAdminister)) return Fail(kErrorAccessDenied);
  StoreLock lock;
  json doc = Load();
  // The handle stays valid as an object and must still be closed; calls that look the printer up
  // then fail with an invalid printer name.
  if (!EraseByName(doc["printers"], h->name)) return Fail(kErrorInvalidPrinterName);
  return Save(doc);
}

bool Spooler::GetPrinterDriver(PrinterHandle h, DriverInfo* out) {
  if (!h || h->kind != SpoolHandle::Kind::kPrinter) return Fail(kErrorInvalidHandle);
  StoreLock lock;
  json doc = Load();
  json* p = FindByName(doc["printers"], h->name);
  if (!p) return Fail(kErrorInvalidPrinterName);
  json* d = FindByName(doc["drivers"], p->value("driver", ""));
  if (!d) return Fail(kErrorUnknownPrinterDriver);
  *out = DriverFrom(*d);
  return true;
}

uint32_t Spooler::GetPrinterData(PrinterHandle h, std::string_view value, uint32_t* type, void* buffer,
                                 uint32_t size, uint32_t* needed) {
  // This call and SetPrinterData return the error code itself, with 0 for success, and the
  // failures found here do not set the thread's last error.
  if (!h || h->kind != SpoolHandle::Kind::kPrinter) return kErrorInvalidHandle;
  PrinterInfo info;
  {
    StoreLock lock;
    json doc = Load();
    json* p = FindByName(doc["printers"], h->name);
    if (!p) return kErrorInvalidPrinterName;
    info = PrinterFrom(*p);
  }
  auto it = info.data.find(std::string(value));
  if (it == info.data.end()) return kErrorFileNotFound;
  const auto& bytes = it->second.bytes;
  if (type) *type = it->second.type;
  if (needed) *needed = uint32_t(bytes.size());
  // Type and size are filled in by now, so a call with size 0 serves as a probe. For a value of 4
  // bytes and a size of 2 it reports 4 and copies nothing. An empty value succeeds without a
  // buffer.
  if (size < bytes.size() || (!buffer && !bytes.empty())) return kErrorMoreData;
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return 0;
}

uint32_t Spooler::SetPrinterData(PrinterHandle h, std::string_view value, uint32_t type, const void* data,
                                 uint32_t size) {
  if (!h || h->kind != SpoolHandle::Kind::kPrinter) return kErrorInvalidHandle;
  if (!(h->access & kPrinterAccessAdminister)) return kErrorAccessDenied;
  if (size && !data) return kErrorInvalidParameter;
  const auto* p = static_cast<const uint8_t*>(data);
  // A null data gets this far only with size 0, where both ends of the range are equal and the
  // vector stays empty.
  PrinterDataValue v{type, std::vector<uint8_t>(p, p + size)};
  // SeedPrinterData reports through the last error of this same thread, so its code can be read
  // back at once.
  return SeedPrinterData(h->name, value, std::move(v)) ? 0 : SpoolerLastError();
}

bool Spooler::XcvData(PrinterHandle h, std::string_view command, const void* in, uint32_t inSize, void* out,
                      uint32_t outSize, uint32_t* needed, uint32_t* status) {
  if (!h || h->kind == SpoolHandle::Kind::kPrinter) return Fail(kErrorInvalidHandle);
  // Set in advance, so the early returns below leave a failure in *status; the two commands
  // overwrite it with 0 or with the buffer error.
  if (status) *status = kErrorNotSupported;
  if (needed) *needed = 0;
  if (h->kind != SpoolHandle::Kind::kXcvPort) return Fail(kErrorNotSupported);
  PortInfo port;
  {
    StoreLock lock;
    json doc = Load();
    json* p = FindByName(doc["ports"], h->name);
    if (!p) return Fail(kErrorUnknownPort);
    port = PortFrom(*p);
  }
  // Only the standard TCP/IP monitor answers these commands.
  if (port.kind != PortKind::kTcp) return Fail(kErrorNotSupported);
  if (command == "GetConfigInfo") {
    if (!in || inSize < sizeof(CONFIG_INFO_DATA_1)) return Fail(kErrorInvalidParameter);
    CONFIG_INFO_DATA_1 request;
    // Copied rather than cast, because the caller's buffer need not be aligned for the structure.
    std::memcpy(&request, in, sizeof request);
    if (request.dwVersion != 1) return Fail(kErrorInvalidParameter);
    // The needed size is known before the output buffer is looked at, so a null out works as a
    // probe, provided the request itself is valid.
    if (needed) *needed = sizeof(PORT_DATA_1);
    if (!out || outSize < sizeof(PORT_DATA_1)) {
      if (status) *status = kErrorInsufficientBuffer;
      return Fail(kErrorInsufficientBuffer);
    }
    // The braces zero the structure, so fields not set below go out as zeros and not as leftover
    // memory.
    PORT_DATA_1 answer{};
    CopyText(answer.sztPortName, port.name);
    answer.dwVersion = 1;
    answer.dwProtocol = 1;
    answer.cbSize = sizeof answer;
    CopyText(answer.sztHostAddress, port.host);
    CopyText(answer.sztSNMPCommunity, port.snmpCommunity);
    // Filled only when the host is written as an address; for a host name the field stays empty.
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

uint32_t Spooler::StartDocPrinter(PrinterHandle h, const DocInfo& doc) {
  if (!h || h->kind != SpoolHandle::Kind::kPrinter) return Fail(kErrorInvalidHandle), 0;
  // A handle carries one job at a time; the current one has to be ended or aborted first.
  if (h->jobId != 0) return Fail(kErrorInvalidParameter), 0;
  if (doc.datatype != "RAW") return Fail(kErrorInvalidDatatype), 0;
  StoreLock lock;
  json store = Load();
  json* p = FindByName(store["printers"], h->name);
  if (!p) return Fail(kErrorInvalidPrinterName), 0;
  PrinterInfo info = PrinterFrom(*p);
  if (info.faults.startDoc) return Fail(kErrorWriteFault), 0;
  uint32_t id = store["nextJobId"].get<uint32_t>();
  // Changed in the loaded copy only. If the spool file cannot be opened, nothing is saved and the
  // next job gets the same number.
  store["nextJobId"] = id + 1;
  std::error_code ec;
  fs::create_directories(JobDataPath(id).parent_path(), ec);
  // Opened before the store is saved, so a job is listed only once its spool file could be
  // created.
  auto data = std::make_unique<std::ofstream>(JobDataPath(id), std::ios::binary | std::ios::trunc);
  if (!*data) return Fail(kErrorWriteFault), 0;
  JobInfo job;
  job.id = id;
  job.printer = info.name;
  job.document = doc.document.empty() ? "No Document Name" : doc.document;
  job.datatype = doc.datatype;
  job.port = info.port;
  job.outputFile = doc.outputFile;
  job.status = kJobStatusSpooling;
  job.submitted = std::time(nullptr);
  store["jobs"].push_back(ToJson(job));
  if (!Save(store)) return 0;
  // The handle takes on the job after the save has succeeded; a failure before this leaves it
  // without a job and ready for another start. The counters are reset because the handle may have
  // carried a job before.
  h->jobId = id;
  h->faults = info.faults;
  h->data = std::move(data);
  h->size = 0;
  h->pages = 0;
  h->writeCount = 0;
  h->writes.clear();
  h->pageOpen = false;
  return id;
}

bool Spooler::StartPagePrinter(PrinterHandle h) {
  if (!h || h->jobId == 0) return Fail(kErrorInvalidHandle);
  if (h->faults.startPage) return Fail(kErrorWriteFault);
  // A second start without an end in between changes nothing, so the two count as one page.
  h->pageOpen = true;
  return true;
}

bool Spooler::WritePrinter(PrinterHandle h, const void* data, uint32_t size, uint32_t* written) {
  if (written) *written = 0;
  if (!h || h->jobId == 0 || !h->data) return Fail(kErrorInvalidHandle);
  if (size && !data) return Fail(kErrorInvalidParameter);
  // The number is taken before the faults are looked at, so a call that fails by fault uses one up
  // too. With failWriteAt at 2 the third call fails and a repeat of it, being number 3, goes
  // through.
  const int64_t call = int64_t(h->writeCount++);
  if (call == h->faults.failWriteAt) return Fail(kErrorWriteFault);
  uint32_t take = size;
  // A short write still returns true: with 100 bytes offered and shortWriteBytes at 30, 30 are
  // stored and *written is 30. The caller has to compare *written with what it passed.
  if (call == h->faults.shortWriteAt) take = std::min(size, h->faults.shortWriteBytes);
  h->data->write(static_cast<const char*>(data), take);
  if (!*h->data) return Fail(kErrorWriteFault);
  // Counts what was taken, not what was offered, so it becomes the size of the spool file.
  h->size += take;
  if (h->writes.size() < kKeptWrites) h->writes.push_back(take);
  if (written) *written = take;
  return true;
}

bool Spooler::EndPagePrinter(PrinterHandle h) {
  if (!h || h->jobId == 0) return Fail(kErrorInvalidHandle);
  if (h->faults.endPage) return Fail(kErrorWriteFault);
  // An end without a start succeeds but adds no page. An injected fault returns earlier and leaves
  // the page open.
  if (h->pageOpen) ++h->pages;
  h->pageOpen = false;
  return true;
}

namespace {

// Records the end of a job in the store; returns the job and its port.
bool FinishJobRecord(SpoolHandle* h, bool ended, JobInfo* job, PortInfo* port, PrinterInfo* printer) {
  StoreLock lock;
  json store = Load();
  for (auto& j : store["jobs"]) {
    if (j.value("id", 0u) != h->jobId) continue;
    j["size"] = h->size;
    j["pages"] = h->pages;
    // A finished job goes to status 0, which clears the spooling mark. The deleting status of an
    // aborted one lives on in its capture, since the record itself is removed below.
    j["status"] = ended ? 0u : uint32_t(kJobStatusDeleting);
    *job = JobFrom(j);
  }
  json capture = {{"job", ToJson(*job)}, {"writes", h->writes}, {"writeCount", h->writeCount},
                  {"ended", ended}, {"delivered", false}, {"deliveryError", ""},
                  {"dataPath", JobDataPath(h->jobId).string()}};
  // Added before the aborted job is erased, so the capture outlives the job and still points to
  // its spool file.
  store["captures"].push_back(capture);
  if (!ended) {
    auto& jobs = store["jobs"];
    // A loop of its own, as erasing inside the range loop above would upset its iteration.
    for (size_t i = 0; i < jobs.size(); ++i)
      if (jobs[i].value("id", 0u) == h->jobId) {
        jobs.erase(i);
        break;
      }
  }
  // A printer or port removed in the meantime leaves the caller's default-made record in place;
  // that is no failure here.
  if (json* p = FindByName(store["printers"], job->printer)) *printer = PrinterFrom(*p);
  if (json* p = FindByName(store["ports"], job->port)) *port = PortFrom(*p);
  return Save(store);
}

std::string DeliverBytes(const JobInfo& job, const PortInfo& port, const fs::path& data) {
  // Returns an empty string for success and the reason otherwise. It must be called without the
  // store's lock: it can wait on a device for long, and the USB branch takes the lock itself. The
  // timeout is read once, so a change during a delivery applies from the next one on.
  const Millis timeout(g_deliveryTimeoutMs.load());
  std::ifstream in(data, std::ios::binary);
  if (!in) return "spool file missing";
  auto copyToFile = [&](const fs::path& target) -> std::string {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    return out ? "" : "cannot write " + target.string();
  };
  auto resolveOutput = [](const std::string& path) {
    fs::path p(path);
    // A relative path is placed under the machine's root, not under the process's working
    // directory.
    return p.is_absolute() ? p : Machine::Join(Machine::Root(), path);
  };
  // A file named by the job wins over the port, whatever its kind, so nothing is sent to the
  // device.
  if (!job.outputFile.empty()) return copyToFile(resolveOutput(job.outputFile));
  auto sendAll = [&](Socket& s) -> std::string {
    std::vector<char> buf(1 << 16);
    while (in) {
      in.read(buf.data(), std::streamsize(buf.size()));
      // The last read usually fails for being short but still delivers bytes, so gcount decides
      // and not the stream's state. A file of 70000 bytes goes out as 65536 and then 4464.
      if (in.gcount() > 0 && s.SendAll(buf.data(), size_t(in.gcount()), nullptr, timeout) != 0)
        return "send failed";
    }
    return "";
  };
  switch (port.kind) {
    case PortKind::kFile:
    case PortKind::kOther:
      if (port.outputPath.empty()) return "port has no output";
      return copyToFile(resolveOutput(port.outputPath));
    case PortKind::kTcp: {
      // An address of 0 stands for a name that did not resolve.
      uint32_t ip = ResolveFirstIpv4(port.host);
      if (!ip) return "host does not resolve";
      Socket s;
      if (int rc = Socket::ConnectTcp(ip, port.rawPort, timeout, &s); rc != 0)
        return "connect failed (" + std::to_string(rc) + ")";
      return sendAll(s);
    }
    case PortKind::kUsb: {
      fs::path endpoint = port.endpoint.empty() ? Spooler::DeviceEndpoint(port.name) : fs::path(port.endpoint);
      Socket s;
      if (int rc = Socket::ConnectLocal(endpoint, timeout, &s); rc != 0) return "device not present";
      std::string err = sendAll(s);
      if (!err.empty()) return err;
      // Sending ends before the answer is read, so the connection stays open for reading alone.
      s.ShutdownSend();
      // Keep what the device answers for the reader of the device.
      std::vector<uint8_t> answer;
      uint8_t buf[4096];
      // The timeout applies to each wait, not to the whole answer, so a device that keeps sending
      // is read until it pauses for that long or closes. Silence is no error: the job still counts
      // as delivered.
      while (s.WaitReadable(timeout) > 0) {
        int e = 0;
        long n = s.ReceiveOnce(buf, sizeof buf, &e);
        if (n <= 0) break;
        answer.insert(answer.end(), buf, buf + n);
      }
      if (!answer.empty()) {
        // Taken only for the append, after the network work is done. TakeDeviceAnswer reads and
        // removes the file under the same lock, so it does not meet half an answer.
        StoreLock lock;
        fs::path inbox = StateDir() / "devices" / (SafeFileName(port.name) + ".in");
        std::error_code ec;
        fs::create_directories(inbox.parent_path(), ec);
        // Appended, so the answers to several jobs add up until they are taken.
        std::ofstream(inbox, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(answer.data()), std::streamsize(answer.size()));
      }
      return "";
    }
  }
  return "unknown port";
}

bool Deliver(uint32_t id) {
  JobInfo job;
  PortInfo port;
  PrinterInfo printer;
  {
    // Delivery has three steps: mark the job as printing and copy its records under the lock, send
    // without the lock, then record the result under it again. Other calls can thus use the store
    // while a slow device is being served.
    StoreLock lock;
    json store = Load();
    bool found = false;
    for (auto& j : store["jobs"])
      if (j.value("id", 0u) == id) {
        j["status"] = kJobStatusPrinting;
        job = JobFrom(j);
        found = true;
      }
    if (!found) return Fail(kErrorInvalidParameter);
    if (json* p = FindByName(store["printers"], job.printer)) printer = PrinterFrom(*p);
    json* p = FindByName(store["ports"], job.port);
    // Leaves before the save, so a job whose port is gone keeps its earlier status.
    if (!p) return Fail(kErrorUnknownPort);
    port = PortFrom(*p);
    if (!Save(store)) return false;
  }
  std::string error = DeliverBytes(job, port, JobDataPath(id));
  StoreLock lock;
  // Loaded anew, because other calls may have changed the store during the sending; saving the
  // first copy would undo their work. The job itself may have been deleted by then, and the loop
  // simply finds nothing.
  json store = Load();
  auto& jobs = store["jobs"];
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].value("id", 0u) != id) continue;
    // A failed job stays in the list with the error status, so DeliverJob can try it again. A
    // delivered one is erased unless the printer retains its jobs.
    if (!error.empty())
      jobs[i]["status"] = kJobStatusError;
    else if (printer.retainJobs)
      jobs[i]["status"] = kJobStatusPrinted | kJobStatusComplete;
    else
      jobs.erase(i);
    break;
  }
  for (auto& c : store["captures"])
    if (c["job"].value("id", 0u) == id) {
      // Another attempt overwrites the result of the one before, so a capture shows how the latest
      // delivery went.
      c["delivered"] = error.empty();
      c["deliveryError"] = error;
    }
  if (!Save(store)) return false;
  return error.empty() ? true : Fail(kErrorWriteFault);
}

}  // namespace

bool Spooler::EndDocPrinter(PrinterHandle h) {
  if (!h || h->jobId == 0) return Fail(kErrorInvalidHandle);
  // The injected fault leaves the job open on the handle, so AbortPrinter or ClosePrinter can
  // still end it.
  if (h->faults.endDoc) return Fail(kErrorWriteFault);
  // An open page is ended first so that it is counted before the record is written.
  if (h->pageOpen) EndPagePrinter(h);
  // Closing the stream writes out what it still buffers; delivery opens the same file by its path
  // and would otherwise miss the end.
  h->data.reset();
  JobInfo job;
  PortInfo port;
  PrinterInfo printer;
  FinishJobRecord(h, true, &job, &port, &printer);
  // Cleared before the delivery, which works from the stored job and no longer needs the handle.
  h->jobId = 0;
  // Delivery failures show in the job's status, not in the end of the document.
  if (!printer.holdJobs) Deliver(job.id);
  // True even after a failed delivery, which may have set the thread's last error all the same. A
  // job on a printer that holds its jobs waits in the list for DeliverJob.
  return true;
}

bool Spooler::AbortPrinter(PrinterHandle h) {
  if (!h || h->jobId == 0) return Fail(kErrorInvalidHandle);
  // Closes the spool file but does not delete it, so the capture can still be read.
  h->data.reset();
  JobInfo job;
  PortInfo port;
  PrinterInfo printer;
  FinishJobRecord(h, false, &job, &port, &printer);
  h->jobId = 0;
  return true;
}

bool Spooler::EnumJobs(PrinterHandle h, std::vector<JobInfo>* out) {
  if (!h || h->kind != SpoolHandle::Kind::kPrinter) return Fail(kErrorInvalidHandle);
  std::vector<JobInfo> jobs;
  {
    StoreLock lock;
    json store = Load();
    for (auto& j : store["jobs"])
      if (j.value("printer", "") == h->name) jobs.push_back(JobFrom(j));
  }
  // Without an out this only asks whether there are jobs: true means none, and the buffer error
  // means at least one.
  if (!out) return jobs.empty() ? true : Fail(kErrorInsufficientBuffer);
  *out = std::move(jobs);
  return true;
}

bool Spooler::GetJob(PrinterHandle h, uint32_t id, JobInfo* out) {
  if (!h || h->kind != SpoolHandle::Kind::kPrinter) return Fail(kErrorInvalidHandle);
  StoreLock lock;
  json store = Load();
  for (auto& j : store["jobs"])
    if (j.value("id", 0u) == id && j.value("printer", "") == h->name) {
      // Tested only after the job was found, so a null out tells an existing job (buffer error)
      // from an unknown one (invalid parameter).
      if (!out) return Fail(kErrorInsufficientBuffer);
      *out = JobFrom(j);
      return true;
    }
  return Fail(kErrorInvalidParameter);
}

bool Spooler::SetJob(PrinterHandle h, uint32_t id, uint32_t command) {
  if (!h || h->kind != SpoolHandle::Kind::kPrinter) return Fail(kErrorInvalidHandle);
  StoreLock lock;
  json store = Load();
  auto& jobs = store["jobs"];
  for (size_t i = 0; i < jobs.size(); ++i) {
    // Id and printer must both match, so a handle cannot change another printer's job.
    if (jobs[i].value("id", 0u) != id || jobs[i].value("printer", "") != h->name) continue;
    switch (command) {
      case kJobControlDelete:
      case kJobControlCancel:
        // Removes the list entry alone; captures and the spool file stay. The save below returns
        // at once, so the shifted index is not used again.
        jobs.erase(i);
        break;
      case kJobControlPause:
        jobs[i]["status"] = jobs[i].value("status", 0u) | kJobStatusPaused;
        break;
      case kJobControlResume:
        // Clears the one bit and keeps the others, so a paused job in error is still in error
        // after resuming.
        jobs[i]["status"] = jobs[i].value("status", 0u) & ~kJobStatusPaused;
        break;
      default:
        // Leaves without a save, so an unknown command changes nothing.
        return Fail(kErrorInvalidParameter);
    }
    return Save(store);
  }
  return Fail(kErrorInvalidParameter);
}

bool Spooler::DeliverJob(uint32_t id) { return Deliver(id); }

std::vector<JobCapture> Spooler::Captures(std::string_view printer) {
  StoreLock lock;
  json store = Load();
  std::vector<JobCapture> out;
  for (auto& c : store["captures"]) {
    JobCapture cap;
    cap.job = JobFrom(c["job"]);
    // An empty printer name selects the captures of all printers.
    if (!printer.empty() && cap.job.printer != printer) continue;
    cap.writes = c.value("writes", std::vector<uint32_t>{});
    cap.writeCount = c.value("writeCount", uint64_t(0));
    cap.ended = c.value("ended", false);
    cap.delivered = c.value("delivered", false);
    cap.deliveryError = c.value("deliveryError", "");
    cap.dataPath = c.value("dataPath", "");
    out.push_back(std::move(cap));
  }
  return out;
}

std::vector<uint8_t> Spooler::ReadCapture(const JobCapture& capture) {
  // Reads by path without the lock. A file that is gone gives an empty vector, the same as a job
  // without data.
  std::ifstream in(capture.dataPath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Spooler::TakeDeviceAnswer(std::string_view port) {
  // Reading and removing happen under one lock, so an answer that arrives meanwhile goes into a
  // new file and is not deleted unread.
  StoreLock lock;
  fs::path inbox = StateDir() / "devices" / (SafeFileName(port) + ".in");
  std::ifstream in(inbox, std::ios::binary);
  // The extra parentheses keep this from being parsed as the declaration of a function.
  std::vector<uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ec;
  // Taking an answer uses it up: a second call gives nothing until the device has answered again.
  fs::remove(inbox, ec);
  return out;
}

}  // namespace qv::platform
