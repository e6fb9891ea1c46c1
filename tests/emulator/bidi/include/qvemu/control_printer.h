// The network control port of a printer (TCP 48001): every request packet
// ("@@", command, length, payload) is recorded and answered with the packet
// scripted for its command. Shapes stand in for faulty printers: stray bytes
// before the magic, a lone "@" and a byte, a wrong answer command, a declared
// length longer than what is sent, the answer sent in pieces, silence.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "qvemu/printer_emulator.h"

namespace qvemu::bidi {

inline constexpr uint16_t kControlPort = 48001;

struct ControlAnswer {
  uint16_t command = 0;
  std::vector<uint8_t> payload;
  // The length field as the printer sends it; unset: the payload's size.
  std::optional<uint32_t> declared{};
};

struct ControlShape {
  std::vector<uint8_t> before{};  // bytes sent ahead of the packet (stray bytes, "@" + a byte)
  uint16_t command = 0;           // answer with this command instead (0: the scripted one)
  uint32_t extraDeclared = 0;     // declare this many payload bytes more than are sent
  std::vector<size_t> pieces{};   // send the packet in pieces of these sizes (the rest in one) ...
  int pauseMs = 5;                // ... with this pause between them
  bool silent = false;            // never answer
  int holdOpenMs = 0;             // keep the connection open this long after answering
};

class ControlPrinter {
 public:
  explicit ControlPrinter(std::string address, uint16_t port = kControlPort);
  ~ControlPrinter();

  int Start();
  void Stop();

  // The answer to a request command; 0x0007 answers a 436-byte block until
  // replaced. Commands without a script get the connection closed.
  void SetAnswer(uint16_t requestCommand, ControlAnswer answer);
  void SetShape(const ControlShape& shape);

  struct Request {
    uint16_t command;
    std::vector<uint8_t> payload;
  };
  std::vector<Request> Requests() const;
  PrinterEmulator& emulator() { return emulator_; }

 private:
  Reply Answer(const ReceivedJob& job);

  PrinterEmulator emulator_;
  mutable std::mutex mutex_;
  std::map<uint16_t, ControlAnswer> answers_;
  ControlShape shape_;
};

}  // namespace qvemu::bidi
