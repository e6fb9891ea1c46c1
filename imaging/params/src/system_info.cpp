// System-information block, Tools-key values and the printer-driver directory.
#include "params/system_info.h"

#include <cstring>

#include "params/job_settings.h"
#include "params/setup_language.h"
#include "platform/code_page.h"
#include "platform/cpu_info.h"
#include "platform/file_version.h"
#include "platform/machine.h"
#include "platform/memory_status.h"
#include "platform/os_version.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace qv::img {

namespace {

// Describes the machine and the installed printer software. A constant table ties a model bit to
// its registry key and UI library, and the lookups by model go through it, reading registry values
// or naming the file whose version is wanted. MakeSystemInfoBlock decides which versions the job
// supplies and marks the others with kVersionFromFile; FillSystemInfo then replaces the markers
// and adds the OS, processor and memory data. Failed lookups mostly end as 0, null or an empty
// path rather than an error code.
struct ToolsEntry {
  int32_t modelBit;
  const char* subkey;
  const char* uiLibrary;
};

// A null library marks a model that has a registry key but no UI library; its UI version then
// comes out as 0.
constexpr ToolsEntry kToolsKeys[] = {
    {1, "SOFTWARE\\Velmora\\QV-1 Tools", "QV1Ui.dll"},
    {2, "SOFTWARE\\Velmora\\QVR-2 Tools", "QVR2Ui.dll"},
    {4, "SOFTWARE\\Velmora\\QVRmax Tools", "QVRmaxUi.dll"},
    {8, "SOFTWARE\\Velmora\\QVR-5 Tools", "QVR5Ui.dll"},
    {16, "SOFTWARE\\Velmora\\QVR-5 SP Tools", "QVR5SPUi.dll"},
    {32, "SOFTWARE\\Velmora\\QVR-5 IS Tools", nullptr},
    {64, "SOFTWARE\\Velmora\\QVR900PB Tools", "QVR900PBUi.dll"},
    {128, "SOFTWARE\\Velmora\\QVR650 Tools", "QVR650Ui.dll"},
    {256, "SOFTWARE\\Velmora\\QVR-5e Tools", "QVR5eUi.dll"},
    {512, "SOFTWARE\\Velmora\\QVR-5e SP Tools", "QVR5eSPUi.dll"},
    {1024, "SOFTWARE\\Velmora\\QVR800 Tools", "QVR800Ui.dll"},
};

// The match is on the whole value, not on single bits, so 3 (1 and 2 together) finds no row. The
// result points into the constant table and stays valid.
const ToolsEntry* FindModel(int32_t modelBit) {
  for (const ToolsEntry& e : kToolsKeys)
    if (e.modelBit == modelBit) return &e;
  return nullptr;
}

// Starts and ends with a slash, so a file name can be appended directly.
constexpr const char kDriverSuffix[] = "/spool/drivers/x64/3/";

// The Windows system directory as the stand-in machine reports it.
std::string SystemDirectoryText() { return platform::Machine::SystemDirectory().string(); }

// size counts units, not bytes, and includes the terminator: a path of 10 units needs 11. A path
// that does not fit is not cut; the buffer becomes an empty string and the result is false.
template <typename Unit>
bool CopyPath(const std::basic_string<Unit>& text, Unit* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  if (text.size() + 1 > size) {
    buffer[0] = Unit(0);
    return false;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = Unit(0);
  return true;
}

}  // namespace

uint32_t PackVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision) {
  return (major & 0xFF) << 24 | (minor & 0xFF) << 16 | (build & 0xFF) << 8 | (revision & 0xFF);
}

// A file whose version cannot be read gives 0, the same number as version 0.0.0.0.
uint32_t GetFileVersionNumber(const std::filesystem::path& file) {
  const std::optional<platform::FileVersion> v = platform::ReadFileVersion(file);
  return v ? PackVersion(v->major, v->minor, v->build, v->revision) : 0;
}

uint32_t GetFileVersionNumber(std::u16string_view file) { return GetFileVersionNumber(platform::PathFromWide(file)); }

const char* GetToolsKeyName(int32_t modelBit) {
  const ToolsEntry* e = FindModel(modelBit);
  return e ? e->subkey : nullptr;
}

const char* GetUiLibraryName(int32_t modelBit) {
  const ToolsEntry* e = FindModel(modelBit);
  return e ? e->uiLibrary : nullptr;
}

// Accepts a null subkey so that the result of GetToolsKeyName can be passed straight in. A missing
// value, one that is not 4 bytes long and a stored 0 all give 0, so callers cannot tell them
// apart.
uint32_t ReadToolsDword(const char* subkey, const char* valueName) {
  if (!subkey || !valueName) return 0;
  platform::RegistryValue value;
  if (platform::Registry().Query(platform::RegistryView::k32, subkey, valueName, &value) !=
          platform::RegistryStatus::kOk ||
      value.data.size() != 4)
    return 0;
  // The lowest byte comes first: 09 04 00 00 reads as 0x0409.
  return static_cast<uint32_t>(value.data[0]) | static_cast<uint32_t>(value.data[1]) << 8 |
         static_cast<uint32_t>(value.data[2]) << 16 | static_cast<uint32_t>(value.data[3]) << 24;
}

uint32_t QVR_GetCustomMode(int32_t modelBit) { return ReadToolsDword(GetToolsKeyName(modelBit), "SetupMode"); }

int32_t MapSetupLanguage(uint32_t value) {
  static constexpr auto kTable = SetupLanguagesOf(kToolsLanguages);
  return SetupLanguageOf(value, kTable);
}

