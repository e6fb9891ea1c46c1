// Decoding of the fetch answers: printer status and identifiers as compact
// JSON (keys in ascending byte order, UTF-8), the raw ink-version and
// extended realtime answers, and the block-ordered log transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "bidi/transaction.h"

namespace qv::bidi {

// Status item: no minimum length, fields past the end read 0; a non-zero
// result word is thrown as the error code.
std::string PrinterStatusJson(std::span<const uint8_t> item);

// Shortest identifiers item that holds all three fields.
inline constexpr size_t kIdentifiersMinimum = 46;
// Identifiers item: at least 46 bytes, else 1006; result word as above.
// Text that is not valid UTF-8 fails the serialisation (an unexpected error).
std::string IdentifiersJson(std::span<const uint8_t> item);
// The serial number of an identifiers item (checked as above), as it stands.
std::string SerialNumberText(std::span<const uint8_t> item);

// Ink versions: at least 6 bytes, status byte 0 must be 0; bytes 4 to the end.
std::vector<uint8_t> InkVersionsRaw(std::span<const uint8_t> item);
// The same; the status byte is tested only when `testStatus`.
std::vector<uint8_t> InkVersionsRaw(std::span<const uint8_t> item, bool testStatus);
// Extended realtime status: at least 4 bytes, status byte 0 must be 0; the whole item.
std::vector<uint8_t> RealtimeStatusQvr800ExRaw(std::span<const uint8_t> item);

// One log transfer. Blocks (answer items 6) are delivered to the sink in
// block order; early blocks are held until their turn, keyed by block number,
// so holding or delivering one costs O(log n) in any arrival order.
class LogTransfer {
 public:
  // Returns true to receive more data, false to receive nothing further.
  using Sink = std::function<bool(const uint8_t* data, size_t size)>;

  explicit LogTransfer(Sink sink) : sink_(std::move(sink)) {}

  // Handles one answer item; a block that does not fit its item is 1006.
  // Returns false once the sink has refused data: nothing further is wanted.
  bool Handle(const Command& item);
  // Whether the last block has been delivered.
  bool finished() const { return finished_; }
  // Whether the sink refused data.
  bool stopped() const { return stopped_; }

 private:
  struct HeldBlock {
    bool last;
    std::vector<uint8_t> data;
  };
  void Deliver(const uint8_t* data, size_t size);

  Sink sink_;
  uint32_t expected_ = 0;
  bool stopped_ = false;
  bool finished_ = false;
  // By ascending block number; blocks of one number in arrival order.
  std::multimap<uint32_t, HeldBlock> held_;
};

// The whole printer-log transfer: `request` (the log item alone) goes out on
// `connector` and the blocks of its answer reach `sink` in block order. The
// items read, held blocks included, take at most `limit` bytes (item heads
// counted): past it the transfer ends at once with 1006, the blocks delivered
// so far staying delivered. A sink that refuses data ends the transfer at once
// and successfully: the caller asked for nothing further. An answer without
// its last block is 1006.
void TransferLog(communications::Connector& connector, const Request& request, const LogTransfer::Sink& sink,
                 uint64_t limit = kMaxAnswerBytes, std::optional<ModelId> model = std::nullopt);

}  // namespace qv::bidi
