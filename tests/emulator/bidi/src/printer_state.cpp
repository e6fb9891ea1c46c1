// The emulated printer's memory blocks and component versions.
#include "qvemu/printer_state.h"

#include <algorithm>

namespace qvemu::bidi {
namespace {

// Holds the state behind the emulated printer's answers: memory blocks, component versions,
// received images and settings. Answer takes one parsed request item, picks a case by its id,
// reads or changes that state and returns the answer items, which may be none. Tests can seed and
// inspect the same state through the setters and getters, and the getters hand out copies. Apart
// from Checksum, which touches no member, the class's methods here hold mutex_ for their whole
// run. Numbers wider than a byte are big-endian in both directions.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
AnswerItem Result(uint16_t id, uint32_t word) { return ResultItem(id, word); }

}  // namespace

// Adds the data up as big-endian 32-bit words, wrapping modulo 2^32. One to three leftover bytes
// are padded with zeros on the right: 00 00 00 01 02 gives 1 + 0x02000000 = 0x02000001. Empty data
// gives 0 and the pointer is not read.
uint32_t PrinterState::Checksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 4 <= size; i += 4) sum += Be32(data + i);
  uint8_t w[4] = {0, 0, 0, 0};
  for (size_t k = 0; i + k < size; ++k) w[k] = data[i + k];
  return i < size ? sum + Be32(w) : sum;
}

// Attribute and data are replaced together when the id is already present, so a block never mixes
// old and new parts.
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

PrinterState::Settings PrinterState::GetSettings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

// Replaces the whole record. A caller that gets, edits and sets it takes the lock twice, so a
// settings item answered in between is overwritten.
void PrinterState::SetSettings(const Settings& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = settings;
}