int32_t QVR_GetLanguageMode(int32_t modelBit) {
  // An unknown model or missing value reaches the mapping as 0.
  return MapSetupLanguage(ReadToolsDword(GetToolsKeyName(modelBit), "SetupLangID"));
}

std::string DriverDirectory() { return SystemDirectoryText() + kDriverSuffix; }

// The system directory is at most 260 characters as the system reports it; a
// longer one gives no directory at all rather than a wrong one. The ANSI form
// is the path's own (platform/paths.h), so a folder in any script stays the
// same folder; one that cannot be carried gives no directory either.
bool QVR_GetDriverPathA(char* buffer, size_t size) {
  const std::string system = SystemDirectoryText();
  std::string path;
  if (system.size() < 260 && platform::Utf8ToAnsiPath(system, &path)) path += kDriverSuffix;
  // The copy runs even for an empty path, so a usable buffer ends up holding an empty string; the
  // second test then turns that into a failure.
  return CopyPath(path, buffer, size) && !path.empty();
}

bool QVR_GetDriverPathW(char16_t* buffer, size_t size) {
  const std::string system = SystemDirectoryText();
  // The limit is checked on the UTF-8 text, so it counts bytes, not UTF-16 units.
  const std::u16string path = system.size() < 260 ? platform::Utf8ToUtf16(system + kDriverSuffix) : std::u16string();
  return CopyPath(path, buffer, size) && !path.empty();
}

void GetOsVersion(PcInfoBlock& pc) {
  // Cleared first, so a failed query leaves zeros instead of old values.
  pc.osProductType = pc.osMajor = pc.osMinor = pc.osReserved = 0;
  if (const std::optional<platform::OsVersionInfo> v = platform::QueryOsVersion()) {
    // Only bit 2 is kept: a product type of 3 gives 2, and 1 gives 0.
    pc.osProductType = static_cast<uint8_t>(v->productType & 2);
    pc.osMajor = static_cast<uint8_t>(v->major);
    pc.osMinor = static_cast<uint8_t>(v->minor);
  }
}

namespace {
void CpuBrandFrom(const platform::CpuidSource& cpu, char (&name)[48]) {
  // Leaf 0x80000000 reports the highest extended leaf, and the brand text needs leaves up to
  // 0x80000004. Without them the 12-byte vendor text is used, whose register order is EBX, EDX,
  // ECX. The other 36 bytes are left as the caller had them.
  if (cpu.Query(0x80000000u).eax < 0x80000004u) {
    const platform::CpuidRegisters r = cpu.Query(0);
    std::memcpy(name, &r.ebx, 4);
    std::memcpy(name + 4, &r.edx, 4);
    std::memcpy(name + 8, &r.ecx, 4);
    return;
  }
  // Three leaves of 16 bytes fill all 48 bytes of the name.
  for (uint32_t i = 0; i < 3; ++i) {
    const platform::CpuidRegisters r = cpu.Query(0x80000002u + i);
    const uint32_t words[4] = {r.eax, r.ebx, r.ecx, r.edx};
    std::memcpy(name + 16 * i, words, 16);
  }
}
}  // namespace

void GetCpuBrand(char (&cpuName)[48]) { CpuBrandFrom(*platform::MachineCpuid(), cpuName); }

void GetMemorySizes(uint16_t& totalMB, uint16_t& freeMB, uint16_t& freeVirtualMB) {
  const platform::MemoryStatus m = platform::QueryMemoryStatus();
  // Shifting by 20 turns bytes into whole megabytes: 8589934592 becomes 8192.
  totalMB = static_cast<uint16_t>(m.totalPhysical >> 20);
  freeMB = static_cast<uint16_t>(m.availablePhysical >> 20);
  freeVirtualMB = static_cast<uint16_t>(m.availableVirtual >> 20);
}

void FillPcInfo(PcInfoBlock& pc) {
  GetOsVersion(pc);
  GetCpuBrand(pc.cpuName);
  uint16_t total = 0, free = 0, virt = 0;
  GetMemorySizes(total, free, virt);
  pc.totalMemoryMB = total;
  pc.freeMemoryMB = free;
  pc.freeVirtualMB = virt;
}

void FillSystemInfo(SystemInfoBlock& block, int32_t modelBit) {
  if (block.callerVersion == kVersionFromFile)
    block.callerVersion = GetFileVersionNumber(platform::RunningProgramPath());
  // A marker in either field triggers the lookup, but the result goes into uiVersion;
  // uiVersionWanted keeps its marker.
  if (block.uiVersion == kVersionFromFile || block.uiVersionWanted == kVersionFromFile) {
    const char* library = GetUiLibraryName(modelBit);
    block.uiVersion = library ? GetFileVersionNumber(std::filesystem::path(DriverDirectory() + library)) : 0;
  }
  FillPcInfo(block.pc);
}

SystemInfoBlock MakeSystemInfoBlock(const JobSettings& settings) {
  SystemInfoBlock block{};
  // Only the low byte selects the kind, so 0x0103 counts as 3. Kind 0 is recorded as 4.
  const uint8_t kind = static_cast<uint8_t>(settings.uiReserved1);
  const uint32_t version = settings.uiReserved2;
  if (kind == 0) {
    block.kind = 4;
    block.callerVersion = version;
    block.uiVersionWanted = kVersionFromFile;
  } else if (kind == 3) {
    block.kind = 3;
    block.callerVersion = kVersionFromFile;
    block.uiVersion = version;
  } else {
    block.kind = kind;
    block.callerVersion = version;
    block.uiVersionWanted = kVersionFromFile;
  }
  // Must follow the branches, because it resolves the markers they set. A supplied version equal
  // to kVersionFromFile is looked up as well.
  FillSystemInfo(block, kModelQvr800);
  return block;
}

}  // namespace qv::img
