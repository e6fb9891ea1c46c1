// A printer that answers bidirectional requests on the job port: each request
// (the job after the 8-byte header) is parsed into its stamp and items, every
// item is looked up in a script of answer items, and the answer goes back as
// one "@@" packet. On a USB device endpoint (StartDevice) each delivered job
// is one request as a USB printer sees it (no header), and the answers go
// back as they are, followed by zero bytes (no packet). Shapes stand in for faulty printers: delays, a wrong stamp
// first, packets split or cut short, one answer per item, silence. Every
// request received is recorded.
#pragma once

#include <array>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "qvemu/printer_emulator.h"

namespace qvemu::bidi {

struct AnswerItem {
  uint16_t id = 0;
  std::vector<uint8_t> data;
};

// One answer in the printer's record syntax: start record with the stamp,
// "##" items, end record; no padding.
std::vector<uint8_t> BuildAnswer(uint32_t stamp, const std::vector<AnswerItem>& items);
// "@@", a 16-bit word, the big-endian payload length, the payload.
std::vector<uint8_t> BuildPacket(std::span<const uint8_t> payload, uint16_t word = 0);
// A result-word answer item: the word big-endian, zero-filled to `size`.
AnswerItem ResultItem(uint16_t id, uint32_t word, size_t size = 16);

struct ParsedItem {
  uint16_t id = 0;
  std::vector<uint8_t> payload;
};

struct ParsedRequest {
  bool valid = false;
  std::string problem;      // why it is not valid
  size_t length = 0;        // bytes of the request
  size_t leadingZeros = 0;  // zeros before the start record
  std::array<uint8_t, 2> kind{0, 0};
  uint32_t stamp = 0;
  std::vector<ParsedItem> items;
  uint8_t endByte = 0;
  uint32_t endWord = 0;
  size_t tailZeros = 0;  // zeros after the end record
  bool tailAllZero = false;
};

// Parses request bytes (as a USB printer would see them).
ParsedRequest ParseRequest(std::span<const uint8_t> bytes);

struct Shape {
  int delayMs = 0;                // before anything is sent
  bool wrongStampFirst = false;   // a whole packet answering another stamp first
  bool oneAnswerPerItem = false;  // every item in its own answer, all in one payload
  bool onePacketPerItem = false;  // every item in its own answer and its own packet (on
                                  // USB: the answers one after the other)
  bool sendPerItem = false;       // one answer in one packet, its bytes sent an item at
                                  // a time (the head with the first item, each further
                                  // item, the end with the last): the stream splits it
  size_t trailingZeros = 16;      // zero bytes after the answers, inside the payload
  size_t splitEvery = 0;          // send the bytes in chunks of this size ...
  int splitPauseMs = 5;           // ... with this pause between them
  size_t truncateAfter = 0;       // send only this many bytes, then close (0: all)
  bool silent = false;            // never answer (on TCP the connection stays open;
                                  // on USB the job is taken and nothing comes back)
  bool closeAfter = false;        // close the connection after answering
  // After the delay, while this file is missing nothing is sent (at most a
  // minute); empty: never held.
  std::string holdFile = {};
};

class BidiPrinter {
 public:
  explicit BidiPrinter(std::string address = qvtest::LoopbackAddress(2), uint16_t port = kJobPort);
  ~BidiPrinter();

  int Start();
  // Serves the device endpoint of a USB port (Spooler::DeviceEndpoint).
  int StartDevice(const std::filesystem::path& endpoint);
  void Stop();

  // Answer items sent for a request item; item 22 answers {48, result word 0}
  // until replaced. Items without a script get no answer item.
  void SetAnswer(uint16_t requestItem, std::vector<AnswerItem> answerItems);
  void ClearAnswers();
  void SetShape(const Shape& shape);
  // A stateful printer asked for every request item without a script (or none).
  void SetState(class PrinterState* state);
  // Replaces the whole payload builder (the shape's framing still applies).
  void SetPayloadBuilder(std::function<std::vector<uint8_t>(const ParsedRequest&)> builder);

  std::vector<ParsedRequest> Requests() const;
  PrinterEmulator& emulator() { return emulator_; }
  const std::string& address() const { return emulator_.address(); }

 private:
  Reply Answer(const ReceivedJob& job);

  PrinterEmulator emulator_;
  mutable std::mutex mutex_;
  std::map<uint16_t, std::vector<AnswerItem>> answers_;
  std::map<uint16_t, std::vector<uint8_t>> encoded_;  // answers_ as their records
  Shape shape_;
  std::function<std::vector<uint8_t>(const ParsedRequest&)> builder_;
  std::vector<ParsedRequest> requests_;
  bool device_ = false;
  class PrinterState* state_ = nullptr;
};

}  // namespace qvemu::bidi
