// The QVR2 build of the communication library. It reaches QVR2 printers with
// qv_bidi's printers, connectors, streams and answer grammar, and differs in
// what it asks: every request is framed for model 1 on both roads (no model is
// asked of the printer or the spooler), USB reads wait 3000 ms, and there are
// four commands only. The service exports call the six guarded operations,
// which turn every exception into the error record in the library's catch
// order; nothing of this build is exported.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "bidi/bidi.h"
#include "bidi/model.h"
#include "bidi/printer.h"
#include "bidi/qvbidi.h"
#include "bidi/transaction.h"

namespace qv::bidi::Qvr2 {

// The framing every request of this build takes.
inline constexpr ModelId kFramingModel = kModelQvr2;
// What one USB read waits before the exchange fails with 1005.
inline constexpr std::chrono::milliseconds kUsbReadTimeout{3000};

// Request and answer items of the four commands.
namespace items {
inline constexpr uint16_t kPrologue = 22;
inline constexpr uint16_t kIdentifiers = 108, kIdentifiersAnswer = 60;
inline constexpr uint16_t kRealtimeEx = 143, kRealtimeExAnswer = 94;
inline constexpr uint16_t kStartPrint = 137, kStartPrintAnswer = 89;
inline constexpr uint16_t kLog = 35, kLogAnswer = 6;
}  // namespace items

// The request bytes of this build (2432 zeros, start record, items, end
// record, zeros to a multiple of 2048 and 2048 more) and its network frame.
std::vector<uint8_t> EncodeUsbRequest(const Request& request);
std::vector<uint8_t> EncodeNetworkRequest(const Request& request);

// Printers: by spooler name (the port's monitor picks USB or network; a USB
// connector reads with kUsbReadTimeout) or by address.
std::unique_ptr<SystemPrinter> PrinterFromName(std::string_view name);
std::unique_ptr<SystemPrinter> PrinterFromNetworkAddress(std::string_view address);

struct StartPrintAnswer {
  uint32_t first = 0;   // the printer's result
  uint32_t second = 0;  // its value
};

// The commands, each on a new connector of the printer. An answer item that
// is missing or too short is 1006.
Command FetchIdentifiers(Printer& printer);                                    // 22 + 108 -> 60
Command FetchRealtimeStatusEx(Printer& printer);                               // 143 -> 94, at least 4 bytes
StartPrintAnswer StartPrint(Printer& printer, std::span<const uint8_t> data);  // 22 + 137 -> 89, at least 16
// 35 -> every 6: the blocks in sequence order to `chunk`; the transfer ends
// once it answers false, and past `limit` bytes with 1006; a log without its
// last block is 1006.
void FetchLog(Printer& printer, const std::function<bool(const uint8_t*, size_t)>& chunk,
              uint64_t limit = kMaxAnswerBytes);

// ---- guarded operations --------------------------------------------------
// Each clears the record, runs its body and on an exception fills it (out of
// memory 1007, the library's error its code and detail, a system error 1010,
// anything else -1 "Unexpected exception was thrown") and returns null or 0.

// A new printer by spooler name (UTF-8); release with ClosePrinter.
qvbidi_printer_tag* GuardedOpenPrinter(const char* name, qvbidi_error_tag* error);
// A new printer by IPv4 address or host name (UTF-8).
qvbidi_printer_tag* GuardedOpenNetworkPrinter(const char* address, qvbidi_error_tag* error);
// Every byte of answer item 94; a non-zero first byte is the error code.
// Release the data with FreeBytes.
qvbidi_bytes_tag GuardedFetchRealtimeStatusRaw(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
// The identifiers as JSON ("digits_18_code", "serial_number", "mac_address");
// a non-zero result word is the error code. Release with FreeText.
char* GuardedFetchIdentifiers(qvbidi_printer_tag* printer, qvbidi_error_tag* error);
// Every log chunk in order to `chunk`.
void GuardedFetchLog(qvbidi_printer_tag* printer, qvbidi_log_callback chunk, void* user, qvbidi_error_tag* error);
// The second word of answer item 89; a non-zero first word is the error code.
uint32_t GuardedStartPrint(qvbidi_printer_tag* printer, const uint8_t* data, uint64_t size, qvbidi_error_tag* error);

void ClosePrinter(qvbidi_printer_tag* printer);
void FreeText(char* text);
void FreeBytes(uint8_t* data);

}  // namespace qv::bidi::Qvr2
