// White-ink weight file (".tvw", text) and a line weighed with the table
// read. Options: byte 0 the highlight index, byte 1 bit 0 high resolution,
// bit 1 eco, bit 2 film method; byte 2 the line width.
#include <vector>

#include "color/color_files.h"
#include "color/ink_corrections.h"
#include "fuzz_support.h"
#include "params/system_info.h"
#include "records/handle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input in(data, size);
  const int32_t highlight = static_cast<int8_t>(in.Byte());
  const uint8_t flags = in.Byte();
  const int32_t width = 1 + in.Byte();
  const int32_t resolution = (flags & 1) ? 3 : 1;
  const int32_t eco = (flags >> 1) & 1;
  qvfuzz::MachineRoot();
  const std::string name = qv::img::WhiteWeightFileName(highlight, resolution, eco);
  if (!qvfuzz::WriteFile(qv::img::DriverDirectory() + name, in.Rest())) return 0;
  int32_t status = 0;
  qv::img::WhiteWeightTable* table =
      qv::img::LoadWhiteWeights(width, 0, highlight, resolution, eco, (flags >> 2) & 1, &status);
  if (!qv::img::IsValidHandle(table)) return 0;
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37);
  std::vector<uint16_t> white(static_cast<size_t>(width));
  qv::img::ApplyWhiteWeights(table, rgb.data(), white.data());
  qv::img::DeleteWhiteWeightTable(table);
  return 0;
}
