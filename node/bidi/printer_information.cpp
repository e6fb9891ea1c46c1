// PrinterInformation: fetchIdentifiers(printer) → [code, 18-digit code, serial
// number, MAC address], picked from the library's JSON answer. Every call teaches
// the printer lock registry the serial number just read (none: keyless).
#include <string>

#include "node/bidi/classes.h"
#include "node/bidi/json_text.h"
#include "node/logger/logger.h"

namespace qv::node_bidi {

// Asks the printer for its identifiers in one library call and returns a code with three texts.
// FetchIdentifiers reads the arguments first, then gives Start a lambda that owns the printer name
// and logging flag, so the work itself uses no napi value. Within it the connection ends before
// the result is logged and the serial number is learned.
const ClassInfo kPrinterInformationClass = {"PrinterInformation", {0x5176'6269'6469'0003ULL, 0x5072'696e'7449'6e66ULL}};

namespace {

using results::CodeThreeTexts;

napi_value FetchIdentifiers(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 1, kPrinterInformationClass);
    std::string printer = node::ReadText(env, call.arg(0));
    bool logging = call.instance().logging;
    return call.Start<CodeThreeTexts>([printer = std::move(printer), logging] {
      CodeThreeTexts result;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          auto fetch = connection.Need<Fn::qvbidi_fetch_identifiers>();
          std::string answer = connection.TakeText(fetch(connection.handle(), connection.error()));
          // Parsing is tried only while the connection is still ok. Text that does not parse
          // leaves all three texts empty, and the code still comes from Finish.
          if (auto value = connection.ok() ? ParseJson(answer) : std::nullopt) {
            node::LogDebug(logging, QV_NODE_HERE, [&] { return "fetch_identifiers json=" + CompactJson(*value); });
            // A member that is not found becomes an empty text, so a missing mac_address does not
            // discard the other two.
            auto member = [&](const char* name) {
              const std::string* text = StringMember(*value, name);
              return text != nullptr ? *text : std::string();
            };
            result.first = member("digits_18_code");
            result.second = member("serial_number");
            result.third = member("mac_address");
          }
        }
        // Outside the ok() branch, so a failed open also yields its code here.
        result.code = connection.Finish();
      }
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return "fetch_identifiers printer_name=" + printer + " error=" + std::to_string(result.code) +
               " digits_18_code=" + result.first + " serial_number=" + result.second + " mac_address=" + result.third;
      });
      // Runs after failures too, when the serial number is still empty.
      PrinterLocks().Learn(printer, result.second);
      return result;
    });
  });
}

constexpr MethodRow kMethods[] = {
    {"fetchIdentifiers", FetchIdentifiers},
};

}  // namespace

Napi::Function DefinePrinterInformation(Napi::Env env) {
  return Napi::Function(env, DefineFrameClass(env, kPrinterInformationClass, kMethods));
}

}  // namespace qv::node_bidi
