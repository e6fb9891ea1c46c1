// The packets of the printers' status port (TCP 48001): "@@", a big-endian
// 16-bit command, a big-endian 32-bit payload length, the payload. One
// request and one answer per connection. The answer command is the request
// command plus 0x0100, except for the three QVR800 status commands.
#pragma once

#include <array>
#include <cstdint>

namespace qv::prn {

inline constexpr uint16_t kStatusPort = 48001;

#pragma pack(push, 1)
struct StatusPacketHeader {
  uint8_t magic[2];    // "@@"
  uint8_t command[2];  // big-endian
  uint8_t length[4];   // big-endian payload length
};
#pragma pack(pop)
static_assert(sizeof(StatusPacketHeader) == 8);

constexpr std::array<uint8_t, 8> StatusPacketHeaderBytes(uint16_t command, uint32_t length) {
  return {0x40,
          0x40,
          uint8_t(command >> 8),
          uint8_t(command),
          uint8_t(length >> 24),
          uint8_t(length >> 16),
          uint8_t(length >> 8),
          uint8_t(length)};
}

// A request command and the command of its answer.
struct StatusCommand {
  uint16_t request;
  uint16_t answer;
};

namespace status_commands {
// Control codes 0 to 7 are the requests 0x0001 to 0x0008; 0x0007 is the
// realtime status.
constexpr StatusCommand Control(uint16_t code) { return {uint16_t(code + 1), uint16_t(code + 1 + 0x0100)}; }
inline constexpr StatusCommand kRealtime{0x0007, 0x0107};
inline constexpr StatusCommand kInkCartridgeStatus{0x0009, 0x0109};
inline constexpr StatusCommand kRealtimeEx{0x000A, 0x010A};
inline constexpr StatusCommand kPartsLog{0x000B, 0x010B};
inline constexpr StatusCommand kLive{0x000C, 0x010C};
inline constexpr StatusCommand kRealtimeQvr5{0x000D, 0x010D};
inline constexpr StatusCommand kLiveQvr5{0x000E, 0x010E};
inline constexpr StatusCommand kRealtimeQvr5Sp{0x0013, 0x0113};
inline constexpr StatusCommand kLiveQvr5Sp{0x0014, 0x0114};
inline constexpr StatusCommand kLiveQvr5SpEnhance{0x0016, 0x0116};
inline constexpr StatusCommand kRealtimeQvr5SpEnhanceEx{0x0017, 0x0117};
inline constexpr StatusCommand kInkVersions{0x0019, 0x0119};
inline constexpr StatusCommand kRealtimeQvr800{0x0020, 0x0137};
inline constexpr StatusCommand kRealtimeQvr800Ex{0x0021, 0x013A};
inline constexpr StatusCommand kLiveQvr800{0x0023, 0x013E};
}  // namespace status_commands

}  // namespace qv::prn
