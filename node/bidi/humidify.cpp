// Humidify: the humidifier's weekly schedule (up to seven periods) and its
// extension value (1 to 3).
//
// updateHumidifySchedule reads HumidifySchedules on the JavaScript thread (any
// array length); after a successful open the array must hold exactly seven
// entries (else the promise rejects), which fill slots 0-6 of the library's
// eight-slot record while slot 7 stays zero, and a count above 7 is refused with
// 1000 before the library sees it (the library would take 8 and send the zero slot).
// The fetch answers the library's JSON object {"<weekday>": "HH:MM,HH:MM"}; text that
// is not JSON, not an object or has a member that is no text gives [1006, {}].
#include "node/bidi/adjustment_frame.h"
#include "node/bidi/classes.h"
#include "node/bidi/records.h"

namespace qv::node_bidi {

// The declaration with extern in classes.h gives this const external linkage; without it a
// namespace-scope const would stay local to this file. The callbacks with their own body hand it
// to MethodCall and kClass points to it, so both routes must keep naming the same object.
const ClassInfo kHumidifyClass = {"Humidify", {0x5176'6269'6469'0046ULL, 0x4875'6d69'6469'6679ULL}};

namespace {

using namespace adjust;

// Serves as the exact array length, the highest count accepted and the bound of the copy loop, so
// it must stay within the slots of the library's record.
constexpr size_t kEntries = 7;

// Lists the whole array as it was read, whatever count says. After a failed open the length check
// has not run, so the list can have any length; an empty one prints as [].
std::string ScheduleText(const HumidifySchedules& s) {
  std::vector<std::string> entries;
  for (const HumidifySchedule& e : s.schedules) {
    entries.push_back(DebugRecord("HumidifySchedule", {{"weekday", DebugValue(e.weekday)},
                                                       {"start_hours", DebugValue(e.start_hours)},
                                                       {"start_minutes", DebugValue(e.start_minutes)},
                                                       {"stop_hours", DebugValue(e.stop_hours)},
                                                       {"stop_minutes", DebugValue(e.stop_minutes)}}));
  }
  std::string list = "[";
  for (size_t i = 0; i < entries.size(); ++i) list += (i ? ", " : "") + entries[i];
  return DebugRecord("HumidifySchedules", {{"count", DebugValue(s.count)}, {"schedules", list + "]"}});
}

// Has its own body because the generic row answers only a code, while this method also returns a
// map.
napi_value FetchHumidifySchedule(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 1, kHumidifyClass);
    std::string printer = node::ReadText(env, call.arg(0));
    bool logging = call.instance().logging;
    // The worker gets its own copies of the name and the logging flag, since env and info belong
    // to the JavaScript thread and must not be used here.
    return call.Start<results::CodeTextMap>([printer = std::move(printer), logging] {
      results::CodeTextMap result;
      {
        // The inner block ends the connection's lifetime before the closing log record is built.
        PrinterConnection connection(printer);
        if (connection.ok()) {
          auto fetch = connection.Need<Fn::qvbidi_fetch_humidify_schedule>();
          std::string text = connection.TakeText(fetch(connection.handle(), connection.error()));
          // Asked a second time because the fetch reports its failure through connection.error().
          // Parsing the text of a failed call could replace the library's code with 1006.
          if (connection.ok()) {
            // This record carries its own line, 66, apart from the 77 of the closing record.
            // Entries are assigned by name, so a name handed over twice keeps the later value.
            ReadScheduleText(connection, text, logging, At(Unit::Humidify, 66), "fetch_humidify_schedule",
                             [&](const std::string& name, const std::string& value) { result.map[name] = value; });
          }
        }
        result.code = connection.Finish();
      }
      // Tests the final code from Finish, not just the parse, so entries reach the caller only
      // together with code 0. After a failure the log shows {} as well.
      if (result.code != 0) result.map.clear();
      node::LogDebug(logging, At(Unit::Humidify, 77), [&] {
        return "fetch_humidify_schedule printer_name=" + printer + " error=" + std::to_string(result.code) +
               " humidify_schedules=" + MapText(result.map, [](const std::string& v) { return DebugValue(v); });
      });
      return result;
    });
  });
}

