// The USB tree in its state file, seeding, faults and counters.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "internal.h"
#include "platform/file_door.h"
#include "platform/file_lock.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/spooler.h"
#include "platform/internal/digest.h"
#include "platform/internal/state_file.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace qv::platform::usb {
namespace detail {
namespace {

// Keeps the USB tree as JSON in a state file that processes share, and injected faults and
// counters in the memory of this process. Additions and updates go through Modify, which locks,
// loads, changes and writes back the whole document; Clear takes the same lock and deletes files
// instead. LoadTree turns the document into structures that the lookups search. PullFeed collects
// a device's input from the spooler and from injected late data. Faults and counters are shared by
// all threads under the mutex in ProcessState.
fs::path TreeFile() { return StateDir() / "devices.json"; }

// Serialises changes of the tree between processes, through the lock piece:
// bounded, and retried through signals. A change that cannot have the lock
// is not made: false with the last error 1460 (the wait ran out) or 13 (the
// lock file cannot be locked).
class TreeLock {
 public:
  TreeLock() {
    std::error_code ec;
    // The directory has to exist before a lock file can be made in it.
    fs::create_directories(StateDir(), ec);
    (void)lock_.Take(StateDir() / "devices.lock");
  }
  TreeLock(const TreeLock&) = delete;
  TreeLock& operator=(const TreeLock&) = delete;

  // Construction alone does not mean that the lock is held, so ask this before touching the tree.
  bool Ready() const {
    if (lock_.held()) return true;
    SetLastError(lock_.result() == LockResult::kBusy ? kErrorTimeout : kErrorInvalidData);
    return false;
  }

