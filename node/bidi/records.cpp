// Record conversions of qvbidi_bindings (see records.h).
#include "node/bidi/records.h"

#include "node/common/convert.h"

namespace qv::node_bidi {

using node::FromInt32;
using node::FromText;
using node::FromUint32;
using node::ReadField;

HumidifySchedule ReadHumidifySchedule(napi_env env, napi_value value) {
  HumidifySchedule out;
  out.weekday = ReadField(env, value, "weekday", " on HumidifySchedule.weekday", node::ReadInt32);
  out.start_hours = ReadField(env, value, "startHours", " on HumidifySchedule.startHours", node::ReadUint8);
  out.start_minutes = ReadField(env, value, "startMinutes", " on HumidifySchedule.startMinutes", node::ReadUint8);
  out.stop_hours = ReadField(env, value, "stopHours", " on HumidifySchedule.stopHours", node::ReadUint8);
  out.stop_minutes = ReadField(env, value, "stopMinutes", " on HumidifySchedule.stopMinutes", node::ReadUint8);
  return out;
}

HumidifySchedules ReadHumidifySchedules(napi_env env, napi_value value) {
  HumidifySchedules out;
  out.count = ReadField(env, value, "count", " on HumidifySchedules.count", node::ReadUint8);
  out.schedules = ReadField(env, value, "schedules", " on HumidifySchedules.schedules",
                            [](napi_env e, napi_value list) { return node::ReadList(e, list, ReadHumidifySchedule); });
  return out;
}

napi_value FromLogEntry(napi_env env, const LogEntry& entry) {
  napi_value object = node::MakeObject(env);
  node::SetProperty(env, object, "timestamp", FromText(env, entry.timestamp));
  node::SetProperty(env, object, "index", FromInt32(env, entry.index));
  node::SetProperty(env, object, "kind", FromUint32(env, entry.kind));
  node::SetProperty(env, object, "level", FromText(env, entry.level));
  node::SetProperty(env, object, "code", FromText(env, entry.code));
  node::SetProperty(env, object, "properties", FromText(env, entry.properties));
  return object;
}

napi_value FromPartsLog(napi_env env, const PartsLog& head) {
  napi_value object = node::MakeObject(env);
  node::SetProperty(env, object, "logSize", FromText(env, head.log_size));
  node::SetProperty(env, object, "digits18Code", FromText(env, head.digits_18_code));
  node::SetProperty(env, object, "serialNumber", FromText(env, head.serial_number));
  return object;
}

napi_value FromSplitLog(napi_env env, const SplitLog& batch) {
  return node::MakeArray(env, 2, [&](size_t i) {
    return i == 0 ? FromText(env, batch.json) : FromUint32(env, batch.time);
  });
}

}  // namespace qv::node_bidi
