// A small stateful printer behind the bidirectional emulator: memory blocks
// (list, load with checksum, store), component versions (set by a firmware
// update) and the settings (IP configuration and addresses, host name, clock
// and offset, polyester times, humidify and circulation schedules, humidify
// extension), so an update followed by a fetch round-trips. The emulator asks it only for request items that have
// no script, so scripts still override any item.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "qvemu/bidi_printer.h"

namespace qvemu::bidi {

class PrinterState {
 public:
  struct Block {
    uint32_t attribute = 0;
    std::vector<uint8_t> data;
  };

  void SetBlock(uint32_t id, uint32_t attribute, std::vector<uint8_t> data);
  std::map<uint32_t, Block> Blocks() const;
  void SetComponentVersion(uint16_t component, uint32_t version);
  std::map<uint16_t, uint32_t> ComponentVersions() const;
  // Component images received by updates: (update id, image size), in order.
  std::vector<std::pair<uint8_t, uint32_t>> Images() const;

  struct Settings {
    uint32_t ipAssign = 0;
    std::vector<uint8_t> ipv4 = std::vector<uint8_t>(12, 0);  // address, mask, gateway
    std::vector<uint8_t> hostName = std::vector<uint8_t>(32, 0);
    uint32_t clock = 0;                                        // printer time
    std::vector<uint8_t> offset = std::vector<uint8_t>(4, 0);  // sign, hours, minutes, seconds
    uint32_t expiration = 0, polyesterClock = 0;
    bool polyesterDisabled = false;
    std::vector<uint8_t> humidify;  // stored 8-byte periods
    uint8_t extension = 1;
    std::vector<uint8_t> circulation;  // stored 4-byte entries
  };
  Settings GetSettings() const;
  void SetSettings(const Settings& settings);

  // The answer items of one request item (none for items it does not keep).
  std::vector<AnswerItem> Answer(const ParsedItem& item);

  static uint32_t Checksum(const uint8_t* data, size_t size);

 private:
  mutable std::mutex mutex_;
  std::map<uint32_t, Block> blocks_;
  std::map<uint16_t, uint32_t> versions_;
  std::vector<std::pair<uint8_t, uint32_t>> images_;
  Settings settings_;
};

}  // namespace qvemu::bidi
