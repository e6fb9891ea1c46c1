// Printer log decoding and batching (see log_decoding.h).
#include "node/bidi/log_decoding.h"

#include <cstring>
#include <sys/mman.h>

#include "node/bidi/frame/log_format.h"
#include "node/bidi/printer_clock.h"

namespace qv::node_bidi::logs {
namespace {

// Decodes raw printer log bytes into entries of ready-made text and packs those entries into JSON
// batches of limited size. SplitLogData cuts the data at separators and decodes the pieces in
// order, carrying an IndexState that numbers consecutive entries of one time and a TimeWriter that
// reuses the date text. SplitLogsToJson then measures each entry with LogEntryJsonSize before
// AppendLogEntryJson writes it, so these two must change together. The parts log functions at the
// end are separate and read a small JSON answer.
constexpr std::string_view kLevels[8] = {"unknown0", "fatal_error", "middle_error", "warning",
                                         "event1",   "event2",      "unknown6",     "unknown7"};

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// The civil date of a day count from 1970-01-01 (the inverse of DaysFromCivil).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Moves the origin to 0000-03-01. With years that start in March the leap day comes last, so it
  // does not disturb the month arithmetic.
  z += 719468;
  // An era is 400 years, or 146097 days. The adjustment for negative values makes the division
  // round down, which keeps the day of the era from going negative.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them span 153 days. Day 0 gives day 306 of its
  // March-based year, so mp is 10, which is January 1, and the year is raised by one to 1970.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Rounds towards minus infinity, unlike plain division. Second -1 thus belongs to day -1 and
// leaves 86399 seconds, 23:59:59, instead of a negative time of day.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Expects a value below 100; a larger one would give a character that is no digit.
void Two(char* out, unsigned v) {
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
}

// Counts the characters of the decimal text, minus sign included: 0 takes one and -15 takes three.
// The negation is done unsigned because the smallest int64_t has no positive counterpart.
size_t Digits(int64_t v) {
  size_t n = v < 0 ? 2 : 1;
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  while (u >= 10) {
    u /= 10;
    ++n;
  }
  return n;
}

constexpr size_t kTimeTextSize = 20;  // YYYY-MM-DDTHH:MM:SSZ
constexpr size_t kCodeTextSize = 10;  // 0x%08X

// Writes the time texts of Unix times, keeping the date of the last day written:
// consecutive log entries mostly fall on one day.
class TimeWriter {
 public:
  // Fills exactly kTimeTextSize characters and adds no terminator.
  void Write(int64_t unixSeconds, char* out) {
    const int64_t days = FloorDiv(unixSeconds, 86400);
    const auto secs = static_cast<unsigned>(unixSeconds - days * 86400);
    // The flag is needed because 0 is a real day, 1970-01-01, and could not mark an empty cache.
    if (!dated_ || days != day_) WriteDate(days);
    std::memcpy(out, date_, sizeof date_);
    Two(out + 11, secs / 3600);
    out[13] = ':';
    Two(out + 14, secs / 60 % 60);
    out[16] = ':';
    Two(out + 17, secs % 60);
    out[19] = 'Z';
  }

 private:
  void WriteDate(int64_t days) {
    int64_t year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    // Years outside 0000-9999 cannot come from a 32-bit printer time.
    const auto y = static_cast<unsigned>(year < 0 ? 0 : year > 9999 ? 9999 : year);
    Two(date_, y / 100);
    Two(date_ + 2, y % 100);
    date_[4] = '-';
    Two(date_ + 5, month);
    date_[7] = '-';
    Two(date_ + 8, day);
    date_[10] = 'T';
    day_ = days;
    dated_ = true;
  }

