// Printer logs in memory: the raw bytes split into entries at every "EdGe",
// each entry decoded (a 12-byte big-endian head and its properties), entries cut
// into size-limited JSON batches, and the head of a parts log read from the
// library's JSON answer. Pure computation: no printer, lock or file.
//
// Entry layout after its separator: base time (u32), time offset (8 bits over
// bytes 4-5: byte 4 bits 4-0, byte 5 bits 7-5), properties length L (13 bits:
// byte 5 bits 4-0, byte 6), byte 7 = kind (bits 7-3) and level (bits 2-0),
// code (u32), then L bytes of properties. The time value is base + offset modulo
// 2^32, a signed count of seconds since 2000-01-01T00:00:00Z.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "node/bidi/json_text.h"
#include "node/bidi/records.h"

namespace qv::node_bidi::logs {

inline constexpr std::string_view kSeparator = "EdGe";

// Unix time of 2000-01-01T00:00:00Z, computed once from the calendar date.
int64_t PrinterTimeEpoch();

// YYYY-MM-DDTHH:MM:SSZ of a Unix time (floor division, any sign).
std::string Rfc3339(int64_t unixSeconds);
// The Unix time of a text of that form; nothing for anything else.
std::optional<int64_t> ParseRfc3339(std::string_view text);

// RFC 4648 base64, standard alphabet, padded.
std::string Base64(std::span<const uint8_t> bytes);

// The running state of one split: the previous entry's time value and index.
struct IndexState {
  int32_t time = 0;
  int32_t index = 0;
};

// One piece (the bytes after a separator): nothing when it is shorter than 12
// bytes or than 12 + L; the state changes only when an entry comes out.
std::optional<LogEntry> DecodeLogEntry(std::span<const uint8_t> piece, IndexState& state);

// Absent for empty input; otherwise the decodable entries in order (bytes
// before the first separator are dropped; no separator: the whole input is one piece).
std::optional<std::vector<LogEntry>> SplitLogData(std::span<const uint8_t> raw);

// {"code":..,"index":..,"kind":..,"level":..,"properties":..,"timestamp":..}
Json LogEntryToJson(const LogEntry& entry);
// The length of that object's compact text, counted from the fields.
size_t LogEntryJsonSize(const LogEntry& entry);
void AppendLogEntryJson(std::string& out, const LogEntry& entry);

// Batches {"client_id":..,"logs":[..]} of at most `maximum` bytes each, except
// that an entry longer than the maximum forms a batch alone; never an empty batch.
// Each batch's time is its last entry's Unix time modulo 2^32.
std::vector<SplitLog> SplitLogsToJson(std::string_view clientId, uint32_t maximum,
                                      const std::vector<LogEntry>& entries);

// The head of a parts log from the library's answer: valid UTF-8, JSON, an
// object with "log_size" (a non-negative integer becomes its decimal text) and
// the texts "log_size", "digits_18_code", "serial_number"; else nothing.
std::optional<PartsLog> ReadPartsLogHead(std::string_view answer);
std::optional<PartsLog> DeserializePartsLog(const Json& object);

}  // namespace qv::node_bidi::logs
