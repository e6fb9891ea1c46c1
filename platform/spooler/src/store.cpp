// The spooler's store: lock, load, save and the record codecs.
#include "store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/machine.h"

namespace fs = std::filesystem;

namespace qv::platform {

namespace {
thread_local uint32_t t_lastError = 0;
std::atomic<bool> g_callerIsAdmin{true};
std::atomic<uint32_t> g_deliveryTimeoutMs{5000};
}  // namespace

uint32_t SpoolerLastError() { return t_lastError; }

fs::path Spooler::DeviceEndpoint(std::string_view port) {
  return Machine::StateDirectory("usb") / (spool::SafeFileName(port) + ".sock");
}

namespace spool {

bool Fail(uint32_t error) {
  t_lastError = error;
  return false;
}

bool CallerIsAdministrator() { return g_callerIsAdmin; }
void SetCallerIsAdministrator(bool admin) { g_callerIsAdmin = admin; }
uint32_t DeliveryTimeoutMs() { return g_deliveryTimeoutMs; }
void SetDeliveryTimeoutMs(uint32_t ms) { g_deliveryTimeoutMs = ms; }

fs::path StateDir() { return Machine::StateDirectory("spooler"); }

namespace {
fs::path StorePath() { return StateDir() / "spooler.json"; }

// What the members of the store's records must be. A member may be absent
// (its reader takes the default); one that is present must have its kind.
enum class Kind { kString, kBool, kU16, kU32, kU64, kI64, kHex, kUnsignedList };
struct Member {
  const char* name;
  Kind kind;
};

constexpr Member kMonitorMembers[] = {{"name", Kind::kString}, {"environment", Kind::kString}, {"dll", Kind::kString}};
constexpr Member kPortMembers[] = {{"name", Kind::kString},          {"monitor", Kind::kString},
                                   {"description", Kind::kString},   {"kind", Kind::kString},
                                   {"host", Kind::kString},          {"rawPort", Kind::kU16},
                                   {"snmpCommunity", Kind::kString}, {"snmpEnabled", Kind::kBool},
                                   {"outputPath", Kind::kString},    {"endpoint", Kind::kString}};
constexpr Member kDriverMembers[] = {{"name", Kind::kString},     {"environment", Kind::kString},
                                     {"version", Kind::kU32},     {"driverPath", Kind::kString},
                                     {"dataFile", Kind::kString}, {"configFile", Kind::kString}};
constexpr Member kPrinterMembers[] = {{"name", Kind::kString},
                                      {"driver", Kind::kString},
                                      {"port", Kind::kString},
                                      {"comment", Kind::kString},
                                      {"location", Kind::kString},
                                      {"attributes", Kind::kU32},
                                      {"status", Kind::kU32},
                                      {"devmode", Kind::kHex},
                                      {"refuseFullAccess", Kind::kBool},
                                      {"securityDescriptor", Kind::kHex},
                                      {"printProcessor", Kind::kString},
                                      {"datatype", Kind::kString},
                                      {"holdJobs", Kind::kBool},
                                      {"retainJobs", Kind::kBool}};
constexpr Member kFaultMembers[] = {
    {"startDoc", Kind::kBool},   {"startPage", Kind::kBool},   {"endPage", Kind::kBool},       {"endDoc", Kind::kBool},
    {"failWriteAt", Kind::kI64}, {"shortWriteAt", Kind::kI64}, {"shortWriteBytes", Kind::kU32}};
constexpr Member kDataMembers[] = {{"type", Kind::kU32}, {"bytes", Kind::kHex}};
constexpr Member kJobMembers[] = {
    {"id", Kind::kU32},      {"printer", Kind::kString},    {"document", Kind::kString}, {"datatype", Kind::kString},
    {"port", Kind::kString}, {"outputFile", Kind::kString}, {"status", Kind::kU32},      {"size", Kind::kU64},
    {"pages", Kind::kU32},   {"submitted", Kind::kI64}};
constexpr Member kCaptureMembers[] = {{"writes", Kind::kUnsignedList},  {"writeCount", Kind::kU64},
                                      {"ended", Kind::kBool},           {"delivered", Kind::kBool},
                                      {"deliveryError", Kind::kString}, {"dataPath", Kind::kString}};

bool Unsigned(const json& v, uint64_t max) { return v.is_number_unsigned() && v.get<uint64_t>() <= max; }

bool HasKind(const json& v, Kind kind) {
  switch (kind) {
    case Kind::kString: return v.is_string();
    case Kind::kBool: return v.is_boolean();
    case Kind::kU16: return Unsigned(v, UINT16_MAX);
    case Kind::kU32: return Unsigned(v, UINT32_MAX);
    case Kind::kU64: return v.is_number_unsigned();
    case Kind::kI64:
      return v.is_number_integer() && (!v.is_number_unsigned() || v.get<uint64_t>() <= uint64_t(INT64_MAX));
    case Kind::kHex: {
      if (!v.is_string()) return false;
      const std::string& s = v.get_ref<const std::string&>();
      return s.size() % 2 == 0 &&
             std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    }
    case Kind::kUnsignedList:
      return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& n) { return Unsigned(n, UINT32_MAX); });
  }
  return false;
}

template <size_t N>
bool RecordHolds(const json& record, const Member (&members)[N]) {
  if (!record.is_object()) return false;
  for (const Member& m : members)
    if (auto it = record.find(m.name); it != record.end() && !HasKind(*it, m.kind)) return false;
  return true;
}

template <size_t N>
bool ListHolds(const json& doc, const char* list, const Member (&members)[N]) {
  auto it = doc.find(list);
  if (it == doc.end()) return true;
  return it->is_array() && std::all_of(it->begin(), it->end(), [&](const json& r) { return RecordHolds(r, members); });
}

bool PrinterExtrasHold(const json& printer) {
  if (auto f = printer.find("faults"); f != printer.end() && !RecordHolds(*f, kFaultMembers)) return false;
  auto d = printer.find("data");
  if (d == printer.end()) return true;
  return d->is_object() &&
         std::all_of(d->begin(), d->end(), [](const json& v) { return RecordHolds(v, kDataMembers); });
}

// True when every member the calls read has the kind they read it as. A
// store that fails this cannot be understood and is treated as unreadable.
bool StoreHolds(const json& doc) {
  if (!doc.is_object() || doc.contains("unreadable")) return false;
  if (auto n = doc.find("nextJobId"); n != doc.end() && !HasKind(*n, Kind::kU32)) return false;
  if (!ListHolds(doc, "monitors", kMonitorMembers) || !ListHolds(doc, "ports", kPortMembers) ||
      !ListHolds(doc, "drivers", kDriverMembers) || !ListHolds(doc, "printers", kPrinterMembers) ||
      !ListHolds(doc, "jobs", kJobMembers) || !ListHolds(doc, "captures", kCaptureMembers))
    return false;
  const json& printers = doc.contains("printers") ? doc["printers"] : json::array();
  if (!std::all_of(printers.begin(), printers.end(), PrinterExtrasHold)) return false;
  const json& captures = doc.contains("captures") ? doc["captures"] : json::array();
  return std::all_of(captures.begin(), captures.end(), [](const json& c) {
    auto job = c.find("job");
    return job != c.end() && RecordHolds(*job, kJobMembers);
  });
}

// A store that does not parse, or whose members are not what the calls read,
// is an empty spooler that refuses every change (the file stays as it is).
json Normalize(json doc) {
  if (!StoreHolds(doc)) doc = json{{"unreadable", true}};
  for (const char* key : {"monitors", "ports", "drivers", "printers", "jobs", "captures"})
    if (!doc.contains(key)) doc[key] = json::array();
  if (!doc.contains("nextJobId")) doc["nextJobId"] = 1;
  return doc;
}

json Load() {
  std::ifstream in(StorePath());
  std::error_code ec;
  // No store yet is an empty spooler; one that exists but cannot be opened is unreadable.
  return Normalize(in                                  ? json::parse(in, nullptr, false)
                   : fs::exists(StorePath(), ec) || ec ? json(json::value_t::discarded)
                                                       : json::object());
}

// The whole store file; false when it cannot be opened or read.
bool ReadStoreBytes(std::string* out) {
  const int fd = ::open(StorePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    out->append(buffer, size_t(n));
  }
  ::close(fd);
  return ok;
}

// The last document this process parsed, with the exact bytes it came from.
// The same bytes always parse to the same document, so a reader never sees a
// stale one; only the parse is saved, not the read.
struct ParsedStore {
  std::mutex mutex;
  std::string bytes;
  std::shared_ptr<const json> doc;
};
ParsedStore& LastParsed() {
  // Never destroyed: a host's threads may read the store while its exit handlers run.
  static auto* parsed = new ParsedStore;
  return *parsed;
}

std::shared_ptr<const json> LoadShared() {
  std::string bytes;
  if (!ReadStoreBytes(&bytes)) return std::make_shared<const json>(Load());  // missing or unreadable: Load's rule
  ParsedStore& last = LastParsed();
  {
    std::lock_guard<std::mutex> lock(last.mutex);
    if (last.doc && last.bytes == bytes) return last.doc;
  }
  auto doc = std::make_shared<const json>(Normalize(json::parse(bytes, nullptr, false)));
  std::lock_guard<std::mutex> lock(last.mutex);
  last.bytes = std::move(bytes);
  last.doc = doc;
  return doc;
}
}  // namespace

