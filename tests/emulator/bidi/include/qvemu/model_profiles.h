// What a sister-model printer answers: its status answer on the network
// control port (TCP 48001), the eight control codes, QVR2's service command,
// and its answer items on the job port (TCP 48000 or the USB device endpoint).
// The length fields are the ones these printers put on the wire; they do not
// all follow the payload size, so a profile states each one as sent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "qvemu/bidi_printer.h"
#include "qvemu/control_printer.h"

namespace qvemu::bidi {

enum class SisterModel : uint8_t { kQvrMax, kQvr5Sp, kQvr5, kQvr2 };

// One control-port answer as sent: its command, total bytes and length field.
struct ControlAnswerShape {
  uint16_t request = 0;
  uint16_t answer = 0;
  uint32_t total = 0;  // bytes on the wire, header included
  uint32_t field = 0;  // the length field as sent
};

// A job-port status: the request item, the answer item, its data size.
struct StatusItemShape {
  uint16_t request = 0;
  uint16_t answer = 0;
  uint32_t size = 0;
};

struct ModelProfile {
  SisterModel model;
  const char* key;         // "qvrmax", "qvr5sp", "qvr5", "qvr2"
  const char* driverName;  // the spooler driver name
  ControlAnswerShape status;
  StatusItemShape statusItem;
  bool serviceCommand;  // QVR2's 0x00FF service command
  bool platenCommands;  // 22 + 160/161/162 -> 106/107/108
  bool logInOneSend;    // the log answer sent whole (QVR2), else a block a send
};

// The control codes 0 to 7 of every sister: 0x0001 + n -> 0x0101 + n, 12 bytes
// (field 4), except code 6: 0x0107, 436 bytes with field 428.
ControlAnswerShape ControlCode(int n);
// QVR2's service command: 0x00FF with a 4-byte word -> 0x01FF, 16 bytes,
// field 8, the answer word at bytes 12 to 15.
inline constexpr ControlAnswerShape kQvr2Service{0x00FF, 0x01FF, 16, 8};

const ModelProfile& Profile(SisterModel model);
std::optional<SisterModel> ModelFromKey(std::string_view key);

// The answer of a shape: "@@", command, the length field as sent, and a
// zeroed payload of total - 8 bytes (payload bytes may be set afterwards).
ControlAnswer ShapedAnswer(const ControlAnswerShape& shape);

// Faulty printers on the control port.
enum class ControlFault : uint8_t {
  kNone,
  kByte11Set,         // the status answer's fourth payload byte (byte 11) is set
  kOtherModelHeader,  // the status answer carries the header of another sister model
  kShortCode6,        // code 6 answers 12 bytes (field 4) like the other codes
};

// Scripts a control-port printer with the model's status answer, the eight
// control codes and (QVR2) the service command answering `serviceWord`.
void ServeControl(ControlPrinter& printer, const ModelProfile& profile, uint32_t serviceWord = 0,
                  ControlFault fault = ControlFault::kNone);

// Scripts a job-port printer with the model's answers: the status item (byte
// 0 the answer code), identifiers 108 -> 60, start print 137 -> 89 (16 bytes:
// two words and zeros), and for QVR5SP and QVR5 the platen and push-button items.
// A `statusSize` below the model's gives a short status item.
void ServeBidi(BidiPrinter& printer, const ModelProfile& profile, uint8_t answerCode = 0,
               std::optional<uint32_t> statusSize = std::nullopt);

// One log block as answer item 6 carries it: block id, sequence number and
// data length (big-endian 32-bit each), the last flag, three zero bytes, data.
AnswerItem LogBlockItem(uint32_t blockId, uint32_t sequence, const std::vector<uint8_t>& data, bool last);

// Scripts the log request (item 35) with these blocks (LogBlockItem, in the
// order given, gaps allowed): the items of one answer in one packet, sent whole
// (QVR2) or a block a send. The shape is the printer's, so
// it holds for every later request.
void ServeLog(BidiPrinter& printer, const ModelProfile& profile, std::vector<AnswerItem> blocks);

// A printer whose log answer never ends: after the packet head and the start
// record it sends blocks of `blockSize` bytes numbered from `firstBlock` up,
// none the last, until `cap` bytes are out (then it closes the connection) or
// the reader goes. `sent` counts the bytes handed to the socket. Replaces
// every other answer of the printer.
// With `filler` set it sends no block at all: kZeros sends zero bytes after
// the start record, kOtherStamp whole answers without items under another
// stamp, each in a packet of its own.
struct EndlessLog {
  enum class Filler { kNone, kZeros, kOtherStamp };
  uint32_t firstBlock = 0;
  size_t blockSize = 4096;
  uint64_t cap = uint64_t{64} << 20;
  Filler filler = Filler::kNone;
};
void ServeEndlessLog(BidiPrinter& printer, const EndlessLog& log, std::shared_ptr<std::atomic<uint64_t>> sent);

}  // namespace qvemu::bidi
