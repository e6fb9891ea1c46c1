// The spooler's store: lock, load, save and the record codecs.
#include "store.h"
#include "platform/never_destroyed.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cctype>
#include <cerrno>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>

#include "platform/checked_file.h"
#include "platform/file_door.h"
#include "platform/machine.h"

namespace fs = std::filesystem;

namespace qv::platform {

namespace {
thread_local uint32_t t_lastError = 0;
std::atomic<bool> g_callerIsAdmin{true};
std::atomic<uint32_t> g_deliveryTimeoutMs{5000};
std::atomic<uint64_t> g_deviceAnswerBudget{spool::kDefaultDeviceAnswerBudget};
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
uint64_t DeviceAnswerBudget() { return g_deviceAnswerBudget; }
void SetDeviceAnswerBudget(uint64_t bytes) { g_deviceAnswerBudget = bytes; }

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
    {"id", Kind::kU32},      {"printer", Kind::kString},    {"document", Kind::kString},  {"datatype", Kind::kString},
    {"port", Kind::kString}, {"outputFile", Kind::kString}, {"status", Kind::kU32},       {"size", Kind::kU64},
    {"pages", Kind::kU32},   {"submitted", Kind::kI64},     {"statusText", Kind::kString}};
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

}  // namespace

bool JobRecordHolds(const json& job) { return RecordHolds(job, kJobMembers) && job.contains("id"); }

bool CaptureHolds(const json& capture) {
  if (!RecordHolds(capture, kCaptureMembers)) return false;
  auto job = capture.find("job");
  return job != capture.end() && RecordHolds(*job, kJobMembers);
}

