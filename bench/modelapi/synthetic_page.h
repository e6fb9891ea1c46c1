// Writing synthetic print-data pages for the reader and viewer benchmarks:
// raw bytes and "##" records (head by the record writer, fill to 4 bytes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "records/stream_format.h"

namespace qvbench {

inline void Put(std::FILE* f, std::initializer_list<uint8_t> bytes) {
  for (uint8_t c : bytes) std::fputc(c, f);
}

inline void Sharp(std::FILE* f, uint16_t id, const std::vector<uint8_t>& payload) {
  uint8_t head[8];
  qv::img::PutSharpHead(head, id, uint32_t(payload.size()));
  std::fwrite(head, 1, sizeof head, f);
  std::fwrite(payload.data(), 1, payload.size(), f);
  for (size_t pad = (4 - payload.size() % 4) % 4; pad; --pad) std::fputc(0, f);
}

}  // namespace qvbench
