// ICMP echo ("is the printer there?") behind a replaceable responder. The
// system responder uses an unprivileged ICMP datagram socket where the host
// allows it and a raw socket otherwise (root). Tests install a table of
// reachable addresses, in-process or as a file under the machine root, so no
// echo ever leaves the test machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace qv::platform {

enum class EchoResult { kSuccess = 0, kTimedOut, kUnreachable, kError };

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
// ms; unlisted addresses time out); else the system responder.
EchoResult IcmpEcho(uint32_t ipv4, std::chrono::milliseconds timeout);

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