fs::path JobDataPath(uint32_t id) { return StateDir() / "jobs" / (std::to_string(id) + ".spl"); }

fs::path DeviceInboxPath(std::string_view port) { return StateDir() / "devices" / (SafeFileName(port) + ".in"); }

std::string SafeFileName(std::string_view name) {
  std::string s;
  for (char c : name) s += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
  return s.empty() ? "_" : s;
}

StoreLock::StoreLock() {
  std::error_code ec;
  fs::create_directories(StateDir(), ec);
  fd_ = ::open((StateDir() / "spooler.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0) ::flock(fd_, LOCK_EX);
}

StoreLock::~StoreLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

StoreSession::StoreSession() : doc(Load()) {}

StoreReader::StoreReader() : doc_(LoadShared()) {}

bool StoreSession::Save() {
  if (Unreadable()) return Fail(kErrorInvalidData);
  // Written beside the store and renamed over it, so a reader (or a writer
  // killed half-way) never sees a part of a document. A write that fails
  // (no room, a file size limit) leaves the old store and no temporary file.
  fs::path tmp = StorePath();
  tmp += ".tmp";
  std::error_code ec;
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << doc.dump(1);
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      return Fail(kErrorWriteFault);
    }
  }
  fs::rename(tmp, StorePath(), ec);
  if (ec) {
    fs::remove(tmp, ec);
    return Fail(kErrorWriteFault);
  }
  return true;
}

