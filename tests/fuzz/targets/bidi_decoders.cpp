// Decoders of the fetch answers: printer status, identifiers, ink versions,
// the extended realtime status, and the log transfer over a run of items.
// Option byte 0: the decoder; for the log transfer, byte 1 how many bytes the
// sink takes before it stops (0: never stops) and the rest is a list of items
// (16-bit id, 16-bit length, bytes).
#include <vector>

#include "bidi/status.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::bidi;
  qvfuzz::Input in(data, size);
  const uint8_t which = in.Byte();
  try {
    switch (which % 5) {
      case 0: PrinterStatusJson(in.Rest()); break;
      case 1: IdentifiersJson(in.Rest()); break;
      case 2: InkVersionsRaw(in.Rest()); break;
      case 3: RealtimeStatusQvr800ExRaw(in.Rest()); break;
      default: {
        const size_t budget = size_t(in.Byte()) * 64;
        size_t taken = 0;
        LogTransfer transfer([&](const uint8_t*, size_t n) {
          taken += n;
          return budget == 0 || taken < budget;
        });
        for (int i = 0; i < 256 && !transfer.finished(); ++i) {
          Command item;
          item.id = in.Word();
          const size_t n = in.Word();
          const auto rest = in.Rest();
          if (rest.empty()) break;
          for (size_t k = 0; k < n && k < rest.size(); ++k) item.data.push_back(in.Byte());
          transfer.Handle(item);
        }
        break;
      }
    }
  } catch (...) {
    // Decoding failures are errors the C entries report; not findings.
  }
  return 0;
}
