// The communication library's answer grammar: the printer's answer bytes come
// from a fake stream in chunks, read by one of the three transaction forms.
// Options: byte 0 bits 0..1 the form (plain, streaming, chunked), bit 2 a
// network connection ("@@" packets) instead of USB; byte 1 the chunk size
// (1..256); byte 2 the number of request items (1..4). Answers to be read
// carry the stamp kFuzzStamp.
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "bidi/connector.h"
#include "bidi/transaction.h"
#include "bidi_chunk_connector.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qv::bidi;
  qvfuzz::Input in(data, size);
  const uint8_t options = in.Byte();
  const size_t chunk = 1 + in.Byte();
  const int items = 1 + in.Pick(4);
  qvfuzz::ChunkConnector connector(in.Rest(), chunk,
                                   (options & 4) ? communications::kInterfaceNetwork : communications::kInterfaceUsb);
  std::vector<RequestItem> request;
  for (int i = 0; i < items; ++i) request.emplace_back(uint16_t(1 + i), std::vector<uint8_t>{});
  const Request r = Request::Make(qvfuzz::kFuzzStamp, request);
  // Every failure is an exception the C entries turn into an error record;
  // only memory faults and undefined behaviour are findings here.
  try {
    switch (options & 3) {
      case 0: Transact(connector, r); break;
      case 1: TransactStreaming(connector, r, [](const Command&) {}); break;
      default: TransactChunked(connector, r, [](uint32_t, const uint8_t*, uint64_t) {}); break;
    }
  } catch (...) {
  }
  return 0;
}
