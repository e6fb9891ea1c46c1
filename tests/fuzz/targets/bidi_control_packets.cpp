// The network control port's answer reading and the parts-log reader. The
// printer's bytes come from a fake network stream in chunks. Option byte 0
// bit 0: the streamed form into a parts-log reader (else the whole-packet
// exchange); byte 1 the chunk size (1..256).
#include <algorithm>
#include <cstring>
#include <memory>

#include "bidi/connector.h"
#include "bidi/error.h"
#include "bidi/network_control.h"
#include "bidi/parts_log.h"
#include "bidi_chunk_connector.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Input in(data, size);
  const bool streamed = in.Flag();
  const size_t chunk = 1 + in.Byte();
  qvfuzz::ChunkConnector connector(in.Rest(), chunk, qv::bidi::communications::kInterfaceNetwork);
  const qv::bidi::StatusPacket request{0x000B, std::vector<uint8_t>(8, 0)};
  try {
    if (streamed) {
      uint64_t delivered = 0;
      qv::bidi::PartsLogReader reader(qv::bidi::kControlPartsLogAnswer, [&](const uint8_t*, uint64_t n) {
        delivered += n;
        return true;
      });
      qv::bidi::NetworkControl::ExchangeStreaming(connector, request,
                                                  [&](uint16_t command, const uint8_t* p, uint64_t n) {
                                                    if (n > 1024) __builtin_trap();  // pieces of at most 1024 bytes
                                                    reader.Handle(command, p, n);
                                                  });
      (void)reader.Finish();
      if (delivered != reader.logSize()) __builtin_trap();
    } else {
      const qv::bidi::StatusPacket answer = qv::bidi::NetworkControl::Exchange(connector, request);
      if (answer.payload.size() > in.Rest().size()) __builtin_trap();  // never more than arrived
    }
  } catch (const qv::bidi::Error&) {
  } catch (const std::invalid_argument&) {
    // the summary's texts are not UTF-8: the C frame reports -1
  }
  return 0;
}
