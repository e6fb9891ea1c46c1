// One exchange with a printer: a request of numbered items is framed into the
// printer's record syntax, sent over a fresh stream, and the answers carrying
// the request's stamp are read back until every item that expects an answer
// is answered.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <streambuf>
#include <vector>

#include "bidi/connector.h"
#include "bidi/model.h"

namespace qv::bidi {

struct RequestItem {
  // A payload shorter than 8 bytes is filled up with zeros to 8.
  RequestItem(uint16_t itemId, std::vector<uint8_t> itemPayload, bool expects = true);

  // The item's bytes: payload, then `borrowed` (the caller's memory, valid
  // for the whole exchange: large images are not copied twice), then trailer.
  uint64_t size() const { return payload.size() + borrowed.size() + trailer.size(); }

  uint16_t id;
  std::vector<uint8_t> payload;
  bool expectsAnswer;
  std::span<const uint8_t> borrowed;
  std::vector<uint8_t> trailer;
};

// The largest request one send takes (2^31 - 1 bytes with the network
// header); larger requests are refused (1000) before anything is sent.
inline constexpr uint64_t kMaxRequestBytes = 0x7FFFFFFFull - 8 - 16384;

struct Request {
  std::array<uint8_t, 2> kind{0x0C, 0x43};
  uint32_t stamp = 0;
  std::vector<RequestItem> items;
  uint8_t endByte = 0x00;
  uint32_t endWord = 0;  // the stamp again

  // Kind 0C 43, the given stamp in the start and the end record.
  static Request Make(uint32_t stamp, std::vector<RequestItem> items);
  size_t ExpectedAnswers() const;
};

// One answer item.
struct Command {
  uint16_t id = 0;
  std::vector<uint8_t> data;
};

struct Answer {
  std::array<uint8_t, 2> kind{0, 0};
  uint32_t stamp = 0;
  std::vector<Command> items;
  uint8_t endByte = 0;
  uint32_t endWord = 0;
};

// Record markers of the printer's record syntax.
inline constexpr std::array<uint8_t, 5> kStartMarker{0x1B, 0x7C, 0x31, 0x30, 0x40};  // ESC "|10@"
inline constexpr std::array<uint8_t, 5> kEndMarker{0x1B, 0x7C, 0x31, 0x30, 0x24};    // ESC "|10$"
inline constexpr size_t kLeadingZeros = 2432;
inline constexpr uint16_t kBidiPort = 48000;
inline constexpr size_t kNetworkBufferSize = 1048576;
inline constexpr size_t kDefaultUsbBufferSize = 512;
// Upper bound for one answer item or network packet, in every transaction form
// as on the control port; longer declarations are a malformed answer (1006)
// rather than trusted, so a damaged length cannot make the reader wait for or
// hold gigabytes.
inline constexpr uint64_t kMaxAnswerBytes = 256ull << 20;
// Chunk size of the chunked form.
inline constexpr size_t kChunkSize = 1024;

// Stream buffer over one Stream (used, not owned): each underflow is one
// Receive into the whole buffer; 0 bytes or no `more` ends the input.
class BasicStreamBuf : public std::basic_streambuf<char> {
 public:
  BasicStreamBuf(communications::Stream& stream, size_t bufferSize);
  ~BasicStreamBuf() override;

 protected:
  int_type underflow() override;

 private:
  communications::Stream& stream_;
  std::unique_ptr<char[]> buffer_;
  size_t size_;
};

class BasicInputStream : public std::basic_istream<char> {
 public:
  BasicInputStream(communications::Stream& stream, size_t bufferSize);

 private:
  BasicStreamBuf buf_;
};

// Request bytes for a printer of `model`: 2432 zeros, start record, items,
// end record, zero tail.
std::vector<uint8_t> EncodeUsbRequest(const Request& request, ModelId model);
// The same, with the model found from the connector (device model, falling
// back to the spooler driver name only when the device model cannot be read).
std::vector<uint8_t> EncodeUsbRequest(const Request& request, communications::Connector& connector);
// 40 40 00 00, big-endian length, then the USB request bytes.
std::vector<uint8_t> EncodeNetworkRequest(std::span<const uint8_t> usbRequest);
// The same, encoded in one pass (the request bytes are written once).
std::vector<uint8_t> EncodeNetworkRequest(const Request& request, communications::Connector& connector);
std::vector<uint8_t> EncodeNetworkRequest(const Request& request, ModelId model);

// Reads one answer from a byte stream; a malformed or cut answer is 1006.
Answer ReadAnswer(std::istream& in);
// Reads answers one after another from a packet payload; parsing stops
// without error at the first answer that cannot be completed.
std::vector<Answer> ParseAnswerPayload(std::span<const uint8_t> payload);

using ItemCallback = std::function<void(const Command& item)>;
using ChunkCallback = std::function<void(uint32_t id, const uint8_t* data, uint64_t size)>;

std::vector<Answer> Transact(communications::Connector& connector, const Request& request);
void TransactStreaming(communications::Connector& connector, const Request& request, const ItemCallback& callback);
// The same with a fixed framing: the request is encoded for `model` on both
// roads, so neither the printer nor the spooler is asked for its model.
std::vector<Answer> Transact(communications::Connector& connector, const Request& request, ModelId model);
void TransactStreaming(communications::Connector& connector, const Request& request, const ItemCallback& callback,
                       ModelId model);
// Answers false to end the exchange at once.
using StoppableItemCallback = std::function<bool(const Command& item)>;
// The streaming form for transfers whose length the printer alone decides:
// every byte of the answer input read in the exchange (zero fillers, packet
// heads, start and end records, answers of another stamp, items) counts
// against `limit`; the byte, or the item whose declared length, would pass it
// ends the exchange with 1006 before more is read (so the items handed on and
// the one being read never take more than `limit`). A callback answering false
// ends the exchange at once: the stream is closed without reading the rest.
void TransactStreamingBounded(communications::Connector& connector, const Request& request,
                              const StoppableItemCallback& callback, uint64_t limit,
                              std::optional<ModelId> model = std::nullopt);
// The reading half of it over an answer input already open (`network`: "@@"
// packets), for `expected` items of answers stamped `stamp`.
void ReadAnswersBounded(std::streambuf& in, bool network, uint32_t stamp, size_t expected,
                        const StoppableItemCallback& callback, uint64_t limit);
// Each matching item of length L comes as floor(L/1024) chunks of 1024 bytes,
// one chunk of L mod 1024 bytes (possibly empty), then (nullptr, 0).
void TransactChunked(communications::Connector& connector, const Request& request, const ChunkCallback& callback);

}  // namespace qv::bidi
