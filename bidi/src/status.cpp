// Status, identifiers, raw fetches and the log transfer.
#include "bidi/status.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "bidi/error.h"
#include "bytes.h"

namespace qv::bidi {
namespace {

// Decodes status and identifier answers, hands on raw ones, and puts the blocks of a log transfer
// back in order. ByteAt and WordAt yield 0 past the end of an item, while the text fields need a
// length check beforehand. LogTransfer remembers which block is due, holds the others, and notes
// whether the last block came or the sink refused more. TransferLog feeds it from a streamed
// transaction and asks for that outcome at the end.
uint32_t ByteAt(std::span<const uint8_t> item, size_t offset) { return offset < item.size() ? item[offset] : 0; }

uint32_t WordAt(std::span<const uint8_t> item, size_t offset) {
  return offset + 4 <= item.size() ? detail::Be32(item.data() + offset) : 0;
}

// A text field up to its first zero byte, at most `width` bytes.
std::string TextField(std::span<const uint8_t> item, size_t offset, size_t width) {
  // There is no bounds check here: the caller must know that offset plus width lies within the
  // item.
  const uint8_t* begin = item.data() + offset;
  const uint8_t* end = std::find(begin, begin + width, uint8_t{0});
  return std::string(begin, end);
}

std::string Dump(const nlohmann::json& value) {
  // Compact; std::map keeps keys in ascending byte order; UTF-8 kept as is,
  // and invalid UTF-8 throws (the strict error handler).
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

}  // namespace

std::string PrinterStatusJson(std::span<const uint8_t> item) {
  uint32_t result = WordAt(item, 0);
  if (result != 0) throw Error(static_cast<int32_t>(result));
  nlohmann::json json = nlohmann::json::object();
  json["machine_type"] = ByteAt(item, 4);
  json["optional_equipment"] = ByteAt(item, 5);
  json["wiper_sensor_1"] = ByteAt(item, 6);
  json["wiper_sensor_2"] = ByteAt(item, 7);
  // The white cartridges are stored in the order 1, 4, 3, 2, so the offsets do not follow the key
  // numbers.
  json["inkcartridge_sensor_white_1"] = ByteAt(item, 8);
  json["inkcartridge_sensor_white_4"] = ByteAt(item, 9);
  json["inkcartridge_sensor_white_3"] = ByteAt(item, 10);
  json["inkcartridge_sensor_white_2"] = ByteAt(item, 11);
  json["inkcartridge_sensor_black"] = ByteAt(item, 12);
  json["inkcartridge_sensor_magenta"] = ByteAt(item, 13);
  json["inkcartridge_sensor_cyan"] = ByteAt(item, 14);
  json["inkcartridge_sensor_yellow"] = ByteAt(item, 15);
  json["maintenance_parts_error"] = WordAt(item, 16);
  json["maintenance_parts_warning"] = WordAt(item, 20);
  json["lcd_displayed_error_code"] = WordAt(item, 24);
  json["system_status_flag"] = WordAt(item, 28);
  return Dump(json);
}

namespace {

void CheckIdentifiers(std::span<const uint8_t> item) {
  // The readers behind this check go up to byte 45 without testing again, so the minimum must not
  // fall below 46.
  if (item.size() < kIdentifiersMinimum) throw Error(kErrorInvalidAnswer);
  uint32_t result = WordAt(item, 0);
  if (result != 0) throw Error(static_cast<int32_t>(result));
}

}  // namespace

std::string SerialNumberText(std::span<const uint8_t> item) {
  CheckIdentifiers(item);
  return TextField(item, 22, 18);
}

std::string IdentifiersJson(std::span<const uint8_t> item) {
  CheckIdentifiers(item);
  // Six pairs of digits, five colons and the closing zero.
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", item[40], item[41], item[42], item[43], item[44],
                item[45]);
  nlohmann::json json = nlohmann::json::object();
  json["digits_18_code"] = TextField(item, 4, 18);
  json["serial_number"] = TextField(item, 22, 18);
  json["mac_address"] = std::string(mac);
  return Dump(json);
}

std::vector<uint8_t> InkVersionsRaw(std::span<const uint8_t> item, bool testStatus) {
  if (item.size() < 6) throw Error(kErrorInvalidAnswer);
  // Here the result is the first byte alone, not a big-endian word.
  if (testStatus && item[0] != 0) throw Error(item[0]);
  // The four leading bytes are dropped; the size check leaves at least two to return.
  return std::vector<uint8_t>(item.begin() + 4, item.end());
}

std::vector<uint8_t> InkVersionsRaw(std::span<const uint8_t> item) { return InkVersionsRaw(item, true); }

std::vector<uint8_t> RealtimeStatusQvr800ExRaw(std::span<const uint8_t> item) {
  if (item.size() < 4) throw Error(kErrorInvalidAnswer);
  if (item[0] != 0) throw Error(item[0]);
  // The leading status bytes stay in, unlike in InkVersionsRaw.
  return std::vector<uint8_t>(item.begin(), item.end());
}

void LogTransfer::Deliver(const uint8_t* data, size_t size) {
  // Once the sink has returned false it is not called again.
  if (stopped_) return;
  if (!sink_(data, size)) stopped_ = true;
}

bool LogTransfer::Handle(const Command& item) {
  // Every block item is checked, also one that comes after the last block.
  if (item.id != 6) return !stopped_;
  const std::vector<uint8_t>& bytes = item.data;
  // The block header has 16 bytes: the number at 4, the length at 8 and the last-block flag at 12,
  // with the data behind it.
  if (bytes.size() < 16) throw Error(kErrorInvalidAnswer);
  const uint32_t number = detail::Be32(bytes.data() + 4);
  const uint64_t length = detail::Be32(bytes.data() + 8);
  // Subtracting is possible because the size is at least 16 here. Bytes beyond the declared length
  // are ignored.
  if (bytes.size() - 16 < length) throw Error(kErrorInvalidAnswer);
  const bool last = bytes[12] != 0;

  if (number != expected_) {
    // After any held block of the same number (a multimap inserts at the end of its equal range).
    held_.emplace(number, HeldBlock{last, std::vector<uint8_t>(bytes.begin() + 16, bytes.begin() + 16 + length)});
    return !stopped_;
  }
  Deliver(bytes.data() + 16, length);
  ++expected_;
  if (last) {
    finished_ = true;
    return !stopped_;
  }
  // Delivers held blocks for as long as they continue the sequence. If 3 is due and 4, 5, 3
  // arrive, the first two are held, 3 goes out at once, and this loop sends 4 and 5 and leaves 6
  // due.
  while (!stopped_ && !held_.empty() && held_.begin()->first == expected_) {
    // The block is moved out first, since erasing the entry destroys it.
    HeldBlock block = std::move(held_.begin()->second);
    held_.erase(held_.begin());
    Deliver(block.data.data(), block.data.size());
    ++expected_;
    if (block.last) {
      finished_ = true;
      break;
    }
  }
  return !stopped_;
}

void TransferLog(communications::Connector& connector, const Request& request, const LogTransfer::Sink& sink,
                 uint64_t limit, std::optional<ModelId> model) {
  LogTransfer transfer(sink);
  TransactStreamingBounded(
      connector, request, [&](const Command& item) { return transfer.Handle(item); }, limit, model);
  // A sink that stopped early is no error; an answer that ends without its last block is.
  if (!transfer.finished() && !transfer.stopped()) throw Error(kErrorInvalidAnswer);
}

}  // namespace qv::bidi