 private:
  FileLock lock_;
};

// These names are what the state file holds; PresenceFrom must know the same ones, or a stored
// setting comes back as boolean.
const char* PresenceName(PresenceType t) {
  switch (t) {
    case PresenceType::kBoolean: return "boolean";
    case PresenceType::kString: return "string";
    case PresenceType::kAbsent: return "absent";
  }
  return "boolean";
}
PresenceType PresenceFrom(const std::string& s) {
  if (s == "string") return PresenceType::kString;
  if (s == "absent") return PresenceType::kAbsent;
  // A missing or unknown name falls back to boolean, the same default InterfaceFrom uses.
  return PresenceType::kBoolean;
}

json ToJson(const DeviceNode& n) {
  json j = {{"instanceId", n.instanceId}, {"present", n.present}};
  // Optional fields are left out when unset, not written as null: NodeFrom takes the mere presence
  // of the key as a value and reads it as text.
  if (n.parent) j["parent"] = *n.parent;
  if (n.portName) j["portName"] = *n.portName;
  return j;
}
DeviceNode NodeFrom(const json& j) {
  DeviceNode n;
  n.instanceId = j.value("instanceId", "");
  n.present = j.value("present", true);
  if (j.contains("parent")) n.parent = j["parent"].get<std::string>();
  if (j.contains("portName")) n.portName = j["portName"].get<std::string>();
  return n;
}
json ToJson(const PrintInterface& i) {
  return {{"path", i.path},       {"instanceId", i.instanceId},
          {"present", i.present}, {"presenceType", PresenceName(i.presenceType)},
          {"port", i.port},       {"packetSize", i.packetSize}};
}
PrintInterface InterfaceFrom(const json& j) {
  PrintInterface i;
  i.path = j.value("path", "");
  i.instanceId = j.value("instanceId", "");
  i.present = j.value("present", true);
  i.presenceType = PresenceFrom(j.value("presenceType", "boolean"));
  i.port = j.value("port", "");
  // The default is typed because value() returns the type of its default, here the field's own 16
  // bits.
  i.packetSize = j.value("packetSize", uint16_t(512));
  return i;
}
json ToJson(const HostController& c) {
  return {{"path", c.path}, {"present", c.present}, {"opens", c.opens}, {"rootHub", c.rootHub}};
}
HostController ControllerFrom(const json& j) {
  // Filled by position, so the order must follow the fields of HostController.
  return {j.value("path", ""), j.value("present", true), j.value("opens", true), j.value("rootHub", "")};
}
json ToJson(const Hub& h) {
  json ports = json::array();
  for (const HubPort& p : h.ports) {
    json pipes = json::array();
    for (const Pipe& pipe : p.pipes) pipes.push_back({{"address", pipe.address}, {"packetSize", pipe.packetSize}});
    ports.push_back({{"status", p.status},
                     {"vid", p.vid},
                     {"pid", p.pid},
                     {"serialIndex", p.serialIndex},
                     {"languages", p.languages},
                     {"serial", p.serial},
                     {"isHub", p.isHub},
                     {"downstreamHub", p.downstreamHub},
                     {"pipes", pipes}});
  }
  return {{"name", h.name}, {"ports", ports}};
}
// Missing keys get defaults, so a short hand-written hub loads too: a port without a status reads
// as 1, one without languages as 0x0409 alone.
Hub HubFrom(const json& j) {
  Hub h;
  h.name = j.value("name", "");
  for (const json& p : j.value("ports", json::array())) {
    HubPort port;
    port.status = p.value("status", 1u);
    port.vid = p.value("vid", uint16_t(0));
    port.pid = p.value("pid", uint16_t(0));
    port.serialIndex = p.value("serialIndex", uint8_t(0));
    port.languages = p.value("languages", std::vector<uint16_t>{0x0409});
    port.serial = p.value("serial", "");
    port.isHub = p.value("isHub", false);
    port.downstreamHub = p.value("downstreamHub", "");
    for (const json& pipe : p.value("pipes", json::array()))
      port.pipes.push_back({pipe.value("address", uint8_t(0)), pipe.value("packetSize", uint16_t(0))});
    h.ports.push_back(std::move(port));
  }
  return h;
}

json LoadJson() {
  auto value = qv::platform::detail::ReadStateFile(TreeFile());
  // No stored document, or one whose root is not an object, counts as an empty tree.
  json doc = value && value->is_object() ? *value : json::object();
  // Afterwards the four lists are sure to be arrays, so callers can loop over them and append
  // without checks. An entry of another type is replaced by an empty list.
  for (const char* key : {"nodes", "interfaces", "controllers", "hubs"})
    if (!doc.contains(key) || !doc[key].is_array()) doc[key] = json::array();
  return doc;
}

template <class Change>
bool Modify(Change&& change) {
  // Held from the load to the write. Otherwise two processes could load the same document, and the
  // later write would lose the earlier change.
  TreeLock lock;
  if (!lock.Ready()) return false;
  json doc = LoadJson();
  // If the change throws, the write below is not reached and the stored tree stays as it was.
  change(doc);
  qv::platform::detail::WriteStateFile(TreeFile(), doc);
  return true;
}

}  // namespace

fs::path StateDir() { return Machine::StateDirectory("usb"); }

fs::path UnreadFile(std::string_view path) {
  // Device paths hold characters a file name cannot, and may be longer than
  // a name: the digest of the whole path names it (a cut of the path's hex
  // form joined two devices whose paths agree in their first 100 bytes).
  return StateDir() / "unread" / (qv::platform::detail::Sha256Hex(path) + ".bin");
}

// The pointer leads into this Tree's own vector, so it is good only while the Tree lives and the
// vector does not change.
const Hub* Tree::FindHub(std::string_view name) const {
  for (const Hub& h : hubs)
    if (h.name == name) return &h;
  return nullptr;
}
// Compares exactly, letter case included. With two entries for one path, as after seeding a
// printer twice, the first added wins.
const PrintInterface* Tree::FindInterface(std::string_view path) const {
  for (const PrintInterface& i : interfaces)
    if (i.path == path) return &i;
  return nullptr;
}
const HostController* Tree::FindController(std::string_view path) const {
  for (const HostController& c : controllers)
    if (c.path == path) return &c;
  return nullptr;
}

// Takes no TreeLock and returns a snapshot; a stored change is seen only by the next call.
Tree LoadTree() {
  json doc;
  try {
    doc = LoadJson();
  } catch (const std::exception&) {
    return {};  // a damaged store shows an empty tree
  }
  Tree t;
  for (const json& j : doc["nodes"]) t.nodes.push_back(NodeFrom(j));
  for (const json& j : doc["interfaces"]) t.interfaces.push_back(InterfaceFrom(j));
  for (const json& j : doc["controllers"]) t.controllers.push_back(ControllerFrom(j));
  for (const json& j : doc["hubs"]) t.hubs.push_back(HubFrom(j));
  return t;
}

ProcessState& Process() {
  static ProcessState* state = new ProcessState;  // outlives every handle
  return *state;
}

bool PullFeed(std::string_view path, std::string_view port, std::vector<uint8_t>& out) {
  const size_t before = out.size();
  if (!port.empty()) {
    // Taken before the process mutex is locked, so the spooler is not called under it. Without a
    // port only late data can arrive.
    std::vector<uint8_t> answer = Spooler::TakeDeviceAnswer(port);
    out.insert(out.end(), answer.begin(), answer.end());
  }
  ProcessState& p = Process();
  std::lock_guard<std::mutex> lock(p.mutex);
  const auto now = std::chrono::steady_clock::now();
  // Due entries come out in the order they were injected, not by due time. With delays of 50 ms
  // and then 10 ms, a pull after 20 ms gives the second alone, while a first pull after 60 ms
  // gives both, first one first.
  for (auto it = p.late.begin(); it != p.late.end();) {
    if (it->path == path && it->due <= now) {
      out.insert(out.end(), it->bytes.begin(), it->bytes.end());
      // Removed on delivery, so the bytes arrive once; erase returns the next entry, so nothing is
      // skipped.
      it = p.late.erase(it);
    } else {
      ++it;
    }
  }
  // Compares sizes because out may already hold unread bytes from before.
  return out.size() > before;
}

}  // namespace detail

