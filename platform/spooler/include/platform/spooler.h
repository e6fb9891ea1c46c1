// The print spooler of the stand-in machine, as product code calls it. One
// store under Machine::StateDirectory("spooler") holds printers (name, driver,
// port, attributes, printer data), ports with their monitor, drivers, monitors
// and RAW document jobs, shared by every process that uses the same machine
// root. The calls keep the shape and the error numbers of the host spooler (5
// access denied, 122 buffer too small, 1801 unknown printer, ...), read back
// with SpoolerLastError(). A finished job is delivered to its port: a file
// port writes a file, a USB port hands the bytes to the port's device endpoint
// (a local socket a printer emulator serves), a standard TCP/IP port sends
// them to its host's raw port (9100 unless configured).
//
// Seeding, injected faults, held queues and the record of delivered jobs are
// the test bench's (platform/spooler_bench.h, library qv_platform_spooler_bench),
// which product code does not link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_constants.h"

namespace qv::platform {

// Access rights.
inline constexpr uint32_t kPrinterAccessAdminister = 0x00000004;
inline constexpr uint32_t kPrinterAccessUse = 0x00000008;
inline constexpr uint32_t kPrinterAllAccess = 0x000F000C;

// Error numbers: kError* of platform/host_constants.h.

// Job status bits.
inline constexpr uint32_t kJobStatusPaused = 0x0001;
inline constexpr uint32_t kJobStatusError = 0x0002;
inline constexpr uint32_t kJobStatusDeleting = 0x0004;
inline constexpr uint32_t kJobStatusSpooling = 0x0008;
inline constexpr uint32_t kJobStatusPrinting = 0x0010;
inline constexpr uint32_t kJobStatusPrinted = 0x0080;
inline constexpr uint32_t kJobStatusRestart = 0x0800;
inline constexpr uint32_t kJobStatusComplete = 0x1000;

// Job control commands (SetJob).
inline constexpr uint32_t kJobControlPause = 1;
inline constexpr uint32_t kJobControlResume = 2;
inline constexpr uint32_t kJobControlCancel = 3;
inline constexpr uint32_t kJobControlDelete = 5;

// Printer data value types: kReg* of platform/host_constants.h.

// Monitor names the host reports for its own port kinds.
inline constexpr const char* kLocalMonitor = "Local Port";
inline constexpr const char* kUsbMonitor = "Dynamic Print Monitor";
inline constexpr const char* kTcpMonitor = "TCPMON.DLL";

enum class PortKind { kFile, kUsb, kTcp, kOther };

// The local ports every host has from the start: a machine's spooler begins
// with them (kind other, monitor "Local Port", no output behind them), so a
// printer can be set to "LPT1:" on any machine without adding a port first.
inline constexpr const char* kStandardLocalPorts[] = {"LPT1:", "LPT2:", "LPT3:", "COM1:", "COM2:", "COM3:", "COM4:"};

struct PortInfo {
  std::string name;
  std::string monitor;  // empty: the monitor of the kind (above)
  std::string description;
  PortKind kind = PortKind::kOther;
  std::string host;         // kTcp: host address text (at most 48 characters)
  uint16_t rawPort = 9100;  // kTcp
  std::string snmpCommunity = "public";
  bool snmpEnabled = false;
  // kFile: where delivered jobs are written (relative: under the machine root).
  std::string outputPath;
  // kUsb: the device endpoint (a socket file); empty: DeviceEndpoint(name).
  std::string endpoint;
};

struct DriverInfo {
  std::string name;
  std::string environment = "Windows x64";
  uint32_t version = 3;
  std::string driverPath, dataFile, configFile;
};

struct MonitorInfo {
  std::string name;
  std::string environment = "Windows x64";
  std::string dll;
};

struct PrinterDataValue {
  uint32_t type = kRegBinary;
  std::vector<uint8_t> bytes;
};

struct PrinterInfo {
  std::string name;
  std::string driver;
  std::string port;
  std::string comment, location;
  std::string printProcessor = "WinPrint";
  std::string datatype = "RAW";  // the default data type
  uint32_t attributes = 0;
  uint32_t status = 0;
  uint32_t jobCount = 0;  // filled by the spooler
  std::map<std::string, PrinterDataValue> data;
  // The printer's default devmode as stored bytes (empty: none). SetPrinter
  // leaves it unchanged when given none.
  std::vector<uint8_t> devmode;
  // The printer's security descriptor, opaque bytes (empty: none). SetPrinter
  // leaves it unchanged when given none; changing it needs a handle opened
  // with full access (PRINTER_ALL_ACCESS), else 5.
  std::vector<uint8_t> securityDescriptor;
};

struct DocInfo {
  std::string document;    // empty: "No Document Name"
  std::string outputFile;  // empty: the port
  std::string datatype = "RAW";
};

struct JobInfo {
  uint32_t id = 0;
  std::string printer, document, datatype, port, outputFile;
  uint32_t status = 0;
  // Why the job stands in error (its delivery's reason, "port ... is gone"
  // among them); empty otherwise.
  std::string statusText;
  uint64_t size = 0;
  uint32_t pages = 0;
  int64_t submitted = 0;  // seconds since 1970
};

struct SpoolHandle;
using PrinterHandle = SpoolHandle*;

// The error of the calling thread's last failed call.
uint32_t SpoolerLastError();

// The host calls. Every call is safe from any thread and any process of the
// machine: a change locks the store (a bounded wait: 1460 when another holder
// kept the lock past it, 13 when the lock file cannot be locked), reads it
// afresh and writes back whole what it changed; a read takes no lock.
class Spooler {
 public:
  // --- Installation (the installer) ---
  // The monitor's DLL must exist in the system directory (126), and the
  // monitor must be new (3006). The monitor's file declares its ports (the
  // section ".qv_ports" of the file, one name a line, read without loading
  // it); each one that does not exist yet is added as a file port of the
  // monitor, writing under <root>/Temp/<port>.prn.
  static bool AddMonitor(const MonitorInfo& monitor);
  // Removes the monitor and its ports: 3000 unknown, 3008 while a printer
  // uses one of its ports.
  static bool DeleteMonitor(std::string_view name);
  static bool EnumMonitors(std::vector<MonitorInfo>* out);
  static bool AddPort(const PortInfo& port);               // 87 when it exists or has no name
  static bool DeletePort(std::string_view name);           // 1796 unknown, 170 while a printer uses it
  static bool AddPrinterDriver(const DriverInfo& driver);  // replaces one of the same name
  static bool DeletePrinterDriver(std::string_view name);  // 1797 unknown, 3001 in use
  // 1802 when the name exists, 1797 unknown driver, 1796 unknown port. A
  // printer added without a devmode gets the default public devmode
  // (platform/devmode.h: DefaultDevmode for its name). The second form gives
  // a handle of the new printer with full access.
  static bool AddPrinter(const PrinterInfo& printer);
  static bool AddPrinter(const PrinterInfo& printer, PrinterHandle* out);

