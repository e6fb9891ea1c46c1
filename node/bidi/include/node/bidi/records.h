// Records of qvbidi_bindings that cross to and from JavaScript: the humidify
// schedules read from objects, and the decoded log entries, parts-log heads and
// log batches built for results.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string>
#include <vector>

#include "node/bidi/log_text.h"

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

// The texts keep their usual lengths in place (a time stamp's 20 bytes, a level
// name, a "0x%08X" code, the base64 of up to 48 bytes of properties), so a log of
// small entries decodes without an allocation per entry.
struct LogEntry {
  LogText<20> timestamp;  // RFC 3339, UTC
  int32_t index = 0;
  uint8_t kind = 0;
  LogText<12> level;
  LogText<12> code;
  LogText<64> properties;  // base64
};
static_assert(sizeof(LogEntry) == 132, "entries pack without padding between the texts");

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
