// Decoders of the status blocks and ink answers (realtime, extended and live
// documents of every block layout), printer time words, and the parts-log
// reader over pieces of answer items. Option byte 0: the decoder (0..12 a
// status document, 13 cartridge entries, 14 cartridge answer, 15 ink
// versions, 16 a time word, 17 the parts log); byte 1 bit 0 test the status
// word; for the parts log, byte 2 the piece size (1..256) and bytes 3..6
// the number of bytes to collect.
#include <algorithm>

#include "bidi/live_status.h"
#include "bidi/parts_log.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::bidi;
  qvfuzz::Input in(data, size);
  const uint8_t which = in.Byte() % 18;
  const bool testStatus = in.Flag();
  try {
    if (which < kStatusDocumentCount) {
      StatusJson(static_cast<StatusDocument>(which), in.Rest());
    } else if (which == 13) {
      InkCartridgeEntriesJson(in.Rest());
    } else if (which == 14) {
      InkCartridgeStatusJson(in.Rest(), testStatus);
    } else if (which == 15) {
      InkVersionsJson(in.Rest(), testStatus);
    } else if (which == 16) {
      PrinterTimeText(in.Dword());
    } else {
      const size_t piece = 1 + in.Byte();
      const uint32_t collect = in.Dword();
      PartsLogReader reader(collect, [](const uint8_t*, uint64_t) { return true; });
      const auto rest = in.Rest();
      for (size_t at = 0; at < rest.size(); at += piece)
        reader.Handle(1, rest.data() + at, std::min(piece, rest.size() - at));
      reader.Handle(1, nullptr, 0);
      reader.Finish();
    }
  } catch (...) {
    // Decoding failures are error codes of the C entries; not findings.
  }
  return 0;
}
