// The printer-log transfer: the answer bytes come from a fake stream in chunks
// and are read as a log answer (blocks in order, early ones held back) under a
// byte limit. Options: byte 0 bit 0 a network connection ("@@" packets)
// instead of USB; byte 1 the chunk size (1..256); byte 2 the limit in units of
// 64 bytes (0: the library's own). Answers to be read carry the stamp
// kFuzzStamp. Besides memory faults, a transfer that hands on more bytes than
// the limit is a finding.
#include <cstdint>
#include <cstdlib>

#include "bidi/connector.h"
#include "bidi/bidi.h"
#include "bidi/status.h"
#include "bidi/transaction.h"
#include "bidi_chunk_connector.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::bidi;
  qvfuzz::Input in(data, size);
  const uint8_t options = in.Byte();
  const size_t chunk = 1 + in.Byte();
  const uint8_t units = in.Byte();
  const uint64_t limit = units == 0 ? kMaxAnswerBytes : uint64_t{64} * units;
  qvfuzz::ChunkConnector connector(in.Rest(), chunk,
                                   (options & 1) ? communications::kInterfaceNetwork : communications::kInterfaceUsb);
  const Request request = Request::Make(qvfuzz::kFuzzStamp, {RequestItem(items::kLog, {})});
  uint64_t delivered = 0;
  try {
    TransferLog(
        connector, request, [&](const uint8_t*, size_t n) { return delivered += n, true; }, limit);
  } catch (...) {
  }
  if (delivered > limit) std::abort();
  return 0;
}
