// The times that the printer clock methods read (see printer_clock.h).
#include "node/bidi/printer_clock.h"

#include <array>

namespace qv::node_bidi {
namespace {

// Reads clock values from JSON members as seconds, given either as a whole number or, where the
// caller allows it, as calendar text such as "Thu Jan  1 00:00:00 1970". ClockMember picks the
// form and ParseCalendarTime checks the text strictly. DaysFromCivil supplies the day count on
// which both the result and the weekday check rest.
constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Two places, digits; `blankFirst` also allows a leading blank (the day).
std::optional<int> TwoPlaces(std::string_view t, bool blankFirst) {
  if (!Digit(t[1])) return std::nullopt;
  if (Digit(t[0])) return (t[0] - '0') * 10 + (t[1] - '0');
  if (blankFirst && t[0] == ' ') return t[1] - '0';
  return std::nullopt;
}

unsigned DaysInMonth(int y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

template <size_t N>
std::optional<unsigned> Find(const std::array<std::string_view, N>& names, std::string_view name) {
  for (unsigned i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

}  // namespace

// Counts years from March, so January and February belong to the year before. 2000-01-01 becomes
// year 1999 with day 306, and the result is 10957.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::optional<int64_t> ParseCalendarTime(std::string_view t) {
  // One trailing newline is allowed, as the C library's ctime writes it.
  if (t.size() == 25 && t.back() == '\n') t.remove_suffix(1);
  if (t.size() != 24) return std::nullopt;
  if (t[3] != ' ' || t[7] != ' ' || t[10] != ' ' || t[13] != ':' || t[16] != ':' || t[19] != ' ') return std::nullopt;
  const auto weekday = Find(kWeekdays, t.substr(0, 3));
  const auto month = Find(kMonths, t.substr(4, 3));
  const auto day = TwoPlaces(t.substr(8, 2), true);
  const auto hours = TwoPlaces(t.substr(11, 2), false);
  const auto minutes = TwoPlaces(t.substr(14, 2), false);
  const auto seconds = TwoPlaces(t.substr(17, 2), false);
  if (!weekday || !month || !day || !hours || !minutes || !seconds) return std::nullopt;
  int year = 0;
  for (char c : t.substr(20, 4)) {
    if (!Digit(c)) return std::nullopt;
    year = year * 10 + (c - '0');
  }
  if (*day < 1 || static_cast<unsigned>(*day) > DaysInMonth(year, *month + 1) || *hours > 23 || *minutes > 59 ||
      *seconds > 59) {
    return std::nullopt;
  }
  const int64_t days = DaysFromCivil(year, *month + 1, static_cast<unsigned>(*day));
  // 1970-01-01 was a Thursday: a weekday that does not match the date is not this form.
  if (static_cast<unsigned>(((days % 7) + 11) % 7) != *weekday) return std::nullopt;
  return days * 86400 + *hours * 3600 + *minutes * 60 + *seconds;
}

// Returns 0 for a missing or unreadable member, so the caller cannot tell that from a real 0.
int32_t ClockMember(const Json& object, const char* name, bool calendarText) {
  if (!object.is_object()) return 0;
  auto it = object.find(name);
  if (it == object.end()) return 0;
  std::optional<int64_t> seconds = Int64Value(*it);
  if (!seconds && calendarText && it->is_string()) seconds = ParseCalendarTime(it->get_ref<const std::string&>());
  if (!seconds) return 0;
  // Keeps the low 32 bits and reads them as signed: 4294967295 becomes -1.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*seconds)));
}

}  // namespace qv::node_bidi
