// A TCP peer on a loopback address that takes what it is sent at a set pace,
// as a slow printer does: `step` bytes every `pause` for the first `pacedBytes`,
// then the rest at full speed, or nothing more at all (a peer that stopped),
// or it closes the connection there (a peer that broke off). It may greet the
// connection first with bytes of its own, as some printers do on the job port.
// Its receive buffer is small, so the sender's queue fills at once and the
// sender sees the peer's pace, not the buffers between them.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

struct Pace {
  size_t step = 32 << 10;
  std::chrono::milliseconds pause{250};
  uint64_t pacedBytes = 384 << 10;
  bool stopAfter = false;   // after the paced bytes, read nothing more
  bool closeAfter = false;  // after the paced bytes, close the connection
  std::string greeting;     // written on accepting, before anything is read
};

// A printer that writes a byte on accepting the job connection and then reads
// 64 KiB every 20 ms: everything it is sent, or only its first 256 KiB before
// it breaks the connection off or stops reading.
enum class GreetingEnd { kReadsAll, kBreaksOff, kStopsReading };
inline Pace GreetingPrinter(GreetingEnd end = GreetingEnd::kReadsAll) {
  Pace pace;
  pace.greeting = "\x01";
  pace.step = 64 << 10;
  pace.pause = std::chrono::milliseconds(20);
  pace.pacedBytes = end == GreetingEnd::kReadsAll ? UINT64_MAX : 256 << 10;
  pace.closeAfter = end == GreetingEnd::kBreaksOff;
  pace.stopAfter = end == GreetingEnd::kStopsReading;
  return pace;
}

class PacedPeer {
 public:
  // Listens on ipv4:port (network order; port 0 picks one) and serves one connection.
  PacedPeer(uint32_t ipv4, uint16_t port, Pace pace) : pace_(pace) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    const int small = 64 << 10;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);  // inherited by the connection
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = ipv4;
    ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(listener_, 4) == 0;
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PacedPeer() {
    done_ = true;
    thread_.join();
    ::close(listener_);
  }
  PacedPeer(const PacedPeer&) = delete;
  PacedPeer& operator=(const PacedPeer&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  // Every byte read so far, in order.
  std::vector<uint8_t> Received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  uint64_t receivedSize() const {
    std::lock_guard lock(mutex_);
    return received_.size();
  }
  // Whether the connection ended (the sender closed it, or it was reset);
  // reset() tells the second.
  bool ended() const { return ended_; }
  bool reset() const { return reset_; }

 private:
  void Serve() {
    int fd = -1;
    while (!done_ && fd < 0) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) == 1) fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (fd >= 0 && !pace_.greeting.empty())
      (void)::send(fd, pace_.greeting.data(), pace_.greeting.size(), MSG_NOSIGNAL);
    std::vector<uint8_t> buffer(1 << 20);
    uint64_t paced = 0;
    while (!done_ && fd >= 0) {
      const bool pacing = paced < pace_.pacedBytes;
      if (!pacing && pace_.closeAfter) break;
      if (!pacing && pace_.stopAfter) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      const size_t want = pacing ? std::min<uint64_t>(pace_.step, pace_.pacedBytes - paced) : buffer.size();
      const ssize_t n = ::recv(fd, buffer.data(), want, 0);
      if (n <= 0) {
        reset_ = n < 0;
        ended_ = true;
        break;
      }
      {
        std::lock_guard lock(mutex_);
        received_.insert(received_.end(), buffer.data(), buffer.data() + n);
      }
      if (pacing) {
        paced += static_cast<uint64_t>(n);
        std::this_thread::sleep_for(pace_.pause);
      }
    }
    if (fd >= 0) ::close(fd);
  }

  Pace pace_;
  int listener_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> reset_{false};
  mutable std::mutex mutex_;
  std::vector<uint8_t> received_;
  std::thread thread_;
};

}  // namespace qvtest
