// The network road: TCP port 48000 per exchange (48001 for the control port),
// reachability by ICMP echo, and the device id by an SNMP v2c GET of the
// printer MIB's device-id object. Time-outs and the SNMP agent port are
// process-wide settings so tests can shorten them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bidi/connector.h"
#include "bidi/settings.h"
#include "platform/socket.h"

namespace qv::bidi {

namespace Address {
// IPv4 addresses of a host name or dotted quad, in resolution order; an
// empty answer is 1011 "Address::GetAddressInfo: name resolution is failed".
std::vector<uint32_t> GetAddressInfo(const std::string& host);
}  // namespace Address

namespace communications::win {

inline constexpr const char* kDeviceIdOid = "1.3.6.1.4.1.2699.1.2.1.2.1.1.3.1";

// The connect deadline is the host's usual one, fixed here rather than left to
// the system; SNMP makes one attempt and three retries of 100 ms each (about
// 400 ms, then the model comes from the driver name), so one lost datagram
// does not cost the model while a silent agent costs little.
struct NetworkSettings {
  std::chrono::milliseconds receiveTimeout{10000};  // per receive
  std::chrono::milliseconds connectTimeout{21000};  // per address
  std::chrono::milliseconds sendTimeout{30000};     // without progress
  std::chrono::milliseconds echoTimeout{100};       // per address
  uint16_t snmpPort = 161;
  std::string snmpCommunity = "public";        // a setting, not a secret
  std::chrono::milliseconds snmpTimeout{100};  // per attempt
  int snmpRetries = 3;
};

NetworkSettings GetNetworkSettings();
void SetNetworkSettings(const NetworkSettings& settings);

// Installs settings for the life of the object, then restores the previous ones.
using ScopedNetworkSettings = ScopedSettings<NetworkSettings, &GetNetworkSettings, &SetNetworkSettings>;

class NetworkStream : public Stream {
 public:
  // Connects to each address of the host in order: refused everywhere is
  // 1002, any other failure -1.
  NetworkStream(const std::u16string& address, uint16_t port);
  ~NetworkStream() override;

  bool Send(const uint8_t* data, int32_t size) override;
  size_t Receive(std::span<uint8_t> buffer, bool& more) override;

 private:
  qv::platform::Socket socket_;
  NetworkSettings settings_;
};

class NetworkConnector : public Connector {
 public:
  NetworkConnector(std::string name, std::u16string address)
      : Connector(std::move(name)), address_(std::move(address)) {}

  std::string GetDeviceId() override;
  std::unique_ptr<Stream> OpenUsbStream() override;
  std::unique_ptr<Stream> OpenNetworkStream(uint16_t port) override;
  bool IsOnline() override;
  int GetConnectionInterface() override { return kInterfaceNetwork; }
  size_t GetMaxPacketSize() override { return 0; }
  std::string GetModelName() override;

  const std::u16string& address() const { return address_; }

 private:
  std::u16string address_;
};

}  // namespace communications::win
}  // namespace qv::bidi
