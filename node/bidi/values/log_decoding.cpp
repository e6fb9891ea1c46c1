// Printer log decoding and batching (see log_decoding.h).
#include "node/bidi/log_decoding.h"

#include <cstring>

#include "node/bidi/frame/log_format.h"
#include "node/bidi/printer_clock.h"

namespace qv::node_bidi::logs {
namespace {

constexpr const char* kLevels[8] = {"unknown0", "fatal_error", "middle_error", "warning",
                                    "event1",   "event2",      "unknown6",     "unknown7"};

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The civil date of a day count from 1970-01-01 (the inverse of DaysFromCivil).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void Two(char* out, unsigned v) {
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
}

size_t Digits(int64_t v) {
  size_t n = v < 0 ? 2 : 1;
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  while (u >= 10) u /= 10, ++n;
  return n;
}

std::string CodeText(uint32_t code) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "0x00000000";
  for (int i = 0; i < 8; ++i) out[9 - i] = digits[(code >> (4 * i)) & 15];
  return out;
}

}  // namespace

int64_t PrinterTimeEpoch() {
  static const int64_t epoch = DaysFromCivil(2000, 1, 1) * 86400;
  return epoch;
}

std::string Rfc3339(int64_t unix_seconds) {
  const int64_t days = FloorDiv(unix_seconds, 86400);
  const auto secs = static_cast<unsigned>(unix_seconds - days * 86400);
  int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  std::string out = "0000-00-00T00:00:00Z";
  // Years outside 0000-9999 cannot come from a 32-bit printer time.
  const auto y = static_cast<unsigned>(year < 0 ? 0 : year > 9999 ? 9999 : year);
  Two(&out[0], y / 100);
  Two(&out[2], y % 100);
  Two(&out[5], month);
  Two(&out[8], day);
  Two(&out[11], secs / 3600);
  Two(&out[14], secs / 60 % 60);
  Two(&out[17], secs % 60);
  return out;
}

std::optional<int64_t> ParseRfc3339(std::string_view t) {
  if (t.size() != 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z') {
    return std::nullopt;
  }
  auto number = [&](size_t at, size_t n) -> std::optional<unsigned> {
    unsigned v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + static_cast<unsigned>(t[i] - '0');
    }
    return v;
  };
  const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2), mi = number(14, 2),
             s = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 ||
      *s > 59) {
    return std::nullopt;
  }
  return DaysFromCivil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *s;
}

std::string Base64(std::span<const uint8_t> bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  size_t o = 0, i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out[o++] = alphabet[v >> 18];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = alphabet[(v >> 6) & 63];
    out[o++] = alphabet[v & 63];
  }
  if (const size_t rest = bytes.size() - i; rest > 0) {
    const uint32_t v = uint32_t{bytes[i]} << 16 | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    out[o++] = alphabet[v >> 18];
    out[o++] = alphabet[(v >> 12) & 63];
    if (rest == 2) out[o++] = alphabet[(v >> 6) & 63];
  }
  return out;
}

std::optional<LogEntry> DecodeLogEntry(std::span<const uint8_t> piece, IndexState& state) {
  if (piece.size() < 12) return std::nullopt;
  const uint8_t* p = piece.data();
  const size_t length = size_t{p[5] & 0x1Fu} << 8 | p[6];
  if (piece.size() < 12 + length) return std::nullopt;
  const uint32_t offset = uint32_t{p[4] & 0x1Fu} << 3 | p[5] >> 5;
  const auto time = static_cast<int32_t>(Be32(p) + offset);
  const int32_t index = time == state.time ? state.index + 1 : 0;
  state = {time, index};
  LogEntry entry;
  entry.timestamp = Rfc3339(int64_t{time} + PrinterTimeEpoch());
  entry.index = index;
  entry.kind = static_cast<uint8_t>(p[7] >> 3);
  entry.level = kLevels[p[7] & 7];
  entry.code = CodeText(Be32(p + 8));
  entry.properties = Base64(piece.subspan(12, length));
  return entry;
}

