// Record conversions of qvbidi_bindings (see records.h).
#include "node/bidi/records.h"

#include "node/common/convert.h"

namespace qv::node_bidi {

using node::FromInt32;
using node::FromText;
using node::FromUint32;
using node::ReadField;

// Converts records between JavaScript and C++ field by field, with the property names fixed here.
// On the way in, ReadHumidifySchedules applies ReadHumidifySchedule to the elements of its list.
// On the way out, the From functions build new objects or arrays from filled records.
// FromLogEntries and FromLogEntry produce the same six properties by different routes, so a change
// to one must be repeated in the other.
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
  // The lambda adapts ReadList to the two-argument reader that ReadField takes, so list elements
  // pass through the function above.
  out.schedules = ReadField(env, value, "schedules", " on HumidifySchedules.schedules",
                            [](napi_env e, napi_value list) { return node::ReadList(e, list, ReadHumidifySchedule); });
  return out;
}

napi_value FromLogEntries(napi_env env, const std::vector<LogEntry>& entries) {
  // The six keys are made once; each entry is one object with its properties
  // defined in one call, in its own handle scope.
  static constexpr const char* kKeys[6] = {"timestamp", "index", "kind", "level", "code", "properties"};
  // Created outside the per-entry scopes, so these handles stay valid for the whole loop. Index k
  // ties kKeys, keys and values together, so all three must keep the same order.
  napi_value keys[6];
  for (size_t k = 0; k < 6; ++k) {
    node::Check(napi_create_string_utf8(env, kKeys[k], NAPI_AUTO_LENGTH, &keys[k]), "Failed to create a key");
  }
  napi_value array = nullptr;
  node::Check(napi_create_array_with_length(env, entries.size(), &array), "Failed to create an array");
  for (size_t i = 0; i < entries.size(); ++i) {
    // Without a scope per entry, six values and one object would stay held for each until the
    // native call returns, about 7000 handles for 1000 entries.
    napi_handle_scope scope = nullptr;
    node::Check(napi_open_handle_scope(env, &scope), "Failed to open a handle scope");
    // The destructor closes the scope at the end of each pass, and also if a later step throws.
    struct Close {
      napi_env env;
      napi_handle_scope scope;
      ~Close() { napi_close_handle_scope(env, scope); }
    } close{env, scope};
    const LogEntry& e = entries[i];
    napi_value values[6] = {FromText(env, e.timestamp), FromInt32(env, e.index), FromUint32(env, e.kind),
                            FromText(env, e.level),     FromText(env, e.code),   FromText(env, e.properties)};
    napi_property_descriptor properties[6];
    for (size_t k = 0; k < 6; ++k) {
      // A null name makes Node-API use the key handle, and null callbacks make this a plain data
      // property. napi_default_jsproperty keeps it writable, enumerable and configurable, as
      // ordinary assignment would; napi_default would not.
      properties[k] = {nullptr, keys[k], nullptr, nullptr, nullptr, values[k], napi_default_jsproperty, nullptr};
    }
    napi_value object = node::MakeObject(env);
    node::Check(napi_define_properties(env, object, 6, properties), "Failed to set the entry's properties");
    // Must happen before the scope closes: from then on the array, held by the outer scope, keeps
    // the object alive.
    node::Check(napi_set_element(env, array, static_cast<uint32_t>(i), object), "Failed to set an array element");
  }
  return array;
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

// The log size is text in the record and stays text in JavaScript, so callers do not receive a
// number.
napi_value FromPartsLog(napi_env env, const PartsLog& head) {
  napi_value object = node::MakeObject(env);
  node::SetProperty(env, object, "logSize", FromText(env, head.log_size));
  node::SetProperty(env, object, "digits18Code", FromText(env, head.digits_18_code));
  node::SetProperty(env, object, "serialNumber", FromText(env, head.serial_number));
  return object;
}

// Returns a pair by position, not an object: index 0 is the JSON text, left unparsed, and index 1
// the unsigned time.
napi_value FromSplitLog(napi_env env, const SplitLog& batch) {
  return node::MakeArray(env, 2,
                         [&](size_t i) { return i == 0 ? FromText(env, batch.json) : FromUint32(env, batch.time); });
}

}  // namespace qv::node_bidi
