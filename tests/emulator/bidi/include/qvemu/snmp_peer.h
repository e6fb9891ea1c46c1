// SNMP peers for device-id tests. SnmpAgent runs the distribution's agent
// (snmpd) on a loopback address and a high port, answering the device-id
// object with a given text. SnmpResponder is a small in-process agent for the
// answers a real agent will not give: a value of the wrong type, a response
// with another request id first, silence, or a response from another port.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvemu::bidi {

inline constexpr const char* kSnmpdPath = "/usr/sbin/snmpd";

class SnmpAgent {
 public:
  static bool Available();  // snmpd is installed and executable

  // Writes the configuration into `dir` and starts the agent; the agent
  // accepts community "public" from 127.0.0.1 only.
  SnmpAgent(const std::filesystem::path& dir, const std::string& address, uint16_t port, const std::string& oid,
            const std::string& value);
  ~SnmpAgent();
  SnmpAgent(const SnmpAgent&) = delete;
  SnmpAgent& operator=(const SnmpAgent&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits until the agent answers `oid` (at most `timeoutMs`).
  bool WaitReady(int timeoutMs = 5000) const;

 private:
  std::string address_, oid_;
  uint16_t port_;
  pid_t pid_ = -1;
};

class SnmpResponder {
 public:
  enum class Mode { kOctetString, kInteger, kSilent, kWrongIdFirst, kOtherPort };

  // Binds a free UDP port on `address` and answers every GET in `mode`;
  // string answers carry `value`.
  SnmpResponder(const std::string& address, Mode mode, std::string value = "MFG:Velmora;MDL:QVR800;");
  ~SnmpResponder();
  SnmpResponder(const SnmpResponder&) = delete;
  SnmpResponder& operator=(const SnmpResponder&) = delete;

  uint16_t port() const { return port_; }
  int requests() const { return requests_; }
  // Every datagram received, as it came.
  std::vector<std::vector<uint8_t>> datagrams() const;

 private:
  void Run();

  Mode mode_;
  std::string value_;
  int fd_ = -1, other_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> datagrams_;
  std::thread thread_;
};

}  // namespace qvemu::bidi
