// Halftone parameter file (".tvbh", text) and a few lines halftoned with the
// parameters read. Options: byte 0 bit 0 two-bit steps, bit 1 doubling;
// byte 1 the input value of the lines.
#include <algorithm>
#include <vector>

#include "fuzz_support.h"
#include "halftone/table_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::img;
  qvfuzz::Input in(data, size);
  const uint8_t options = in.Byte();
  const uint16_t value = uint16_t(in.Byte() * 257);
  const bool doubling = (options >> 1) & 1;
  const auto path = qvfuzz::MachineRoot() / "Temp" / "fuzz.tvbh";
  if (!qvfuzz::WriteFile(path, in.Rest())) return 0;
  constexpr int32_t kWidth = 16;
  // One engine of each kind for the process (making one is slow); every
  // input starts from its fresh state: stores as made, parameters all 0.
  struct Fresh {
    TableEngine* engine = nullptr;
    TableEngine state;  // the fields as made (the tables are shared, read-only)
    std::vector<std::vector<int16_t>> stores;
  };
  static Fresh fresh[2];
  Fresh& f = fresh[doubling];
  if (f.engine == nullptr) {
    f.engine = CreateTableEngine(kWidth, doubling);
    if (f.engine == nullptr) return 0;
    for (int k = 0; k < 5; ++k)
      f.stores.emplace_back(f.engine->stores[k], f.engine->stores[k] + 3 * (f.engine->positions + 4));
    f.state = *f.engine;
  }
  TableEngine* engine = f.engine;
  *engine = f.state;
  for (int k = 0; k < 5; ++k) std::copy(f.stores[k].begin(), f.stores[k].end(), engine->stores[k]);
  const int32_t positions = engine->positions;
  if (LoadTableParams(engine, path) == 1) {
    const TableStep step = (options & 1) ? TableStep::TwoBit : TableStep::OneBit;
    std::vector<uint16_t> line(kWidth);
    for (int32_t x = 0; x < kWidth; ++x) line[x] = uint16_t(value + x * 4099);
    std::vector<std::vector<uint8_t>> out(5, std::vector<uint8_t>((positions + 3) / 4 + 1));
    const uint16_t* input[5];
    uint8_t* output[5];
    for (int p = 0; p < 5; ++p) {
      input[p] = line.data();
      output[p] = out[p].data();
    }
    for (int y = 0; y < 3; ++y) TableLine(engine, TableGroup::All, step, input, output, kWidth);
  }
  return 0;
}
