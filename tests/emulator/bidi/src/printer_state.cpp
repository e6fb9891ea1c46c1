// The emulated printer's memory blocks and component versions.
#include "qvemu/printer_state.h"

namespace qvemu::bidi {
namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
AnswerItem Result(uint16_t id, uint32_t word) { return ResultItem(id, word); }

}  // namespace

uint32_t PrinterState::Checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= size; i += 4) sum += Be32(data + i);
  uint8_t w[4] = {0, 0, 0, 0};
  for (size_t k = 0; i + k < size; ++k) w[k] = data[i + k];
  return i < size ? sum + Be32(w) : sum;
}

void PrinterState::SetBlock(uint32_t id, uint32_t attribute, std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  blocks_[id] = Block{attribute, std::move(data)};
}

std::map<uint32_t, PrinterState::Block> PrinterState::Blocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return blocks_;
}

void PrinterState::SetComponentVersion(uint16_t component, uint32_t version) {
  std::lock_guard<std::mutex> lock(mutex_);
  versions_[component] = version;
}

std::map<uint16_t, uint32_t> PrinterState::ComponentVersions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return versions_;
}

std::vector<std::pair<uint8_t, uint32_t>> PrinterState::Images() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return images_;
}

std::vector<AnswerItem> PrinterState::Answer(const ParsedItem& item) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<uint8_t>& p = item.payload;
  switch (item.id) {
    case 85: {  // block list: n at byte 4, 16-byte entries from 16
      std::vector<uint8_t> out(16, 0);
      out[4] = uint8_t(blocks_.size());
      for (const auto& [id, block] : blocks_) {
        PutBe32(out, id);
        PutBe32(out, block.attribute);
        PutBe32(out, uint32_t(block.data.size()));
        PutBe32(out, 0);
      }
      return {AnswerItem{38, out}};
    }
    case 28: {  // block load: id, attribute, L, data, checksum at 8..
      if (p.size() < 4) return {Result(7, 1)};
      auto it = blocks_.find(Be32(p.data()));
      if (it == blocks_.end()) return {Result(7, 2)};
      std::vector<uint8_t> out(8, 0);
      PutBe32(out, it->first);
      PutBe32(out, it->second.attribute);
      PutBe32(out, uint32_t(it->second.data.size()));
      out.insert(out.end(), it->second.data.begin(), it->second.data.end());
      PutBe32(out, Checksum(it->second.data.data(), it->second.data.size()));
      return {AnswerItem{7, out}};
    }
    case 23: {  // block store: id, attribute, size, data, checksum; refused when the checksum is wrong
      if (p.size() < 16) return {Result(9, 1)};
      const uint32_t size = Be32(p.data() + 8);
      if (p.size() < 16 + size) return {Result(9, 1)};
      if (Be32(p.data() + 12 + size) != Checksum(p.data() + 12, size)) return {Result(9, 3)};
      blocks_[Be32(p.data())] = Block{Be32(p.data() + 4), std::vector<uint8_t>(p.begin() + 12, p.begin() + 12 + size)};
      return {Result(9, 0)};
    }
    case 27: {  // component versions (payload 05): 16-byte entries after the result word
      if (p.empty() || p[0] != 5) return {};
      std::vector<uint8_t> out(4, 0);
      for (const auto& [component, version] : versions_) {
        out.push_back(uint8_t(component >> 8));
        out.push_back(uint8_t(component));
        out.push_back(0);
        out.push_back(0);
        PutBe32(out, version);
        out.resize(out.size() + 8, 0);
      }
      return {AnswerItem{4, out}};
    }
    case 26: {  // one component image of an update: it sets the version of component id << 8
      if (p.size() < 16) return {};
      const uint32_t size = Be32(p.data() + 4);
      if (p.size() != 16 + size || Be32(p.data() + 12 + size) != Checksum(p.data() + 12, size)) return {};
      versions_[uint16_t(p[0] << 8)] = Be32(p.data() + 8);
      images_.emplace_back(p[0], size);
      return {};
    }
    default:
      return {};
  }
}

}  // namespace qvemu::bidi
