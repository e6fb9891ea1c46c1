// Finding the printers: spooler lookups, port host addresses, name
// resolution and the echo test, and the enumeration with a type mask.
// Name resolution goes through the platform resolver hook and echoes through
// the platform echo hook, so tests need neither DNS nor real hosts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "printerlib/codes.h"
#include "platform/socket.h"
#include "platform/spooler.h"
#include "printerlib/printer_type.h"

namespace qv::prn {

// The printer's job port (print data, and the port the reachability probe
// tries where no echo can be sent).
inline constexpr uint16_t kJobPort = 48000;

// Time-outs of the printer roads; tests shorten them. Connect and send are
// bounded so that a printer that answers the echo and then stalls cannot hold
// the caller for ever; the receive deadline covers the whole answer.
struct TransportTimeouts {
  std::chrono::milliseconds echo{1000};     // answer to the ICMP echo
  std::chrono::milliseconds connect{5000};  // TCP connect after the echo
  std::chrono::milliseconds send{30000};    // no progress while sending
  std::chrono::milliseconds receive{500};   // ReceiveExact, whole call
};
TransportTimeouts GetTransportTimeouts();
void SetTransportTimeouts(const TransportTimeouts& timeouts);

// The printer's level-2 information; null when it cannot be opened.
std::unique_ptr<platform::PrinterInfo> GetPrinterInfo2(const std::string& printer);
// All local spooler printers; false when the list cannot be read.
bool EnumLocalPrinters(std::vector<platform::PrinterInfo>* out);
// True when the printer opens with full access (administer rights).
bool HasAllAccess(const std::string& printer);
// True when the printer's "VlKovCheck" value exists, is not empty and its
// first byte is 0. The printer is opened with use rights only.
bool IsKovCheckClear(const std::string& printer);
// The host address of a standard TCP/IP port (XcvData "GetConfigInfo");
// false when the port has none. out may be null.
bool GetPortAddress(std::u16string* out, const std::string& port);
uint32_t ResolveIPv4(const std::string& host);
// What GetPortAddress answers for a port of a listing (EnumPorts), without
// asking the spooler again: the host of a standard TCP/IP port, as its port
// data holds it (48 characters); false when the port has none.
bool ListedPortAddress(const platform::PortInfo& port, std::string* host);
// The "VlKovCheck" bytes of a printer of a listing (EnumPrinters), or null.
const std::vector<uint8_t>* ListedKovCheck(const platform::PrinterInfo& printer);
uint32_t GetPortIPv4(const std::string& port);
uint32_t GetPrinterPortIPv4(const std::string& printer);
// What the spooler says of a name, opened with use rights: it opens (a
// spooler printer), it does not know it (1801: only such a name may be a
// host's), or it cannot open it for another reason (a store that cannot be
// read, refused rights...): a name that is neither a printer to use nor a
// host to try.
enum class SpoolerName { kOpens, kUnknown, kCannotOpen };
SpoolerName LookUpSpoolerName(const std::string& printer);
// True when the spooler knows the name: it opens, or fails for another reason
// than an unknown printer name (access denied counts as known).
bool IsKnownPrinter(const std::string& printer);
// A known printer's port host address (0 when its port has none); only a name
// the spooler does not know is resolved as a host.
uint32_t GetPrinterIPv4(const std::string& printer);
bool IsResolvableHost(const std::string& text);
bool HasPrinterIPv4(const std::string& printer);
// True when an echo is answered within the echo time-out (1000 ms). Where no
// echo can be sent (the system refuses this user the sockets), a TCP connect
// to the printer's `port` within the same time-out decides
// (platform::IsHostReachable); the connection it made is handed over in
// *connection when given.
bool PingAddress(uint32_t ipv4, uint16_t port = kJobPort, platform::Socket* connection = nullptr);
bool PingPrinter(const std::string& printer);

// Rows of the printer library's table (printerlib/codes.h).
using code::kEnumCallbackFailed;
using code::kEnumDone;
using code::kEnumListFailed;
using code::kEnumStopped;

// Visits the matching printers in spooler order: local-port printers only
// when IsKovCheckClear, network-port printers only when they answer the echo.
// The visitor answers true to go on. A visitor that throws ends it with -3.
// The printers, their printer data and the ports' hosts come from one listing
// each (-1 when either fails), so its cost grows with the printers as their
// echoes do, not with their square.
int32_t EnumPrinters(uint32_t mask, const std::function<bool(PrinterType, const std::string&)>& visit,
                     std::span<const ModelEntry> models = kFamilyModels,
                     std::span<const char* const> filePorts = kFileOutputPorts);

}  // namespace qv::prn
