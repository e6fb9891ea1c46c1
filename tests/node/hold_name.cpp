// A second process holding a local socket name: binds each abstract name given
// on the command line (exactly those bytes, no padding), prints "held" and
// keeps them until its standard input ends.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(argv[i]);
    if (fd < 0 || length + 1 > sizeof address.sun_path) return 2;
    std::memcpy(address.sun_path + 1, argv[i], length);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0) {
      std::perror(argv[i]);
      return 1;
    }
  }
  std::puts("held");
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
