// Memory status of the machine in bytes: from the kernel (sysinfo, MemAvailable,
// the process's address space, and the commit limit and committed memory of
// /proc/meminfo as the page file), or fixed by the machine root in
// <root>/.state/system/memory.json for tests (a figure the file leaves out is 0).
#pragma once

#include <cstdint>
#include <optional>

namespace qv::platform {

struct MemoryStatus {
  uint64_t totalPhysical = 0;
  uint64_t availablePhysical = 0;
  uint64_t availableVirtual = 0;   // address space still free for this process
  uint64_t totalPageFile = 0;      // the commit limit
  uint64_t availablePageFile = 0;  // the commit limit less the committed memory
};

MemoryStatus QueryMemoryStatus();
void SetMachineMemoryStatus(const MemoryStatus& status);
void ResetMachineMemoryStatus();

}  // namespace qv::platform