napi_value UpdateHumidifySchedule(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 2, kHumidifyClass);
    std::string printer = node::ReadText(env, call.arg(0));
    // Converted before Start, because JavaScript values can be read only on this thread. The
    // length is not judged yet.
    HumidifySchedules schedules = ReadHumidifySchedules(env, call.arg(1));
    bool logging = call.instance().logging;
    return call.Start<results::Code>([printer = std::move(printer), schedules = std::move(schedules), logging] {
      results::Code result;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          // Checked before count: nine entries with count 9 reject the promise, while seven
          // entries with count 9 answer 1000. If the open fails, neither check runs and the open's
          // code is the answer. The throw leaves the body before Finish and before the log record
          // below.
          if (schedules.schedules.size() != kEntries) {
            throw FrameFailure("The humidify schedule needs exactly 7 entries, got " +
                               std::to_string(schedules.schedules.size()) + ".");
          }
          if (schedules.count > kEntries) {
            Refuse(connection);
          } else {
            // The braces zero the record. The loop never writes slot 7, which would otherwise
            // carry indeterminate bytes to the library.
            qvbidi_humidify_schedules_tag record{};
            // Does not limit the copy: with count 3, slots 3 to 6 still receive the caller's
            // entries.
            record.count = schedules.count;
            for (size_t i = 0; i < kEntries; ++i) {
              const HumidifySchedule& e = schedules.schedules[i];
              // Filled by position, so the order must follow the member order of the library's
              // struct; swapped hours and minutes could still compile.
              record.schedules[i] = {e.weekday, e.start_hours, e.start_minutes, e.stop_hours, e.stop_minutes};
            }
            Call<Fn::qvbidi_update_humidify_schedule>(connection, &record);
          }
        }
        result.code = connection.Finish();
      }
      node::LogDebug(logging, At(Unit::Humidify, 119), [&] {
        return "update_humidify_schedule printer_name=" + printer + " schedule_map=" + ScheduleText(schedules) +
               " error=" + std::to_string(result.code);
      });
      return result;
    });
  });
}

napi_value FetchHumidifyExtension(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 1, kHumidifyClass);
    std::string printer = node::ReadText(env, call.arg(0));
    bool logging = call.instance().logging;
    return call.Start<results::CodeNumber>([printer = std::move(printer), logging] {
      results::CodeNumber result;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          int32_t value =
              connection.Need<Fn::qvbidi_fetch_humidify_extension>()(connection.handle(), connection.error());
          // The returned number means something only when the error record is clear. Otherwise
          // value keeps its initial state, which the log then prints as config.
          if (connection.ok()) result.value = value;
        }
        result.code = connection.Finish();
      }
      node::LogDebug(logging, At(Unit::Humidify, 141), [&] {
        return "fetch_humidify_extension printer_name=" + printer + " error=" + std::to_string(result.code) +
               " config=" + std::to_string(result.value);
      });
      return result;
    });
  });
}

// Where a row names its own callback, MethodRows registers that callback and RunRow is bypassed,
// so a changed operation name or line must also be changed in the body above. The generic row
// converts its argument itself: 2.7 arrives as 2 and is logged as param=2.
constexpr Row kRows[] = {
    {"fetchHumidifyExtension", "fetch_humidify_extension", 141, {}, false, nullptr, &FetchHumidifyExtension},
    {"fetchHumidifySchedule", "fetch_humidify_schedule", 77, {}, false, nullptr, &FetchHumidifySchedule},
    {"updateHumidifyExtension",
     "update_humidify_extension",
     157,
     {{{Kind::I32, "param"}}},
     false,
     [](PrinterConnection& c, const Args& a) { Call<Fn::qvbidi_update_humidify_extension>(c, a.i32(0)); }},
    {"updateHumidifySchedule", "update_humidify_schedule", 119, {}, false, nullptr, &UpdateHumidifySchedule},
};

// Must be a constant with static storage, because DefineClass takes it as a template argument and
// builds one callback per row from its count. A row added to kRows is registered with no further
// change.
constexpr Class kClass = {&kHumidifyClass, Unit::Humidify, kRows, std::size(kRows)};

}  // namespace

Napi::Function DefineHumidify(Napi::Env env) { return DefineClass<kClass>(env); }

}  // namespace qv::node_bidi
