// Memory status from the kernel, or fixed by the machine root.
#include "platform/memory_status.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/file_door.h"
#include "platform/machine.h"
#include "platform/internal/state_file.h"

namespace qv::platform {

namespace {

std::filesystem::path MemoryFile() { return Machine::StateDirectory("system") / "memory.json"; }

// A "<key>: <n> kB" line of a /proc status file, in bytes; 0 when absent.
uint64_t ProcKilobytes(const char* file, const std::string& key) {
  std::istringstream in(ReadInput(file, InputKind::kSystemText).value_or(""));
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0 && line.size() > key.size() && line[key.size()] == ':')
      return std::stoull(line.substr(key.size() + 1)) * 1024;
  }
  return 0;
}

MemoryStatus HostStatus() {
  MemoryStatus s;
  struct sysinfo info {};
  if (sysinfo(&info) == 0) {
    s.totalPhysical = static_cast<uint64_t>(info.totalram) * info.mem_unit;
    s.availablePhysical = static_cast<uint64_t>(info.freeram) * info.mem_unit;
  }
  try {
    if (uint64_t avail = ProcKilobytes("/proc/meminfo", "MemAvailable")) s.availablePhysical = avail;
  } catch (const std::exception&) {
  }
  // The user address space of a 64-bit process (128 TiB), or the address-space
  // limit when one is set, less what the process has mapped.
  uint64_t space = uint64_t{1} << 47;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < space)
    space = limit.rlim_cur;
  uint64_t used = 0;
  try {
    used = ProcKilobytes("/proc/self/status", "VmSize");
  } catch (const std::exception&) {
  }
  s.availableVirtual = used < space ? space - used : 0;
  // The page file: what may be committed, and what of it is not yet.
  try {
    s.totalPageFile = ProcKilobytes("/proc/meminfo", "CommitLimit");
    const uint64_t committed = ProcKilobytes("/proc/meminfo", "Committed_AS");
    s.availablePageFile = committed < s.totalPageFile ? s.totalPageFile - committed : 0;
  } catch (const std::exception&) {
  }
  return s;
}

}  // namespace

MemoryStatus QueryMemoryStatus() {
  try {
    if (std::optional<nlohmann::json> file = detail::ReadStateFile(MemoryFile()); file && file->is_object()) {
      MemoryStatus s;
      bool understood = true;
      auto field = [&](const char* name, uint64_t& out) {
        auto it = file->find(name);
        if (it == file->end()) return;
        if (it->is_number_unsigned())
          out = it->get<uint64_t>();
        else
          understood = false;  // a figure of another kind: the file is damaged
      };
      field("totalPhysical", s.totalPhysical);
      field("availablePhysical", s.availablePhysical);
      field("availableVirtual", s.availableVirtual);
      field("totalPageFile", s.totalPageFile);
      field("availablePageFile", s.availablePageFile);
      if (understood) return s;
    }
  } catch (const std::exception&) {
    // A damaged file leaves the kernel's figures in place.
  }
  return HostStatus();
}

void SetMachineMemoryStatus(const MemoryStatus& status) {
  detail::WriteStateFile(MemoryFile(), {{"totalPhysical", status.totalPhysical},
                                        {"availablePhysical", status.availablePhysical},
                                        {"availableVirtual", status.availableVirtual},
                                        {"totalPageFile", status.totalPageFile},
                                        {"availablePageFile", status.availablePageFile}});
}

void ResetMachineMemoryStatus() { detail::RemoveStateFile(MemoryFile()); }

}  // namespace qv::platform
