// Calibration file (".tvc"), version 6 or 10. Options: byte 0 bit 0 the
// white form, bits 1..2 colour on black / pure CMYK; byte 1 the white level;
// bytes 2..5 the four balances (signed).
#include "color/color_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input in(data, size);
  const uint8_t options = in.Byte();
  const int32_t level = in.Byte();
  int32_t balance[4];
  for (int32_t& b : balance) b = static_cast<int8_t>(in.Byte());
  const auto path = qvfuzz::MachineRoot() / "Temp" / "fuzz.tvc";
  if (!qvfuzz::WriteFile(path, in.Rest())) return 0;
  static qv::img::CalibrationTable table;
  if (options & 1)
    qv::img::LoadWhiteCalibration(&table, path, balance[0], balance[1], balance[2], balance[3], level, 0x100, 0,
                                  (options >> 1) & 1, (options >> 2) & 1);
  else
    qv::img::LoadCalibration(&table, path, balance[0], balance[1], balance[2], balance[3]);
  return 0;
}
