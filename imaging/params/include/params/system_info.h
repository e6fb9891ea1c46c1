// Facts about the PC and the installation: the system-information block that
// closes every image-process record and travels in the print data, the PC
// information block of the printer library's environment record, the Tools key
// values of each model and the printer-driver directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::img {

struct JobSettings;

#pragma pack(push, 1)
// The OS, processor and memory facts (58 bytes). The printer library copies it
// into its PC environment record.
struct PcInfoBlock {
  uint8_t osProductType = 0;  // product type AND 2: 0 workstation, 2 server
  uint8_t osMajor = 0;
  uint8_t osMinor = 0;
  uint8_t osReserved = 0;
  char cpuName[48] = {};       // brand string, or the 12-byte vendor id and zeros
  uint16_t totalMemoryMB = 0;  // low 16 bits of the MB count
  uint16_t freeMemoryMB = 0;
  uint16_t freeVirtualMB = 0;
};

struct SystemInfoBlock {
  uint8_t kind = 0;  // caller kind 1..255; 4 when the caller gives none
  uint8_t reserved1[3] = {};
  uint32_t callerVersion = 0;  // packed; kVersionFromFile asks for the running program's
  uint32_t uiVersionWanted = 0;
  uint32_t uiVersion = 0;  // packed version of the model's UI library
  PcInfoBlock pc;
  uint8_t reserved74[2] = {};
};
#pragma pack(pop)

static_assert(sizeof(PcInfoBlock) == 58);
static_assert(offsetof(PcInfoBlock, cpuName) == 4);
static_assert(offsetof(PcInfoBlock, totalMemoryMB) == 52);
static_assert(sizeof(SystemInfoBlock) == 76);
static_assert(offsetof(SystemInfoBlock, callerVersion) == 4);
static_assert(offsetof(SystemInfoBlock, uiVersionWanted) == 8);
static_assert(offsetof(SystemInfoBlock, uiVersion) == 12);
static_assert(offsetof(SystemInfoBlock, pc) == 16);
static_assert(offsetof(SystemInfoBlock, pc) + offsetof(PcInfoBlock, cpuName) == 20);
static_assert(offsetof(SystemInfoBlock, pc) + offsetof(PcInfoBlock, totalMemoryMB) == 68);
static_assert(offsetof(SystemInfoBlock, pc) + offsetof(PcInfoBlock, freeVirtualMB) == 72);

// The all-bits-set version word (-1): "take the version from the file".
inline constexpr uint32_t kVersionFromFile = 0xFFFFFFFFu;
// Model bit of the QVR800 in the Tools-key table and the printer type word.
inline constexpr int32_t kModelQvr800 = 1024;

// major<<24 | minor<<16 | build<<8 | revision, each part cut to its low 8 bits.
uint32_t PackVersion(uint32_t major, uint32_t minor, uint32_t build, uint32_t revision);

// Packed version of a file, 0 when it has no readable version.
uint32_t GetFileVersionNumber(const std::filesystem::path& file);
uint32_t GetFileVersionNumber(std::u16string_view file);

// Tools key of a model bit ("SOFTWARE\Velmora\QVR800 Tools"), nullptr for any
// other value (also for combinations of bits).
const char* GetToolsKeyName(int32_t modelBit);
// File name of the model's user-interface library, nullptr when it has none.
const char* GetUiLibraryName(int32_t modelBit);
// A 4-byte value of an HKLM key in the 32-bit view; 0 for a missing key or
// value, or a value of any other size. The type is not checked.
uint32_t ReadToolsDword(const char* subkey, const char* valueName);
uint32_t QVR_GetCustomMode(int32_t modelBit);
// Bits of the "SetupMode" value. Every reader of a bit takes it from here.
// The lowest resolution is accepted (QVR-5 generation, QVR2) and offered (QVR2).
inline constexpr uint32_t kSetupModeLowResolution = 1u << 0;
// The minimum whiteness (byMinWhite) goes down to 0: the option checks and
// the ranges of the options and advanced dialogs.
inline constexpr uint32_t kSetupModeMinWhiteZero = 1u << 1;
// DTG at HQ prints with the factor 15 instead of 14 (QVR-5 generation's print time).
inline constexpr uint32_t kSetupModeFastHq = 1u << 2;
// The language id of "SetupLangID"; 1033 by default.
int32_t QVR_GetLanguageMode(int32_t modelBit);
// The languages of the Tools services: all but Brazilian Portuguese.
inline constexpr int32_t kToolsLanguages[] = {2052, 1031, 3082, 1036, 1040, 1041, 1042, 1049, 1055};
// The language-id mapping of QVR_GetLanguageMode, on its own (SetupLanguageOf
// over the Tools services' languages).
int32_t MapSetupLanguage(uint32_t value);

// The printer-driver directory, always ending in '/', into a buffer of size
// units; when it does not fit, the buffer gets an empty text and the result is
// false. Callers pass 260.
bool QVR_GetDriverPathA(char* buffer, size_t size = 260);
bool QVR_GetDriverPathW(char16_t* buffer, size_t size = 260);
std::string DriverDirectory();  // the same text, unbounded

void GetOsVersion(PcInfoBlock& pc);
void GetCpuBrand(char (&cpuName)[48]);
void GetMemorySizes(uint16_t& totalMB, uint16_t& freeMB, uint16_t& freeVirtualMB);
// OS, processor and memory facts of this PC.
void FillPcInfo(PcInfoBlock& pc);
// Completes a block whose first 16 bytes the caller has set.
void FillSystemInfo(SystemInfoBlock& block, int32_t modelBit);
// Builds the block of a job for the QVR800 (caller kind and versions from
// uiReserved1 and uiReserved2).
SystemInfoBlock MakeSystemInfoBlock(const JobSettings& settings);

}  // namespace qv::img
