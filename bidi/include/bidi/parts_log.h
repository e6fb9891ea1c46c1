// Parts logs: the request payload (printer time and size), and the reader
// that turns the pieces of the answer item into the 36-byte header and
// callback calls, with a JSON summary at the end. The log itself is never
// held: only the header is buffered.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv::bidi {

// Answer ids the reader collects: bidirectional parts log and common parts
// log, and the control port's answer command.
inline constexpr uint32_t kPartsLogAnswer = 97;
inline constexpr uint32_t kCommonPartsLogAnswer = 112;
inline constexpr uint32_t kControlPartsLogAnswer = 0x010B;
inline constexpr uint16_t kPartsLogRequestItem = 151;

// Printer time (seconds from 2000-01-01 00:00:00 UTC) of a time in seconds
// from 1970; a time the 32-bit printer clock cannot hold is 1000 with
// `argument` as detail.
uint32_t PrinterTimeOf(int64_t unixTime, const char* argument);

// The 8 bytes of a parts-log request: printer time, then size, big-endian.
std::vector<uint8_t> PartsLogRequestPayload(int64_t specifiedTime, uint32_t size);

class PartsLogReader {
 public:
  // Returns whether more data is wanted; the answer is not used.
  using Sink = std::function<bool(const uint8_t* data, uint64_t size)>;

  PartsLogReader(uint32_t collect, Sink sink) : collect_(collect), sink_(std::move(sink)) {}

  // One piece of answer item `id`; (nullptr, 0) ends the item.
  void Handle(uint32_t id, const uint8_t* data, uint64_t size);
  // After the exchange: the printer's result word as the error code, 1006
  // when the item never came (or its header was cut short); else the JSON
  // {"digits_18_code","log_size","serial_number"}.
  std::string Finish() const;

  uint64_t logSize() const { return logSize_; }

 private:
  void DecodeHeader();

  uint32_t collect_;
  Sink sink_;
  std::array<uint8_t, 36> header_{};
  size_t filled_ = 0;
  bool headerComplete_ = false;
  bool ended_ = false;
  bool cut_ = false;
  uint32_t result_ = 0;
  uint64_t logSize_ = 0;
  std::string digits_, serial_;
};

}  // namespace qv::bidi
