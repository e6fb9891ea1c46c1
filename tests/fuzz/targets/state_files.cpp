// The small state files of the machine: the OS version, the processor and
// the memory figures. Option byte 0 chooses the file; the rest is its text.
// Each is read the way the system reads it (a damaged file gives the
// documented fallback, never an exception).
#include "fuzz_support.h"
#include "platform/cpu_info.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/os_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace qp = qv::platform;
  qvfuzz::Input in(data, size);
  const uint8_t which = in.Byte() % 3;
  qvfuzz::MachineRoot();
  const char* names[] = {"os-version.json", "cpu.json", "memory.json"};
  const auto dir = qp::Machine::StateDirectory("system");
  std::filesystem::create_directories(dir);
  for (const char* name : names) std::filesystem::remove(dir / name);
  if (!qvfuzz::WriteFile(dir / names[which], in.Rest())) return 0;
  switch (which) {
    case 0: qp::QueryOsVersion(); break;
    case 1: {
      auto cpu = qp::MachineCpuid();
      for (uint32_t leaf : {0u, 0x80000000u, 0x80000002u, 0x80000004u}) cpu->Query(leaf);
      break;
    }
    default: qp::QueryMemoryStatus(); break;
  }
  return 0;
}
