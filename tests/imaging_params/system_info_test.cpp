/*
 * Checks the facts gathered about the machine and the calling program: language and custom mode
 * from the registry, packed file versions, the system information block and the driver directory.
 * The fixture supplies a temporary machine root and a registry, and the tests put their own values
 * for the system, processor and memory in place of the real ones. MakeSystemInfoBlock brings most
 * of this together, as it takes the caller's kind and version from two reserved job settings and
 * also fills the PC facts.
 */
#include "params/system_info.h"
#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "params/job_settings.h"
#include "platform/cpu_info.h"
#include "platform/file_version.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/os_version.h"
#include "platform/registry.h"

using namespace qv::img;
namespace plat = qv::platform;

namespace {

class SystemInfoTest : public ::testing::Test {
 protected:
  void InstallUi(plat::FileVersion v) {
    const auto dll = plat::Machine::SpoolDriverDirectory() / "QVR800Ui.dll";
    // The content is a dummy; the version is attached by the next call, once the file exists.
    std::ofstream(dll) << "module";
    plat::WriteFileVersion(dll, v);
  }
  plat::ScopedMachineRoot root;
  plat::Registry reg;
};

TEST_F(SystemInfoTest, LanguageAndSetupModeFromTheToolsKey) {
  const char* key = GetToolsKeyName(kModelQvr800);
  ASSERT_STREQ(key, "SOFTWARE\\Velmora\\QVR800 Tools");
  EXPECT_EQ(QVR_GetLanguageMode(kModelQvr800), 1033);  // no key
  // Full identifiers and bare primary languages lead to the same result: 1041 is 0x411, whose low
  // ten bits are 17, and both give 1041. Likewise 1034 and 10 both give 3082. A language without
  // an entry, such as 1046, falls back to 1033.
  const std::pair<uint32_t, int32_t> languages[] = {{17, 1041}, {1041, 1041}, {1034, 3082}, {10, 3082}, {9, 1033},
                                                    {4, 2052},  {31, 1055},   {1046, 1033}, {0, 1033}};
  for (const auto& [value, want] : languages) {
    reg.SetDword(plat::RegistryView::k32, key, "SetupLangID", value);
    EXPECT_EQ(QVR_GetLanguageMode(kModelQvr800), want) << value;
  }
  // The 64-bit view is never read; sizes other than 4 read as missing; the type is not checked.
  reg.DeleteValue(plat::RegistryView::k32, key, "SetupLangID");
  reg.SetDword(plat::RegistryView::k64, key, "SetupLangID", 17);
  EXPECT_EQ(QVR_GetLanguageMode(kModelQvr800), 1033);
  // Three bytes are too few, so this reads as 0 and not as 2.
  reg.SetValue(plat::RegistryView::k32, key, "SetupMode", plat::kRegDword, {2, 0, 0});
  EXPECT_EQ(QVR_GetCustomMode(kModelQvr800), 0u);
  // Four bytes are enough even when marked as binary, and are read with the lowest byte first.
  reg.SetValue(plat::RegistryView::k32, key, "SetupMode", plat::kRegBinary, {6, 0, 0, 0});
  EXPECT_EQ(QVR_GetCustomMode(kModelQvr800), 6u);
  // Model 3 has no tools key, so each query gives its default instead of failing.
  EXPECT_EQ(QVR_GetCustomMode(3), 0u);
  EXPECT_EQ(QVR_GetLanguageMode(3), 1033);
  EXPECT_EQ(GetToolsKeyName(3), nullptr);
  EXPECT_EQ(ReadToolsDword(nullptr, "SetupMode"), 0u);
}

TEST_F(SystemInfoTest, VersionsArePackedFromTheirLowBytes) {
  // Each part keeps only its low eight bits: 300 is 0x12C and is stored as 0x2C.
  EXPECT_EQ(PackVersion(1, 2, 300, 4), 0x01022C04u);
  InstallUi({1, 2, 300, 4});
  EXPECT_EQ(GetFileVersionNumber(plat::Machine::SpoolDriverDirectory() / "QVR800Ui.dll"), 0x01022C04u);
  EXPECT_EQ(GetFileVersionNumber(plat::Machine::SpoolDriverDirectory() / "missing.dll"), 0u);
}

TEST_F(SystemInfoTest, CallerKindRules) {
  InstallUi({2, 1, 0, 7});
  // Gives the test program itself a version, which the second row below expects as the caller's.
  plat::RegisterModuleVersion(plat::RunningProgramPath(), {9, 8, 7, 6});
  struct Case {
    uint32_t reserved1, reserved2;
    uint8_t kind;
    uint32_t callerVersion, wanted, uiVersion;
  };
  // What uiReserved2 means depends on the kind. For kind 3 it is the user-interface version and
  // the caller's version comes from the running program; in the other rows it is the caller's
  // version and the interface version is read from the library. A kind of 0 becomes 4, and 0x20007
  // is cut to its low byte, 7.
  const Case cases[] = {
      {0, 0x05060708, 4, 0x05060708, kVersionFromFile, 0x02010007},
      {3, 0x01000000, 3, 0x09080706, 0, 0x01000000},
      {0x20007, 42, 7, 42, kVersionFromFile, 0x02010007},
  };
  for (const Case& c : cases) {
    JobSettings s = InitJobSettings();
    s.uiReserved1 = c.reserved1;
    s.uiReserved2 = c.reserved2;
    const SystemInfoBlock b = MakeSystemInfoBlock(s);
    // The plus sign hands the check a promoted copy, so a one-byte field prints as a number and no
    // reference to the member is taken.
    EXPECT_EQ(+b.kind, c.kind);
    EXPECT_EQ(+b.callerVersion, c.callerVersion);
    EXPECT_EQ(+b.uiVersionWanted, c.wanted);
    EXPECT_EQ(+b.uiVersion, c.uiVersion);
  }
  plat::UnregisterModuleVersion(plat::RunningProgramPath());
  std::filesystem::remove(plat::Machine::SpoolDriverDirectory() / "QVR800Ui.dll");
  EXPECT_EQ(+MakeSystemInfoBlock(InitJobSettings()).uiVersion, 0u);
  SystemInfoBlock other{};
  other.uiVersionWanted = kVersionFromFile;
  FillSystemInfo(other, 32);  // a model without a user-interface library
  EXPECT_EQ(+other.uiVersion, 0u);
}

TEST_F(SystemInfoTest, PcFactsOfTheMachine) {
  plat::SetMachineOsVersion(plat::OsVersionInfo{plat::kProductServer, 6, 3, 9600});
  plat::SetMachineCpu("VendorOnly12", std::nullopt);
  // The last value is one byte short of 128 TB, or 134217727 whole megabytes, whose low 16 bits
  // are 65535.
  plat::SetMachineMemoryStatus({uint64_t{96} << 30, uint64_t{3} << 20, (uint64_t{128} << 40) - 1});
  PcInfoBlock pc;
  // The 0xAA fill exposes any field FillPcInfo fails to write, including osReserved. The name is
  // zeroed separately, so its zero tail may come from here.
  std::memset(static_cast<void*>(&pc), 0xAA, sizeof pc);
  std::memset(pc.cpuName, 0, sizeof pc.cpuName);
  FillPcInfo(pc);
  EXPECT_EQ(+pc.osProductType, 2);
  EXPECT_EQ(+pc.osMajor, 6);
  EXPECT_EQ(+pc.osMinor, 3);
  EXPECT_EQ(+pc.osReserved, 0);
  EXPECT_EQ(std::string(pc.cpuName, 48), std::string("VendorOnly12") + std::string(36, '\0'));
  EXPECT_EQ(+pc.totalMemoryMB, 32768);  // 98304 MB cut to 16 bits
  EXPECT_EQ(+pc.freeMemoryMB, 3);
  EXPECT_EQ(+pc.freeVirtualMB, 65535);

  // A brand string, when there is one, is used in place of the vendor name seen above.
  plat::SetMachineCpu("GenuineBrand", std::string("Model 9 Processor"));
  plat::SetMachineOsVersion(std::nullopt);
  SystemInfoBlock b = MakeSystemInfoBlock(InitJobSettings());
  EXPECT_EQ(std::string(b.pc.cpuName, 48), std::string("Model 9 Processor") + std::string(31, '\0'));
  EXPECT_EQ(+b.pc.osMajor, 0);
  EXPECT_EQ(+b.pc.osProductType, 0);

  // These overrides are not held by the fixture, so they are undone by hand.
  plat::ResetMachineCpu();
  plat::ResetMachineOsVersion();
  plat::ResetMachineMemoryStatus();
  b = MakeSystemInfoBlock(InitJobSettings());
  EXPECT_EQ(+b.pc.osMajor, 10);
  EXPECT_NE(b.pc.cpuName[0], 0);  // the real processor
  EXPECT_GT(+b.pc.totalMemoryMB, 0);
}

TEST_F(SystemInfoTest, DriverDirectory) {
  const std::string want = plat::Machine::SystemDirectory().string() + "/spool/drivers/x64/3/";
  EXPECT_EQ(DriverDirectory(), want);
  char a[260];
  ASSERT_TRUE(QVR_GetDriverPathA(a, sizeof a));
  EXPECT_EQ(std::string(a), want);
  char16_t w[260];
  // The wide form takes its size in characters, not bytes.
  ASSERT_TRUE(QVR_GetDriverPathW(w, 260));
  EXPECT_EQ(qv::platform::Utf16ToUtf8(w), want);
  // Filled beforehand so that the empty string on failure is seen to be written by the call.
  char tiny[8] = "xxxxxxx";
  EXPECT_FALSE(QVR_GetDriverPathA(tiny, sizeof tiny));
  EXPECT_EQ(tiny[0], 0);
}

}  // namespace