using detail::Modify;

// Removes the tree and the unread bytes of the devices. Faults and counters live in memory and
// stay; ClearFaults and ResetStats deal with those.
bool UsbStore::Clear() {
  detail::TreeLock lock;
  if (!lock.Ready()) return false;
  std::error_code ec;
  fs::remove(detail::TreeFile(), ec);
  fs::remove_all(detail::StateDir() / "unread", ec);
  return true;
}

// Appends without looking for an entry with the same id, so adding a node twice lists it twice.
bool UsbStore::AddDeviceNode(const DeviceNode& node) {
  return Modify([&](json& doc) { doc["nodes"].push_back(detail::ToJson(node)); });
}

bool UsbStore::AddInterface(const PrintInterface& iface) {
  return Modify([&](json& doc) { doc["interfaces"].push_back(detail::ToJson(iface)); });
}

bool UsbStore::AddController(const HostController& controller) {
  return Modify([&](json& doc) { doc["controllers"].push_back(detail::ToJson(controller)); });
}

bool UsbStore::AddHub(const Hub& hub) {
  return Modify([&](json& doc) {
    auto& hubs = doc["hubs"];
    for (auto& h : hubs)
      if (h.value("name", "") == hub.name) {
        // A hub with a known name is replaced whole, ports included, so that FindHub does not go
        // on returning the old one.
        h = detail::ToJson(hub);
        return;
      }
    hubs.push_back(detail::ToJson(hub));
  });
}

namespace {

// Seeded printers share this one controller and its root hub.
constexpr const char* kSeedController =
    "\\\\?\\PCI#VEN_8086&DEV_A36D#3&11583659&0&A0#{3abf6f2d-71c4-462a-8a92-1e6861e6af27}";
constexpr const char* kSeedRootHub = "USB#ROOT_HUB30#4&2a5b6c7d&0&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";

std::string FormatInstanceId(uint16_t vid, uint16_t pid, const std::string& tail) {
  char head[32];
  // Pads to four upper-case digits: 0x1234, 0xAB and the tail "S1" give USB\VID_1234&PID_00AB\S1.
  // The head takes 22 characters, so 32 bytes are enough.
  std::snprintf(head, sizeof head, "USB\\VID_%04X&PID_%04X\\", vid, pid);
  return head + tail;
}

}  // namespace

// The ids in the result are filled in even when the tree could not be locked; seeded tells whether
// the change was made.
SeededPrinter UsbStore::SeedPrinterDevice(const PrinterDeviceSeed& seed) {
  SeededPrinter out;
  // Without a serial-number string the host names the device by its place.
  out.instanceId = !seed.instanceId.empty()
                       ? seed.instanceId
                       : FormatInstanceId(seed.vid, seed.pid, seed.serial ? *seed.serial : "6&1d2e3f&0&" + seed.port);
  // An interface path is the instance id with '#' for each backslash, between a prefix and the
  // class: USB\VID_1234&PID_00AB\S1 becomes USB#VID_1234&PID_00AB#S1 in the middle.
  std::string tail = out.instanceId;
  for (char& c : tail)
    if (c == '\\') c = '#';
  out.interfacePath = "\\\\?\\" + tail + "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

  // Nodes, interface, controller and hub port go into one Modify, so they are stored by a single
  // write.
  out.seeded = Modify([&](json& doc) {
    doc["nodes"].push_back(detail::ToJson(DeviceNode{out.instanceId, seed.present, std::nullopt, std::nullopt}));
    // The second node is the child that carries the port name. GetCustomDeviceProperty finds the
    // name there, and the parent id leads back to the USB device.
    doc["nodes"].push_back(
        detail::ToJson(DeviceNode{"USBPRINT\\QVR\\7&" + seed.port, seed.present, out.instanceId, seed.port}));
    PrintInterface iface;
    iface.path = out.interfacePath;
    iface.instanceId = out.instanceId;
    iface.present = seed.present;
    iface.port = seed.port;
    iface.packetSize = seed.packetSize;
    doc["interfaces"].push_back(detail::ToJson(iface));

    bool haveController = false;
    for (const auto& c : doc["controllers"]) haveController |= c.value("path", "") == kSeedController;
    if (!haveController)
      doc["controllers"].push_back(detail::ToJson(HostController{kSeedController, true, true, kSeedRootHub}));
    json* root = nullptr;
    for (auto& h : doc["hubs"])
      if (h.value("name", "") == kSeedRootHub) root = &h;
    if (!root) {
      doc["hubs"].push_back(detail::ToJson(Hub{kSeedRootHub, {}}));
      // Taken anew after push_back, which may move the array's elements.
      root = &doc["hubs"].back();
    }
    Hub hub = detail::HubFrom(*root);
    HubPort port;
    port.vid = seed.vid;
    port.pid = seed.pid;
    // Index 0 says that there is no serial string, and the descriptor request is then refused.
    port.serialIndex = seed.serial ? 3 : 0;
    port.serial = seed.serial.value_or("");
    // One bulk pipe each way: the top bit of 0x81 marks the direction from device to host.
    port.pipes = {{0x01, seed.packetSize}, {0x81, seed.packetSize}};
    // Appending keeps the numbers of earlier ports: on a new root hub the first printer is port 1
    // and the second port 2.
    hub.ports.push_back(port);
    *root = detail::ToJson(hub);
  });
  return out;
}

