// The default public devmode.
#include "platform/devmode.h"

#include <algorithm>
#include <cstring>

namespace qv::platform {

// Builds an A4 portrait devmode for a named device and converts devmodes to and from raw bytes by
// copying the structure's memory.
DevModeW DefaultDevmode(std::u16string_view deviceName) {
  DevModeW d{};
  // Longer names are cut to 31 units; the zeroed structure supplies the terminator.
  const size_t n = std::min<size_t>(deviceName.size(), 31);
  std::copy_n(deviceName.data(), n, d.dmDeviceName);
  d.dmSpecVersion = kDmSpecVersion;
  d.dmSize = sizeof(DevModeW);
  d.dmFields = kDmOrientation | kDmPaperSize | kDmPaperLength | kDmPaperWidth | kDmCopies;
  d.dmOrientation = 1;  // portrait
  d.dmPaperSize = kDmPaperA4;
  // Lengths are in tenths of a millimetre: 2970 is 297 mm.
  d.dmPaperLength = 2970;
  d.dmPaperWidth = 2100;
  d.dmScale = 100;
  d.dmCopies = 1;
  return d;
}

std::vector<uint8_t> DevmodeBytes(const DevModeW& devmode) {
  std::vector<uint8_t> bytes(sizeof devmode);
  std::memcpy(bytes.data(), &devmode, sizeof devmode);
  return bytes;
}

bool ReadDevmode(const std::vector<uint8_t>& bytes, DevModeW* out) {
  // Bytes beyond the public structure are accepted and ignored; a shorter buffer leaves the output
  // untouched.
  if (!out || bytes.size() < sizeof(DevModeW)) return false;
  std::memcpy(out, bytes.data(), sizeof(DevModeW));
  return true;
}

}  // namespace qv::platform