  // --- Enumeration ---
  // Size-probe form: with `capacity` below the size the answer needs, fails
  // with 122 and sets *needed; out may then be null.
  static bool EnumPrinters(std::vector<PrinterInfo>* out, uint32_t capacity, uint32_t* needed);
  static bool EnumPrinters(std::vector<PrinterInfo>* out);
  static bool EnumPorts(std::vector<PortInfo>* out, uint32_t capacity, uint32_t* needed);
  static bool EnumPorts(std::vector<PortInfo>* out);
  static bool EnumPrinterDrivers(std::vector<DriverInfo>* out, uint32_t capacity, uint32_t* needed);
  static bool EnumPrinterDrivers(std::vector<DriverInfo>* out);

  // --- Printer handles ---
  // name: a printer name, ",XcvPort <port>" or ",XcvMonitor <monitor>".
  // access 0 is the default (use). 1801 unknown name, 5 refused rights.
  // ScopedPrinter (below) closes the handle on every path.
  static bool OpenPrinter(std::string_view name, uint32_t access, PrinterHandle* out);
  // Closing a handle with a job in progress aborts the job.
  static bool ClosePrinter(PrinterHandle handle);
  static bool GetPrinter(PrinterHandle h, PrinterInfo* out, uint32_t capacity, uint32_t* needed);
  static bool GetPrinter(PrinterHandle h, PrinterInfo* out);
  // Changes driver, port, comment, location, print processor, data type,
  // attributes and, when one is
  // given, the devmode (needs administer) and the security descriptor (needs
  // full access).
  static bool SetPrinter(PrinterHandle h, const PrinterInfo& info);
  static bool DeletePrinter(PrinterHandle h);  // needs administer
  static bool GetPrinterDriver(PrinterHandle h, DriverInfo* out);
  // Returns 0 or the error: 2 missing value, 234 buffer too small (*needed set).
  static uint32_t GetPrinterData(PrinterHandle h, std::string_view value, uint32_t* type, void* buffer, uint32_t size,
                                 uint32_t* needed);
  static uint32_t SetPrinterData(PrinterHandle h, std::string_view value, uint32_t type, const void* data,
                                 uint32_t size);  // needs administer (5)
  // Port monitor commands on an Xcv handle: "GetConfigInfo" (in: 132-byte
  // CONFIG_INFO_DATA_1, out: 964-byte PORT_DATA_1) and "HostAddress" (out:
  // UTF-16 host text; size probe: 122 with *needed). *status holds the
  // monitor's answer (0 success).
  static bool XcvData(PrinterHandle h, std::string_view command, const void* in, uint32_t inSize, void* out,
                      uint32_t outSize, uint32_t* needed, uint32_t* status);

