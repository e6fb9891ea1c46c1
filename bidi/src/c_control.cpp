// The C entries of the network control port and of the parts logs, each
// under the guarded-call frame.
#include "bidi/bidi.h"
#include "bidi/internal/c_frame.h"
#include "bidi/live_status.h"
#include "bidi/network_control.h"
#include "bidi/parts_log.h"
#include "bidi/status.h"

using qv::bidi::Error;
using qv::bidi::NetworkControl;
using qv::bidi::StatusDocument;
using qv::bidi::cframe::Guard;
using qv::bidi::cframe::NewBytes;
using qv::bidi::cframe::NewText;
namespace commands = qv::bidi::control_commands;

namespace {

// Reads printer state over the network control port, and fetches parts logs over either that port
// or Bidi. Two macros stamp out most status entries, which hand a command to JsonEntry or
// RawEntry; the JSON form also names the document kind by which the payload is read. The parts-log
// entries meet in PartsLogEntry, which checks arguments, runs a transfer into a reader and returns
// the reader's text; they differ in transport and in the answer id to collect. Results are new
// arrays owned by the caller.
constexpr const char* kPrinter = "printer";

// JSON entries decode the payload; the status byte is not tested here.
char* JsonEntry(qvbidi_printer_tag* printer, qvbidi_error_tag* error, qv::bidi::ControlCommand command,
                StatusDocument document) {
  // Nothing here checks that command and document belong together, so a wrong pair would read the
  // payload under another layout.
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr), [&] {
    return NewText(qv::bidi::StatusJson(document, NetworkControl::Fetch(*printer->printer, command)));
  });
}

// Raw entries copy the payload.
qvbidi_bytes_tag RawEntry(qvbidi_printer_tag* printer, qvbidi_error_tag* error, qv::bidi::ControlCommand command) {
  // NewBytes runs while the fetched payload is still alive as a temporary; the caller releases the
  // result with qvbidi_free_bytes.
  return Guard(printer, kPrinter, error, qvbidi_bytes_tag{0, nullptr},
               [&] { return NewBytes(NetworkControl::Fetch(*printer->printer, command)); });
}

// The parts-log entries: the arguments are checked before anything is sent;
// `transfer` runs the exchange into the reader.
template <class Transfer>
char* PartsLogEntry(qvbidi_printer_tag* printer, int64_t specified_time, uint32_t size, qvbidi_log_callback callback,
                    void* user, qvbidi_error_tag* error, uint32_t collect, Transfer&& transfer) {
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr), [&] {
    if (callback == nullptr) throw Error(qv::bidi::kErrorInvalidArgument, "callback");
    const std::vector<uint8_t> payload = qv::bidi::PartsLogRequestPayload(specified_time, size);
    // The reader gets the answer id to collect and the caller's callback with user bound to it. It
    // has to exist before transfer starts, since transfer feeds it.
    qv::bidi::PartsLogReader reader(collect,
                                    [&](const uint8_t* data, uint64_t count) { return callback(user, data, count); });
    // This lambda converts to either ChunkCallback or ControlChunkCallback, which lets one
    // template serve both transports. It returns nothing, so the callback's result reaches the
    // reader and not the transfer.
    transfer(payload, [&](uint32_t id, const uint8_t* data, uint64_t count) { reader.Handle(id, data, count); });
    // Finish comes after transfer has returned, when the chunks are in. If transfer throws, this
    // step is skipped and no text is allocated.
    return NewText(reader.Finish());
  });
}

char* BidiPartsLog(qvbidi_printer_tag* printer, int64_t specified_time, uint32_t size, qvbidi_log_callback callback,
                   void* user, qvbidi_error_tag* error, uint32_t collect) {
  return PartsLogEntry(printer, specified_time, size, callback, user, error, collect,
                       [&](const std::vector<uint8_t>& payload, const qv::bidi::ChunkCallback& chunks) {
                         // printer is dereferenced inside the lambda, so not before Guard has been
                         // given the handle.
                         qv::bidi::Bidi(*printer->printer).FetchPartsLog(payload, chunks);
                       });
}

}  // namespace

extern "C" {

// The name is pasted into the function name, and the other two are looked up in their own scopes:
// (live_status, kLive, kStandardLive) defines qvbidictrl_fetch_live_status, which sends
// commands::kLive and reads StatusDocument::kStandardLive.
#define QVBIDICTRL_JSON_ENTRY(name, command, document)                                  \
  char* qvbidictrl_fetch_##name(qvbidi_printer_tag* printer, qvbidi_error_tag* error) { \
    return JsonEntry(printer, error, commands::command, StatusDocument::document);      \
  }
// Adds _raw to the pasted name, so one list name can serve both macros without a clash:
// live_status gives qvbidictrl_fetch_live_status_raw.
#define QVBIDICTRL_RAW_ENTRY(name, command)                                                              \
  qvbidi_bytes_tag qvbidictrl_fetch_##name##_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error) { \
    return RawEntry(printer, error, commands::command);                                                  \
  }

