// Processor identification: the real instruction on x86-64, or a fixed processor.
#include "platform/cpu_info.h"
#include "platform/never_destroyed.h"

#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/machine.h"
#include "platform/internal/state_file.h"

namespace qv::platform {

namespace {

class HostSource : public CpuidSource {
 public:
  CpuidRegisters Query(uint32_t leaf) const override {
    CpuidRegisters r;
#if defined(__x86_64__) || defined(__i386__)
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
#endif
    return r;
  }
};

// Reads four bytes, lowest first, whatever the host's byte order: "Genu" gives 0x756E6547.
// Positions past the end count as zero.
uint32_t Word(const std::string& bytes, size_t at) {
  uint32_t w = 0;
  for (size_t i = 0; i < 4; ++i)
    if (at + i < bytes.size()) w |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return w;
}

std::filesystem::path CpuFile() { return Machine::StateDirectory("system") / "cpu.json"; }

}  // namespace

const CpuidSource& HostCpuid() {
  // Never destroyed: a host's threads may ask while its exit handlers run.
  static const auto* host = NeverDestroyed<const HostSource>();
  return *host;
}

FixedCpuid::FixedCpuid(std::string vendor, std::optional<std::string> brand)
    : vendor_(std::move(vendor)), brand_(std::move(brand)) {
  // Pads with zeros or cuts to the exact register space: 12 bytes fill three registers, 48 fill
  // three leaves of 16.
  vendor_.resize(12, '\0');
  if (brand_) brand_->resize(48, '\0');
}

CpuidRegisters FixedCpuid::Query(uint32_t leaf) const {
  CpuidRegisters r;
  if (leaf == 0) {
    // Leaf 0 reports the highest basic leaf in EAX.
    r.eax = 1;
    r.ebx = Word(vendor_, 0);  // the vendor id is EBX, EDX, ECX
    r.edx = Word(vendor_, 4);
    r.ecx = Word(vendor_, 8);
  } else if (leaf == 0x80000000u) {
    // The highest extended leaf; without a brand it stops short of the brand leaves, so a caller
    // that checks it will not ask for them.
    r.eax = brand_ ? 0x80000004u : 0x80000001u;
  } else if (brand_ && leaf >= 0x80000002u && leaf <= 0x80000004u) {
    // Leaf 0x80000003 starts at byte 16 of the brand.
    size_t at = (leaf - 0x80000002u) * 16;
    r.eax = Word(*brand_, at);
    r.ebx = Word(*brand_, at + 4);
    r.ecx = Word(*brand_, at + 8);
    r.edx = Word(*brand_, at + 12);
  }
  return r;
}

// Gives a FixedCpuid when the state file holds a JSON object, otherwise the host's processor. A
// vendor that is not a string makes value() throw and so also ends at the host, while a brand that
// is not a string is just ignored.
std::unique_ptr<CpuidSource> MachineCpuid() {
  try {
    if (std::optional<nlohmann::json> file = detail::ReadStateFile(CpuFile()); file && file->is_object()) {
      std::string vendor = file->value("vendor", std::string());
      std::optional<std::string> brand;
      if (auto it = file->find("brand"); it != file->end() && it->is_string()) brand = it->get<std::string>();
      return std::make_unique<FixedCpuid>(vendor, brand);
    }
  } catch (const std::exception&) {
    // A damaged file leaves the host's processor in place.
  }
  return std::make_unique<HostSource>();
}

// An absent brand is left out of the file, which MachineCpuid reads back as no brand. Padding and
// cutting wait until FixedCpuid is built.
void SetMachineCpu(std::string vendor, std::optional<std::string> brand) {
  nlohmann::json value = {{"vendor", vendor}};
  if (brand) value["brand"] = *brand;
  detail::WriteStateFile(CpuFile(), value);
}

void ResetMachineCpu() { detail::RemoveStateFile(CpuFile()); }

}  // namespace qv::platform
