// Network connector and stream: TCP per exchange, ICMP echo, SNMP device id.
#include "bidi/network.h"
#include "platform/never_destroyed.h"

#include <mutex>
#include <stdexcept>

#include "bidi/error.h"
#include "bidi/model.h"
#include "bidi/text.h"
#include "bidi/transaction.h"
#include "platform/icmp.h"
#include "platform/resolver.h"
#include "platform/snmp.h"

namespace qv::bidi {

namespace {

// Never destroyed: a host's threads may connect while its exit handlers run.
auto& g_settings = *qv::platform::NeverDestroyed<communications::SettingsCell<communications::win::NetworkSettings>>();

constexpr const char* kResolutionFailed = "Address::GetAddressInfo: name resolution is failed";

// Counted start and stop of the sockets layer around one chunk of work.
struct SocketsScope {
  // Startup and cleanup are paired by scope, so the count is also restored when the work throws.
  SocketsScope() { qv::platform::SocketsStartup(); }
  ~SocketsScope() { qv::platform::SocketsCleanup(); }
};

}  // namespace

// Never returns an empty list: a name without addresses throws, so callers can loop over the
// result directly.
std::vector<uint32_t> Address::GetAddressInfo(const std::string& host) {
  SocketsScope scope;
  std::vector<uint32_t> addresses = qv::platform::ResolveHost(host);
  if (addresses.empty()) throw Error(kErrorCommunication, kResolutionFailed);
  return addresses;
}

namespace communications::win {

NetworkSettings GetNetworkSettings() { return g_settings.Get(); }
void SetNetworkSettings(const NetworkSettings& settings) { g_settings.Set(settings); }

// The settings are fetched once here, so a later SetNetworkSettings affects new streams but not
// this one's time-outs.
NetworkStream::NetworkStream(const std::u16string& address, uint16_t port) : settings_(GetNetworkSettings()) {
  qv::platform::SocketsStartup();
  try {
    std::vector<uint32_t> addresses = Address::GetAddressInfo(Utf16ToUtf8(address));
    int last = 0;
    // Addresses are tried in order and the first connection wins. If none succeeds, only the last
    // attempt's code counts: a refusal there reports kErrorNotSupported, whatever the earlier
    // addresses returned.
    for (uint32_t ipv4 : addresses) {
      last = qv::platform::Socket::ConnectTcp(ipv4, port, settings_.connectTimeout, &socket_);
      if (last == 0) return;
    }
    socket_.Close();
    if (last == qv::platform::kWsaeConnRefused) throw Error(kErrorNotSupported);
    throw Error(kErrorUnexpected);
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the startup above has to be
    // undone here.
    qv::platform::SocketsCleanup();
    throw;
  }
}

NetworkStream::~NetworkStream() {
  // The socket is closed while the sockets layer is still started; the cleanup must come last.
  socket_.Close();
  qv::platform::SocketsCleanup();
}

bool NetworkStream::Send(const uint8_t* data, int32_t size) {
  if (size < 0) throw Error(kErrorInvalidArgument);
  // All bytes, over as many send calls as the socket needs.
  if (socket_.SendAll(data, static_cast<size_t>(size), nullptr, settings_.sendTimeout) != 0)
    throw Error(kErrorCommunication, "Connection::Send");
  return true;
}

size_t NetworkStream::Receive(std::span<uint8_t> buffer, bool& more) {
  // Any result other than 1 is reported as a time-out, so a failed wait is not told apart from
  // silence.
  if (socket_.WaitReadable(settings_.receiveTimeout) != 1) throw TimeoutException("network timeout");
  int error = 0;
  long n = socket_.ReceiveOnce(buffer.data(), buffer.size(), &error);
  if (n < 0) throw std::runtime_error("Connection::Recieve");
  // Set after every successful read, even one of zero bytes, so the returned count is what shows
  // whether data arrived.
  more = true;
  return static_cast<size_t>(n);
}

std::string NetworkConnector::GetDeviceId() {
  const NetworkSettings settings = GetNetworkSettings();
  std::vector<uint32_t> addresses = Address::GetAddressInfo(Utf16ToUtf8(address_));
  uint32_t ipv4 = addresses.empty() ? 0 : addresses.front();
  if (ipv4 == 0) throw Error(kErrorInvalidPrinterName);

  qv::platform::SnmpGetRequest request;
  request.ipv4 = ipv4;
  request.port = settings.snmpPort;
  request.community = settings.snmpCommunity;
  request.oid = kDeviceIdOid;
  request.timeout = settings.snmpTimeout;
  request.retries = settings.snmpRetries;
  qv::platform::SnmpGetResult result = qv::platform::SnmpGet(request);
  // No delivery and no reply both mean offline; failures of the local SNMP layer map to memory or
  // system errors instead.
  switch (result.error) {
    case 0: break;
    case qv::platform::kSnmpErrorAllocation: throw Error(kErrorOutOfMemory);
    case qv::platform::kSnmpErrorNotInitialised:
    case qv::platform::kSnmpErrorTransportNotInitialised: throw Error(kErrorSystem);
    case qv::platform::kSnmpErrorUndeliverable:
    case qv::platform::kSnmpErrorTimeout: throw Error(kErrorOffline);
    default: throw Error(kErrorUnexpected);
  }
  // A reply that succeeds but carries something other than a string is also treated as offline.
  if (const auto* text = std::get_if<std::string>(&result.value)) return *text;
  throw Error(kErrorOffline);
}

std::unique_ptr<Stream> NetworkConnector::OpenUsbStream() {
  throw std::logic_error("attempted to open USB for network printer");
}

std::unique_ptr<Stream> NetworkConnector::OpenNetworkStream(uint16_t port) {
  // The constructor connects, so connection errors are thrown from this call and each stream has
  // its own TCP connection.
  return std::make_unique<NetworkStream>(address_, port);
}

bool NetworkConnector::IsOnline() {
  // Where this user may not send echo requests, a connect to the printer's
  // communication port within the echo time-out tells instead.
  const NetworkSettings settings = GetNetworkSettings();
  // One reachable address is enough. A name that cannot be resolved throws here instead of
  // returning false.
  for (uint32_t ipv4 : Address::GetAddressInfo(Utf16ToUtf8(address_)))
    if (qv::platform::IsHostReachable(ipv4, kBidiPort, settings.echoTimeout)) return true;
  return false;
}

// Costs an SNMP request on each call and passes its errors on; a device id without a model field
// gives an empty name.
std::string NetworkConnector::GetModelName() { return ExtractModelName(GetDeviceId()); }

}  // namespace communications::win
}  // namespace qv::bidi
