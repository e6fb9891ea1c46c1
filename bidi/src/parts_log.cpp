// Parts-log requests and the reader of their answers.
#include "bidi/parts_log.h"

#include <algorithm>
#include <cstring>

#include "bidi/error.h"
#include "bytes.h"
#include "bidi/json_text.h"

namespace qv::bidi {

namespace {
// Builds the request for a parts log and reads its answer as a stream of chunks. Handle gathers
// the fixed header first, passes the bytes behind it to the sink, and takes a null chunk of size
// zero as the end. Finish comes after that end and turns the collected state into JSON or an
// error.
constexpr int64_t kPrinterEpoch = 946684800;  // 2000-01-01 00:00:00 UTC
}

uint32_t PrinterTimeOf(int64_t unixTime, const char* argument) {
  // The lower bound is tested first, so the subtraction cannot overflow. Time 946684801 gives 1.
  if (unixTime < kPrinterEpoch || unixTime - kPrinterEpoch > int64_t{UINT32_MAX})
    throw Error(kErrorInvalidArgument, argument);
  return static_cast<uint32_t>(unixTime - kPrinterEpoch);
}

std::vector<uint8_t> PartsLogRequestPayload(int64_t specifiedTime, uint32_t size) {
  std::vector<uint8_t> payload;
  detail::PutBe32(payload, PrinterTimeOf(specifiedTime, "specified_time"));
  detail::PutBe32(payload, size);
  return payload;
}

void PartsLogReader::DecodeHeader() {
  result_ = detail::Be32(header_.data());
  auto text = [&](size_t offset, size_t width) {
    const char* begin = reinterpret_cast<const char*>(header_.data() + offset);
    return std::string(begin, std::find(begin, begin + width, '\0'));
  };
  digits_ = text(4, 18);
  serial_ = text(24, 12);
}

void PartsLogReader::Handle(uint32_t id, const uint8_t* data, uint64_t size) {
  if (id != collect_ || ended_) return;
  if (data == nullptr && size == 0) {
    ended_ = true;
    if (!headerComplete_) {
      // What came is all there is of the header.
      if (filled_ < 4) {
        // Without four bytes there is not even a result code to report.
        cut_ = true;
        return;
      }
      result_ = detail::Be32(header_.data());
      // A result of zero needs the full header, so a short one is a cut answer; another result is
      // kept for Finish to throw.
      if (result_ == 0) cut_ = true;
      return;
    }
    if (result_ == 0) sink_(nullptr, 0);
    return;
  }
  if (result_ != 0) return;
  if (!headerComplete_) {
    // A chunk may straddle the end of the header: only the missing bytes are taken, and the rest
    // goes on as log data.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(header_.size() - filled_, size));
    std::memcpy(header_.data() + filled_, data, take);
    filled_ += take;
    data += take;
    size -= take;
    if (filled_ < header_.size()) return;
    headerComplete_ = true;
    DecodeHeader();
    if (result_ != 0) return;
  }
  if (size == 0) return;
  sink_(data, size);
  logSize_ += size;
}

std::string PartsLogReader::Finish() const {
  if (!ended_ || cut_) throw Error(kErrorInvalidAnswer);
  if (result_ != 0) throw Error(static_cast<int32_t>(result_));
  json::Object o;
  o.Add("digits_18_code", json::String(digits_));
  o.Add("log_size", json::Number(logSize_));
  o.Add("serial_number", json::String(serial_));
  return o.Dump();
}

}  // namespace qv::bidi
