// The driver store of the stand-in machine: the installed copies of driver
// packages, <Windows>/inf/oem<N>.inf. Adding a package copies its INF to the
// next free oem<N>.inf; DiUninstallDriverW removes such a copy. Every call is
// journalled (one JSON line a call in Machine::StateDirectory("driverstore")/
// journal.jsonl: call, path, process), so tests of other processes see them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The owner window of the call (platform/ui.h).

namespace qv::platform {

struct Window;
using WindowHandle = Window*;

// Uninstalls the driver package of an installed INF: only a file directly in
// the INF folder whose name is oem<N>.inf (any case) is removed; another path
// fails with 87 (and is journalled), a missing one with 2. flags must be 0.
bool DiUninstallDriverW(WindowHandle owner, std::u16string_view infPath, uint32_t flags, bool* needReboot);

class DriverStore {
 public:
  static std::filesystem::path InfDirectory();  // <Windows>/inf
  // Copies the INF whole beside the store, then links it in under the next
  // free oem<N>.inf (N from 0) and gives its path. A name taken meanwhile by
  // another process is skipped; a copy that cannot be made whole (a full
  // disk, an unreadable or non-regular source) fails with 5 and leaves no
  // file.
  static bool AddPackage(const std::filesystem::path& inf, std::filesystem::path* installed);

  struct Call {
    std::string call;  // "DiUninstallDriverW", "AddPackage"
    std::string path;  // UTF-8
    uint32_t process = 0;
    bool ok = false;
  };
  static std::vector<Call> Journal();
};

}  // namespace qv::platform