// Changes the device's node, its direct children and its interfaces together, so a seeded printer
// and its port node agree. An unknown id changes nothing and still returns true. Handles already
// open are not affected, as CreateFile alone checks presence.
bool UsbStore::SetPresent(std::string_view instanceId, bool present) {
  return Modify([&](json& doc) {
    for (auto& n : doc["nodes"])
      if (n.value("instanceId", "") == instanceId || n.value("parent", "") == instanceId) n["present"] = present;
    for (auto& i : doc["interfaces"])
      if (i.value("instanceId", "") == instanceId) i["present"] = present;
  });
}

// Also returns true when no interface has this path.
bool UsbStore::SetPresenceType(std::string_view interfacePath, PresenceType type) {
  return Modify([&](json& doc) {
    for (auto& i : doc["interfaces"])
      if (i.value("path", "") == interfacePath) i["presenceType"] = detail::PresenceName(type);
  });
}

// Stays in force for later opens of the path; error 0 takes it back.
void UsbStore::InjectOpenError(std::string_view path, uint32_t error) {
  auto& p = detail::Process();
  std::lock_guard<std::mutex> lock(p.mutex);
  if (error == 0)
    p.openErrors.erase(std::string(path));
  else
    p.openErrors[std::string(path)] = error;
}

// Hits the next read of this path only. A second call before that read replaces the first error
// instead of queueing behind it.
void UsbStore::InjectReadError(std::string_view path, uint32_t error) {
  auto& p = detail::Process();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.readErrors[std::string(path)] = error;
}

void UsbStore::InjectZeroRead(std::string_view path) {
  auto& p = detail::Process();
  std::lock_guard<std::mutex> lock(p.mutex);
  // Calls add up, one empty read each; a new entry starts from 0.
  ++p.zeroReads[std::string(path)];
}

// Holds one result for the whole process: a second call before the next wait overwrites the first.
void UsbStore::InjectWaitResult(uint32_t result) {
  auto& p = detail::Process();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.waitResult = result;
  p.waitResultSet = true;
}

void UsbStore::InjectLateData(std::string_view path, std::vector<uint8_t> bytes, std::chrono::milliseconds delay) {
  auto& p = detail::Process();
  std::lock_guard<std::mutex> lock(p.mutex);
  // The delay runs from this call on the steady clock, so changes of the system time do not shift
  // it. The bytes wait here until a handle on the path pulls its feed.
  p.late.push_back({std::string(path), std::chrono::steady_clock::now() + delay, std::move(bytes)});
}

void UsbStore::ClearFaults() {
  auto& p = detail::Process();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.openErrors.clear();
  p.readErrors.clear();
  p.zeroReads.clear();
  // The flag alone decides whether waitResult is used, so the old value may stay behind it.
  p.waitResultSet = false;
  p.late.clear();
}

UsbStats UsbStore::Stats() {
  auto& p = detail::Process();
  std::lock_guard<std::mutex> lock(p.mutex);
  return p.stats;
}

void UsbStore::ResetStats() {
  auto& p = detail::Process();
  std::lock_guard<std::mutex> lock(p.mutex);
  // Open handles are carried over because CloseHandle still counts them down: with two open, a
  // reset to 0 would end at -2.
  const int64_t open = p.stats.openHandles;
  p.stats = UsbStats{};
  p.stats.openHandles = open;
}

}  // namespace qv::platform::usb
