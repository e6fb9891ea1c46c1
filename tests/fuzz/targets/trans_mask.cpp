// Transfer-layer mask file (".tvtr") read band by band. Options: byte 0 the
// band height (1..256), byte 1 the first line, byte 2 bit 0 a band width one
// more than the file's (refused).
#include <vector>

#include "fuzz_support.h"
#include "job/trans_layer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::img;
  qvfuzz::Input in(data, size);
  const int32_t height = 1 + in.Byte();
  int32_t line = in.Byte();
  const bool wider = in.Flag();
  const auto path = qvfuzz::MachineRoot() / "Temp" / "fuzz.tvtr";
  if (!qvfuzz::WriteFile(path, in.Rest())) return 0;
  TransMaskReader* reader = nullptr;
  if (OpenTransMaskReader(path.c_str(), 1, &reader) != 0) return 0;
  const int32_t width = reader->width + (wider ? 1 : 0);
  std::vector<uint8_t> rows(size_t(width) * size_t(height));
  // Bands until the reader fails or passes the last line it can name.
  for (int band = 0; band < 64 && line < 65536; ++band, line += height)
    if (ReadMaskBand(reader, width, line, height, rows.data()) != 0) break;
  CloseTransMaskReader(reader);
  return 0;
}
