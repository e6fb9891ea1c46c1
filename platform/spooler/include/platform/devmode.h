// The host's public device mode (DEVMODEW, 220 bytes), the part of every
// printer's and job's settings that comes before a driver's private part.
// One definition for the spooler's default devmode, the installer and the
// driver plug-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qv::platform {

inline constexpr uint32_t kDmOrientation = 0x00000001;
inline constexpr uint32_t kDmPaperSize = 0x00000002;
inline constexpr uint32_t kDmPaperLength = 0x00000004;
inline constexpr uint32_t kDmPaperWidth = 0x00000008;
inline constexpr uint32_t kDmCopies = 0x00000100;
inline constexpr uint16_t kDmSpecVersion = 0x0401;
inline constexpr int16_t kDmPaperA4 = 9;

#pragma pack(push, 1)
struct DevModeW {
  char16_t dmDeviceName[32];
  uint16_t dmSpecVersion;
  uint16_t dmDriverVersion;
  uint16_t dmSize;
  uint16_t dmDriverExtra;
  uint32_t dmFields;
  int16_t dmOrientation;
  int16_t dmPaperSize;
  int16_t dmPaperLength;  // tenths of a millimetre
  int16_t dmPaperWidth;
  int16_t dmScale;
  int16_t dmCopies;
  int16_t dmDefaultSource;
  int16_t dmPrintQuality;
  int16_t dmColor;
  int16_t dmDuplex;
  int16_t dmYResolution;
  int16_t dmTTOption;
  int16_t dmCollate;
  char16_t dmFormName[32];
  uint16_t dmLogPixels;
  uint32_t dmBitsPerPel;
  uint32_t dmPelsWidth;
  uint32_t dmPelsHeight;
  uint32_t dmDisplayFlags;
  uint32_t dmDisplayFrequency;
  uint32_t dmICMMethod;
  uint32_t dmICMIntent;
  uint32_t dmMediaType;
  uint32_t dmDitherType;
  uint32_t dmReserved1;
  uint32_t dmReserved2;
  uint32_t dmPanningWidth;
  uint32_t dmPanningHeight;
};
#pragma pack(pop)
static_assert(sizeof(DevModeW) == 220);
static_assert(offsetof(DevModeW, dmSize) == 68);
static_assert(offsetof(DevModeW, dmFields) == 72);
static_assert(offsetof(DevModeW, dmPaperSize) == 78);
static_assert(offsetof(DevModeW, dmPaperLength) == 80);
static_assert(offsetof(DevModeW, dmPaperWidth) == 82);
static_assert(offsetof(DevModeW, dmFormName) == 102);
static_assert(offsetof(DevModeW, dmLogPixels) == 166);

// The devmode a printer gets when it is added without one: the device name
// (cut to 31 units), A4 portrait, one copy; paper size, length and width set.
DevModeW DefaultDevmode(std::u16string_view deviceName);
std::vector<uint8_t> DevmodeBytes(const DevModeW& devmode);
// The public part of stored devmode bytes; false when they are shorter than it.
bool ReadDevmode(const std::vector<uint8_t>& bytes, DevModeW* out);

}  // namespace qv::platform
