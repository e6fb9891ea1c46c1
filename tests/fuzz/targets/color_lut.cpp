// Colour lookup file (".tvl"), four or five values a node, and one line
// through the table read. Option byte: bit 0 white, bit 1 colour off.
#include "color/color_files.h"
#include "color/color_lut.h"
#include "fuzz_support.h"
#include "records/handle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input in(data, size);
  const uint8_t options = in.Byte();
  const auto path = qvfuzz::MachineRoot() / "Temp" / "fuzz.tvl";
  if (!qvfuzz::WriteFile(path, in.Rest())) return 0;
  int32_t status = 0;
  qv::img::ColorLut* lut = qv::img::LoadColorLut(path, options & 1, (options >> 1) & 1, &status);
  if (qv::img::IsValidHandle(lut)) qv::img::DeleteColorLut(lut);
  return 0;
}