  bool dated_ = false;
  int64_t day_ = 0;
  char date_[11] = {};  // YYYY-MM-DDT
};

void WriteCode(uint32_t code, char* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out[0] = '0';
  out[1] = 'x';
  // Fills from the right, lowest four bits first, so 0x1A becomes 0x0000001A with its leading
  // zeros.
  for (int i = 0; i < 8; ++i) out[9 - i] = kDigits[(code >> (4 * i)) & 15];
}

constexpr size_t Base64Size(size_t bytes) { return (bytes + 2) / 3 * 4; }

void WriteBase64(const uint8_t* in, size_t size, char* out) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= size; i += 3, out += 4) {
    const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = kAlphabet[v & 63];
  }
  // One or two bytes are left over. The second is read only when it exists, and the gap is padded:
  // the single byte 0x4D becomes "TQ==".
  if (const size_t rest = size - i; rest > 0) {
    const uint32_t v = uint32_t{in[i]} << 16 | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
    out[0] = kAlphabet[v >> 18];
    out[1] = kAlphabet[(v >> 12) & 63];
    out[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[3] = '=';
  }
}

// Asks the kernel to back the whole 2 MiB blocks of a large, freshly reserved
// array with large pages. The array of a multi-megabyte log is written once from
// start to end; faulting it in 4 KiB pages took about as long as the decoding.
// Only advice: where the kernel offers no such pages nothing changes.
void AdviseLargePages(const void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  // The start is rounded up and the end down, so the advice never reaches memory outside the
  // array. An array from 3 MiB to 8 MiB is advised from 4 MiB on; one without a whole block gets
  // no call.
  const auto begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

// The first separator in [from, end), or end. A separator's first byte is looked
// for with memchr (the fast scan of the C library), then the rest compared.
const uint8_t* FindSeparator(const uint8_t* from, const uint8_t* end) {
  static_assert(kSeparator.size() == 4);
  while (end - from >= 4) {
    // Leaving out the last three bytes means that a hit has a full separator's length behind it,
    // so the comparison stays inside the data.
    const void* at = std::memchr(from, kSeparator[0], static_cast<size_t>(end - from) - 3);
    if (at == nullptr) break;
    const auto* p = static_cast<const uint8_t*>(at);
    if (std::memcmp(p + 1, kSeparator.data() + 1, 3) == 0) return p;
    // Resumes one byte further, not four, since a real separator may begin inside the bytes that
    // just failed to match.
    from = p + 1;
  }
  return end;
}

// The properties' length when a piece holds a whole entry (head and properties).
std::optional<size_t> WholeEntryLength(std::span<const uint8_t> piece) {
  if (piece.size() < 12) return std::nullopt;
  // The length has 13 bits: the low five of byte 5, then byte 6. Bytes 0x21 and 0x05 give 261, so
  // the piece needs 273 bytes with its head. Bytes beyond that are ignored.
  const size_t length = size_t{piece[5] & 0x1Fu} << 8 | piece[6];
  if (piece.size() < 12 + length) return std::nullopt;
  return length;
}

// Decodes a whole entry (head at `p`, `length` bytes of properties) into `entry`,
// writing every text in place.
void DecodeInto(const uint8_t* p, size_t length, int64_t epoch, IndexState& state, TimeWriter& times, LogEntry& entry) {
  // A 13-bit number of seconds to add to the base time, made of the low five bits of byte 4 and
  // the top three of byte 5: 0x01 and 0x40 give 8 + 2 = 10.
  const uint32_t offset = uint32_t{p[4] & 0x1Fu} << 3 | p[5] >> 5;
  const auto time = static_cast<int32_t>(Be32(p) + offset);
  // Only the entry just before counts. Three in a row with one time get 0, 1 and 2, while a time
  // that comes back after a different one starts at 0 again.
  const int32_t index = time == state.time ? state.index + 1 : 0;
  state = {time, index};
  times.Write(int64_t{time} + epoch, entry.timestamp.Reset(kTimeTextSize));
  entry.index = index;
  // Byte 7 holds two fields: 0x1A is kind 3 and level 2, "middle_error". The three-bit mask keeps
  // the level inside the eight names.
  entry.kind = static_cast<uint8_t>(p[7] >> 3);
  const std::string_view level = kLevels[p[7] & 7];
  std::memcpy(entry.level.Reset(level.size()), level.data(), level.size());
  WriteCode(Be32(p + 8), entry.code.Reset(kCodeTextSize));
  WriteBase64(p + 12, length, entry.properties.Reset(Base64Size(length)));
}

}  // namespace

int64_t PrinterTimeEpoch() {
  // The printer counts from 2000-01-01, which is day 10957, or Unix second 946684800.
  static const int64_t epoch = DaysFromCivil(2000, 1, 1) * 86400;
  return epoch;
}

std::string Rfc3339(int64_t unixSeconds) {
  std::string out(kTimeTextSize, '\0');
  TimeWriter().Write(unixSeconds, out.data());
  return out;
}

// Accepts just the 20-character UTC form that TimeWriter writes: no fraction, no numeric offset
// and no second 60.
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
  std::string out(Base64Size(bytes.size()), '\0');
  WriteBase64(bytes.data(), bytes.size(), out.data());
  return out;
}

// A piece that is too short leaves the state untouched, so it does not disturb the numbering of
// the entries around it.
std::optional<LogEntry> DecodeLogEntry(std::span<const uint8_t> piece, IndexState& state) {
  const auto length = WholeEntryLength(piece);
  if (!length) return std::nullopt;
  LogEntry entry;
  TimeWriter times;
  DecodeInto(piece.data(), *length, PrinterTimeEpoch(), state, times, entry);
  return entry;
}

