// Memory block answers, payloads and the block checksum.
#include "bidi/eeprom.h"

#include "bidi/error.h"
#include "bytes.h"

namespace qv::bidi {

// Adds the data as big-endian 32-bit words modulo 2^32, with a short tail padded by zeros on the
// right. The bytes 00 00 00 01 02 give 1 + 0x02000000 = 0x02000001, and empty data gives 0.
uint32_t BlockChecksum(std::span<const uint8_t> data) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) sum += detail::Be32(data.data() + i);
  if (i < data.size()) {
    uint8_t last[4] = {0, 0, 0, 0};
    for (size_t k = 0; i + k < data.size(); ++k) last[k] = data[i + k];
    sum += detail::Be32(last);
  }
  return sum;
}

std::vector<BlockInfo> DecodeBlockList(std::span<const uint8_t> item) {
  if (item.size() < 16) throw Error(kErrorInvalidAnswer);
  const size_t n = item[4];
  // A 16-byte head is followed by 16 bytes per block, so a count of 2 needs 48 bytes. Passing this
  // test keeps the loop below inside the item.
  if (item.size() < 16 * (n + 1)) throw Error(kErrorInvalidAnswer);
  if (const uint32_t result = detail::Be32(item.data()); result != 0) throw Error(static_cast<int32_t>(result));
  std::vector<BlockInfo> out;
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const uint8_t* e = item.data() + 16 + 16 * k;
    out.push_back(BlockInfo{detail::Be32(e), detail::Be32(e + 4), detail::Be32(e + 8)});
  }
  return out;
}

LoadedBlock DecodeBlock(std::span<const uint8_t> item) {
  if (item.size() < 4) throw Error(kErrorInvalidAnswer);
  // Tested before the full length, so a refusal of only 4 bytes still reports its own code.
  if (const uint32_t result = detail::Be32(item.data()); result != 0) throw Error(static_cast<int32_t>(result));
  if (item.size() < 24) throw Error(kErrorInvalidAnswer);
  // Held in 64 bits so that 24 + length cannot wrap, even for 0xFFFFFFFF.
  const uint64_t length = detail::Be32(item.data() + 16);
  if (24 + length > item.size()) throw Error(kErrorInvalidAnswer);
  // A view into `item`, not a copy: `item` must stay alive while it is used.
  const std::span<const uint8_t> data = item.subspan(20, static_cast<size_t>(length));
  if (detail::Be32(item.data() + 20 + length) != BlockChecksum(data)) throw Error(kErrorInvalidAnswer);
  return LoadedBlock{detail::Be32(item.data() + 8), detail::Be32(item.data() + 12), data};
}

// Writes id, attribute, length, data and checksum, so 5 data bytes make a payload of 21.
std::vector<uint8_t> StorePayload(uint32_t id, uint32_t attribute, std::span<const uint8_t> data) {
  if (data.size() > UINT32_MAX) throw Error(kErrorInvalidArgument, "block");
  std::vector<uint8_t> payload;
  payload.reserve(16 + data.size());
  detail::PutBe32(payload, id);
  detail::PutBe32(payload, attribute);
  detail::PutBe32(payload, static_cast<uint32_t>(data.size()));
  payload.insert(payload.end(), data.begin(), data.end());
  detail::PutBe32(payload, BlockChecksum(data));
  return payload;
}

}  // namespace qv::bidi
