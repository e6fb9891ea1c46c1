// Printer memory blocks: the block checksum (also used by firmware images),
// the list and block answers, and the store payload. The library gives no
// block a meaning; it moves bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qv::bidi {

namespace items {
inline constexpr uint16_t kListBlocks = 85, kListBlocksAnswer = 38;
inline constexpr uint16_t kLoadBlock = 28, kLoadBlockAnswer = 7;
inline constexpr uint16_t kStoreBlock = 23, kStoreBlockAnswer = 9;
}  // namespace items

// Sum of the big-endian 32-bit words of `data` (a last partial word filled
// with zero bytes on its right), modulo 2^32.
uint32_t BlockChecksum(std::span<const uint8_t> data);

struct BlockInfo {
  uint32_t id;
  uint32_t attribute;
  uint64_t size;
};

// The list answer (item 38): n at byte 4, entries of 16 bytes from 16 on;
// the length is checked (1006) before the result word (thrown).
std::vector<BlockInfo> DecodeBlockList(std::span<const uint8_t> item);

struct LoadedBlock {
  uint32_t id;
  uint32_t attribute;
  std::span<const uint8_t> data;  // inside the answer item
};

// The block answer (item 7): at least 4 bytes, the result word, at least 24
// bytes, the data of length L at 20 within the item, its checksum after it.
LoadedBlock DecodeBlock(std::span<const uint8_t> item);

// id, attribute, size, data, checksum; a size beyond 32 bits is 1000.
std::vector<uint8_t> StorePayload(uint32_t id, uint32_t attribute, std::span<const uint8_t> data);

}  // namespace qv::bidi
