// Block claiming for test loopback addresses: one lock file a block, locked
// with flock for the life of the process (the kernel drops the lock when the
// process ends, however it ends, so no stale claim outlives it).
#include "qvtest/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace qvtest {
namespace {

int Claim() {
  const std::string dir = LoopbackLockDirectory();
  // Shared by every user of the machine: sticky and writable by all.
  if (::mkdir(dir.c_str(), 01777) == 0) ::chmod(dir.c_str(), 01777);
  // Start at a point spread by process id and time, then take the first free block.
  const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const uint64_t mix = (uint64_t(::getpid()) * 2654435761u) ^ (now >> 10) * 40503u;
  const int start = static_cast<int>(mix % kLoopbackBlocks);
  for (int i = 0; i < kLoopbackBlocks; ++i) {
    const int block = (start + i) % kLoopbackBlocks;
    const std::string path = dir + "/" + std::to_string(block) + ".lock";
    // Made readable and writable by all whatever the umask; a lock file
    // another user made and kept to themselves is locked through a read-only
    // descriptor (flock needs no write right), so users share the blocks.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) ::fchmod(fd, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return block;  // the descriptor stays open: the claim
    ::close(fd);
  }
  return start;
}

}  // namespace

std::string LoopbackLockDirectory() {
  const char* dir = std::getenv("QV_LOOPBACK_LOCK_DIR");
  return dir && *dir ? dir : "/tmp/qv-loopback-blocks";
}

int LoopbackBlock() {
  static const int block = Claim();
  return block;
}

namespace {
uint32_t HostOrder(int host) {
  const int block = LoopbackBlock();
  const uint32_t h = static_cast<uint32_t>(std::clamp(host, 1, 254));
  return (127u << 24) | (uint32_t(200 + block / 256) << 16) | (uint32_t(block % 256) << 8) | h;
}
}  // namespace

uint32_t LoopbackIpv4(int host) { return htonl(HostOrder(host)); }

std::string LoopbackAddress(int host) {
  const uint32_t a = HostOrder(host);
  return "127." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) + "." +
         std::to_string(a & 255);
}

std::u16string LoopbackAddress16(int host) {
  const std::string text = LoopbackAddress(host);
  return std::u16string(text.begin(), text.end());
}

}  // namespace qvtest