json* FindByName(json& list, std::string_view name) {
  for (auto& item : list)
    if (item.value("name", "") == name) return &item;
  return nullptr;
}

const json* FindByName(const json& list, std::string_view name) {
  for (const auto& item : list)
    if (item.value("name", "") == name) return &item;
  return nullptr;
}

bool EraseByName(json& list, std::string_view name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].value("name", "") == name) {
      list.erase(i);
      return true;
    }
  return false;
}

json* FindJob(json& jobs, uint32_t id) {
  for (auto& j : jobs)
    if (j.value("id", 0u) == id) return &j;
  return nullptr;
}

namespace {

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
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

std::vector<uint8_t> Unhex(const std::string& s) {
  std::vector<uint8_t> out;
  auto val = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(uint8_t(val(s[i]) << 4 | val(s[i + 1])));
  return out;
}

}  // namespace

json ToJson(const PortInfo& p) {
  return {{"name", p.name},
          {"monitor", p.monitor.empty() ? DefaultMonitor(p.kind) : p.monitor},
          {"description", p.description},
          {"kind", KindName(p.kind)},
          {"host", p.host},
          {"rawPort", p.rawPort},
          {"snmpCommunity", p.snmpCommunity},
          {"snmpEnabled", p.snmpEnabled},
          {"outputPath", p.outputPath},
          {"endpoint", p.endpoint}};
}

