// Records of qvbidi_bindings that cross to and from JavaScript: the humidify
// schedules read from objects, and the decoded log entries, parts-log heads and
// log batches built for results.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::node_bidi {

struct HumidifySchedule {
  int32_t weekday = 0;
  uint8_t start_hours = 0;
  uint8_t start_minutes = 0;
  uint8_t stop_hours = 0;
  uint8_t stop_minutes = 0;
};

struct HumidifySchedules {
  uint8_t count = 0;  // need not equal schedules.size()
  std::vector<HumidifySchedule> schedules;
};

struct LogEntry {
  std::string timestamp;  // RFC 3339, UTC
  int32_t index = 0;
  uint8_t kind = 0;
  std::string level;
  std::string code;
  std::string properties;  // base64
};

struct PartsLog {
  std::string log_size;
  std::string digits_18_code;
  std::string serial_number;
};

// One size-limited JSON batch of log entries and its time.
struct SplitLog {
  std::string json;
  uint32_t time = 0;
};

// Fields are read in record order; a missing one fails with "Missing field `x`",
// any other failure gets " on HumidifySchedule.x" (and, inside the list, also
// " on HumidifySchedules.schedules") appended.
HumidifySchedule ReadHumidifySchedule(napi_env env, napi_value value);
HumidifySchedules ReadHumidifySchedules(napi_env env, napi_value value);

// Objects with their properties set in this order: timestamp, index, kind, level,
// code, properties; and logSize, digits18Code, serialNumber.
napi_value FromLogEntry(napi_env env, const LogEntry& entry);
// An array of entries in that form, with the keys made once for all.
napi_value FromLogEntries(napi_env env, const std::vector<LogEntry>& entries);
napi_value FromPartsLog(napi_env env, const PartsLog& head);
napi_value FromSplitLog(napi_env env, const SplitLog& batch);  // [json, time]

}  // namespace qv::node_bidi
