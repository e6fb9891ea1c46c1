/*
 * Checks the facts a program asks about its machine: the system version, the processor's
 * identification and the memory figures. Each can be overridden by a Set call and restored by the
 * matching Reset call, and the version and memory figures are also read from JSON files in the
 * machine's "system" state folder. The tests create a ScopedMachineRoot before they override
 * anything. Damage is handled differently by kind: a bad version file gives no version, a bad
 * memory file gives the kernel's figures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/cpu_info.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/os_version.h"

using namespace qv::platform;

namespace {

TEST(OsVersion, DefaultsToWorkstationTenAndFollowsTheMachine) {
  ScopedMachineRoot root;
  auto v = QueryOsVersion();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->productType, kProductWorkstation);
  EXPECT_EQ(v->major, 10u);
  EXPECT_EQ(v->minor, 0u);
  SetMachineOsVersion(OsVersionInfo{kProductServer, 5, 2, 3790});
  v = QueryOsVersion();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 5u);
  EXPECT_EQ(v->productType, kProductServer);
  // Setting no version is not the same as resetting: the query now answers nothing, and only the
  // reset brings the default 10 back.
  SetMachineOsVersion(std::nullopt);
  EXPECT_FALSE(QueryOsVersion());
  ResetMachineOsVersion();
  EXPECT_EQ(QueryOsVersion()->major, 10u);
}

// A version file whose members are of other kinds than read is damaged: no
// version, like a file that does not parse (never an exception).
TEST(OsVersion, MisshapenFileReadsAsUnavailable) {
  ScopedMachineRoot root;
  const auto file = Machine::StateDirectory("system") / "os-version.json";
  std::filesystem::create_directories(file.parent_path());
  // The last text is well formed but says the version is unavailable, which reads the same as
  // damage. 4294967296 is one past the largest 32-bit unsigned value.
  for (const char* text : {"{bad", "[1]", R"({"available": "yes"})", R"({"major": "10"})", R"({"build": -1})",
                           R"({"minor": 4294967296})", R"({"available": false})"}) {
    std::ofstream(file, std::ios::trunc) << text;
    EXPECT_FALSE(QueryOsVersion()) << text;
  }
  // A member left out is not damage: build is absent here and the version is still read.
  std::ofstream(file, std::ios::trunc) << R"({"available": true, "major": 6, "minor": 1})";
  ASSERT_TRUE(QueryOsVersion());
  EXPECT_EQ(QueryOsVersion()->minor, 1u);
}

TEST(Cpuid, FixedProcessorWithAndWithoutBrandLeaves) {
  FixedCpuid vendorOnly("GenuineTest!", std::nullopt);
  // The highest extended leaf tells a caller whether the brand text, in leaves 0x80000002 to
  // 0x80000004, can be asked for.
  EXPECT_LT(vendorOnly.Query(0x80000000u).eax, 0x80000004u);
  CpuidRegisters r = vendorOnly.Query(0);
  // CPUID spreads the vendor over ebx, edx, ecx, in that order; the thirteenth byte stays zero and
  // ends the string.
  char vendor[13] = {};
  std::memcpy(vendor, &r.ebx, 4);
  std::memcpy(vendor + 4, &r.edx, 4);
  std::memcpy(vendor + 8, &r.ecx, 4);
  EXPECT_STREQ(vendor, "GenuineTest!");

  FixedCpuid branded("V", std::string("Brand CPU @ 1GHz"));
  EXPECT_EQ(branded.Query(0x80000000u).eax, 0x80000004u);
  // The first letter sits in the lowest byte: 'B' is 0x42, 'n' is 0x6E.
  EXPECT_EQ(branded.Query(0x80000002u).eax, 0x6E617242u);  // "Bran"

  ScopedMachineRoot root;
  SetMachineCpu("AuthenticXYZ", std::nullopt);
  EXPECT_EQ(MachineCpuid()->Query(0).ebx, FixedCpuid("AuthenticXYZ", std::nullopt).Query(0).ebx);
  ResetMachineCpu();
}

#if defined(__x86_64__)
TEST(Cpuid, HostAnswersTheVendorLeaf) { EXPECT_NE(HostCpuid().Query(0).ebx, 0u); }
#endif

TEST(MemoryStatus, KernelFiguresAndMachineOverride) {
  ScopedMachineRoot root;
  // Taken before any override. Later checks compare only its physical total, because the available
  // figures move while the test runs.
  MemoryStatus real = QueryMemoryStatus();
  EXPECT_GT(real.totalPhysical, uint64_t{1} << 24);
  EXPECT_LE(real.availablePhysical, real.totalPhysical);
  EXPECT_GT(real.availableVirtual, 0u);
  // The page file is the commit limit, of which what is not committed is available.
  EXPECT_GT(real.totalPageFile, 0u);
  EXPECT_LE(real.availablePageFile, real.totalPageFile);
  // The figures all differ, so a swapped member would show: 96 GiB of physical memory, 1 TiB of
  // available virtual, a 120 GiB page file with 7 GiB available.
  SetMachineMemoryStatus(
      {uint64_t{96} << 30, uint64_t{1} << 30, uint64_t{1} << 40, uint64_t{120} << 30, uint64_t{7} << 30});
  const MemoryStatus seeded = QueryMemoryStatus();
  EXPECT_EQ(seeded.totalPhysical, uint64_t{96} << 30);
  EXPECT_EQ(seeded.availableVirtual, uint64_t{1} << 40);
  EXPECT_EQ(seeded.totalPageFile, uint64_t{120} << 30);
  EXPECT_EQ(seeded.availablePageFile, uint64_t{7} << 30);
  // A file written before the page-file figures has them 0.
  std::ofstream(Machine::StateDirectory("system") / "memory.json", std::ios::trunc) << R"({"totalPhysical": 5})";
  EXPECT_EQ(QueryMemoryStatus().totalPageFile, 0u);
  // Figures that are not unsigned numbers make the file damaged: the kernel's figures.
  for (const char* text : {R"({"totalPhysical": -5})", R"({"totalPhysical": 1e30})", R"({"availableVirtual": "1"})",
                           R"({"availablePageFile": -1})"}) {
    // One bad member sets the whole file aside: a bad availableVirtual also brings back the
    // kernel's physical total.
    std::ofstream(Machine::StateDirectory("system") / "memory.json", std::ios::trunc) << text;
    EXPECT_EQ(QueryMemoryStatus().totalPhysical, real.totalPhysical) << text;
  }
  ResetMachineMemoryStatus();
  EXPECT_EQ(QueryMemoryStatus().totalPhysical, real.totalPhysical);
}

}  // namespace
