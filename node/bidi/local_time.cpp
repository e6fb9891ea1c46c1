// LocalTime: the printer's clock. fetchLocalTime(printer) → [code, utc_time,
// utc_offset] from the library's JSON answer; updateLocalTime(printer, seconds
// since 1970 UTC) → code.
#include <string>

#include "node/bidi/classes.h"
#include "node/bidi/json_text.h"
#include "node/bidi/printer_clock.h"
#include "node/logger/logger.h"

namespace qv::node_bidi {

const ClassInfo kLocalTimeClass = {"LocalTime", {0x5176'6269'6469'0005ULL, 0x4c6f'6361'6c54'696dULL}};

namespace {

using results::Code;
using results::CodeTwoNumbers;

napi_value FetchLocalTime(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 1, kLocalTimeClass);
    std::string printer = node::ReadText(env, call.arg(0));
    bool logging = call.instance().logging;
    return call.Start<CodeTwoNumbers>([printer = std::move(printer), logging] {
      CodeTwoNumbers result;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          auto fetch = connection.Need<Fn::qvbidi_fetch_local_time>();
          // Parsed from its bytes: an answer that is not UTF-8 is simply not JSON.
          std::string answer = connection.TakeBytes(fetch(connection.handle(), connection.error()));
          if (auto value = connection.ok() ? ParseJson(answer) : std::nullopt) {
            node::LogDebug(logging, QV_NODE_HERE, [&] { return "fetch_local_time json=" + CompactJson(*value); });
            // The library gives "utc_time" as its calendar text in UTC; an integer
            // of seconds is read as well.
            result.first = ClockMember(*value, "utc_time", /*calendarText=*/true);
            result.second = ClockMember(*value, "utc_offset", /*calendarText=*/false);
          }
        }
        result.code = connection.Finish();
      }
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return "fetch_local_time printer_name=" + printer + " error=" + std::to_string(result.code) +
               " utc_time=" + std::to_string(result.first) + " utc_offset=" + std::to_string(result.second);
      });
      return result;
    });
  });
}

napi_value UpdateLocalTime(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 2, kLocalTimeClass);
    std::string printer = node::ReadText(env, call.arg(0));
    uint32_t utcTime = node::ReadUint32(env, call.arg(1));
    bool logging = call.instance().logging;
    return call.Start<Code>([printer = std::move(printer), utcTime, logging] {
      Code result;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          auto update = connection.Need<Fn::qvbidi_update_local_time>();
          // Widened without sign extension: always 0 to 4294967295.
          update(connection.handle(), static_cast<int64_t>(uint64_t{utcTime}), connection.error());
        }
        result.code = connection.Finish();
      }
      node::LogDebug(logging, QV_NODE_HERE, [&] {
        return "update_local_time printer_name=" + printer + " utc_time=" + std::to_string(utcTime) +
               " error=" + std::to_string(result.code);
      });
      return result;
    });
  });
}

constexpr MethodRow kMethods[] = {
    {"fetchLocalTime", FetchLocalTime},
    {"updateLocalTime", UpdateLocalTime},
};

}  // namespace

Napi::Function DefineLocalTime(Napi::Env env) {
  return Napi::Function(env, DefineFrameClass(env, kLocalTimeClass, kMethods));
}

}  // namespace qv::node_bidi
