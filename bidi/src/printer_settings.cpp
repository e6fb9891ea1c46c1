// Settings and schedules: time conversions, payloads and answer decoders.
#include "bidi/printer_settings.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "bidi/error.h"
#include "bidi/live_status.h"
#include "bytes.h"
#include "bidi/json_text.h"

namespace qv::bidi {
namespace {

// Converts printer times, builds the humidify and circulation payloads, and decodes answer items
// into JSON, text or numbers. The decoders read a big-endian result code from the first four bytes
// and throw it when it is not zero. Some test it before the fields and others after them, which
// decides the error reported when both are bad. The functions share no state.
constexpr int64_t kPrinterEpoch = 946684800;
constexpr int64_t kLastCalendarTime = 32535215999;  // 3000-12-31T23:59:59Z

// An offset past the end reads as 0, so optional trailing bytes may be absent.
uint8_t ByteAt(std::span<const uint8_t> item, size_t offset) { return offset < item.size() ? item[offset] : 0; }
uint32_t WordAt(std::span<const uint8_t> item, size_t offset) {
  return offset + 4 <= item.size() ? detail::Be32(item.data() + offset) : 0;
}

void Refused(uint32_t result) {
  if (result != 0) throw Error(static_cast<int32_t>(result));
}

// Seconds of a local calendar time read as standard time (no daylight saving).
int64_t StandardSeconds(std::tm tm) {
  // With a daylight flag of 1 mktime would take the hour out again; 0 keeps the clock reading as
  // it stands.
  tm.tm_isdst = 0;
  return static_cast<int64_t>(std::mktime(&tm));
}

void CheckHumidifyTime(uint8_t hours, uint8_t minutes) {
  // 255 is the mark for an unset hour or minute, and ClockText turns either one into an empty
  // text.
  if ((hours >= 24 && hours != 255) || (minutes >= 60 && minutes != 255)) throw Error(kErrorInvalidAnswer);
}

std::string ClockText(uint8_t hours, uint8_t minutes) {
  if (hours == 255 || minutes == 255) return {};
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", hours, minutes);
  return text;
}

}  // namespace

std::string PrinterTimeCalendarText(uint32_t printerTime) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The sum is made in 64 bits, as the largest printer time plus the epoch does not fit in 32.
  const time_t t = static_cast<time_t>(int64_t{printerTime} + kPrinterEpoch);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  // The day is padded with a blank and the text ends in a newline. Printer time 0 is a Saturday, 1
  // January 2000, and the text takes 25 characters, well within the buffer.
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d\n", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  return text;
}

uint32_t LocalPrinterTime(int64_t utcTime) {
  if (utcTime < 0 || utcTime > kLastCalendarTime) throw Error(kErrorInvalidArgument, "utc_time");
  const time_t t = static_cast<time_t>(utcTime);
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) throw Error(kErrorInvalidArgument, "utc_time");
  std::tm epoch{};
  epoch.tm_year = 100;
  epoch.tm_mday = 1;
  // Both clock readings are taken as standard time, so the zone offset cancels out and the
  // daylight hour stays in. One hour east of UTC, 946684800 is 01:00 local time and gives 3600.
  return static_cast<uint32_t>(static_cast<uint64_t>(StandardSeconds(local) - StandardSeconds(epoch)));
}

std::string LocalTimeJson(std::span<const uint8_t> item) {
  if (item.size() < 8) throw Error(kErrorInvalidAnswer);
  Refused(WordAt(item, 0));
  // Bytes 9 to 11 are hours, minutes and seconds, and a nonzero byte 8 makes them negative: 1, 5,
  // 30, 0 gives -19800. An item of only eight bytes has offset 0.
  int32_t offset = ByteAt(item, 9) * 3600 + ByteAt(item, 10) * 60 + ByteAt(item, 11);
  if (ByteAt(item, 8) != 0) offset = -offset;
  json::Object o;
  o.Add("utc_offset", json::Number(offset));
  o.Add("utc_time", json::String(PrinterTimeCalendarText(WordAt(item, 4))));
  return o.Dump();
}

std::string PolyesterJson(std::span<const uint8_t> item) {
  if (item.size() < 16) throw Error(kErrorInvalidAnswer);
  Refused(WordAt(item, 0));
  json::Object o;
  o.Add("expiration_time", json::String(PrinterTimeText(WordAt(item, 4))));
  o.Add("printer_time", json::String(PrinterTimeText(WordAt(item, 8))));
  o.Add("polyester_disabled", json::Bool(item[12] != 0));
  return o.Dump();
}

std::string HostNameText(std::span<const uint8_t> item) {
  if (item.size() < 36) throw Error(kErrorInvalidAnswer);
  Refused(WordAt(item, 0));
  const auto* begin = reinterpret_cast<const char*>(item.data() + 4);
  // The search is bounded, so a name that fills all 32 bytes without a zero is taken whole.
  return std::string(begin, std::find(begin, begin + 32, '\0'));
}

int32_t IpConfiguration(std::span<const uint8_t> item) {
  const uint32_t value = WordAt(item, 4);
  // The value is tested before the result code, so an item with both bad reports the value.
  if (value > 1) throw Error(kErrorInvalidArgument);
  Refused(WordAt(item, 0));
  return static_cast<int32_t>(value);
}

