// LiveStatus: the printer's live status in five forms, each over the command
// channel and over the network control port. Every method resolves with
// [code, the library's JSON text byte for byte] and teaches the printer lock
// registry the serial number the answer names.
#include <string>

#include "node/bidi/classes.h"
#include "node/bidi/frame/log_format.h"
#include "node/bidi/json_text.h"
#include "node/logger/logger.h"

namespace qv::node_bidi {

// One template serves all ten methods: the macro below makes a function for each library entry
// point, and each passes its Fn and an operation name for the debug line to FetchLiveStatus. That
// function reads the printer name, makes the library call in a closure over a PrinterConnection,
// and keeps the text beside the code from Finish(). Once the connection's scope has ended,
// LearnSerialNumber parses the same text and passes any serial number to PrinterLocks().
const ClassInfo kLiveStatusClass = {"LiveStatus", {0x5176'6269'6469'0002ULL, 0x4c69'7665'5374'6174ULL}};

namespace {

using results::CodeText;

// The serial number the answer names: only a string member "serial_number" of
// an object counts; an empty one makes the name keyless.
void LearnSerialNumber(const std::string& printer, const std::string& liveStatus) {
  auto value = ParseJson(liveStatus);
  // Text that is not JSON teaches nothing and is no error: the caller still gets it unchanged in
  // the result.
  if (!value) return;
  // For example, an object with "serial_number":"A1" teaches A1 for this printer name, while
  // "serial_number":12 leaves the registry as it was.
  if (const std::string* serial = StringMember(*value, "serial_number")) PrinterLocks().Learn(printer, *serial);
}

template <Fn F>
napi_value FetchLiveStatus(napi_env env, napi_callback_info info, const char* operation) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 1, kLiveStatusClass);
    std::string printer = node::ReadText(env, call.arg(0));
    bool logging = call.instance().logging;
    // The closure keeps operation as a bare pointer and may run after this function has returned,
    // so callers must pass a string literal or other text of static lifetime.
    return call.Start<CodeText>([printer = std::move(printer), logging, operation] {
      CodeText result;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          auto fetch = connection.Need<F>();
          // The library's return goes straight to TakeText with no ok() test between, so TakeText
          // must cope with what a failed call returns. The text is taken before Finish() ends the
          // use of the connection.
          result.text = connection.TakeText(fetch(connection.handle(), connection.error()));
        }
        result.code = connection.Finish();
      }
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return std::string(operation) + " printer_name=" + printer + " error=" + std::to_string(result.code) +
               " live_status=" + DebugText(result.text);
      });
      // Runs whatever the code is, so text that came with a failure can still teach a serial
      // number. It stands outside the connection's scope but before the return, so the registry is
      // up to date when the result is handed back.
      LearnSerialNumber(printer, result.text);
      return result;
    });
  });
}

// The function name is a template argument, so Need gets the exact entry point at compile time,
// and the operation is a literal, as the closure's stored pointer requires.
#define QV_LIVE_STATUS_METHOD(Name, function, operation) \
  napi_value Name(napi_env env, napi_callback_info info) { return FetchLiveStatus<Fn::function>(env, info, operation); }
QV_LIVE_STATUS_METHOD(Fetch, qvbidi_fetch_live_status, "fetch_live_status")
QV_LIVE_STATUS_METHOD(FetchQvr5, qvbidi_fetch_live_status_qvr5, "fetch_live_status_qvr5")
QV_LIVE_STATUS_METHOD(FetchQvr5Sp, qvbidi_fetch_live_status_qvr5sp, "fetch_live_status_qvr5sp")
QV_LIVE_STATUS_METHOD(FetchQvr5SpEnhance, qvbidi_fetch_live_status_qvr5sp_enhance, "fetch_live_status_qvr5sp_enhance")
QV_LIVE_STATUS_METHOD(FetchQvr800, qvbidi_fetch_live_status_qvr800, "fetch_live_status_qvr800")
QV_LIVE_STATUS_METHOD(FetchCtrl, qvbidictrl_fetch_live_status, "fetch_live_status_via_network_control_port")
QV_LIVE_STATUS_METHOD(FetchCtrlQvr5, qvbidictrl_fetch_live_status_qvr5,
                      "fetch_live_status_qvr5_via_network_control_port")
QV_LIVE_STATUS_METHOD(FetchCtrlQvr5Sp, qvbidictrl_fetch_live_status_qvr5sp,
                      "fetch_live_status_qvr5sp_via_network_control_port")
QV_LIVE_STATUS_METHOD(FetchCtrlQvr5SpEnhance, qvbidictrl_fetch_live_status_qvr5sp_enhance,
                      "fetch_live_status_qvr5sp_enhance_via_network_control_port")
QV_LIVE_STATUS_METHOD(FetchCtrlQvr800, qvbidictrl_fetch_live_status_qvr800,
                      "fetch_live_status_qvr800_via_network_control_port")
#undef QV_LIVE_STATUS_METHOD

// Registration order.
constexpr MethodRow kMethods[] = {
    {"fetchLiveStatus", Fetch},
    {"fetchLiveStatusQvr800", FetchQvr800},
    {"fetchLiveStatusQvr800ViaNetworkControlPort", FetchCtrlQvr800},
    {"fetchLiveStatusQvr5", FetchQvr5},
    {"fetchLiveStatusQvr5Sp", FetchQvr5Sp},
    {"fetchLiveStatusQvr5SpEnhance", FetchQvr5SpEnhance},
    {"fetchLiveStatusQvr5SpEnhanceViaNetworkControlPort", FetchCtrlQvr5SpEnhance},
    {"fetchLiveStatusQvr5SpViaNetworkControlPort", FetchCtrlQvr5Sp},
    {"fetchLiveStatusQvr5ViaNetworkControlPort", FetchCtrlQvr5},
    {"fetchLiveStatusViaNetworkControlPort", FetchCtrl},
};

}  // namespace

Napi::Function DefineLiveStatus(Napi::Env env) {
  return Napi::Function(env, DefineFrameClass(env, kLiveStatusClass, kMethods));
}

}  // namespace qv::node_bidi
