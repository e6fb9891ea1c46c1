// Seeding, fault injection and inspection of the USB stand-in. The device
// tree, interfaces and hub topology are kept in
// Machine::StateDirectory("usb")/devices.json (every process on the machine
// root sees them); injected faults and the counters are this process's own.
//
// What a device file reads: the bytes the printer emulator answered on the
// device endpoint of the device's spooler port (Spooler::TakeDeviceAnswer),
// taken in order. Bytes a handle has taken but not read stay with the device,
// also after the handle is closed and the device opened again.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform::usb {

struct DeviceNode {
  std::string instanceId;
  bool present = true;
  std::optional<std::string> parent;    // instance id of the parent node
  std::optional<std::string> portName;  // custom property "PortName"
};

// How a printing interface reports its device's presence property.
enum class PresenceType { kBoolean, kString, kAbsent };

struct PrintInterface {
  std::string path;        // device path
  std::string instanceId;  // of the USB device that has the interface
  bool present = true;
  PresenceType presenceType = PresenceType::kBoolean;
  std::string port;           // spooler port whose device answers feed the reads
  uint16_t packetSize = 512;  // IN endpoint: the most one read returns
};

struct Pipe {
  uint8_t address = 0x81;  // bit 7: IN
  uint16_t packetSize = 512;
};

struct HubPort {
  uint32_t status = 1;  // 1 connected, 0 nothing
  uint16_t vid = 0, pid = 0;
  uint8_t serialIndex = 0;  // 0: no serial-number string
  std::vector<uint16_t> languages{0x0409};
  std::string serial;
  bool isHub = false;
  std::string downstreamHub;  // name of the hub on this port
  std::vector<Pipe> pipes;
};

struct Hub {
  std::string name;
  std::vector<HubPort> ports;  // port 1 first
};

struct HostController {
  std::string path;  // interface path
  bool present = true;
  bool opens = true;  // false: CreateFile fails with 5
  std::string rootHub;
};

// One printer on a USB port, seeded in one call: its USB device node, the
// print node carrying "PortName" under it, the printing interface, and a port
// on the seeding root hub with an OUT and an IN pipe of packetSize bytes.
struct PrinterDeviceSeed {
  std::string port = "USB001";
  std::string instanceId;  // empty: "USB\VID_%04X&PID_%04X\" + serial (or a node id)
  uint16_t vid = 0x1234, pid = 0x5678;
  std::optional<std::string> serial = std::string("A1B2C3");
  uint16_t packetSize = 512;
  bool present = true;
};

struct SeededPrinter {
  std::string instanceId;
  std::string interfacePath;
  bool seeded = false;  // false: the tree could not be changed (the last error says why)
};

struct UsbStats {
  uint64_t reads = 0;               // ReadFile calls on device files
  std::vector<uint32_t> readSizes;  // their requested sizes (the first 4096)
  uint64_t opens = 0;
  int64_t openHandles = 0;              // handles not yet closed
  uint64_t cancels = 0;                 // reads completed by CancelIo
  uint64_t completionsAfterCancel = 0;  // writes into a cancelled read's buffer: must stay 0
  uint64_t pendingReads = 0;            // reads that started with 997
};

// The changes of the tree are made under the tree's lock (devices.lock,
// through "platform/file_lock.h"), by every process of the machine root; one
// that cannot have it within the lock wait's bound is not made and answers
// false with the last error 1460 (another holder kept the lock) or 13 (the
// lock file cannot be locked).
class UsbStore {
 public:
  // Removes the whole tree (and the unread bytes of every device).
  static bool Clear();
  static bool AddDeviceNode(const DeviceNode& node);
  static bool AddInterface(const PrintInterface& iface);
  static bool AddController(const HostController& controller);
  static bool AddHub(const Hub& hub);  // replaces a hub of the same name
  static SeededPrinter SeedPrinterDevice(const PrinterDeviceSeed& seed);
  // Plugs a device in or out (the node and its interfaces).
  static bool SetPresent(std::string_view instanceId, bool present);
  static bool SetPresenceType(std::string_view interfacePath, PresenceType type);

  // --- faults of this process ---
  // Opens of the path fail with `error` until cleared with 0.
  static void InjectOpenError(std::string_view path, uint32_t error);
  // The next read of the path fails to start with `error`.
  static void InjectReadError(std::string_view path, uint32_t error);
  // The next read of the path completes at once with 0 bytes.
  static void InjectZeroRead(std::string_view path);
  // The next WaitForIo returns `result` instead of waiting.
  static void InjectWaitResult(uint32_t result);
  // Bytes that reach the device's feed `delay` from now.
  static void InjectLateData(std::string_view path, std::vector<uint8_t> bytes, std::chrono::milliseconds delay);
  static void ClearFaults();

  static UsbStats Stats();
  static void ResetStats();
};

}  // namespace qv::platform::usb
