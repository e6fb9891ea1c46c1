// TCP over IPv4 and local stream sockets for the printer roads. Every wait
// has a deadline given by the caller; errors are reported as the Windows
// Sockets numbers (10060 timed out, 10061 refused, ...) that callers test,
// so code written against those numbers runs unchanged on this layer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/host_constants.h"

namespace qv::platform {

using Millis = std::chrono::milliseconds;

// Maps an errno value to its Windows Sockets number (10022 when unknown).
int WsaFromErrno(int err);

// Counted start/stop of the sockets layer. There is nothing to set up on this
// system; the count lets tests check that every start has its stop.
void SocketsStartup();
void SocketsCleanup();
int SocketsStartCount();  // starts minus stops so far

// IPv4 addresses are 32-bit values in network byte order; 0 means "none".
uint32_t MakeIpv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
// Strict dotted quad ("127.0.0.2"); 0 for anything else.
uint32_t ParseIpv4(std::string_view text);
std::string FormatIpv4(uint32_t ipv4);
bool IsLoopbackIpv4(uint32_t ipv4);

// A socket descriptor owned by the object (closed on destruction).
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : fd_(other.Release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int Release();
  void Close();

  // Connects a TCP socket to ipv4:port within the time-out. 0 or a WSA error.
  static int ConnectTcp(uint32_t ipv4, uint16_t port, Millis timeout, Socket* out);
  // Connects a stream socket to a local endpoint (a socket file).
  static int ConnectLocal(const std::filesystem::path& path, Millis timeout, Socket* out);

  // Sends all bytes, looping over partial sends; fails with 10060 once `timeout`
  // passed without progress: no byte taken by the socket, and none of those
  // queued taken by the peer (so a peer that reads slowly but steadily is never
  // cut off, one that stops reading is). *sent holds what the socket took.
  // 0 or a WSA error. Every sender of the tree (the communication library's
  // network stream, the printer library's transport, the spooler's port
  // delivery) sends through this.
  int SendAll(const void* data, size_t size, size_t* sent = nullptr, Millis timeout = Millis(30000));
  // Ends a send and closes the socket: the write side is shut, whatever the
  // peer sends is read and dropped, and the socket is closed once the peer
  // has taken every queued byte (0). A plain close while the peer's own bytes
  // lie unread makes the system answer with a reset, which throws away what
  // is still queued: a printer that greeted the connection got a cut job.
  // Fails with 10060 once `timeout` passed without the peer taking a queued
  // byte (the limit of SendAll, counted the same way), 10054 when the peer
  // reset the connection or closed it before taking them all, another WSA
  // error when a call failed. Every road that sends a job over TCP ends
  // with this.
  int FinishSend(Millis timeout = Millis(30000));
  // One send call (may be partial). Bytes sent, or -1 with *error set.
  long SendOnce(const void* data, size_t size, int* error);
  // 1 when readable (data or end of stream), 0 on time-out, kWaitFailed on error.
  static constexpr int kWaitFailed = -1;
  int WaitReadable(Millis timeout);
  // One receive call: bytes (> 0), 0 when the peer ended the stream, -1 on error.
  long ReceiveOnce(void* buffer, size_t size, int* error);
  // Receives until `size` bytes came, the peer ended the stream or the
  // time-out passed (one deadline for the whole call). *got holds the count.
  // 0 when all came, 10060 on time-out, 10058 when the peer ended the stream
  // early, another WSA error when the connection failed.
  int ReceiveAll(void* buffer, size_t size, Millis timeout, size_t* got);
  void ShutdownSend();

 private:
  int fd_ = -1;
};

// A listening socket: TCP on one IPv4 address, or a local socket file.
class Listener {
 public:
  Listener() = default;
  ~Listener() { Close(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds ipv4:port (port 0 picks a free one) with address reuse. 0 or a WSA error.
  int ListenTcp(uint32_t ipv4, uint16_t port, int backlog = 64);
  // Binds a socket file (an existing stale file is replaced). 0 or a WSA error.
  int ListenLocal(const std::filesystem::path& path, int backlog = 16);
  // Waits up to `timeout` for a connection. An invalid socket on time-out or error.
  Socket Accept(Millis timeout, int* error = nullptr);
  uint16_t port() const { return port_; }
  bool valid() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::filesystem::path path_;
};

}  // namespace qv::platform
