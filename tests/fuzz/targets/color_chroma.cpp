// Chroma file ("QVR800.tvcp") of the driver directory. Option byte: the
// saturation level (signed).
#include "color/color_files.h"
#include "fuzz_support.h"
#include "params/system_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input in(data, size);
  const int32_t level = static_cast<int8_t>(in.Byte());
  qvfuzz::MachineRoot();
  if (!qvfuzz::WriteFile(qv::img::DriverDirectory() + qv::img::kChromaFileName, in.Rest())) return 0;
  qv::img::ToneCurve curve;
  qv::img::LoadChromaCurve(&curve, level);
  return 0;
}