  // --- Jobs ---
  static uint32_t StartDocPrinter(PrinterHandle h, const DocInfo& doc);  // job id, 0 on failure
  static bool StartPagePrinter(PrinterHandle h);
  static bool WritePrinter(PrinterHandle h, const void* data, uint32_t size, uint32_t* written);
  static bool EndPagePrinter(PrinterHandle h);
  // Ends the job and, unless the printer holds its jobs, delivers it before
  // it returns. A failed delivery shows in the job's status, not in the
  // result. A job that was taken away while it was spooled (cancelled, or
  // reaped because nothing held it) fails with 63 and delivers nothing. Once
  // its end is recorded the job is the spooler's: a sender that ends during
  // the delivery leaves it to the next job call of any process, which
  // delivers it again whole or keeps it in error with its reason.
  static bool EndDocPrinter(PrinterHandle h);
  static bool AbortPrinter(PrinterHandle h);
  // Size-probe form: a null out fails with 122 while the queue holds jobs
  // (and succeeds on an empty queue).
  static bool EnumJobs(PrinterHandle h, std::vector<JobInfo>* out);
  // 87 when the job is gone. A null out is a size probe: it fails with 122
  // while the spooler still knows the job.
  static bool GetJob(PrinterHandle h, uint32_t id, JobInfo* out);
  static bool SetJob(PrinterHandle h, uint32_t id, uint32_t command);

  // --- Devices ---
  // The default device endpoint of a USB port (a local socket the device serves).
  static std::filesystem::path DeviceEndpoint(std::string_view port);
  // The read side of a USB port: takes (and removes) what the device answered
  // to delivered jobs, in order (the USB device stand-in reads through it).
  static std::vector<uint8_t> TakeDeviceAnswer(std::string_view port);
};

// Owns one printer handle and closes it when it goes (move-only).
//   ScopedPrinter printer;
//   if (!printer.Open(name, kPrinterAccessUse)) return SpoolerLastError();
//   Spooler::GetPrinter(printer.get(), &info);
class ScopedPrinter {
 public:
  ScopedPrinter() = default;
  explicit ScopedPrinter(PrinterHandle handle) : handle_(handle) {}
  ~ScopedPrinter() { Reset(); }
  ScopedPrinter(ScopedPrinter&& other) noexcept : handle_(other.Release()) {}
  ScopedPrinter& operator=(ScopedPrinter&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedPrinter(const ScopedPrinter&) = delete;
  ScopedPrinter& operator=(const ScopedPrinter&) = delete;

  // Closes the handle held, then opens `name` (Spooler::OpenPrinter).
  bool Open(std::string_view name, uint32_t access) {
    Reset();
    return Spooler::OpenPrinter(name, access, &handle_);
  }
  PrinterHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Gives up ownership without closing.
  PrinterHandle Release() {
    PrinterHandle h = handle_;
    handle_ = nullptr;
    return h;
  }
  void Reset(PrinterHandle handle = nullptr) {
    if (handle_ && handle_ != handle) Spooler::ClosePrinter(handle_);
    handle_ = handle;
  }

 private:
  PrinterHandle handle_ = nullptr;
};

// Port monitor records exchanged through XcvData "GetConfigInfo".
#pragma pack(push, 1)
struct CONFIG_INFO_DATA_1 {
  uint8_t reserved[128];
  uint32_t dwVersion;
};
struct PORT_DATA_1 {
  char16_t sztPortName[64];
  uint32_t dwVersion;
  uint32_t dwProtocol;  // 1 raw, 2 LPR
  uint32_t cbSize;
  uint32_t dwReserved;
  char16_t sztHostAddress[49];
  char16_t sztSNMPCommunity[33];
  uint32_t dwDoubleSpool;
  char16_t sztQueue[33];
  char16_t sztIPAddress[16];
  uint8_t reserved[540];
  uint8_t alignment[2];
  uint32_t dwPortNumber;
  uint32_t dwSNMPEnabled;
  uint32_t dwSNMPDevIndex;
};
#pragma pack(pop)
static_assert(sizeof(CONFIG_INFO_DATA_1) == 132);
static_assert(sizeof(PORT_DATA_1) == 964);
static_assert(offsetof(PORT_DATA_1, sztHostAddress) == 144);
static_assert(offsetof(PORT_DATA_1, dwPortNumber) == 952);

}  // namespace qv::platform