std::vector<uint8_t> HumidifyPayload(std::span<const HumidifyPeriod> periods, uint32_t count) {
  if (count > periods.size()) throw Error(kErrorInvalidArgument);
  for (uint32_t k = 0; k < count; ++k) {
    const HumidifyPeriod& p = periods[k];
    if ((p.weekday < 0 || p.weekday > 6) && p.weekday != 255) throw Error(kErrorInvalidArgument);
    CheckHumidifyTime(p.startHours, p.startMinutes);
    CheckHumidifyTime(p.stopHours, p.stopMinutes);
  }
  // An empty schedule still goes out as one slot, with 255 as its weekday; HumidifyScheduleJson
  // looks for the same mark.
  if (count == 0) return {1, 0, 0, 0, 0, 0, 0, 0, 1, 255, 0, 0, 0, 0, 0, 0};
  // Eight header bytes, then eight per period: two periods make 24 bytes, the second slot starting
  // at 16. Bytes 6 and 7 of a slot stay zero.
  std::vector<uint8_t> payload(8 + 8 * count, 0);
  payload[0] = static_cast<uint8_t>(count);
  for (uint32_t k = 0; k < count; ++k) {
    const HumidifyPeriod& p = periods[k];
    uint8_t* slot = payload.data() + 8 + 8 * k;
    slot[0] = 1;
    slot[1] = static_cast<uint8_t>(p.weekday);
    slot[2] = p.startHours;
    slot[3] = p.startMinutes;
    slot[4] = p.stopHours;
    slot[5] = p.stopMinutes;
  }
  return payload;
}

std::vector<uint8_t> CirculationPayload(std::span<const CirculationEntry> entries, uint32_t count) {
  if (count > entries.size()) throw Error(kErrorInvalidArgument);
  for (uint32_t k = 0; k < count; ++k) {
    const CirculationEntry& e = entries[k];
    if ((e.type != 1 && e.type != 2) || e.hours > 23 || e.minutes > 59) throw Error(kErrorInvalidArgument);
  }
  // No entries are sent as one entry at 255:255, the mark that CirculationScheduleJson reads as
  // empty.
  if (count == 0) return {1, 0, 0, 0, 1, 0, 255, 255};
  std::vector<uint8_t> payload(4 + 4 * count, 0);
  payload[0] = static_cast<uint8_t>(count);
  for (uint32_t k = 0; k < count; ++k) {
    uint8_t* slot = payload.data() + 4 + 4 * k;
    slot[0] = static_cast<uint8_t>(entries[k].type);
    slot[2] = entries[k].hours;
    slot[3] = entries[k].minutes;
  }
  return payload;
}

std::string HumidifyScheduleJson(std::span<const uint8_t> item) {
  // Eight header bytes and seven slots of eight, so the loop below needs no further length check.
  if (item.size() < 64) throw Error(kErrorInvalidAnswer);
  // Keyed by weekday: the output is in weekday order, and a later slot for the same day replaces
  // an earlier one.
  std::map<int, std::string> periods;
  bool empty = false;
  for (size_t k = 0; k < 7 && !empty; ++k) {
    const uint8_t* slot = item.data() + 8 + 8 * k;
    if (slot[1] == 255) {
      empty = true;  // one unused slot empties the whole schedule
      break;
    }
    if (slot[1] > 6) throw Error(kErrorInvalidArgument);
    CheckHumidifyTime(slot[2], slot[3]);
    CheckHumidifyTime(slot[4], slot[5]);
    periods[slot[1]] = ClockText(slot[2], slot[3]) + "," + ClockText(slot[4], slot[5]);
  }
  // Tested after the slots, so a malformed slot is reported ahead of a refusal.
  Refused(WordAt(item, 0));
  json::Object o;
  if (!empty)
    for (const auto& [weekday, text] : periods) {
      static constexpr const char* kKeys[] = {"0", "1", "2", "3", "4", "5", "6"};
      o.Add(kKeys[weekday], json::String(text));
    }
  return o.Dump();
}

int32_t HumidifyExtension(std::span<const uint8_t> item) {
  const uint32_t result = WordAt(item, 0);
  if (item.size() < 5 || item[4] < 1 || item[4] > 3) throw Error(kErrorInvalidAnswer);
  Refused(result);
  return item[4];
}

std::string CirculationScheduleJson(std::span<const uint8_t> item) {
  const uint32_t result = WordAt(item, 0);
  const size_t n = ByteAt(item, 4);
  // The count is bounded and the length checked before an entry is read; eight entries need 40
  // bytes.
  if (n > 8 || item.size() < 8 + 4 * n) throw Error(kErrorInvalidAnswer);
  std::map<std::string, std::string> entries;
  bool empty = false;
  for (size_t k = 0; k < n; ++k) {
    const uint8_t* e = item.data() + 8 + 4 * k;
    // One unset time discards the entries already gathered as well.
    if (e[2] == 255 && e[3] == 255) {
      empty = true;
      break;
    }
    if (e[0] != 1 && e[0] != 2) throw Error(kErrorInvalidArgument);
    if (e[2] > 23 || e[3] > 59) throw Error(kErrorInvalidAnswer);
    // Zero-padded times sort in clock order as text. Of two entries at the same time the later one
    // stays.
    entries[ClockText(e[2], e[3])] = e[0] == 1 ? "normal" : "long";
  }
  Refused(result);
  std::string out = "{";
  if (!empty)
    for (const auto& [time, kind] : entries) {
      // A size above 1 means that an entry already follows the opening brace.
      if (out.size() > 1) out.push_back(',');
      json::AppendString(out, time);
      out.push_back(':');
      json::AppendString(out, kind);
    }
  out.push_back('}');
  return out;
}

}  // namespace qv::bidi
