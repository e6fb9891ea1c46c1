// ICMP echo: system socket, address table, and the process-wide hook.
#include "platform/icmp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/file_door.h"
#include "platform/machine.h"
#include "platform/socket.h"

namespace qv::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Tells whether an IPv4 host answers an echo request. IcmpEcho picks the source of the answer anew
// on each call: the responder held here if one is installed, else the echo.json table when it
// exists, else a real ICMP request over a socket. Both tables answer through AnswerAfter, which
// sleeps to imitate the round trip. IsHostReachable turns the result into yes or no and falls back
// to a TCP connect when echo cannot tell.
std::atomic<EchoResponder*> g_responder{nullptr};

// Adds the bytes as big-endian 16-bit words, folds the carries back in and returns the complement
// in network order, ready to be copied into the packet. With type 8, id 0x1234 and sequence 1 the
// sum is 0x0800 + 0x1234 + 0x0001 = 0x1a35, so the checksum is 0xe5ca.
uint16_t Checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) sum += uint32_t(data[i]) << 8 | data[i + 1];
  if (size & 1) sum += uint32_t(data[size - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return htons(static_cast<uint16_t>(~sum));
}

uint16_t NextSequence() {
  // Starts at a random value per process and wraps from 65535 to 0; the atomic step gives
  // concurrent echoes different numbers.
  static std::atomic<uint16_t> seq{static_cast<uint16_t>(std::random_device{}())};
  return seq.fetch_add(1);
}

// Waits for the echo reply matching (id when checked, sequence) from ipv4.
EchoResult AwaitReply(int fd, bool raw, uint32_t ipv4, uint16_t id, uint16_t seq, Clock::time_point deadline) {
  uint8_t packet[1500];
  for (;;) {
    // Recomputed on each pass, so interrupted waits and foreign packets use up the same deadline
    // instead of restarting it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return EchoResult::kTimedOut;
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) return EchoResult::kTimedOut;
    if (rc < 0) return EchoResult::kError;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    long n = ::recvfrom(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return EchoResult::kError;
    }
    size_t offset = 0;
    if (raw) {
      if (n < 20) continue;
      // A raw socket delivers the IP header too. Its low nibble counts 32-bit words: 0x45 gives 5
      // * 4 = 20 bytes to skip.
      offset = size_t(packet[0] & 0x0f) * 4;
    }
    if (size_t(n) < offset + 8 || from.sin_addr.s_addr != ipv4) continue;
    const uint8_t* icmp = packet + offset;
    uint16_t replyId, replySeq;
    std::memcpy(&replyId, icmp + 4, 2);
    std::memcpy(&replySeq, icmp + 6, 2);
    // The id is compared on a raw socket only, since that one sees other processes' replies too;
    // for a datagram socket the kernel sets its own id, so ours would not match.
    if (ntohs(replySeq) != seq || (raw && ntohs(replyId) != id)) continue;
    if (icmp[0] == ICMP_ECHOREPLY) return EchoResult::kSuccess;
    if (icmp[0] == ICMP_DEST_UNREACH) return EchoResult::kUnreachable;
  }
}

struct FileTable {
  bool present = false;
  bool damaged = false;  // there, but it cannot be read
  std::map<uint32_t, std::chrono::milliseconds> reachable;
};

FileTable LoadFileTable() {
  FileTable table;
  int error = 0;
  const std::optional<std::string> text =
      ReadInput(Machine::StateDirectory("net") / "echo.json", InputKind::kStateFile, &error);
  // Any failure other than ENOENT counts as present, so an unreadable table ends in kError and no
  // echo leaves the machine.
  table.present = text.has_value() || error != ENOENT;
  table.damaged = !text && table.present;
  if (!text) return table;
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  // Malformed JSON lands here as well: the table is present but empty, and each address then times
  // out.
  if (!doc.is_object() || !doc.contains("reachable") || !doc["reachable"].is_object()) return table;
  for (auto& [text, delay] : doc["reachable"].items()) {
    uint32_t ip = ParseIpv4(text);
    if (ip != 0) table.reachable[ip] = std::chrono::milliseconds(delay.is_number_integer() ? delay.get<int64_t>() : 0);
  }
  return table;
}

