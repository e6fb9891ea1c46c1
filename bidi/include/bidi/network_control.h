// The network control port (TCP 48001): one status packet out, one answer
// packet back, on a fresh connection of the printer's connector per call.
// Packets are "@@", a big-endian 16-bit command, a big-endian 32-bit payload
// length and the payload. USB printers have no control port (1002).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "bidi/printer.h"
#include "printerlib/status_packet.h"

namespace qv::bidi {

inline constexpr uint16_t kControlPort = qv::prn::kStatusPort;

// A packet in memory: the length is the payload's size.
struct StatusPacket {
  uint16_t command = 0;
  std::vector<uint8_t> payload;
};

// "@@" + command + length + payload. A payload that does not fit one send
// (2^31 - 1 bytes with the header) is 1000.
std::vector<uint8_t> EncodeStatusPacket(const StatusPacket& packet);

// A request command and the answer command that goes with it: the status
// port's one command table.
using ControlCommand = qv::prn::StatusCommand;
namespace control_commands = qv::prn::status_commands;

// Pieces of a streamed answer payload (at most 1024 bytes each), tagged with
// the answer command; a last call with no data ends the payload.
using ControlChunkCallback = std::function<void(uint16_t command, const uint8_t* data, uint64_t size)>;

// No state: every method makes a connector from the printer, uses it for one
// exchange and drops it before returning.
//
// Failures: 1003 offline, 1002 not a network printer, connection failures as
// on port 48000; 1005 when no answer byte comes within the receive time-out;
// once any answer byte has come, an answer cut short (end of the stream or a
// time-out) is 1006, as is an answer command other than the expected one and
// a declared payload above 256 MiB.
class NetworkControl {
 public:
  // One exchange: the whole answer packet.
  static StatusPacket Exchange(communications::Connector& connector, const StatusPacket& request);
  // One exchange whose answer payload is handed on as it arrives.
  static void ExchangeStreaming(communications::Connector& connector, const StatusPacket& request,
                                const ControlChunkCallback& callback);

  // The request (four zero bytes) of `command`; the payload of its answer,
  // whose command must be the expected one. The payload is not looked at.
  static std::vector<uint8_t> Fetch(Printer& printer, ControlCommand command);

  static std::vector<uint8_t> FetchRealtimeStatus(Printer& p) { return Fetch(p, control_commands::kRealtime); }
  static std::vector<uint8_t> FetchRealtimeStatusEx(Printer& p) { return Fetch(p, control_commands::kRealtimeEx); }
  static std::vector<uint8_t> FetchRealtimeStatusQvr5Raw(Printer& p) {
    return Fetch(p, control_commands::kRealtimeQvr5);
  }
  static std::vector<uint8_t> FetchRealtimeStatusQvr5SpRaw(Printer& p) {
    return Fetch(p, control_commands::kRealtimeQvr5Sp);
  }
  static std::vector<uint8_t> FetchRealtimeStatusQvr5SpEnhanceEx(Printer& p) {
    return Fetch(p, control_commands::kRealtimeQvr5SpEnhanceEx);
  }
  static std::vector<uint8_t> FetchRealtimeStatusQvr800(Printer& p) {
    return Fetch(p, control_commands::kRealtimeQvr800);
  }
  static std::vector<uint8_t> FetchRealtimeStatusQvr800Ex(Printer& p) {
    return Fetch(p, control_commands::kRealtimeQvr800Ex);
  }
  static std::vector<uint8_t> FetchLiveStatus(Printer& p) { return Fetch(p, control_commands::kLive); }
  static std::vector<uint8_t> FetchLiveStatusQvr5(Printer& p) { return Fetch(p, control_commands::kLiveQvr5); }
  static std::vector<uint8_t> FetchLiveStatusQvr5Sp(Printer& p) { return Fetch(p, control_commands::kLiveQvr5Sp); }
  static std::vector<uint8_t> FetchLiveStatusQvr5SpEnhance(Printer& p) {
    return Fetch(p, control_commands::kLiveQvr5SpEnhance);
  }
  static std::vector<uint8_t> FetchLiveStatusQvr800(Printer& p) { return Fetch(p, control_commands::kLiveQvr800); }
  static std::vector<uint8_t> FetchInkVersions(Printer& p) { return Fetch(p, control_commands::kInkVersions); }
  static std::vector<uint8_t> FetchInkCartridgeStatus(Printer& p) {
    return Fetch(p, control_commands::kInkCartridgeStatus);
  }
  // Request 0x000B with the 8-byte payload; the answer payload streamed.
  static void FetchPartsLog(Printer& printer, std::span<const uint8_t> payload, const ControlChunkCallback& callback);
};

}  // namespace qv::bidi
