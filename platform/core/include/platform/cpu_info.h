// The processor identification instruction behind an interface, so the
// brand-string and vendor-only cases can both be exercised. The host source asks
// the real processor on x86-64 and answers zeros elsewhere. A machine root may
// fix the processor in <root>/.state/system/cpu.json ({"vendor":..., "brand":...}).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv::platform {

struct CpuidRegisters {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

class CpuidSource {
 public:
  virtual ~CpuidSource() = default;
  virtual CpuidRegisters Query(uint32_t leaf) const = 0;
};

const CpuidSource& HostCpuid();

// A processor with a 12-byte vendor id and, when brand is given, the brand
// leaves 0x80000002..0x80000004 (the brand is cut or zero-padded to 48 bytes).
class FixedCpuid : public CpuidSource {
 public:
  FixedCpuid(std::string vendor, std::optional<std::string> brand);
  CpuidRegisters Query(uint32_t leaf) const override;

 private:
  std::string vendor_;
  std::optional<std::string> brand_;
};

// The machine root's processor when it fixes one, else the host's.
std::unique_ptr<CpuidSource> MachineCpuid();
void SetMachineCpu(std::string vendor, std::optional<std::string> brand);
void ResetMachineCpu();

}  // namespace qv::platform