// The answer for a listed address after its delay (none: not listed).
EchoResult AnswerAfter(std::optional<std::chrono::milliseconds> delay, std::chrono::milliseconds timeout) {
  // An unlisted address costs the full time-out, as a silent host would. With a time-out of 100
  // ms, a delay of 150 sleeps 100 and fails, while a delay of 100 still succeeds.
  if (!delay || *delay > timeout) {
    std::this_thread::sleep_for(timeout);
    return EchoResult::kTimedOut;
  }
  if (delay->count() > 0) std::this_thread::sleep_for(*delay);
  return EchoResult::kSuccess;
}

std::optional<std::chrono::milliseconds> DelayOf(const std::map<uint32_t, std::chrono::milliseconds>& reachable,
                                                 uint32_t ipv4) {
  const auto it = reachable.find(ipv4);
  return it == reachable.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace

EchoResult SystemEchoResponder::Echo(uint32_t ipv4, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  bool raw = false;
  // The datagram kind needs no raw-socket privilege, so it is tried first.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = true;
  }
  // Both sockets refused: this user may not send echo requests here, which
  // says nothing about the host.
  if (fd < 0) return EchoResult::kCannotTell;

  const uint16_t id = static_cast<uint16_t>(::getpid() ^ reinterpret_cast<uintptr_t>(&id));
  const uint16_t seq = NextSequence();
  uint8_t request[8] = {ICMP_ECHO, 0, 0, 0};
  uint16_t idNet = htons(id), seqNet = htons(seq);
  std::memcpy(request + 4, &idNet, 2);
  std::memcpy(request + 6, &seqNet, 2);
  // Computed while the checksum field is still zero, as the ICMP sum requires.
  uint16_t sum = Checksum(request, sizeof request);
  std::memcpy(request + 2, &sum, 2);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ipv4;
  EchoResult result;
  if (::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
    if (errno == ENETUNREACH || errno == EHOSTUNREACH)
      result = EchoResult::kUnreachable;
    else
      result = errno == EPERM || errno == EACCES ? EchoResult::kCannotTell : EchoResult::kError;
  } else {
    result = AwaitReply(fd, raw, ipv4, id, seq, deadline);
  }
  ::close(fd);
  return result;
}

void TableEchoResponder::SetReachable(uint32_t ipv4, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  reachable_[ipv4] = delay;
}

void TableEchoResponder::SetUnreachable(uint32_t ipv4) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An erased address behaves like a silent host: Echo gives kTimedOut, not kUnreachable.
  reachable_.erase(ipv4);
}

std::vector<uint32_t> TableEchoResponder::Asked() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return asked_;
}

EchoResult TableEchoResponder::Echo(uint32_t ipv4, std::chrono::milliseconds timeout) {
  std::optional<std::chrono::milliseconds> delay;
  {
    // Only this address's entry: a copy of the table made every echo of an
    // enumeration cost the whole table.
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.push_back(ipv4);
    delay = DelayOf(reachable_, ipv4);
  }
  // Sleeps after the lock is released, so parallel echoes do not wait for one another.
  return AnswerAfter(delay, timeout);
}

EchoResult IcmpEcho(uint32_t ipv4, std::chrono::milliseconds timeout) {
  if (EchoResponder* r = g_responder.load()) return r->Echo(ipv4, timeout);
  FileTable table = LoadFileTable();
  if (table.damaged) return EchoResult::kError;
  if (table.present) return AnswerAfter(DelayOf(table.reachable, ipv4), timeout);
  SystemEchoResponder system;
  return system.Echo(ipv4, timeout);
}

// The port matters only when echo cannot tell. A refused connect then counts as reachable, because
// the refusal is itself an answer. *connection is filled only when that connect succeeds; after a
// successful echo it is left untouched, so the caller must check it.
bool IsHostReachable(uint32_t ipv4, uint16_t port, std::chrono::milliseconds timeout, Socket* connection) {
  if (ipv4 == 0) return false;
  const EchoResult echo = IcmpEcho(ipv4, timeout);
  if (echo != EchoResult::kCannotTell) return echo == EchoResult::kSuccess;
  Socket probe;
  const int rc = Socket::ConnectTcp(ipv4, port, timeout, &probe);
  if (rc == 0 && connection) *connection = std::move(probe);
  return rc == 0 || rc == kWsaeConnRefused;
}

// Keeps a plain pointer, so the responder must outlive the scope. Nested scopes must end in
// reverse order, as each puts back what it found; a null responder brings back the file and system
// lookup.
ScopedEchoResponder::ScopedEchoResponder(EchoResponder* responder) : previous_(g_responder.exchange(responder)) {}
ScopedEchoResponder::~ScopedEchoResponder() { g_responder.store(previous_); }

}  // namespace qv::platform
