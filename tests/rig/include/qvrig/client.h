// A plain TCP client on loopback for the rig's tests: sends one request and
// reads the answer until the peer closes or `done` says it is complete.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qvrig {

inline std::vector<uint8_t> SendAndRead(const std::string& address, uint16_t port, const std::vector<uint8_t>& request,
                                        const std::function<bool(const std::vector<uint8_t>&)>& done = {}) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::vector<uint8_t> answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    uint8_t buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) {
      answer.insert(answer.end(), buf, buf + n);
      if (done && done(answer)) break;
    }
  }
  close(fd);
  return answer;
}

}  // namespace qvrig