namespace {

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
// (The jobs, their captures and the id counter live in the queue's files,
// queue.h; a store written before that holds them as "jobs", "captures" and
// "nextJobId", which the queue takes over, AdoptStoredJobs.)
json Normalize(json doc) {
  if (!StoreHolds(doc)) doc = json{{"unreadable", true}};
  for (const char* key : {"monitors", "ports", "drivers", "printers"})
    if (!doc.contains(key)) doc[key] = json::array();
  return doc;
}

// The spooler of a machine that has none yet: the host's standard local ports.
json FreshStore() {
  json ports = json::array();
  for (const char* name : kStandardLocalPorts) {
    PortInfo port;
    port.name = name;
    port.description = name[0] == 'L' ? "Printer Port" : "Serial Port";
    ports.push_back(ToJson(port));
  }
  return json{{"ports", ports}};
}

json Load() {
  // Through the file door: a named pipe, a device or a link to one in the
  // store's place is refused at once, and a store larger than a state file
  // can be is never taken into memory; each is an unreadable store.
  int error = 0;
  const std::optional<std::string> text = ReadInput(StorePath(), InputKind::kStateFile, &error);
  // No store yet is a fresh spooler; one that exists but cannot be opened is unreadable.
  return Normalize(text              ? json::parse(*text, nullptr, false)
                   : error == ENOENT ? FreshStore()
                                     : json(json::value_t::discarded));
}

// The whole store file; false when it cannot be opened or read.
bool ReadStoreBytes(std::string* out) {
  std::optional<std::string> text = ReadInput(StorePath(), InputKind::kStateFile);
  if (!text) return false;
  *out = std::move(*text);
  return true;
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
  static auto* parsed = NeverDestroyed<ParsedStore>();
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
  // Bounded, and retried through signals: a stopped holder costs the bound
  // and 1460, never the call; a lock file nobody can lock is a damaged store.
  (void)lock_.Take(StateDir() / "spooler.lock");
}

bool StoreLock::Ready() const {
  if (lock_.held()) return true;
  return Fail(lock_.result() == LockResult::kBusy ? kErrorTimeout : kErrorInvalidData);
}

// Without the lock nothing is read for a change: the session holds an
// unreadable store, which no call reads or saves.
StoreSession::StoreSession() : doc(lock_.held() ? Load() : Normalize(json(json::value_t::discarded))) {}

bool StoreSession::Ready() const {
  if (!lock_.Ready()) return false;
  return Unreadable() ? Fail(kErrorInvalidData) : true;
}

StoreReader::StoreReader() : doc_(LoadShared()) {}

bool StoreSession::Save() {
  if (!lock_.Ready()) return false;
  if (Unreadable()) return Fail(kErrorInvalidData);
  // Written beside the store and renamed over it, so a reader (or a writer
  // killed half-way) never sees a part of a document. A write that fails
  // (no room, a file size limit) leaves the old store and no temporary file.
  ReplacementFile out;
  if (!out.Open(StorePath()) || !out.Write(doc.dump(1)) || !out.Replace()) return Fail(kErrorWriteFault);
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

namespace {

// One member of a stand-in record in the store: its JSON key, and the value
// a reader takes when the key is missing. Each record's keys are one table,
// written from and read into the record by Put and Take. The tables are
// constants with nothing to destroy (a text's missing value is a literal), so
// no exit handler takes them from a thread that still reads the store.
template <typename R, typename T>
struct Key {
  using Missing = std::conditional_t<std::is_same_v<T, std::string>, const char*, T>;
  const char* name;
  T R::*member;
  Missing missing;
};
template <typename R, typename T, typename M>
constexpr Key<R, T> K(const char* name, T R::*member, M missing) {
  return {name, member, typename Key<R, T>::Missing(missing)};
}

template <typename R, typename... T>
void Put(json& out, const R& record, const std::tuple<Key<R, T>...>& keys) {
  std::apply([&](const auto&... k) { ((out[k.name] = record.*k.member), ...); }, keys);
}

template <typename R, typename... T>
void Take(const json& in, R& record, const std::tuple<Key<R, T>...>& keys) {
  std::apply([&](const auto&... k) { ((record.*k.member = in.value(k.name, k.missing)), ...); }, keys);
}

// A record of plain members only, as written and as read.
template <typename R, typename Keys>
json Written(const R& record, const Keys& keys) {
  json out = json::object();
  Put(out, record, keys);
  return out;
}
template <typename R, typename Keys>
R Read(const json& in, const Keys& keys) {
  R record;
  Take(in, record, keys);
  return record;
}

// The plain members of each record (a record's other members stand beside
// its Put and Take).
constexpr auto kPortKeys = std::make_tuple(
    K("name", &PortInfo::name, ""), K("description", &PortInfo::description, ""), K("host", &PortInfo::host, ""),
    K("rawPort", &PortInfo::rawPort, 9100), K("snmpCommunity", &PortInfo::snmpCommunity, "public"),
    K("snmpEnabled", &PortInfo::snmpEnabled, false), K("outputPath", &PortInfo::outputPath, ""),
    K("endpoint", &PortInfo::endpoint, ""));
constexpr auto kDriverKeys =
    std::make_tuple(K("name", &DriverInfo::name, ""), K("environment", &DriverInfo::environment, "Windows x64"),
                    K("version", &DriverInfo::version, 3), K("driverPath", &DriverInfo::driverPath, ""),
                    K("dataFile", &DriverInfo::dataFile, ""), K("configFile", &DriverInfo::configFile, ""));
constexpr auto kMonitorKeys =
    std::make_tuple(K("name", &MonitorInfo::name, ""), K("environment", &MonitorInfo::environment, ""),
                    K("dll", &MonitorInfo::dll, ""));
constexpr auto kPrinterKeys = std::make_tuple(
    K("name", &PrinterInfo::name, ""), K("driver", &PrinterInfo::driver, ""), K("port", &PrinterInfo::port, ""),
    K("comment", &PrinterInfo::comment, ""), K("location", &PrinterInfo::location, ""),
    K("printProcessor", &PrinterInfo::printProcessor, "WinPrint"), K("datatype", &PrinterInfo::datatype, "RAW"),
    K("attributes", &PrinterInfo::attributes, 0), K("status", &PrinterInfo::status, 0));
constexpr auto kBehaviourKeys = std::make_tuple(K("refuseFullAccess", &PrinterBehaviour::refuseFullAccess, false),
                                                K("holdJobs", &PrinterBehaviour::holdJobs, false),
                                                K("retainJobs", &PrinterBehaviour::retainJobs, false));
constexpr auto kFaultKeys = std::make_tuple(
    K("startDoc", &PrinterFaults::startDoc, false), K("startPage", &PrinterFaults::startPage, false),
    K("endPage", &PrinterFaults::endPage, false), K("endDoc", &PrinterFaults::endDoc, false),
    K("failWriteAt", &PrinterFaults::failWriteAt, -1), K("shortWriteAt", &PrinterFaults::shortWriteAt, -1),
    K("shortWriteBytes", &PrinterFaults::shortWriteBytes, 0));
constexpr auto kJobKeys = std::make_tuple(
    K("id", &JobInfo::id, 0), K("printer", &JobInfo::printer, ""), K("document", &JobInfo::document, ""),
    K("datatype", &JobInfo::datatype, ""), K("port", &JobInfo::port, ""), K("outputFile", &JobInfo::outputFile, ""),
    K("status", &JobInfo::status, 0), K("statusText", &JobInfo::statusText, ""), K("size", &JobInfo::size, 0),
    K("pages", &JobInfo::pages, 0), K("submitted", &JobInfo::submitted, 0));

}  // namespace

json ToJson(const PortInfo& p) {
  json j = {{"monitor", p.monitor.empty() ? DefaultMonitor(p.kind) : p.monitor}, {"kind", KindName(p.kind)}};
  Put(j, p, kPortKeys);
  return j;
}

PortInfo PortFrom(const json& j) {
  PortInfo p;
  Take(j, p, kPortKeys);
  p.monitor = j.value("monitor", "");
  p.kind = KindFrom(j.value("kind", "other"));
  return p;
}

json ToJson(const DriverInfo& d) { return Written(d, kDriverKeys); }

DriverInfo DriverFrom(const json& j) { return Read<DriverInfo>(j, kDriverKeys); }

json ToJson(const MonitorInfo& m) { return Written(m, kMonitorKeys); }

MonitorInfo MonitorFrom(const json& j) { return Read<MonitorInfo>(j, kMonitorKeys); }

json DataValueJson(const PrinterDataValue& v) { return {{"type", v.type}, {"bytes", Hex(v.bytes)}}; }

json ToJson(const PrinterInfo& p) {
  json data = json::object();
  for (const auto& [k, v] : p.data) data[k] = DataValueJson(v);
  json j = {{"data", data}, {"devmode", Hex(p.devmode)}, {"securityDescriptor", Hex(p.securityDescriptor)}};
  Put(j, p, kPrinterKeys);
  return j;
}

PrinterInfo PrinterFrom(const json& j) {
  PrinterInfo p;
  Take(j, p, kPrinterKeys);
  if (j.contains("data"))
    for (auto& [k, v] : j["data"].items()) p.data[k] = {v.value("type", kRegBinary), Unhex(v.value("bytes", ""))};
  p.devmode = Unhex(j.value("devmode", ""));
  p.securityDescriptor = Unhex(j.value("securityDescriptor", ""));
  return p;
}

void PutBehaviour(json& printer, const PrinterBehaviour& b) {
  Put(printer, b, kBehaviourKeys);
  json faults = json::object();
  Put(faults, b.faults, kFaultKeys);
  printer["faults"] = faults;
}

PrinterBehaviour BehaviourFrom(const json& j) {
  PrinterBehaviour b;
  Take(j, b, kBehaviourKeys);
  if (j.contains("faults")) Take(j["faults"], b.faults, kFaultKeys);
  return b;
}

json ToJson(const JobInfo& job) { return Written(job, kJobKeys); }

JobInfo JobFrom(const json& j) { return Read<JobInfo>(j, kJobKeys); }

}  // namespace spool
}  // namespace qv::platform