std::optional<std::vector<LogEntry>> SplitLogData(std::span<const uint8_t> raw) {
  if (raw.empty()) return std::nullopt;
  // One search pass finds the pieces; the entries are then made in place.
  struct Piece {
    const uint8_t* begin;
    const uint8_t* end;
  };
  std::vector<Piece> pieces;
  const uint8_t* const end = raw.data() + raw.size();
  auto find = [&](const uint8_t* from) {
    void* at = ::memmem(from, static_cast<size_t>(end - from), kSeparator.data(), kSeparator.size());
    return at != nullptr ? static_cast<const uint8_t*>(at) : end;
  };
  const uint8_t* separator = find(raw.data());
  if (separator == end) pieces.push_back({raw.data(), end});  // no separator: the whole data is one piece
  while (separator != end) {
    const uint8_t* begin = separator + kSeparator.size();
    const uint8_t* next = find(begin);
    pieces.push_back({begin, next});
    separator = next;
  }
  std::vector<LogEntry> entries;
  entries.reserve(pieces.size());
  IndexState state;
  for (const Piece& piece : pieces) {
    if (auto entry = DecodeLogEntry({piece.begin, static_cast<size_t>(piece.end - piece.begin)}, state)) {
      entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

Json LogEntryToJson(const LogEntry& e) {
  return Json{{"code", e.code},   {"index", e.index},          {"kind", e.kind},
              {"level", e.level}, {"properties", e.properties}, {"timestamp", e.timestamp}};
}

size_t LogEntryJsonSize(const LogEntry& e) {
  // {"code":C,"index":I,"kind":K,"level":L,"properties":P,"timestamp":T}
  constexpr size_t kFixed = std::char_traits<char>::length(
      R"({"code":,"index":,"kind":,"level":,"properties":,"timestamp":})");
  return kFixed + JsonStringSize(e.code) + Digits(e.index) + Digits(e.kind) + JsonStringSize(e.level) +
         JsonStringSize(e.properties) + JsonStringSize(e.timestamp);
}

void AppendLogEntryJson(std::string& out, const LogEntry& e) {
  out += R"({"code":)";
  AppendJsonString(out, e.code);
  out += R"(,"index":)";
  out += std::to_string(e.index);
  out += R"(,"kind":)";
  out += std::to_string(unsigned{e.kind});
  out += R"(,"level":)";
  AppendJsonString(out, e.level);
  out += R"(,"properties":)";
  AppendJsonString(out, e.properties);
  out += R"(,"timestamp":)";
  AppendJsonString(out, e.timestamp);
  out += '}';
}

std::vector<SplitLog> SplitLogsToJson(std::string_view client_id, uint32_t maximum,
                                      const std::vector<LogEntry>& entries) {
  std::vector<SplitLog> batches;
  if (entries.empty()) return batches;
  // {"client_id":C,"logs":[]}
  const size_t base =
      std::char_traits<char>::length(R"({"client_id":,"logs":[]})") + JsonStringSize(client_id);
  auto emit = [&](size_t first, size_t last) {  // entries [first, last)
    SplitLog batch;
    batch.json = R"({"client_id":)";
    AppendJsonString(batch.json, client_id);
    batch.json += R"(,"logs":[)";
    for (size_t i = first; i < last; ++i) {
      if (i != first) batch.json += ',';
      AppendLogEntryJson(batch.json, entries[i]);
    }
    batch.json += "]}";
    const auto unix_time = ParseRfc3339(entries[last - 1].timestamp).value_or(0);
    batch.time = static_cast<uint32_t>(static_cast<uint64_t>(unix_time));
    batches.push_back(std::move(batch));
  };
  size_t first = 0, sum = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t size = LogEntryJsonSize(entries[i]);
    const size_t total = base + sum + size + (i - first);
    if (total <= maximum || i == first) {
      // Fits, or starts the batch (an entry longer than the maximum stands alone).
      sum += size;
      if (total > maximum) {
        // A lone oversized entry: emit it at once, start afresh.
        emit(first, i + 1);
        first = i + 1;
        sum = 0;
      }
      continue;
    }
    emit(first, i);
    first = i;
    sum = size;
    if (base + size > maximum) {
      emit(first, i + 1);
      first = i + 1;
      sum = 0;
    }
  }
  if (first < entries.size()) emit(first, entries.size());
  return batches;
}

std::optional<PartsLog> DeserializePartsLog(const Json& object) {
  const std::string* log_size = StringMember(object, "log_size");
  const std::string* code = StringMember(object, "digits_18_code");
  const std::string* serial = StringMember(object, "serial_number");
  if (log_size == nullptr || code == nullptr || serial == nullptr) return std::nullopt;
  return PartsLog{*log_size, *code, *serial};
}

std::optional<PartsLog> ReadPartsLogHead(std::string_view answer) {
  if (!IsUtf8(answer)) return std::nullopt;
  auto value = ParseJson(answer);
  if (!value || !value->is_object()) return std::nullopt;
  auto size = value->find("log_size");
  if (size == value->end()) return std::nullopt;
  if (auto integer = Int64Value(*size); integer && *integer >= 0) *size = std::to_string(*integer);
  return DeserializePartsLog(*value);
}

}  // namespace qv::node_bidi::logs
