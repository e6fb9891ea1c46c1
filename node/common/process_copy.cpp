// One copy of a module file per process (see process_copy.h).
#include "node/common/process_copy.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <sstream>

#include "platform/file_door.h"

namespace qv::node {
namespace {

// Field 22 of /proc/self/stat: the process's start time in clock ticks since
// boot. With the process id it names this process alone, also after the id
// has been reused.
std::string StartTime() {
  const std::string stat = platform::ReadInput("/proc/self/stat", platform::InputKind::kSystemText).value_or("");
  // The command name (field 2) may hold blanks and parentheses: count from its end.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return "0";
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return field.empty() ? "0" : field;
}

bool Claim(const char* module) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name =
      std::string("qv-node-module/") + module + "/" + std::to_string(::getpid()) + "/" + StartTime();
  const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
  // Abstract: a leading zero byte, nothing on disk, gone with the process.
  std::memcpy(address.sun_path + 1, name.data(), length);
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) return true;  // held until the end
  const int error = errno;
  ::close(fd);
  return error != EADDRINUSE;
}

}  // namespace

bool HoldsProcessName(const char* module) {
  // Every environment that loads this copy asks; the answer is made once.
  static std::once_flag once;
  static bool held = false;
  std::call_once(once, [&] { held = Claim(module); });
  return held;
}

std::string SecondCopyMessage(const char* module) {
  return std::string(module) +
         ": another copy of the module file is already loaded in this process; two copies cannot share "
         "the process-wide settings, library, worker pool and printer locks, so load the module from one file";
}

}  // namespace qv::node
