// TCP and local stream sockets with deadlines and Windows Sockets error numbers.
#include "platform/socket.h"
#include "platform/internal/sys_calls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace qv::platform {

namespace {

std::atomic<int> g_startCount{0};

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left > 0x7fffffff ? 0x7fffffff : left);
}

// Waits for `events`; the fault seam counts the wait as the call it waits for.
int PollFor(int fd, short events, Clock::time_point deadline, fault::Call waitsFor) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = sys::Poll(&p, 1, RemainingMs(deadline), waitsFor);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return rc;
    return 1;
  }
}

// Bytes sent and not yet taken by the peer (TCP: not acknowledged; a local
// stream socket: not yet read); kQueueUnknown when the system cannot tell.
constexpr long kQueueUnknown = -1;
long OutboundQueue(int fd) {
  int queued = 0;
  return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : kQueueUnknown;
}

// How often a sender whose queue is full looks whether the peer took bytes:
// often enough that the limit is kept to a small fraction, rarely enough that
// a waiting sender costs nothing.
Millis ProgressCheckInterval(Millis limit) { return std::clamp(limit / 8, Millis(1), Millis(250)); }

bool SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

// Connects fd to addr within the deadline, then puts it back to blocking mode.
int ConnectWithDeadline(int fd, const sockaddr* addr, socklen_t len, Millis timeout) {
  if (!SetNonBlocking(fd, true)) return WsaFromErrno(errno);
  int rc = sys::Connect(fd, addr, len);
  if (rc != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) return WsaFromErrno(errno);
    int ready = PollFor(fd, POLLOUT, Clock::now() + timeout, fault::Call::kConnect);
    if (ready == 0) return kWsaeTimedOut;
    if (ready < 0) return WsaFromErrno(errno);
    int err = 0;
    socklen_t errLen = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0) return WsaFromErrno(errno);
    if (err != 0) return WsaFromErrno(err);
  }
  if (!SetNonBlocking(fd, false)) return WsaFromErrno(errno);
  return 0;
}

bool FillLocalAddress(const std::filesystem::path& path, sockaddr_un* addr) {
  std::string s = path.string();
  if (s.empty() || s.size() >= sizeof(addr->sun_path)) return false;
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, s.data(), s.size());
  return true;
}

}  // namespace

int WsaFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case EINTR: return kWsaeInterrupted;
    case EBADF: return kWsaeBadF;
    case EACCES:
    case EPERM: return kWsaeAccess;
    case EINVAL: return kWsaeInvalid;
    case EAGAIN: return kWsaeWouldBlock;
    case ENOTSOCK: return kWsaeNotSocket;
    case EMSGSIZE: return kWsaeMsgSize;
    case EADDRINUSE: return kWsaeAddrInUse;
    case EADDRNOTAVAIL: return kWsaeAddrNotAvail;
    case ENETDOWN: return kWsaeNetDown;
    case ENETUNREACH: return kWsaeNetUnreach;
    case ECONNABORTED: return kWsaeConnAborted;
    case ECONNRESET:
    case EPIPE: return kWsaeConnReset;
    case ENOBUFS:
    case ENOMEM: return kWsaeNoBufs;
    case ENOTCONN: return kWsaeNotConn;
    case ESHUTDOWN: return kWsaeShutdown;
    case ETIMEDOUT: return kWsaeTimedOut;
    case ECONNREFUSED:
    case ENOENT: return kWsaeConnRefused;
    case EHOSTUNREACH: return kWsaeHostUnreach;
    default: return kWsaeInvalid;
  }
}

void SocketsStartup() { g_startCount.fetch_add(1); }
void SocketsCleanup() { g_startCount.fetch_sub(1); }
int SocketsStartCount() { return g_startCount.load(); }

uint32_t MakeIpv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  uint32_t host = (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
  return htonl(host);
}

uint32_t ParseIpv4(std::string_view text) {
  // inet_pton accepts only the strict dotted-quad form, which is what we want.
  if (text.empty() || text.size() > 15) return 0;
  char buf[16] = {};
  std::memcpy(buf, text.data(), text.size());
  in_addr a{};
  if (::inet_pton(AF_INET, buf, &a) != 1) return 0;
  return a.s_addr;
}