PortInfo PortFrom(const json& j) {
  PortInfo p;
  p.name = j.value("name", "");
  p.monitor = j.value("monitor", "");
  p.description = j.value("description", "");
  p.kind = KindFrom(j.value("kind", "other"));
  p.host = j.value("host", "");
  p.rawPort = j.value("rawPort", uint16_t(9100));
  p.snmpCommunity = j.value("snmpCommunity", "public");
  p.snmpEnabled = j.value("snmpEnabled", false);
  p.outputPath = j.value("outputPath", "");
  p.endpoint = j.value("endpoint", "");
  return p;
}

json ToJson(const DriverInfo& d) {
  return {{"name", d.name},         {"environment", d.environment},
          {"version", d.version},   {"driverPath", d.driverPath},
          {"dataFile", d.dataFile}, {"configFile", d.configFile}};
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

json ToJson(const MonitorInfo& m) { return {{"name", m.name}, {"environment", m.environment}, {"dll", m.dll}}; }

MonitorInfo MonitorFrom(const json& j) { return {j.value("name", ""), j.value("environment", ""), j.value("dll", "")}; }

json DataValueJson(const PrinterDataValue& v) { return {{"type", v.type}, {"bytes", Hex(v.bytes)}}; }

json ToJson(const PrinterInfo& p) {
  json data = json::object();
  for (const auto& [k, v] : p.data) data[k] = DataValueJson(v);
  return {{"name", p.name},         {"driver", p.driver},         {"port", p.port},
          {"comment", p.comment},   {"location", p.location},     {"printProcessor", p.printProcessor},
          {"datatype", p.datatype}, {"attributes", p.attributes}, {"status", p.status},
          {"data", data},           {"devmode", Hex(p.devmode)},  {"securityDescriptor", Hex(p.securityDescriptor)}};
}

PrinterInfo PrinterFrom(const json& j) {
  PrinterInfo p;
  p.name = j.value("name", "");
  p.driver = j.value("driver", "");
  p.port = j.value("port", "");
  p.comment = j.value("comment", "");
  p.location = j.value("location", "");
  p.printProcessor = j.value("printProcessor", "WinPrint");
  p.datatype = j.value("datatype", "RAW");
  p.attributes = j.value("attributes", 0u);
  p.status = j.value("status", 0u);
  if (j.contains("data"))
    for (auto& [k, v] : j["data"].items()) p.data[k] = {v.value("type", kRegBinary), Unhex(v.value("bytes", ""))};
  p.devmode = Unhex(j.value("devmode", ""));
  p.securityDescriptor = Unhex(j.value("securityDescriptor", ""));
  return p;
}

void PutBehaviour(json& printer, const PrinterBehaviour& b) {
  const PrinterFaults& f = b.faults;
  printer["refuseFullAccess"] = b.refuseFullAccess;
  printer["holdJobs"] = b.holdJobs;
  printer["retainJobs"] = b.retainJobs;
  printer["faults"] = {{"startDoc", f.startDoc},
                       {"startPage", f.startPage},
                       {"endPage", f.endPage},
                       {"endDoc", f.endDoc},
                       {"failWriteAt", f.failWriteAt},
                       {"shortWriteAt", f.shortWriteAt},
                       {"shortWriteBytes", f.shortWriteBytes}};
}

PrinterBehaviour BehaviourFrom(const json& j) {
  PrinterBehaviour b;
  b.refuseFullAccess = j.value("refuseFullAccess", false);
  b.holdJobs = j.value("holdJobs", false);
  b.retainJobs = j.value("retainJobs", false);
  if (j.contains("faults")) {
    const json& f = j["faults"];
    b.faults.startDoc = f.value("startDoc", false);
    b.faults.startPage = f.value("startPage", false);
    b.faults.endPage = f.value("endPage", false);
    b.faults.endDoc = f.value("endDoc", false);
    b.faults.failWriteAt = f.value("failWriteAt", int64_t(-1));
    b.faults.shortWriteAt = f.value("shortWriteAt", int64_t(-1));
    b.faults.shortWriteBytes = f.value("shortWriteBytes", 0u);
  }
  return b;
}

json ToJson(const JobInfo& job) {
  return {{"id", job.id},       {"printer", job.printer},       {"document", job.document}, {"datatype", job.datatype},
          {"port", job.port},   {"outputFile", job.outputFile}, {"status", job.status},     {"size", job.size},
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

}  // namespace spool
}  // namespace qv::platform
