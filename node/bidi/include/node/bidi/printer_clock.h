// The times that the printer clock methods read.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "node/bidi/json_text.h"

namespace qv::node_bidi {

// Days from 1970-01-01 to a civil date (proleptic Gregorian, any year).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);

// The library's calendar form of a UTC time: "Www Mmm dd hh:mm:ss yyyy" (24
// characters, the day with a leading blank below 10), optionally followed by
// one line feed. Seconds since 1970-01-01T00:00:00Z; nothing for any other text.
std::optional<int64_t> ParseCalendarTime(std::string_view text);

// The value of a "utc_time" or "utc_offset" member as the clock's 32-bit number:
// a JSON integer from -2^63 to 2^63 - 1 gives its lowest 32 bits read as signed;
// with `calendarText` a calendar-form string is read as UTC first and then the
// same rule applies; everything else gives 0.
int32_t ClockMember(const Json& object, const char* name, bool calendarText);

}  // namespace qv::node_bidi
