// Spooler lookups, port addresses, resolution, echo and the enumeration.
#include "printerlib/discovery.h"
#include "platform/code_page.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/icmp.h"
#include "platform/resolver.h"
#include "platform/socket.h"
#include "printerlib/transport.h"

namespace qv::prn {

namespace qp = qv::platform;

namespace {
std::mutex g_timeoutsMutex;
TransportTimeouts g_timeouts;
}  // namespace

TransportTimeouts GetTransportTimeouts() {
  std::lock_guard<std::mutex> lock(g_timeoutsMutex);
  return g_timeouts;
}

void SetTransportTimeouts(const TransportTimeouts& timeouts) {
  std::lock_guard<std::mutex> lock(g_timeoutsMutex);
  g_timeouts = timeouts;
}

std::unique_ptr<qp::PrinterInfo> GetPrinterInfo2(const std::string& printer) {
  qp::ScopedPrinter h;
  if (!h.Open(printer, qp::kPrinterAccessUse)) return nullptr;
  auto info = std::make_unique<qp::PrinterInfo>();
  uint32_t needed = 0;
  // Size query first, then the read, as the spooler expects.
  if (qp::Spooler::GetPrinter(h.get(), nullptr, 0, &needed) || qp::SpoolerLastError() != qp::kErrorInsufficientBuffer)
    return nullptr;
  if (!qp::Spooler::GetPrinter(h.get(), info.get(), needed, &needed)) return nullptr;
  return info;
}

bool EnumLocalPrinters(std::vector<qp::PrinterInfo>* out) {
  uint32_t needed = 0;
  if (!qp::Spooler::EnumPrinters(nullptr, 0, &needed) && qp::SpoolerLastError() != qp::kErrorInsufficientBuffer)
    return false;
  return qp::Spooler::EnumPrinters(out, needed, &needed);
}

bool HasAllAccess(const std::string& printer) {
  qp::ScopedPrinter h;
  return h.Open(printer, qp::kPrinterAllAccess);
}

bool IsKovCheckClear(const std::string& printer) {
  qp::ScopedPrinter h;
  if (!h.Open(printer, qp::kPrinterAccessUse)) return false;
  uint8_t value[4] = {0xff, 0xff, 0xff, 0xff};
  uint32_t type = 0, needed = 0;
  if (qp::Spooler::GetPrinterData(h.get(), "VlKovCheck", &type, value, sizeof value, &needed) != 0) return false;
  return needed > 0 && value[0] == 0;
}

bool GetPortAddress(std::u16string* out, const std::string& port) {
  qp::ScopedPrinter h;
  if (!h.Open(",XcvPort " + port, 0)) return false;
  qp::CONFIG_INFO_DATA_1 in{};
  in.dwVersion = 1;
  qp::PORT_DATA_1 data{};
  data.dwVersion = 1;
  uint32_t needed = 0, status = 0;
  if (!qp::Spooler::XcvData(h.get(), "GetConfigInfo", &in, sizeof in, &data, sizeof data, &needed, &status) ||
      status != 0)
    return false;
  data.sztHostAddress[48] = 0;  // the field is 49 characters with its terminator
  std::u16string host(data.sztHostAddress);
  if (host.empty()) return false;
  if (out) *out = host;
  return true;
}

uint32_t ResolveIPv4(const std::string& host) { return qp::ResolveFirstIpv4(host); }

uint32_t GetPortIPv4(const std::string& port) {
  std::u16string host;
  if (!GetPortAddress(&host, port)) return 0;
  return ResolveIPv4(platform::Utf16ToUtf8(host));
}

uint32_t GetPrinterPortIPv4(const std::string& printer) {
  auto info = GetPrinterInfo2(printer);
  return info ? GetPortIPv4(info->port) : 0;
}

SpoolerName LookUpSpoolerName(const std::string& printer) {
  if (printer.empty()) return SpoolerName::kUnknown;
  qp::ScopedPrinter h;
  if (h.Open(printer, qp::kPrinterAccessUse)) return SpoolerName::kOpens;
  return qp::SpoolerLastError() == qp::kErrorInvalidPrinterName ? SpoolerName::kUnknown : SpoolerName::kCannotOpen;
}

bool IsKnownPrinter(const std::string& printer) { return LookUpSpoolerName(printer) != SpoolerName::kUnknown; }

uint32_t GetPrinterIPv4(const std::string& printer) {
  // A printer the spooler knows reaches the network only through its port's
  // host; only a name it does not know is taken as a host name.
  if (IsKnownPrinter(printer)) return GetPrinterPortIPv4(printer);
  return ResolveIPv4(printer);
}

bool IsResolvableHost(const std::string& text) { return ResolveIPv4(text) != 0; }
bool HasPrinterIPv4(const std::string& printer) { return GetPrinterIPv4(printer) != 0; }

bool PingAddress(uint32_t ipv4, uint16_t port, qp::Socket* connection) {
  return qp::IsHostReachable(ipv4, port, GetTransportTimeouts().echo, connection);
}

bool PingPrinter(const std::string& printer) { return PingAddress(GetPrinterIPv4(printer)); }

namespace {

// What the enumeration needs of every port, from one listing: the host a
// standard TCP/IP port names (as GetPortAddress gives it). Asked per printer,
// each answer read the whole store again, so the enumeration grew with the
// square of the printers.
class PortHosts {
 public:
  bool Load() {
    std::vector<qp::PortInfo> ports;
    if (!qp::Spooler::EnumPorts(&ports)) return false;
    for (const qp::PortInfo& port : ports)
      if (std::string host; ListedPortAddress(port, &host)) hosts_.emplace(port.name, std::move(host));
    return true;
  }
  const std::string* Find(const std::string& port) const {
    const auto it = hosts_.find(port);
    return it == hosts_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, std::string, std::less<>> hosts_;
};

}  // namespace

bool ListedPortAddress(const qp::PortInfo& port, std::string* host) {
  if (port.kind != qp::PortKind::kTcp) return false;
  // The port data's host field holds 48 characters.
  std::u16string text = platform::Utf8ToUtf16(port.host);
  if (text.size() > 48) text.resize(48);
  if (text.empty()) return false;
  *host = platform::Utf16ToUtf8(text);
  return true;
}

const std::vector<uint8_t>* ListedKovCheck(const qp::PrinterInfo& printer) {
  const auto it = printer.data.find("VlKovCheck");
  return it == printer.data.end() ? nullptr : &it->second.bytes;
}

namespace {

// "VlKovCheck" of a listed printer, as IsKovCheckClear reads it into its
// four bytes (a longer value does not fit them and does not count).
bool ListedKovCheckClear(const qp::PrinterInfo& printer) {
  const std::vector<uint8_t>* bytes = ListedKovCheck(printer);
  return bytes && !bytes->empty() && bytes->size() <= 4 && (*bytes)[0] == 0;
}

}  // namespace

int32_t EnumPrinters(uint32_t mask, const std::function<bool(PrinterType, const std::string&)>& visit,
                     std::span<const ModelEntry> models, std::span<const char* const> filePorts) {
  // Two listings, then nothing per printer but the echo: every printer, its
  // port and its printer data come from them.
  std::vector<qp::PrinterInfo> printers;
  if (!EnumLocalPrinters(&printers)) return kEnumListFailed;
  PortHosts hosts;
  if (!hosts.Load()) return kEnumListFailed;
  qp::SocketsStartup();
  int32_t result = kEnumDone;
  for (const qp::PrinterInfo& p : printers) {
    const std::string* host = nullptr;
    const PrinterType type = ClassifyPrinterOnPort(
        p,
        [&] {
          host = hosts.Find(p.port);
          return host != nullptr;
        },
        models, filePorts);
    if (!MatchesMask(type, mask)) continue;
    const PrinterType matched = type & mask;
    if ((matched & kTypeLocalPort) && !ListedKovCheckClear(p)) continue;
    if ((matched & kTypeNetworkPort) && !PingAddress(host ? ResolveIPv4(*host) : 0)) continue;
    bool goOn;
    try {
      goOn = visit(type, p.name);
    } catch (...) {
      result = kEnumCallbackFailed;
      break;
    }
    if (!goOn) {
      result = kEnumStopped;
      break;
    }
  }
  qp::SocketsCleanup();
  return result;
}

}  // namespace qv::prn