// Empty input gives no value, whereas data without a whole entry gives an empty list. Once there
// is a separator, the bytes before the first one are dropped: A, separator, B, separator, C yields
// at most B and C.
std::optional<std::vector<LogEntry>> SplitLogData(std::span<const uint8_t> raw) {
  if (raw.empty()) return std::nullopt;
  const uint8_t* const end = raw.data() + raw.size();
  const uint8_t* const first = FindSeparator(raw.data(), end);
  if (first == end) {  // no separator: the whole data is one piece
    std::vector<LogEntry> entries;
    IndexState state;
    if (auto entry = DecodeLogEntry(raw, state)) entries.push_back(std::move(*entry));
    return entries;
  }
  // A counting pass sizes the array once; the second pass decodes each piece
  // straight into its entry.
  size_t pieces = 0;
  for (const uint8_t* at = first; at != end; at = FindSeparator(at + kSeparator.size(), end)) ++pieces;
  std::vector<LogEntry> entries;
  // The count is an upper limit, as short pieces are skipped, so emplace_back never moves the
  // array that was just advised.
  entries.reserve(pieces);
  AdviseLargePages(entries.data(), pieces * sizeof(LogEntry));
  IndexState state;
  TimeWriter times;
  const int64_t epoch = PrinterTimeEpoch();
  for (const uint8_t* separator = first; separator != end;) {
    const uint8_t* begin = separator + kSeparator.size();
    const uint8_t* next = FindSeparator(begin, end);
    // The length is checked before emplace_back, so a short piece leaves no blank entry behind.
    if (const auto length = WholeEntryLength({begin, static_cast<size_t>(next - begin)})) {
      DecodeInto(begin, *length, epoch, state, times, entries.emplace_back());
    }
    separator = next;
  }
  return entries;
}

Json LogEntryToJson(const LogEntry& e) {
  return Json{{"code", e.code.str()},
              {"index", e.index},
              {"kind", e.kind},
              {"level", e.level.str()},
              {"properties", e.properties.str()},
              {"timestamp", e.timestamp.str()}};
}

// Must equal the number of bytes that AppendLogEntryJson writes, because batches are cut by this
// figure alone.
size_t LogEntryJsonSize(const LogEntry& e) {
  // {"code":C,"index":I,"kind":K,"level":L,"properties":P,"timestamp":T}
  constexpr size_t kFixed =
      std::char_traits<char>::length(R"({"code":,"index":,"kind":,"level":,"properties":,"timestamp":})");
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

// Fills batches greedily in the given order and stamps each with the time of its last entry. No
// entries means no batches, and an entry that is too long alone is still sent, so a batch can
// exceed the maximum.
std::vector<SplitLog> SplitLogsToJson(std::string_view clientId, uint32_t maximum,
                                      const std::vector<LogEntry>& entries) {
  std::vector<SplitLog> batches;
  if (entries.empty()) return batches;
  // {"client_id":C,"logs":[]}
  const size_t base = std::char_traits<char>::length(R"({"client_id":,"logs":[]})") + JsonStringSize(clientId);
  // Needs at least one entry in the range, since it reads the one before `last`.
  auto emit = [&](size_t first, size_t last) {  // entries [first, last)
    SplitLog batch;
    batch.json = R"({"client_id":)";
    AppendJsonString(batch.json, clientId);
    batch.json += R"(,"logs":[)";
    for (size_t i = first; i < last; ++i) {
      if (i != first) batch.json += ',';
      AppendLogEntryJson(batch.json, entries[i]);
    }
    batch.json += "]}";
    const auto unixTime = ParseRfc3339(entries[last - 1].timestamp).value_or(0);
    batch.time = static_cast<uint32_t>(static_cast<uint64_t>(unixTime));
    batches.push_back(std::move(batch));
  };
  size_t first = 0, sum = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const size_t size = LogEntryJsonSize(entries[i]);
    // The last term counts the commas, one for each entry already in the batch. With a base of 30,
    // two entries totalling 100 and a new one of 50, the batch would be 30 + 100 + 50 + 2 = 182
    // bytes.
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
    // Closes the batch before this entry, which then opens the next one and so needs no comma in
    // the sum.
    emit(first, i);
    first = i;
    sum = size;
    // The entry did not fit with the others and may be too long even alone. It has to go out now,
    // or later entries would be measured against a batch already over the limit.
    if (base + size > maximum) {
      emit(first, i + 1);
      first = i + 1;
      sum = 0;
    }
  }
  // Sends what is left; after a lone oversized last entry `first` is already at the end.
  if (first < entries.size()) emit(first, entries.size());
  return batches;
}

// All three members must be present as strings; others are ignored.
std::optional<PartsLog> DeserializePartsLog(const Json& object) {
  const std::string* logSize = StringMember(object, "log_size");
  const std::string* code = StringMember(object, "digits_18_code");
  const std::string* serial = StringMember(object, "serial_number");
  if (logSize == nullptr || code == nullptr || serial == nullptr) return std::nullopt;
  return PartsLog{*logSize, *code, *serial};
}

std::optional<PartsLog> ReadPartsLogHead(std::string_view answer) {
  if (!IsUtf8(answer)) return std::nullopt;
  auto value = ParseJson(answer);
  if (!value || !value->is_object()) return std::nullopt;
  auto size = value->find("log_size");
  if (size == value->end()) return std::nullopt;
  // A whole number such as 42 becomes the text "42", because DeserializePartsLog takes strings
  // only. A negative or fractional number stays a number and makes the result empty.
  if (auto integer = Int64Value(*size); integer && *integer >= 0) *size = std::to_string(*integer);
  return DeserializePartsLog(*value);
}

}  // namespace qv::node_bidi::logs
