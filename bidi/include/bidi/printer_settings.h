// Printer settings and maintenance schedules: the time conversions and the
// answer decoders, apart from the transport so they can be tested alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qv::bidi {

// The C calendar text of a printer time (UTC): "Sat Jan  1 00:00:00 2000\n".
std::string PrinterTimeCalendarText(uint32_t printerTime);

// The printer's local time of a UTC instant: its local wall-clock time read
// as local standard time, minus 2000-01-01 00:00:00 local standard time,
// modulo 2^32 (the process's TZ through the C library). A time the calendar
// cannot break down (below 0, after 3000-12-31T23:59:59Z) is 1000 "utc_time".
uint32_t LocalPrinterTime(int64_t utcTime);

// Answers: local time (item 81, at least 8 bytes), polyester times (item 96,
// at least 16), host name (item 64, at least 36), IP configuration (item 66).
std::string LocalTimeJson(std::span<const uint8_t> item);
std::string PolyesterJson(std::span<const uint8_t> item);
std::string HostNameText(std::span<const uint8_t> item);
int32_t IpConfiguration(std::span<const uint8_t> item);

// Humidify periods and circulation entries as the C records carry them.
struct HumidifyPeriod {
  int32_t weekday;
  uint8_t startHours, startMinutes, stopHours, stopMinutes;
};
struct CirculationEntry {
  uint8_t hours, minutes;
  int32_t type;
};

// Payloads: range checks first (1000 or 1006 as the schedule rules say).
std::vector<uint8_t> HumidifyPayload(std::span<const HumidifyPeriod> periods, uint32_t count);
std::vector<uint8_t> CirculationPayload(std::span<const CirculationEntry> entries, uint32_t count);
// Fetch answers: humidify (item 100, at least 64 bytes, seven slots),
// extension (item 102, byte 4 of 1-3), circulation (item 83, 8 + 4n bytes).
std::string HumidifyScheduleJson(std::span<const uint8_t> item);
int32_t HumidifyExtension(std::span<const uint8_t> item);
std::string CirculationScheduleJson(std::span<const uint8_t> item);

}  // namespace qv::bidi