// The QVR5 and QVR5SP realtime forms have raw lines in these lists but no JSON line, because their
// JSON form sends another command and is written out below.
QVBIDICTRL_JSON_ENTRY(realtime_status, kRealtime, kStandardRealtime)
QVBIDICTRL_JSON_ENTRY(realtime_status_ex, kRealtimeEx, kStandardExtended)
QVBIDICTRL_JSON_ENTRY(realtime_status_qvr5sp_enhance_ex, kRealtimeQvr5SpEnhanceEx, kQvr5SpEnhanceBase)
QVBIDICTRL_JSON_ENTRY(realtime_status_qvr800, kRealtimeQvr800, kQvr800Realtime)
QVBIDICTRL_JSON_ENTRY(realtime_status_qvr800_ex, kRealtimeQvr800Ex, kQvr800Extended)
QVBIDICTRL_JSON_ENTRY(live_status, kLive, kStandardLive)
QVBIDICTRL_JSON_ENTRY(live_status_qvr5, kLiveQvr5, kQvr5Live)
QVBIDICTRL_JSON_ENTRY(live_status_qvr5sp, kLiveQvr5Sp, kQvr5SpLive)
QVBIDICTRL_JSON_ENTRY(live_status_qvr5sp_enhance, kLiveQvr5SpEnhance, kQvr5SpEnhanceLive)
QVBIDICTRL_JSON_ENTRY(live_status_qvr800, kLiveQvr800, kQvr800Live)

QVBIDICTRL_RAW_ENTRY(realtime_status, kRealtime)
QVBIDICTRL_RAW_ENTRY(realtime_status_ex, kRealtimeEx)
QVBIDICTRL_RAW_ENTRY(realtime_status_qvr5, kRealtimeQvr5)
QVBIDICTRL_RAW_ENTRY(realtime_status_qvr5sp, kRealtimeQvr5Sp)
QVBIDICTRL_RAW_ENTRY(realtime_status_qvr5sp_enhance_ex, kRealtimeQvr5SpEnhanceEx)
QVBIDICTRL_RAW_ENTRY(realtime_status_qvr800, kRealtimeQvr800)
QVBIDICTRL_RAW_ENTRY(realtime_status_qvr800_ex, kRealtimeQvr800Ex)
QVBIDICTRL_RAW_ENTRY(live_status, kLive)
QVBIDICTRL_RAW_ENTRY(live_status_qvr5, kLiveQvr5)
QVBIDICTRL_RAW_ENTRY(live_status_qvr5sp, kLiveQvr5Sp)
QVBIDICTRL_RAW_ENTRY(live_status_qvr5sp_enhance, kLiveQvr5SpEnhance)
QVBIDICTRL_RAW_ENTRY(live_status_qvr800, kLiveQvr800)
#undef QVBIDICTRL_JSON_ENTRY
#undef QVBIDICTRL_RAW_ENTRY

// The QVR5 and QVR5SP realtime forms are one function: the extended request
// (0x000A) decoded as a QVR5 realtime block.
char* qvbidictrl_fetch_realtime_status_qvr5(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  // The raw entries of these two models send kRealtimeQvr5 and kRealtimeQvr5Sp, so their bytes are
  // not the ones this JSON is decoded from.
  return JsonEntry(printer, error, commands::kRealtimeEx, StatusDocument::kQvr5Realtime);
}
// A change to the function above changes this name too; separate behaviour for QVR5SP needs a body
// in place of the alias.
char* qvbidictrl_fetch_realtime_status_qvr5sp(qvbidi_printer_tag* printer, qvbidi_error_tag* error)
    __attribute__((alias("qvbidictrl_fetch_realtime_status_qvr5")));

char* qvbidictrl_fetch_ink_versions(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr), [&] {
    // Does not go through JsonEntry, because FetchInkVersions takes no command and the answer has
    // its own converter.
    return NewText(qv::bidi::InkVersionsJson(NetworkControl::FetchInkVersions(*printer->printer), false));
  });
}

qvbidi_bytes_tag qvbidictrl_fetch_ink_versions_raw(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, qvbidi_bytes_tag{0, nullptr}, [&] {
    // Same fetch as the JSON form, and false is passed in both. qvbidi_fetch_ink_versions_raw
    // calls this converter without a second argument, so keep the two control-port forms in step.
    return NewBytes(qv::bidi::InkVersionsRaw(NetworkControl::FetchInkVersions(*printer->printer), false));
  });
}

char* qvbidictrl_fetch_ink_cartridge_status(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr), [&] {
    return NewText(qv::bidi::InkCartridgeStatusJson(NetworkControl::FetchInkCartridgeStatus(*printer->printer), false));
  });
}

char* qvbidi_fetch_parts_log(qvbidi_printer_tag* printer, int64_t specified_time, uint32_t size,
                             qvbidi_log_callback callback, void* user, qvbidi_error_tag* error) {
  // The payload and transport are those of qvbidi_fetch_parts_log_common; the two entries differ
  // in the answer id given to the reader.
  return BidiPartsLog(printer, specified_time, size, callback, user, error, qv::bidi::kPartsLogAnswer);
}

char* qvbidi_fetch_parts_log_common(qvbidi_printer_tag* printer, int64_t specified_time, uint32_t size,
                                    qvbidi_log_callback callback, void* user, qvbidi_error_tag* error) {
  return BidiPartsLog(printer, specified_time, size, callback, user, error, qv::bidi::kCommonPartsLogAnswer);
}

char* qvbidictrl_fetch_parts_log(qvbidi_printer_tag* printer, int64_t specified_time, uint32_t size,
                                 qvbidi_log_callback callback, void* user, qvbidi_error_tag* error) {
  // Same checks and reader as the Bidi forms, but the chunks come from the control port and the
  // reader is given that port's own answer id.
  return PartsLogEntry(printer, specified_time, size, callback, user, error, qv::bidi::kControlPartsLogAnswer,
                       [&](const std::vector<uint8_t>& payload, const qv::bidi::ControlChunkCallback& chunks) {
                         NetworkControl::FetchPartsLog(*printer->printer, payload, chunks);
                       });
}

}  // extern "C"
