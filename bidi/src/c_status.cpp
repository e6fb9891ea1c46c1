// The C entries of the realtime and live status blocks and of the inks, each
// under the guarded-call frame.
#include "bidi/bidi.h"
#include "bidi/internal/c_frame.h"
#include "bidi/live_status.h"
#include "bidi/status.h"
#include "bidi/json_text.h"

using qv::bidi::Bidi;
using qv::bidi::Command;
using qv::bidi::Error;
using qv::bidi::StatusDocument;
using qv::bidi::StatusRequest;
using qv::bidi::cframe::Guard;
using qv::bidi::cframe::NewBytes;
using qv::bidi::cframe::NewText;
namespace requests = qv::bidi::status_requests;

namespace {

constexpr const char* kPrinter = "printer";

// A status block with a zero status byte (else that byte is the code).
Command FetchBlock(qvbidi_printer_tag* printer, StatusRequest request) {
  Command item = Bidi(*printer->printer).FetchStatusBlock(request);
  // The status byte itself becomes the error code, so a block starting with 3 fails with code 3.
  // On success the zero byte stays at the front of `data`, and the JSON and raw forms both receive
  // the block with it.
  if (item.data[0] != 0) throw Error(item.data[0]);
  return item;
}

// `request` picks the block that is fetched and `document` the layout it is decoded with. Nothing
// ties the two together here, so a caller must pass a matching pair.
char* JsonEntry(qvbidi_printer_tag* printer, qvbidi_error_tag* error, StatusRequest request, StatusDocument document) {
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr),
               [&] { return NewText(qv::bidi::StatusJson(document, FetchBlock(printer, request).data)); });
}

// Raw refers to the decoding only: a block with a nonzero status byte still ends in an error, and
// its bytes are not returned. A successful result holds the whole block, leading zero byte
// included.
qvbidi_bytes_tag RawEntry(qvbidi_printer_tag* printer, qvbidi_error_tag* error, StatusRequest request) {
  return Guard(printer, kPrinter, error, qvbidi_bytes_tag{0, nullptr},
               [&] { return NewBytes(FetchBlock(printer, request).data); });
}

}  // namespace

extern "C" {

// One JSON entry and one raw entry per status block request.
#define QVBIDI_STATUS_ENTRIES(name, request, document)                                               \
  char* qvbidi_fetch_##name(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {                  \
    return JsonEntry(printer, error, requests::request, StatusDocument::document);                   \
  }                                                                                                  \
  qvbidi_bytes_tag qvbidi_fetch_##name##_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error) { \
    return RawEntry(printer, error, requests::request);                                              \
  }

// Each line defines two exported functions, and the first argument is pasted into their names:
// this one yields qvbidi_fetch_realtime_status and qvbidi_fetch_realtime_status_raw. Changing that
// argument therefore changes the C interface.
QVBIDI_STATUS_ENTRIES(realtime_status, kRealtime, kStandardRealtime)
QVBIDI_STATUS_ENTRIES(realtime_status_ex, kRealtimeEx, kStandardExtended)
QVBIDI_STATUS_ENTRIES(realtime_status_qvr5, kRealtimeQvr5, kQvr5Realtime)
QVBIDI_STATUS_ENTRIES(realtime_status_qvr5sp, kRealtimeQvr5Sp, kQvr5SpRealtime)
QVBIDI_STATUS_ENTRIES(realtime_status_qvr5sp_enhance, kRealtimeQvr5SpEnhance, kQvr5SpEnhanceRealtime)
QVBIDI_STATUS_ENTRIES(realtime_status_qvr800, kRealtimeQvr800, kQvr800Realtime)
QVBIDI_STATUS_ENTRIES(live_status, kLive, kStandardLive)
QVBIDI_STATUS_ENTRIES(live_status_qvr5, kLiveQvr5, kQvr5Live)
QVBIDI_STATUS_ENTRIES(live_status_qvr5sp, kLiveQvr5Sp, kQvr5SpLive)
QVBIDI_STATUS_ENTRIES(live_status_qvr5sp_enhance, kLiveQvr5SpEnhance, kQvr5SpEnhanceLive)
QVBIDI_STATUS_ENTRIES(live_status_qvr800, kLiveQvr800, kQvr800Live)
#undef QVBIDI_STATUS_ENTRIES

// The extended QVR800 raw form predates the others and sits with the raw
// fetches of single items (c_api.cpp: its own request and checks, the whole
// item returned); its JSON form decodes the same item as a status block.
char* qvbidi_fetch_realtime_status_qvr800_ex(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return JsonEntry(printer, error, requests::kRealtimeQvr800Ex, StatusDocument::kQvr800Extended);
}

char* qvbidi_fetch_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr), [&] {
    // Both items come from a single call, so the serial number and the status in the document
    // belong to the same exchange.
    qv::bidi::SerialAndStatus answer = Bidi(*printer->printer).FetchSerialAndStatus();
    const std::string serial = qv::bidi::SerialNumberText(answer.identifiers.data);
    qv::bidi::json::Object o;
    // The serial number is plain text and must be quoted and escaped. json::String throws if it is
    // not valid UTF-8, which fails the call before any text is returned.
    o.Add("serial_number", qv::bidi::json::String(serial));
    // StatusJson already returns JSON, so it is added as it is and nests as an object. Passing it
    // through json::String would turn it into one long quoted string.
    o.Add("realtime_status", qv::bidi::StatusJson(StatusDocument::kStandardRealtime, answer.realtime.data));
    // Dump sorts by key, so realtime_status is written before serial_number whatever the order of
    // the Add calls.
    return NewText(o.Dump());
  });
}

char* qvbidi_fetch_serial_number(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  // Returns the bare serial number, without the JSON quotes and escapes that qvbidi_fetch_status
  // puts around it.
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr),
               [&] { return NewText(qv::bidi::SerialNumberText(Bidi(*printer->printer).FetchIdentifiers().data)); });
}

char* qvbidi_fetch_ink_versions(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr), [&] {
    return NewText(qv::bidi::InkVersionsJson(Bidi(*printer->printer).FetchInkVersions().data, true));
  });
}

char* qvbidi_fetch_ink_cartridge_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr), [&] {
    return NewText(qv::bidi::InkCartridgeStatusJson(Bidi(*printer->printer).FetchInkCartridgeStatus().data, true));
  });
}

// Does nothing and needs no handle, so it can be called at any time, even before a printer is
// opened.
void qvbidi_setup_logger(void) {}

}  // extern "C"
