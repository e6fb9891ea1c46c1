// HostName: reads and changes the network host name a printer keeps in its
// settings. fetchHostName(printer) → [code, host name]; updateHostName(printer,
// name) → code. The host name travels as plain text both ways.
#include <string>

#include "node/bidi/classes.h"
#include "node/bidi/frame/log_format.h"
#include "node/logger/logger.h"

namespace qv::node_bidi {

const ClassInfo kHostNameClass = {"HostName", {0x5176'6269'6469'0001ULL, 0x486f'7374'4e61'6d65ULL}};

namespace {

using results::Code;
using results::CodeText;

napi_value FetchHostName(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 1, kHostNameClass);
    std::string printer = node::ReadText(env, call.arg(0));
    bool logging = call.instance().logging;
    return call.Start<CodeText>([printer = std::move(printer), logging] {
      CodeText result;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          auto fetch = connection.Need<Fn::qvbidi_fetch_hostname>();
          result.text = connection.TakeText(fetch(connection.handle(), connection.error()));
        }
        result.code = connection.Finish();
      }
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return "fetch_host_name printer_name=" + printer + " error=" + std::to_string(result.code) +
               " host_name=" + result.text;
      });
      return result;
    });
  });
}

napi_value UpdateHostName(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 2, kHostNameClass);
    std::string printer = node::ReadText(env, call.arg(0));
    std::string hostName = node::ReadText(env, call.arg(1));
    bool logging = call.instance().logging;
    return call.Start<Code>([printer = std::move(printer), hostName = std::move(hostName), logging] {
      Code result;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          // Converted only after a successful open. The printer keeps 32 bytes and
          // cuts after the 32nd even inside a character, which would leave a name
          // that no later fetch can read: cut it at a character boundary here.
          std::string text = CText(hostName, "host name");
          std::string field(CutAtCharacter(text, kHostNameFieldSize));
          auto update = connection.Need<Fn::qvbidi_update_hostname>();
          update(connection.handle(), field.c_str(), connection.error());
        }
        result.code = connection.Finish();
      }
      // The name as the caller gave it, also the part the printer never receives.
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return "update_host_name printer_name=" + printer + " host_name=" + hostName +
               " error=" + std::to_string(result.code);
      });
      return result;
    });
  });
}

constexpr MethodRow kMethods[] = {
    {"fetchHostName", FetchHostName},
    {"updateHostName", UpdateHostName},
};

}  // namespace

Napi::Function DefineHostName(Napi::Env env) {
  return Napi::Function(env, DefineFrameClass(env, kHostNameClass, kMethods));
}

}  // namespace qv::node_bidi