// The lock is held across the whole switch and std::mutex is not recursive, so a case must use the
// members directly and not call the locking getters or setters.
std::vector<AnswerItem> PrinterState::Answer(const ParsedItem& item) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<uint8_t>& p = item.payload;
  switch (item.id) {
    case 85: {  // block list: n at byte 4, 16-byte entries from 16
      std::vector<uint8_t> out(16, 0);
      // The count has a single byte; the entries follow in ascending id order because blocks_ is a
      // map.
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
      // Result word 1 means the payload is too short to hold an id, 2 that no block has that id.
      if (p.size() < 4) return {Result(7, 1)};
      auto it = blocks_.find(Be32(p.data()));
      if (it == blocks_.end()) return {Result(7, 2)};
      // After eight zero bytes the id lies at 8, the attribute at 12, the length L at 16 and the
      // data at 20. The checksum follows at 20 + L without alignment: five data bytes put it at
      // 25.
      std::vector<uint8_t> out(8, 0);
      PutBe32(out, it->first);
      PutBe32(out, it->second.attribute);
      PutBe32(out, uint32_t(it->second.data.size()));
      out.insert(out.end(), it->second.data.begin(), it->second.data.end());
      PutBe32(out, Checksum(it->second.data.data(), it->second.data.size()));
      return {AnswerItem{7, out}};
    }
    case 23: {  // block store: id, attribute, size, data, checksum; refused when the checksum is wrong
      // Sixteen bytes are the three leading words plus the checksum of a block without data.
      if (p.size() < 16) return {Result(9, 1)};
      const uint32_t size = Be32(p.data() + 8);
      if (p.size() < 16 + size) return {Result(9, 1)};
      // Data starts at 12, so with size 8 the checksum is read at 20. A mismatch answers 3 and
      // leaves the stored block as it was.
      if (Be32(p.data() + 12 + size) != Checksum(p.data() + 12, size)) return {Result(9, 3)};
      blocks_[Be32(p.data())] = Block{Be32(p.data() + 4), std::vector<uint8_t>(p.begin() + 12, p.begin() + 12 + size)};
      return {Result(9, 0)};
    }
    case 27: {  // component versions (payload 05): 16-byte entries after the result word
      if (p.empty() || p[0] != 5) return {};
      std::vector<uint8_t> out(4, 0);
      for (const auto& [component, version] : versions_) {
        // An entry is the two-byte component, two zero bytes, the four-byte version and eight zero
        // bytes, 16 in all.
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
      // Unlike the block store, the length must match exactly. A rejected image and an accepted
      // one both return no items, so the outcome shows only in ComponentVersions and Images.
      if (p.size() != 16 + size || Be32(p.data() + 12 + size) != Checksum(p.data() + 12, size)) return {};
      // A first byte of 0x12 sets component 0x1200. A repeated image overwrites the version but
      // adds another entry to images_.
      versions_[uint16_t(p[0] << 8)] = Be32(p.data() + 8);
      images_.emplace_back(p[0], size);
      return {};
    }
    // Settings: an update answers a result word of 8 or 16 bytes, a fetch its record.
    case 76:
      // A payload that is too short leaves the setting alone, yet the result word is still 0. The
      // other settings updates below behave the same way.
      if (p.size() >= 4) settings_.ipAssign = Be32(p.data());
      return {ResultItem(65, 0, 8)};
    case 77: {
      std::vector<uint8_t> out(4, 0);
      PutBe32(out, settings_.ipAssign);
      return {AnswerItem{66, out}};
    }
    case 65:
      if (p.size() >= 12) settings_.ipv4.assign(p.begin(), p.begin() + 12);
      return {ResultItem(45, 0, 8)};
    case 74:
      if (p.size() >= 32) settings_.hostName.assign(p.begin(), p.begin() + 32);
      return {ResultItem(63, 0, 8)};
    case 75: {
      std::vector<uint8_t> out(4, 0);
      out.insert(out.end(), settings_.hostName.begin(), settings_.hostName.end());
      return {AnswerItem{64, out}};
    }
    case 128:
      if (p.size() >= 4) settings_.clock = Be32(p.data());
      return {Result(80, 0)};
    case 129: {
      std::vector<uint8_t> out(4, 0);
      PutBe32(out, settings_.clock);
      out.insert(out.end(), settings_.offset.begin(), settings_.offset.end());
      // Four zero bytes and the clock leave eight for the offset; a shorter one is zero-filled and
      // a longer one cut.
      out.resize(16, 0);
      return {AnswerItem{81, out}};
    }
    case 145:
      if (p.size() >= 8) {
        settings_.expiration = Be32(p.data());
        settings_.polyesterClock = Be32(p.data() + 4);
      }
      return {Result(95, 0)};
    case 146: {
      std::vector<uint8_t> out(4, 0);
      PutBe32(out, settings_.expiration);
      PutBe32(out, settings_.polyesterClock);
      // The update item 145 does not touch this flag; it comes from SetSettings or the default.
      out.push_back(settings_.polyesterDisabled ? 1 : 0);
      out.resize(16, 0);
      return {AnswerItem{96, out}};
    }
    case 153:  // humidify: n at byte 0, 8-byte periods from byte 8
      // Both ends are clamped to the payload, so a count larger than what came stores just the
      // bytes present. With n = 3 and 20 bytes the end is min(32, 20), which stores 12 bytes. A
      // count of 0 clears the list.
      if (!p.empty())
        settings_.humidify.assign(p.begin() + std::min<size_t>(8, p.size()),
                                  p.begin() + std::min<size_t>(8 + 8 * size_t(p[0]), p.size()));
      return {ResultItem(99, 0, 8)};
    case 154: {  // seven slots; slots no update filled hold weekday 255
      std::vector<uint8_t> out(64, 0);
      for (size_t k = 0; k < 7; ++k) {
        uint8_t* slot = out.data() + 8 + 8 * k;
        // Only whole periods are copied: 12 stored bytes fill slot 0, and slot 1, which would need
        // 16, gets weekday 255.
        if (8 * k + 8 <= settings_.humidify.size())
          std::copy(settings_.humidify.begin() + 8 * k, settings_.humidify.begin() + 8 * k + 8, slot);
        else
          slot[1] = 255;
      }
      return {AnswerItem{100, out}};
    }
    case 155:
      if (!p.empty()) settings_.extension = p[0];
      return {ResultItem(101, 0, 8)};
    case 156: return {AnswerItem{102, {0, 0, 0, 0, settings_.extension, 0, 0, 0}}};
    case 130:  // circulation: n at byte 0, 4-byte entries from byte 4
      if (!p.empty())
        settings_.circulation.assign(p.begin() + std::min<size_t>(4, p.size()),
                                     p.begin() + std::min<size_t>(4 + 4 * size_t(p[0]), p.size()));
      return {ResultItem(82, 0, 8)};
    case 131: {
      std::vector<uint8_t> out(8, 0);
      // The count is taken from the stored bytes, not from the n that was sent, so a clamped
      // update reports the whole entries it really kept.
      out[4] = uint8_t(settings_.circulation.size() / 4);
      out.insert(out.end(), settings_.circulation.begin(), settings_.circulation.end());
      return {AnswerItem{83, out}};
    }
    default: return {};
  }
}

}  // namespace qvemu::bidi
