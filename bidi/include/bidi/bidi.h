// The bidirectional command layer: each command builds one request of
// numbered items, runs one transaction on a fresh connector of the printer,
// picks the first answer item with its answer id and decodes it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "bidi/printer.h"
#include "bidi/status.h"
#include "bidi/transaction.h"

namespace qv::bidi {

// Request item ids and the answer item ids that go with them.
namespace items {
inline constexpr uint16_t kPrologue = 22;  // answered by 48 (result word)
inline constexpr uint16_t kPrologueAnswer = 48;
inline constexpr uint16_t kStatus = 27, kStatusAnswer = 0;
inline constexpr uint16_t kIdentifiers = 108, kIdentifiersAnswer = 60;
inline constexpr uint16_t kInkVersions = 168, kInkVersionsAnswer = 168;
inline constexpr uint16_t kRealtimeQvr800Ex = 172, kRealtimeQvr800ExAnswer = 115;
inline constexpr uint16_t kLog = 35, kLogAnswer = 6;
inline constexpr uint16_t kStartPrint = 137, kStartPrintAnswer = 89;
inline constexpr uint16_t kVRating = 72, kVRatingAnswer = 52;
inline constexpr uint16_t kFiring = 46, kFiringAnswer = 34;
inline constexpr uint16_t kWhiteColorAlignment = 63, kWhiteColorAlignmentAnswer = 35;
inline constexpr uint16_t kCarriage = 109, kCarriageAnswer = 61;
inline constexpr uint16_t kBeltPitch = 114, kBeltPitchAnswer = 62;
inline constexpr uint16_t kInkCartridgeStatus = 142, kInkCartridgeStatusAnswer = 93;
}  // namespace items

// The status block requests: request item and answer item.
struct StatusRequest {
  uint16_t item;
  uint16_t answer;
};
namespace status_requests {
inline constexpr StatusRequest kRealtime{135, 87};
inline constexpr StatusRequest kRealtimeEx{143, 94};
inline constexpr StatusRequest kRealtimeQvr5{164, 110};
inline constexpr StatusRequest kRealtimeQvr5Sp{184, 184};
inline constexpr StatusRequest kRealtimeQvr5SpEnhance{187, 187};
inline constexpr StatusRequest kRealtimeQvr800{171, 114};
inline constexpr StatusRequest kRealtimeQvr800Ex{172, 115};
inline constexpr StatusRequest kLive{152, 98};
inline constexpr StatusRequest kLiveQvr5{165, 111};
inline constexpr StatusRequest kLiveQvr5Sp{185, 185};
inline constexpr StatusRequest kLiveQvr5SpEnhance{188, 188};
inline constexpr StatusRequest kLiveQvr800{173, 117};
}  // namespace status_requests

// Monotonic nanoseconds / 10^7, modulo 4294967295 (not 2^32).
uint32_t MakeStamp();
uint32_t StampFromNanoseconds(uint64_t nanoseconds);

// Which head kind a firing adjustment addresses.
enum class FiringKind : uint8_t { kColour = 0, kWhite = 1 };

// The four firing values in the order the heads take them: colour heads the
// 4th, 2nd, 1st and 3rd value; white and special heads the 1st, 4th, 3rd, 2nd.
void PutFiringValues(uint8_t out[4], bool colourHeads, const int8_t values[4]);

struct StartPrintResult {
  uint32_t value;
};

// The identifiers item and the standard realtime item of one request.
struct SerialAndStatus {
  Command identifiers;
  Command realtime;
};

class Bidi {
 public:
  explicit Bidi(Printer& printer) : printer_(printer) {}

