// Contrast (improve) file (".tvia"). Option byte: the level (signed).
#include "color/color_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input in(data, size);
  const int32_t level = static_cast<int8_t>(in.Byte());
  const auto path = qvfuzz::MachineRoot() / "Temp" / "fuzz.tvia";
  if (!qvfuzz::WriteFile(path, in.Rest())) return 0;
  qv::img::ToneCurve curve;
  qv::img::LoadImproveCurve(path, level, &curve);
  return 0;
}
