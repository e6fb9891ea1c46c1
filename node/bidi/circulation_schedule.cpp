// CirculationSchedule: the ink circulation times of a day, each normal or long.
//
// JavaScript sees a map {"HH:MM": long?}. The update reads it with every
// enumerable name (inherited ones too; undefined values skipped); after a
// successful open it sorts the names by their UTF-8 bytes and parses each: at
// least five bytes, hours from bytes 0-1 and minutes from bytes 3-4, each two
// digits or "+" and a digit, byte 2 anything, the rest ignored (a malformed name
// rejects). More than eight names resolve 1000 with nothing sent: the record has
// eight slots. Records past the names are fillers {0, 0, 1}.
// The fetch answers the library's JSON object {"HH:MM": "long" | "normal"} as
// {"HH:MM": true only for "long"}; unusable text gives [1006, {}].
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "node/bidi/adjustment_frame.h"
#include "node/bidi/classes.h"

namespace qv::node_bidi {

const ClassInfo kCirculationScheduleClass = {"CirculationSchedule",
                                             {0x5176'6269'6469'0047ULL, 0x4369'7263'756c'6174ULL}};

namespace {

using namespace adjust;

constexpr size_t kSlots = 8;
constexpr int32_t kNormal = 1;
constexpr int32_t kLong = 2;

// Two bytes: two digits, or "+" and a digit.
std::optional<uint8_t> Field(char a, char b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(b) || !(digit(a) || a == '+')) return std::nullopt;
  return static_cast<uint8_t>((a == '+' ? 0 : (a - '0') * 10) + (b - '0'));
}

napi_value FetchCirculationSchedule(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 1, kCirculationScheduleClass);
    std::string printer = node::ReadText(env, call.arg(0));
    bool logging = call.instance().logging;
    return call.Start<results::CodeFlagMap>([printer = std::move(printer), logging] {
      results::CodeFlagMap result;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          auto fetch = connection.Need<Fn::qvbidi_fetch_circulation_schedule>();
          std::string text = connection.TakeText(fetch(connection.handle(), connection.error()));
          if (connection.ok()) {
            ReadScheduleText(
                connection, text, logging, At(Unit::CirculationSchedule, 38), "fetch_circulation_schedule",
                [&](const std::string& name, const std::string& value) { result.map[name] = value == "long"; });
          }
        }
        result.code = connection.Finish();
      }
      if (result.code != 0) result.map.clear();
      node::LogDebug(logging, At(Unit::CirculationSchedule, 46), [&] {
        return "fetch_circulation_schedule printer_name=" + printer + " error=" + std::to_string(result.code) +
               " schedule_map=" + MapText(result.map, [](bool v) { return std::string(v ? "true" : "false"); });
      });
      return result;
    });
  });
}

napi_value UpdateCirculationSchedule(napi_env env, napi_callback_info info) {
  return MethodEntry(env, [&] {
    MethodCall call(env, info, 2, kCirculationScheduleClass);
    std::string printer = node::ReadText(env, call.arg(0));
    std::unordered_map<std::string, bool> map = node::ReadBoolMap(env, call.arg(1));
    bool logging = call.instance().logging;
    return call.Start<results::Code>([printer = std::move(printer), map = std::move(map), logging] {
      results::Code result;
      {
        PrinterConnection connection(printer);
        if (connection.ok()) {
          std::vector<std::pair<std::string, bool>> entries(map.begin(), map.end());
          std::sort(entries.begin(), entries.end());  // std::string compares bytes as unsigned
          std::vector<qvbidi_circulation_schedule_record_tag> records;
          for (const auto& [name, longCirculation] : entries) {
            std::optional<uint8_t> hours, minutes;
            if (name.size() >= 5) {
              hours = Field(name[0], name[1]);
              minutes = Field(name[3], name[4]);
            }
            if (!hours || !minutes) {
              throw FrameFailure("The circulation time \"" + name + "\" is not of the form HH:MM.");
            }
            records.push_back({*hours, *minutes, longCirculation ? kLong : kNormal});
          }
          if (records.size() > kSlots) {
            Refuse(connection);
          } else {
            qvbidi_circulation_schedules_tag record{};
            record.count = static_cast<uint8_t>(records.size());
            for (size_t i = 0; i < kSlots; ++i) {
              record.schedules[i] =
                  i < records.size() ? records[i] : qvbidi_circulation_schedule_record_tag{0, 0, kNormal};
            }
            Call<Fn::qvbidi_update_circulation_schedule>(connection, &record);
          }
        }
        result.code = connection.Finish();
      }
      // The map as read, before sorting.
      node::LogDebug(logging, At(Unit::CirculationSchedule, 90), [&] {
        return "update_circulation_schedule printer_name=" + printer +
               " schedule_map=" + MapText(map, [](bool v) { return std::string(v ? "true" : "false"); }) +
               " error=" + std::to_string(result.code);
      });
      return result;
    });
  });
}

constexpr Row kRows[] = {
    {"fetchCirculationSchedule", "fetch_circulation_schedule", 46, {}, false, nullptr, &FetchCirculationSchedule},
    {"updateCirculationSchedule", "update_circulation_schedule", 90, {}, false, nullptr, &UpdateCirculationSchedule},
};

constexpr Class kClass = {&kCirculationScheduleClass, Unit::CirculationSchedule, kRows, std::size(kRows)};

}  // namespace

Napi::Function DefineCirculationSchedule(Napi::Env env) { return DefineClass<kClass>(env); }

}  // namespace qv::node_bidi