std::string FormatIpv4(uint32_t ipv4) {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = ipv4;
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

bool IsLoopbackIpv4(uint32_t ipv4) { return (ntohl(ipv4) >> 24) == 127; }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

int Socket::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void Socket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int Socket::ConnectTcp(uint32_t ipv4, uint16_t port, Millis timeout, Socket* out) {
  out->Close();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return WsaFromErrno(errno);
  out->fd_ = fd;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = ipv4;
  int rc = ConnectWithDeadline(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr, timeout);
  if (rc == 0) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return rc;
}

int Socket::ConnectLocal(const std::filesystem::path& path, Millis timeout, Socket* out) {
  out->Close();
  sockaddr_un addr;
  if (!FillLocalAddress(path, &addr)) return kWsaeInvalid;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return WsaFromErrno(errno);
  out->fd_ = fd;
  return ConnectWithDeadline(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr, timeout);
}

long Socket::SendOnce(const void* data, size_t size, int* error) {
  for (;;) {
    long n = sys::Send(fd_, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && error) *error = WsaFromErrno(errno);
    return n;
  }
}

int Socket::SendAll(const void* data, size_t size, size_t* sent, Millis timeout) {
  // The limit runs from the last progress: bytes the socket took from us, or
  // bytes the peer took from the socket's queue. The system reports room in a
  // full queue only once a good part of it has drained, which a peer that
  // reads slowly but steadily may take longer than the limit to do; so while
  // waiting for room the queue's length is looked at too.
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  int result = 0;
  auto lastProgress = Clock::now();
  long queued = kQueueUnknown;
  while (done < size) {
    long n = sys::Send(fd_, p + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      lastProgress = Clock::now();
      queued = kQueueUnknown;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      result = WsaFromErrno(errno);
      break;
    }
    if (queued == kQueueUnknown) queued = OutboundQueue(fd_);
    const auto now = Clock::now();
    const auto deadline = lastProgress + timeout;
    if (now >= deadline) {
      result = kWsaeTimedOut;
      break;
    }
    const int ready =
        PollFor(fd_, POLLOUT, std::min(deadline, now + ProgressCheckInterval(timeout)), fault::Call::kSend);
    if (ready < 0) {
      result = WsaFromErrno(errno);
      break;
    }
    const long left = OutboundQueue(fd_);
    if (left != kQueueUnknown && queued != kQueueUnknown && left < queued) lastProgress = Clock::now();
    queued = left;
  }
  if (sent) *sent = done;
  return result;
}

namespace {

// The TCP state of the socket (TCP_CLOSE after a reset), or kStateUnknown for
// a socket that is no TCP one.
constexpr int kStateUnknown = -1;
int TcpState(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 ? info.tcpi_state : kStateUnknown;
}

// The pending error of a socket (0: none), as a WSA number.
int PendingError(int fd) {
  int err = 0;
  socklen_t size = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
  return WsaFromErrno(err);
}

}  // namespace

int Socket::FinishSend(Millis timeout) {
  if (fd_ < 0) return kWsaeNotSocket;
  int result = 0;
  if (sys::Shutdown(fd_, SHUT_WR) != 0) {
    // Not connected any more: the connection was reset before its end.
    const int err = errno == ENOTCONN ? PendingError(fd_) : WsaFromErrno(errno);
    result = err != 0 ? err : kWsaeConnReset;
  }
  // The peer's bytes are read and dropped as they come; the queue's length
  // is looked at after each wait, first often (most peers take the rest at
  // once), then at the pace of SendAll's checks.
  uint8_t sink[4096];
  bool peerEnded = false;
  auto lastProgress = Clock::now();
  long queued = kQueueUnknown;
  Millis pause(1);
  const Millis longest = ProgressCheckInterval(timeout);
  while (result == 0) {
    const long left = OutboundQueue(fd_);
    // A closed connection ended in one of two ways: both sides' ends were
    // taken (the peer took every byte, our end included, and ended its side),
    // or it was reset, which empties the queue too and leaves its error.
    if (TcpState(fd_) == TCP_CLOSE) {
      result = PendingError(fd_);
      break;
    }
    if (left == 0 || (left == kQueueUnknown && peerEnded)) break;
    if (left != kQueueUnknown && queued != kQueueUnknown && left < queued) lastProgress = Clock::now();
    queued = left;
    const auto now = Clock::now();
    const auto deadline = lastProgress + timeout;
    if (now >= deadline) {
      result = kWsaeTimedOut;
      break;
    }
    const int waitMs = RemainingMs(std::min(deadline, now + pause));
    pause = std::min(pause * 2, longest);
    // Once the peer ended its side, nothing more comes to read: the waits
    // are plain pauses.
    pollfd p{fd_, POLLIN, 0};
    const int ready = sys::PollOrFail(&p, peerEnded ? 0 : 1, waitMs, fault::Call::kReceive);
    if (ready < 0) {
      if (errno == EINTR) continue;
      result = WsaFromErrno(errno);
      break;
    }
    if (ready == 0 || peerEnded) continue;
    const long n = sys::Receive(fd_, sink, sizeof sink, MSG_DONTWAIT);
    if (n == 0) peerEnded = true;
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) result = WsaFromErrno(errno);
  }
  // What came meanwhile is read too, so the close itself is no reset.
  while (result == 0 && !peerEnded && sys::Receive(fd_, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  Close();
  return result;
}

int Socket::WaitReadable(Millis timeout) {
  int rc = PollFor(fd_, POLLIN, Clock::now() + timeout, fault::Call::kReceive);
  return rc < 0 ? kWaitFailed : rc;
}

long Socket::ReceiveOnce(void* buffer, size_t size, int* error) {
  for (;;) {
    long n = sys::Receive(fd_, buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && error) *error = WsaFromErrno(errno);
    return n;
  }
}

int Socket::ReceiveAll(void* buffer, size_t size, Millis timeout, size_t* got) {
  auto* p = static_cast<uint8_t*>(buffer);
  const auto deadline = Clock::now() + timeout;
  size_t done = 0;
  int result = 0;
  while (done < size) {
    int ready = PollFor(fd_, POLLIN, deadline, fault::Call::kReceive);
    if (ready == 0) {
      result = kWsaeTimedOut;
      break;
    }
    if (ready < 0) {
      result = WsaFromErrno(errno);
      break;
    }
    long n = sys::Receive(fd_, p + done, size - done, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      result = WsaFromErrno(errno);
      break;
    }
    if (n == 0) {
      result = kWsaeShutdown;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (got) *got = done;
  return result;
}

void Socket::ShutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

int Listener::ListenTcp(uint32_t ipv4, uint16_t port, int backlog) {
  Close();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return WsaFromErrno(errno);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = ipv4;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    int err = WsaFromErrno(errno);
    ::close(fd);
    return err;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  fd_ = fd;
  return 0;
}

int Listener::ListenLocal(const std::filesystem::path& path, int backlog) {
  Close();
  sockaddr_un addr;
  if (!FillLocalAddress(path, &addr)) return kWsaeInvalid;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Only a stale socket file is replaced; any other file at the path stays.
  if (std::filesystem::is_socket(std::filesystem::symlink_status(path, ec))) std::filesystem::remove(path, ec);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return WsaFromErrno(errno);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    int err = WsaFromErrno(errno);
    ::close(fd);
    return err;
  }
  ::chmod(path.c_str(), 0600);
  fd_ = fd;
  path_ = path;
  return 0;
}

Socket Listener::Accept(Millis timeout, int* error) {
  if (error) *error = 0;
  if (fd_ < 0) {
    if (error) *error = kWsaeNotSocket;
    return Socket();
  }
  int ready = PollFor(fd_, POLLIN, Clock::now() + timeout, fault::Call::kReceive);
  if (ready <= 0) {
    if (error) *error = ready == 0 ? kWsaeTimedOut : WsaFromErrno(errno);
    return Socket();
  }
  int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) {
    if (error) *error = WsaFromErrno(errno);
    return Socket();
  }
  return Socket(fd);
}

void Listener::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  port_ = 0;
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    path_.clear();
  }
}

}  // namespace qv::platform
