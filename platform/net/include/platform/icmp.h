// ICMP echo ("is the printer there?") behind a replaceable responder. The
// system responder uses an unprivileged ICMP datagram socket where the host
// allows it and a raw socket otherwise (root). Where the system refuses both
// (a user outside net.ipv4.ping_group_range: containers, new network
// namespaces, hardened hosts), the echo cannot tell, and IsHostReachable
// decides by a TCP connect instead. Tests install a table of reachable
// addresses, in-process or as a file under the machine root, so no echo ever
// leaves the test machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace qv::platform {

// kCannotTell: no echo could be sent at all (the system refused the sockets),
// which says nothing of the host.
enum class EchoResult { kSuccess = 0, kTimedOut, kUnreachable, kError, kCannotTell };

class EchoResponder {
 public:
  virtual ~EchoResponder() = default;
  // One echo request to ipv4 (network order); waits at most `timeout`.
  virtual EchoResult Echo(uint32_t ipv4, std::chrono::milliseconds timeout) = 0;
};

class SystemEchoResponder : public EchoResponder {
 public:
  EchoResult Echo(uint32_t ipv4, std::chrono::milliseconds timeout) override;
};

// Answers for the listed addresses after their delay; every other address
// (and any delay beyond the time-out) waits the whole time-out and times out,
// as an absent host does. Records every address asked, in order.
class TableEchoResponder : public EchoResponder {
 public:
  void SetReachable(uint32_t ipv4, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  void SetUnreachable(uint32_t ipv4);
  std::vector<uint32_t> Asked() const;
  EchoResult Echo(uint32_t ipv4, std::chrono::milliseconds timeout) override;

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, std::chrono::milliseconds> reachable_;
  std::vector<uint32_t> asked_;
};

// Sends one echo through the installed responder. Without one, the file
// <machine root>/.state/net/echo.json is used when it exists
// ({"reachable": {"127.0.0.2": 0, "127.0.0.3": 1500}}: address -> delay in
// ms; unlisted addresses time out); else the system responder. A table that
// exists but cannot be read (a folder, a pipe, no right to read it) is
// damaged: every echo fails at once (kError), none goes to the system.
EchoResult IcmpEcho(uint32_t ipv4, std::chrono::milliseconds timeout);

class Socket;
// Whether the host at ipv4 is up: its echo is answered within `timeout`.
// Where the echo cannot tell (kCannotTell), a TCP connect to `port` within
// the same time-out decides: a connection taken or refused is a host that
// answered, a connect that times out or finds no route one that is not
// there. A connection the probe made is handed over in *connection when
// given (else closed), so the caller need not connect again.
bool IsHostReachable(uint32_t ipv4, uint16_t port, std::chrono::milliseconds timeout, Socket* connection = nullptr);

// Installs a responder for the life of the object (process-wide; the
// responder must outlive it). Nesting restores the previous one.
class ScopedEchoResponder {
 public:
  explicit ScopedEchoResponder(EchoResponder* responder);
  ~ScopedEchoResponder();
  ScopedEchoResponder(const ScopedEchoResponder&) = delete;
  ScopedEchoResponder& operator=(const ScopedEchoResponder&) = delete;

 private:
  EchoResponder* previous_;
};

}  // namespace qv::platform