  // Raw answer items; decoding into records and JSON is in status.h.
  Command FetchPrinterStatus();
  Command FetchIdentifiers();
  Command FetchInkVersions();
  Command FetchRealtimeStatusQvr800Ex();
  // Status blocks: one request item with eight zero bytes; the answer item
  // must hold at least 4 bytes (its status byte is not tested here).
  Command FetchStatusBlock(StatusRequest request);
  Command FetchRealtimeStatus() { return FetchStatusBlock(status_requests::kRealtime); }
  Command FetchRealtimeStatusEx() { return FetchStatusBlock(status_requests::kRealtimeEx); }
  Command FetchRealtimeStatusQvr5() { return FetchStatusBlock(status_requests::kRealtimeQvr5); }
  Command FetchRealtimeStatusQvr5Sp() { return FetchStatusBlock(status_requests::kRealtimeQvr5Sp); }
  Command FetchRealtimeStatusQvr5SpEnhance() { return FetchStatusBlock(status_requests::kRealtimeQvr5SpEnhance); }
  Command FetchRealtimeStatusQvr800() { return FetchStatusBlock(status_requests::kRealtimeQvr800); }
  Command FetchLiveStatus() { return FetchStatusBlock(status_requests::kLive); }
  Command FetchLiveStatusQvr5() { return FetchStatusBlock(status_requests::kLiveQvr5); }
  Command FetchLiveStatusQvr5Sp() { return FetchStatusBlock(status_requests::kLiveQvr5Sp); }
  Command FetchLiveStatusQvr5SpEnhance() { return FetchStatusBlock(status_requests::kLiveQvr5SpEnhance); }
  Command FetchLiveStatusQvr800() { return FetchStatusBlock(status_requests::kLiveQvr800); }
  // Item 142 alone, answer item 93.
  Command FetchInkCartridgeStatus();
  // Items 22, 108 and 135; answer items 60 and 87, both required (1006).
  SerialAndStatus FetchSerialAndStatus();
  // Item 151 alone with the 8-byte parts-log payload; every answer item is
  // handed on in chunks as it is read.
  void FetchPartsLog(std::span<const uint8_t> payload, const ChunkCallback& callback);
  // Item 35 alone; the log's blocks reach `sink` in block order (see
  // TransferLog: at most `limit` bytes, a refusing sink ends it at once).
  void FetchLog(const LogTransfer::Sink& sink, uint64_t limit = kMaxAnswerBytes);

  // Status word not 0 is thrown as the error code; returns the value word.
  uint32_t StartPrint(std::span<const uint8_t> data);

  // Result-word commands: the printer's result word (0 = accepted).
  uint32_t UpdateVRating(int32_t vRatingType, uint32_t vRate);
  // values: the four values of the entry in argument order; ignored on reset.
  uint32_t UpdateFiringAdjustment(int32_t mode, FiringKind kind, bool reset, const int8_t values[4]);
  uint32_t UpdateWhiteColorAlignment(int32_t resolution, bool reset, int8_t tate, int8_t yoko);
  uint32_t UpdateCarriageRoundTripMisalignmentCorrection(bool reset, int8_t rvs, int8_t fwd);
  uint32_t UpdateBeltPitchPrintHeadLengthCorrection(int8_t p1, int8_t p2, int8_t p3, int8_t p4);

  // The shared procedure: connector, build (argument checks throw here,
  // before anything is sent), transaction, first item with `answerId`.
  Command Run(const std::function<std::vector<RequestItem>()>& build, uint16_t answerId);
  // An update: item 22 (when `prologue`), then `item` with the payload that
  // `payload` builds (its argument checks throw before anything is sent);
  // the first answer item `answer` must hold `minimum` bytes (1006); returns
  // the printer's result word.
  uint32_t Update(uint16_t item, const std::function<std::vector<uint8_t>()>& payload, uint16_t answer,
                  bool prologue = true, size_t minimum = 16);
  // The same, giving every answer of the exchange.
  std::vector<Answer> RunAll(const std::function<std::vector<RequestItem>()>& build);

 private:
  Printer& printer_;
};

// Result word of a result-word answer: at least `minimum` bytes, else 1006.
uint32_t ResultWord(const Command& item, size_t minimum = 16);

}  // namespace qv::bidi
