// Colour balance file ("QVR800.tvcb", text) as the calibration loader reads
// it beside a valid calibration file. Bytes 0..3: the four balances (signed).
#include "color/color_files.h"
#include "fuzz_support.h"
#include "modelfiles/model_files.h"
#include "params/system_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input in(data, size);
  int32_t balance[4];
  for (int32_t& b : balance) b = static_cast<int8_t>(in.Byte());
  static const auto calibration = [] {
    const auto path = qvfuzz::MachineRoot() / "Temp" / "straight.tvc";
    qv::modelfiles::WriteFile(path, qv::modelfiles::MakeCalibrationFile(false));
    return path;
  }();
  if (!qvfuzz::WriteFile(qv::img::DriverDirectory() + qv::img::kBalanceFileName, in.Rest())) return 0;
  static qv::img::CalibrationTable table;
  qv::img::LoadCalibration(&table, calibration, balance[0], balance[1], balance[2], balance[3]);
  return 0;
}
