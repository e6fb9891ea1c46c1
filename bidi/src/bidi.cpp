// Commands of the bidirectional layer: items, payloads and argument checks.
#include "bidi/bidi.h"

#include <chrono>

#include "bidi/error.h"
#include "bidi/parts_log.h"
#include "bytes.h"

namespace qv::bidi {

using detail::Be32;

// Builds the printer's commands: a method describes its request items, runs one exchange and picks
// the answer item it needs by id. Data goes from a builder lambda through RunAll, which stamps and
// sends the request, to Run and TakeItem, and for updates on to ResultWord, which reads the
// leading result word. The two log transfers leave that path and pass on the caller's sink or
// callback instead of returning an answer. Argument checks sit inside the builders, so they run
// after the connector is made but before anything is sent.
uint32_t StampFromNanoseconds(uint64_t nanoseconds) {
  // One step is 10 ms and the remainder keeps the stamp within 0 to 4294967294, so FFFFFFFF never
  // occurs. For example 1234567890 ns gives 123; two calls in the same step get the same stamp.
  return static_cast<uint32_t>((nanoseconds / 10000000ull) % 4294967295ull);
}

uint32_t MakeStamp() {
  // The steady clock does not jump when the system time is changed; the stamp only marks an
  // exchange and cannot be turned back into a time of day.
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return StampFromNanoseconds(static_cast<uint64_t>(ns.count()));
}

namespace {

// The empty payload is filled up to 8 zeros, and the item keeps the default of expecting an
// answer, so an exchange that starts with it also waits for that answer.
RequestItem Prologue() { return RequestItem(items::kPrologue, {}); }

std::vector<uint8_t> Be32Bytes(uint32_t a, uint32_t b) {
  std::vector<uint8_t> out;
  detail::PutBe32(out, a);
  detail::PutBe32(out, b);
  return out;
}

}  // namespace

// Reorders the four values for the head: 10, 20, 30, 40 go out as 40, 20, 10, 30 for colour heads
// and as 10, 40, 30, 20 otherwise. Negative values keep their two's complement byte, so -1 becomes
// FF.
void PutFiringValues(uint8_t out[4], bool colourHeads, const int8_t values[4]) {
  static constexpr int kColourOrder[4] = {3, 1, 0, 2};
  static constexpr int kOtherOrder[4] = {0, 3, 2, 1};
  const int* order = colourHeads ? kColourOrder : kOtherOrder;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(values[order[i]]);
}

uint32_t ResultWord(const Command& item, size_t minimum) {
  // The separate test against 4 keeps the read below in bounds even when the caller passes a
  // smaller minimum. A non-zero word is returned, not thrown, so callers must look at it.
  if (item.data.size() < minimum || item.data.size() < 4) throw Error(kErrorInvalidAnswer);
  return Be32(item.data.data());
}

// The builder is called once, after the connector is created: when both the printer and an
// argument are bad, the connector's error is the one reported.
std::vector<Answer> Bidi::RunAll(const std::function<std::vector<RequestItem>()>& build) {
  const uint32_t stamp = MakeStamp();
  std::unique_ptr<communications::Connector> connector = printer_.CreateConnector();
  Request request = Request::Make(stamp, build());
  return Transact(*connector, request);
}

namespace {

// The first answer item with `answerId`; none is 1006.
Command TakeItem(std::vector<Answer>& answers, uint16_t answerId) {
  // The item is moved out of the list, so its data is gone afterwards; take each id only once from
  // the same answers.
  for (Answer& answer : answers)
    for (Command& item : answer.items)
      if (item.id == answerId) return std::move(item);
  throw Error(kErrorInvalidAnswer);
}

}  // namespace

Command Bidi::Run(const std::function<std::vector<RequestItem>()>& build, uint16_t answerId) {
  std::vector<Answer> answers = RunAll(build);
  return TakeItem(answers, answerId);
}

uint32_t Bidi::Update(uint16_t item, const std::function<std::vector<uint8_t>()>& payload, uint16_t answer,
                      bool prologue, size_t minimum) {
  // The lambdas capture by reference, which holds because Run calls the builder before it returns.
  // The payload callback may throw to refuse its arguments.
  return ResultWord(Run(
                        [&] {
                          std::vector<RequestItem> list;
                          if (prologue) list.push_back(Prologue());
                          list.emplace_back(item, payload());
                          return list;
                        },
                        answer),
                    minimum);
}

Command Bidi::FetchStatusBlock(StatusRequest request) {
  Command item = Run([&] { return std::vector<RequestItem>{RequestItem(request.item, {})}; }, request.answer);
  // Guarantees callers a whole leading word; anything after it is theirs to check.
  if (item.data.size() < 4) throw Error(kErrorInvalidAnswer);
  return item;
}

Command Bidi::FetchInkCartridgeStatus() {
  return Run([] { return std::vector<RequestItem>{RequestItem(items::kInkCartridgeStatus, {})}; },
             items::kInkCartridgeStatusAnswer);
}

SerialAndStatus Bidi::FetchSerialAndStatus() {
  // Both blocks are asked for in one request, so they come from the same exchange and under one
  // stamp. If either answer is absent the whole call fails with 1006.
  std::vector<Answer> answers = RunAll([] {
    return std::vector<RequestItem>{Prologue(), RequestItem(items::kIdentifiers, {}),
                                    RequestItem(status_requests::kRealtime.item, {})};
  });
  SerialAndStatus out{TakeItem(answers, items::kIdentifiersAnswer),
                      TakeItem(answers, status_requests::kRealtime.answer)};
  if (out.realtime.data.size() < 4) throw Error(kErrorInvalidAnswer);
  return out;
}

Command Bidi::FetchPrinterStatus() {
  return Run(
      [] {
        // The single zero byte is filled up to 8, so the payload equals that of an empty list.
        return std::vector<RequestItem>{Prologue(), RequestItem(items::kStatus, {0})};
      },
      items::kStatusAnswer);
}

Command Bidi::FetchIdentifiers() {
  return Run(
      [] {
        return std::vector<RequestItem>{Prologue(), RequestItem(items::kIdentifiers, {})};
      },
      items::kIdentifiersAnswer);
}

Command Bidi::FetchInkVersions() {
  return Run(
      [] {
        return std::vector<RequestItem>{Prologue(), RequestItem(items::kInkVersions, {})};
      },
      items::kInkVersionsAnswer);
}

Command Bidi::FetchRealtimeStatusQvr800Ex() {
  return Run([] { return std::vector<RequestItem>{RequestItem(items::kRealtimeQvr800Ex, {})}; },
             items::kRealtimeQvr800ExAnswer);
}

// The log is not collected here: the sink and the limit go straight to TransferLog, and the
// connector lives until that returns.
void Bidi::FetchLog(const LogTransfer::Sink& sink, uint64_t limit) {
  const uint32_t stamp = MakeStamp();
  std::unique_ptr<communications::Connector> connector = printer_.CreateConnector();
  Request request = Request::Make(stamp, {RequestItem(items::kLog, {})});
  TransferLog(*connector, request, sink, limit);
}

void Bidi::FetchPartsLog(std::span<const uint8_t> payload, const ChunkCallback& callback) {
  const uint32_t stamp = MakeStamp();
  std::unique_ptr<communications::Connector> connector = printer_.CreateConnector();
  // The payload is copied into the request, while the answer reaches the callback in pieces: 2500
  // bytes come as 1024, 1024 and 452, then the closing (nullptr, 0).
  Request request =
      Request::Make(stamp, {RequestItem(kPartsLogRequestItem, std::vector<uint8_t>(payload.begin(), payload.end()))});
  TransactChunked(*connector, request, callback);
}

uint32_t Bidi::StartPrint(std::span<const uint8_t> data) {
  Command item = Run(
      [&] {
        return std::vector<RequestItem>{
            Prologue(), RequestItem(items::kStartPrint, std::vector<uint8_t>(data.begin(), data.end()))};
      },
      items::kStartPrintAnswer);
  // The length is checked before the status, so a short answer is 1006 even if it carries a
  // failure code. Unlike the updates, a non-zero status is thrown as the error code; on success
  // the word at bytes 4-7 is returned.
  if (item.data.size() < 16) throw Error(kErrorInvalidAnswer);
  uint32_t status = Be32(item.data.data());
  if (status != 0) throw Error(static_cast<int32_t>(status));
  return Be32(item.data.data() + 4);
}

uint32_t Bidi::UpdateVRating(int32_t vRatingType, uint32_t vRate) {
  return ResultWord(Run(
      [&] {
        // The cast turns negative types into large numbers, so one comparison refuses them too.
        // Type 1 with rate 17 passes and is sent as 00 00 00 01 00 00 00 11.
        if (static_cast<uint32_t>(vRatingType) > 1 || vRate > 17) throw Error(kErrorInvalidArgument);
        return std::vector<RequestItem>{
            Prologue(), RequestItem(items::kVRating, Be32Bytes(static_cast<uint32_t>(vRatingType), vRate))};
      },
      items::kVRatingAnswer));
}

uint32_t Bidi::UpdateFiringAdjustment(int32_t mode, FiringKind kind, bool reset, const int8_t values[4]) {
  return ResultWord(Run(
      [&] {
        std::vector<uint8_t> payload(8, 0);
        // Only the low byte of the mode is sent, without a range check. On reset the values are
        // not read and bytes 3-6 stay zero.
        payload[0] = static_cast<uint8_t>(mode);
        payload[1] = static_cast<uint8_t>(kind);
        payload[2] = reset ? 1 : 0;
        // Positions 3-6 hold the values in the head's own order.
        if (!reset) PutFiringValues(payload.data() + 3, kind == FiringKind::kColour, values);
        return std::vector<RequestItem>{Prologue(), RequestItem(items::kFiring, std::move(payload))};
      },
      items::kFiringAnswer));
}

uint32_t Bidi::UpdateWhiteColorAlignment(int32_t resolution, bool reset, int8_t tate, int8_t yoko) {
  return ResultWord(Run(
      [&] {
        // The check and the payload both use the low byte: -1 becomes 255 and is refused, 256
        // counts as 0.
        uint8_t low = static_cast<uint8_t>(resolution);
        if (low > 1) throw Error(kErrorInvalidArgument);
        std::vector<uint8_t> payload(8, 0);
        payload[0] = low;
        payload[1] = reset ? 1 : 0;
        if (!reset) {
          payload[2] = static_cast<uint8_t>(tate);
          payload[3] = static_cast<uint8_t>(yoko);
        }
        return std::vector<RequestItem>{Prologue(), RequestItem(items::kWhiteColorAlignment, std::move(payload))};
      },
      items::kWhiteColorAlignmentAnswer));
}

uint32_t Bidi::UpdateCarriageRoundTripMisalignmentCorrection(bool reset, int8_t rvs, int8_t fwd) {
  return ResultWord(Run(
      [&] {
        std::vector<uint8_t> payload(8, 0);
        payload[0] = reset ? 1 : 0;
        if (!reset) {
          payload[1] = static_cast<uint8_t>(rvs);
          payload[2] = static_cast<uint8_t>(fwd);
        }
        return std::vector<RequestItem>{Prologue(), RequestItem(items::kCarriage, std::move(payload))};
      },
      items::kCarriageAnswer));
}

uint32_t Bidi::UpdateBeltPitchPrintHeadLengthCorrection(int8_t p1, int8_t p2, int8_t p3, int8_t p4) {
  return ResultWord(Run(
      [&] {
        // Byte 0 already holds a value, so this layout has no reset flag.
        std::vector<uint8_t> payload{static_cast<uint8_t>(p1),
                                     static_cast<uint8_t>(p2),
                                     static_cast<uint8_t>(p3),
                                     static_cast<uint8_t>(p4),
                                     0,
                                     0,
                                     0,
                                     0};
        return std::vector<RequestItem>{Prologue(), RequestItem(items::kBeltPitch, std::move(payload))};
      },
      items::kBeltPitchAnswer));
}

}  // namespace qv::bidi
