// Memory status of the machine in bytes: from the kernel (sysinfo, MemAvailable
// and the process's address space), or fixed by the machine root in
// <root>/.state/system/memory.json for tests.
#pragma once

#include <cstdint>
#include <optional>

namespace qv::platform {

struct MemoryStatus {
  uint64_t totalPhysical = 0;
  uint64_t availablePhysical = 0;
  uint64_t availableVirtual = 0;  // address space still free for this process
};

MemoryStatus QueryMemoryStatus();
void SetMachineMemoryStatus(const MemoryStatus& status);
void ResetMachineMemoryStatus();

}  // namespace qv::platform
