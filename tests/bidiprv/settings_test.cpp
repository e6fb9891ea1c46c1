// Printer settings, maintenance schedules and device operations: decoders,
// payloads, argument checks, time zones, and round trips through the
// emulator's stateful printer (also through the loaded deliverable).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "bidi/error.h"
#include "bidi/qvbidi.h"
#include "bidi/printer_settings.h"
#include "fakes.h"
#include "net_fixture.h"
#include "platform/machine.h"
#include "qvemu/printer_state.h"
#include "stateful_printer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qvemu::bidi::ResultItem;
using qvtest::CodeOf;
using qvtest::NetPrinter;
using qvtest::TakeText;

using qvtest::StatefulPrinter;

// TZ for the life of the object (POSIX rules, no zone files), then restored.
class ScopedTimeZone {
 public:
  // Copies the old value into a string before setenv runs, since setenv may invalidate the pointer
  // that getenv returned. The tzset call then makes the C library's local time conversions use the
  // new rule.
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Puts back the saved value, or removes TZ if there was none, because an empty TZ is not the
  // same as an unset one. The second tzset is needed so that later conversions in the process stop
  // using the test's zone.
  ~ScopedTimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty when TZ was not set at construction, which is how the destructor knows to unset it.
  std::optional<std::string> previous_;
};

// LocalPrinterTime gives local wall-clock seconds since 2000-01-01 as an unsigned 32-bit word. The
// same zone appears with and without summer time, so the offset has to be the one in force at the
// given moment, not a fixed one for the zone.
TEST(Settings, LocalTimeAcrossTimeZones) {
  struct Case {
    const char* tz;
    int64_t utc;
    uint32_t printerTime;
  };
  // First row: 1719835200 - 946684800 = 773150400 seconds since 2000, plus 7200 for CEST, is
  // 773157600 = 0x2E1572E0. In the JST row the UTC part is 0, so only the offset is left: 9 * 3600
  // = 32400 = 0x7E90. POSIX zone strings count west as positive, hence "JST-9" for a zone nine
  // hours ahead.
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1719835200, 0x2E1572E0},  // 2024-07-01T12:00:00Z, summer time
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1705320000, 0x2D37E8D0},  // 2024-01-15T12:00:00Z
      {"JST-9", 946684800, 0x00007E90},
      {"UTC0", 946684800, 0},
      {"UTC0", 946684799, 0xFFFFFFFF},  // before 2000: modulo 2^32
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so each row starts from the original TZ and not from the one
    // before it.
    ScopedTimeZone tz(c.tz);
    EXPECT_EQ(qv::bidi::LocalPrinterTime(c.utc), c.printerTime) << c.tz << " " << c.utc;
  }
  EXPECT_EQ(CodeOf([] { qv::bidi::LocalPrinterTime(-1); }), 1000);
  EXPECT_EQ(CodeOf([] { qv::bidi::LocalPrinterTime(32535216000); }), 1000);  // after 3000-12-31T23:59:59Z
  // The last accepted second; together with the line above it pins the upper limit exactly.
  EXPECT_EQ(CodeOf([] { qv::bidi::LocalPrinterTime(32535215999); }), 0);

  // Answer layout: a big-endian status word, the printer time at 4, then a sign byte, hours and
  // minutes of the offset. Sign 1 with 9 hours gives -32400.
  Bytes answer{0, 0, 0, 0, 0, 0, 0, 0, 1, 9, 0, 0};
  EXPECT_EQ(qv::bidi::LocalTimeJson(answer), "{\"utc_offset\":-32400,\"utc_time\":\"Sat Jan  1 00:00:00 2000\\n\"}");
  // Sign 0 with 5 hours 30 minutes gives 5 * 3600 + 30 * 60 = 19800. The printer time is already
  // local and is printed as it stands: 0x2E1572E0 shows as 14:00, with no offset applied, although
  // the key is called utc_time.
  EXPECT_EQ(qv::bidi::LocalTimeJson(Bytes{0, 0, 0, 0, 0x2E, 0x15, 0x72, 0xE0, 0, 5, 30}),  // fields cut short read 0
            "{\"utc_offset\":19800,\"utc_time\":\"Mon Jul  1 14:00:00 2024\\n\"}");
  // Status and time, 8 bytes, are the least that decodes. An answer of that length with a nonzero
  // status raises the status itself as the code, as the next check shows with 4.
  EXPECT_EQ(CodeOf([] { qv::bidi::LocalTimeJson(Bytes(7, 0)); }), 1006);
  EXPECT_EQ(CodeOf([] { qv::bidi::LocalTimeJson(Bytes{0, 0, 0, 4, 0, 0, 0, 0}); }), 4);
}

TEST(Settings, AnswerDecoders) {
  // A 4-byte status followed by a 32-byte name field. The field is filled completely here, so the
  // decoder must stop at 32 characters without finding a terminator.
  Bytes host(36, 0);
  for (size_t i = 4; i < 36; ++i) host[i] = static_cast<uint8_t>('a' + (i - 4) % 26);
  EXPECT_EQ(qv::bidi::HostNameText(host), "abcdefghijklmnopqrstuvwxyzabcdef");
  // A zero inside the field ends the name early: bytes 4 to 9 remain, which is "abcdef".
  host[10] = 0;
  EXPECT_EQ(qv::bidi::HostNameText(host), "abcdef");
  host.resize(35);
  EXPECT_EQ(CodeOf([&] { qv::bidi::HostNameText(host); }), 1006);

  EXPECT_EQ(qv::bidi::IpConfiguration(Bytes{0, 0, 0, 0, 0, 0, 0, 1}), 1);
  // An empty answer reads as 0 and raises nothing, unlike the host name decoder, which refuses a
  // short answer with 1006.
  EXPECT_EQ(qv::bidi::IpConfiguration(Bytes{}), 0);
  EXPECT_EQ(CodeOf([] { qv::bidi::IpConfiguration(Bytes{0, 0, 0, 0, 0, 0, 0, 3}); }), 1000);
  // The printer's status takes precedence over the value, even when the value is a valid one.
  EXPECT_EQ(CodeOf([] { qv::bidi::IpConfiguration(Bytes{0, 0, 0, 6, 0, 0, 0, 1}); }), 6);

  Bytes polyester(16, 0);
  polyester[4] = 0x2D;  // a time in 2023
  // Printer time of all ones: it is read as signed, so it means -1, one second before 2000, and
  // not a date in 2136.
  polyester[8] = 0xFF;
  polyester[9] = 0xFF;
  polyester[10] = 0xFF;
  polyester[11] = 0xFF;
  // A value other than 0 or 1 still counts as disabled.
  polyester[12] = 7;
  EXPECT_EQ(qv::bidi::PolyesterJson(polyester),
            "{\"expiration_time\":\"2023-12-04T03:12:00Z\",\"polyester_disabled\":true,"
            "\"printer_time\":\"1999-12-31T23:59:59Z\"}");
  polyester.resize(15);
  EXPECT_EQ(CodeOf([&] { qv::bidi::PolyesterJson(polyester); }), 1006);
}

// Builds a 64-byte answer: an 8-byte header with status 0, then seven slots of 8 bytes. The five
// values of a slot (weekday, start hour, start minute, stop hour, stop minute) go in from its
// second byte. Slots not given stay zero, and more than seven would write past the buffer.
Bytes HumidifyAnswer(std::initializer_list<std::array<uint8_t, 5>> slots) {
  Bytes b(64, 0);
  size_t k = 0;
  for (const auto& s : slots) std::copy(s.begin(), s.end(), b.begin() + 8 + 8 * (k++) + 1);
  return b;
}

TEST(Schedules, PayloadsAndAnswers) {
  using qv::bidi::CirculationEntry;
  using qv::bidi::HumidifyPeriod;
  const HumidifyPeriod none[8] = {};
  // A count of 0 is not sent as 0: the payload says one entry and carries a placeholder with
  // weekday 0xFF.
  EXPECT_EQ(qv::bidi::HumidifyPayload(none, 0), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0, 0, 0, 0, 0, 0}));
  // An hour of 255 passes the range check and goes out unchanged; it marks a missing start or stop
  // time.
  HumidifyPeriod periods[8] = {{3, 255, 0, 18, 0}, {255, 1, 2, 3, 4}};
  EXPECT_EQ(qv::bidi::HumidifyPayload(periods, 2),
            (Bytes{2, 0, 0, 0, 0, 0, 0, 0, 1, 3, 255, 0, 18, 0, 0, 0, 1, 255, 1, 2, 3, 4, 0, 0}));
  // The array holds eight periods, so a count of 9 is refused before any of them matters.
  EXPECT_EQ(CodeOf([&] { qv::bidi::HumidifyPayload(periods, 9); }), 1000);
  // A bad hour or minute gives 1006, while a bad weekday or count gives 1000. Callers see these
  // codes, so the two must stay apart.
  periods[0].startHours = 24;
  EXPECT_EQ(CodeOf([&] { qv::bidi::HumidifyPayload(periods, 1); }), 1006);
  periods[0] = {3, 1, 60, 2, 0};
  EXPECT_EQ(CodeOf([&] { qv::bidi::HumidifyPayload(periods, 1); }), 1006);
  periods[0] = {7, 1, 0, 2, 0};
  EXPECT_EQ(CodeOf([&] { qv::bidi::HumidifyPayload(periods, 1); }), 1000);
  EXPECT_EQ(CodeOf([&] { qv::bidi::HumidifyPayload(periods, 0); }), 0);  // unused periods are not checked

  const CirculationEntry empty[8] = {};
  // As with humidify, no entries become one placeholder, here with hour and minute 0xFF and mode
  // 1.
  EXPECT_EQ(qv::bidi::CirculationPayload(empty, 0), (Bytes{1, 0, 0, 0, 1, 0, 0xFF, 0xFF}));
  // The struct holds hour, minute, mode, but the payload puts the mode first: {7, 5, 2} is sent as
  // 2, 0, 7, 5.
  CirculationEntry entries[8] = {{7, 5, 2}, {23, 59, 1}};
  EXPECT_EQ(qv::bidi::CirculationPayload(entries, 2), (Bytes{2, 0, 0, 0, 2, 0, 7, 5, 1, 0, 23, 59}));
  EXPECT_EQ(CodeOf([&] { qv::bidi::CirculationPayload(entries, 9); }), 1000);
  // Unlike humidify periods, a bad hour or minute here gives 1000, the same as a bad mode. The bad
  // entry sits second, behind a good one, so checking only the first would not pass.
  for (CirculationEntry bad : {CirculationEntry{24, 0, 1}, CirculationEntry{0, 60, 1}, CirculationEntry{0, 0, 3}}) {
    entries[1] = bad;
    EXPECT_EQ(CodeOf([&] { qv::bidi::CirculationPayload(entries, 2); }), 1000);
  }

  // Hour 255 leaves its side of the comma empty: slot 1 has no start and reads ",18:00", slot 2
  // has no stop and reads "06:05,".
  EXPECT_EQ(qv::bidi::HumidifyScheduleJson(HumidifyAnswer({{0, 8, 0, 9, 30},
                                                           {1, 255, 0, 18, 0},
                                                           {2, 6, 5, 255, 255},
                                                           {3, 1, 1, 2, 2},
                                                           {4, 4, 4, 5, 5},
                                                           {5, 6, 6, 7, 7},
                                                           {6, 23, 59, 0, 0}})),
            "{\"0\":\"08:00,09:30\",\"1\":\",18:00\",\"2\":\"06:05,\",\"3\":\"01:01,02:02\",\"4\":\"04:04,05:05\","
            "\"5\":\"06:06,07:07\",\"6\":\"23:59,00:00\"}");
  // One slot with weekday 255 discards the whole schedule, including the three valid slots before
  // it.
  EXPECT_EQ(qv::bidi::HumidifyScheduleJson(
                HumidifyAnswer({{0, 8, 0, 9, 30}, {1, 8, 0, 9, 0}, {2, 8, 0, 9, 0}, {255, 0, 0, 0, 0}})),
            "{}");
  Bytes refused = HumidifyAnswer({{0, 24, 0, 9, 0}});
  refused[3] = 8;
  EXPECT_EQ(CodeOf([&] { qv::bidi::HumidifyScheduleJson(refused); }), 1006);  // slots are checked first
  EXPECT_EQ(CodeOf([] { qv::bidi::HumidifyScheduleJson(HumidifyAnswer({{9, 1, 0, 2, 0}})); }), 1000);
  EXPECT_EQ(CodeOf([] { qv::bidi::HumidifyScheduleJson(Bytes(63, 0)); }), 1006);

  EXPECT_EQ(qv::bidi::HumidifyExtension(Bytes{0, 0, 0, 0, 3}), 3);
  EXPECT_EQ(CodeOf([] { qv::bidi::HumidifyExtension(Bytes{0, 0, 0, 0, 4}); }), 1006);
  // Four bytes are too short to hold the value, so the length error wins over status 5. With the
  // fifth byte present, the next check gets the status.
  EXPECT_EQ(CodeOf([] { qv::bidi::HumidifyExtension(Bytes{0, 0, 0, 5}); }), 1006);
  EXPECT_EQ(CodeOf([] { qv::bidi::HumidifyExtension(Bytes{0, 0, 0, 5, 2}); }), 5);

  // Each 4-byte entry after the 8-byte header is mode, 0, hour, minute. The keys come out sorted
  // by time, not in the order of the answer: 07:05 was first.
  EXPECT_EQ(qv::bidi::CirculationScheduleJson(Bytes{0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 7, 5, 1, 0, 6, 0}),
            "{\"06:00\":\"normal\",\"07:05\":\"long\"}");
  EXPECT_EQ(qv::bidi::CirculationScheduleJson(Bytes{0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0xFF, 0xFF}), "{}");
  // Room for nine entries is no error while the count byte says 0. With the count raised to 9
  // below, the same length is refused, so the limit applies to the count.
  EXPECT_EQ(CodeOf([] { qv::bidi::CirculationScheduleJson(Bytes(8 + 36, 0)); }), 0);
  Bytes nine(8 + 36, 0);
  nine[4] = 9;
  EXPECT_EQ(CodeOf([&] { qv::bidi::CirculationScheduleJson(nine); }), 1006);
  // Two entries need 8 + 2 * 4 = 16 bytes, and this answer has 15.
  EXPECT_EQ(CodeOf([] {
              qv::bidi::CirculationScheduleJson(Bytes{0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 1, 0, 2});
            }),
            1006);
  EXPECT_EQ(CodeOf([] { qv::bidi::CirculationScheduleJson(Bytes{0, 0, 0, 0, 1, 0, 0, 0, 3, 0, 1, 1}); }), 1000);
  EXPECT_EQ(CodeOf([] { qv::bidi::CirculationScheduleJson(Bytes{0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 1}); }), 1006);
}

TEST(Settings, EntriesAgainstThePrinter) {
  StatefulPrinter p(97);
  qvbidi_error_tag error{};
  qvbidi_update_ip_address_configuration(p.handle, 1, &error);
  EXPECT_EQ(error.code, 0);
  // The configuration goes out as a big-endian word followed by four zero bytes.
  EXPECT_EQ(p.LastPayload(), (Bytes{0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(qvbidi_fetch_ip_address_configuration(p.handle, &error), 1);

  const qvbidi_ipv4_address_tag address{{192, 168, 0, 9}, {255, 255, 0, 0}, {192, 168, 0, 1}};
  qvbidi_update_ipv4_address(p.handle, &address, &error);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(p.LastPayload(), (Bytes{192, 168, 0, 9, 255, 255, 0, 0, 192, 168, 0, 1}));

  // A longer name is cut to 32 bytes without an error.
  qvbidi_update_hostname(p.handle, "0123456789012345678901234567890123456789", &error);  // 40 characters
  EXPECT_EQ(p.LastPayload(),
            Bytes(std::begin("01234567890123456789012345678901"), std::begin("01234567890123456789012345678901") + 32));
  EXPECT_EQ(TakeText(qvbidi_fetch_hostname(p.handle, &error)), "01234567890123456789012345678901");

  // The expiration comes first, then the current time. Both are sent as seconds since 2000, so
  // 946684800 becomes zero.
  qvbidi_update_polyester_printing_expiration_time(p.handle, 946684800, 946684800, &error);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(p.LastPayload(), Bytes(8, 0));
  qvbidi_update_polyester_printing_expiration_time(p.handle, 946684800 + 86400, 946684800 + 3600, &error);
  EXPECT_EQ(TakeText(qvbidi_fetch_polyester_printing_expiration_time(p.handle, &error)),
            "{\"expiration_time\":\"2000-01-02T00:00:00Z\",\"polyester_disabled\":false,"
            "\"printer_time\":\"2000-01-01T01:00:00Z\"}");

  {
    // Only the update runs under JST. The fetch below happens after TZ is restored, so its 09:00
    // comes from the 32400 seconds the printer stored.
    ScopedTimeZone tz("JST-9");
    qvbidi_update_local_time(p.handle, 946684800, &error);
  }
  EXPECT_EQ(p.LastPayload(), (Bytes{0, 0, 0x7E, 0x90, 0, 0, 0, 0}));
  EXPECT_EQ(nlohmann::json::parse(TakeText(qvbidi_fetch_local_time(p.handle, &error)))["utc_time"],
            "Sat Jan  1 09:00:00 2000\n");

  // Arguments refused before anything is sent.
  const size_t connections = p.printer.emulator().ConnectionCount();
  // A null detail means that the call must leave error.detail null, not that it goes unchecked.
  struct Case {
    const char* name;
    std::function<void(qvbidi_printer_tag*, qvbidi_error_tag*)> call;
    const char* detail;
  };
  const qvbidi_humidify_schedules_tag nine{9, {}};
  const qvbidi_circulation_schedules_tag circulationNine{9, {}};
  // The polyester limits are those of a signed 32-bit count from 2000: 946684800 + 2147483647 =
  // 3094168447 is the last that fits, so 3094168448 is one second too late.
  const Case cases[] = {
      {"ip configuration 2", [](auto h, auto e) { qvbidi_update_ip_address_configuration(h, 2, e); }, nullptr},
      {"NULL address", [](auto h, auto e) { qvbidi_update_ipv4_address(h, nullptr, e); }, "address"},
      {"NULL host name", [](auto h, auto e) { qvbidi_update_hostname(h, nullptr, e); }, "host_name"},
      {"polyester before 2000",
       [](auto h, auto e) { qvbidi_update_polyester_printing_expiration_time(h, 946684799, 946684800, e); }, nullptr},
      {"polyester after 2068",
       [](auto h, auto e) { qvbidi_update_polyester_printing_expiration_time(h, 946684800, 3094168448ll, e); },
       nullptr},
      {"local time before 1970", [](auto h, auto e) { qvbidi_update_local_time(h, -1, e); }, "utc_time"},
      {"NULL humidify", [](auto h, auto e) { qvbidi_update_humidify_schedule(h, nullptr, e); }, "humidify_schedules"},
      {"humidify count 9", [&](auto h, auto e) { qvbidi_update_humidify_schedule(h, &nine, e); }, nullptr},
      {"NULL circulation", [](auto h, auto e) { qvbidi_update_circulation_schedule(h, nullptr, e); }, "schedule_map"},
      {"circulation count 9", [&](auto h, auto e) { qvbidi_update_circulation_schedule(h, &circulationNine, e); },
       nullptr},
      {"extension 0", [](auto h, auto e) { qvbidi_update_humidify_extension(h, 0, e); }, nullptr},
      {"extension 4", [](auto h, auto e) { qvbidi_update_humidify_extension(h, 4, e); }, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh error for each case, so that a code left by the one before cannot make this one
    // pass.
    qvbidi_error_tag e{};
    c.call(p.handle, &e);
    EXPECT_EQ(e.code, 1000) << c.name;
    if (c.detail) {
      EXPECT_STREQ(e.detail, c.detail) << c.name;
    } else {
      EXPECT_EQ(e.detail, nullptr) << c.name;
    }
  }
  EXPECT_EQ(p.printer.emulator().ConnectionCount(), connections);

  // This entry reports -1 rather than an argument error even for a null printer, and returns a
  // zeroed struct.
  qvbidi_ipv4_address_tag none = qvbidi_fetch_ipv4_address(nullptr, &error);
  EXPECT_EQ(error.code, -1);
  EXPECT_STREQ(error.detail, "not implemented");
  EXPECT_EQ(none.ip_address[0] | none.subnet_mask[0] | none.default_gateway[3], 0);
  EXPECT_EQ(p.printer.emulator().ConnectionCount(), connections);

  // Short answers: 8 bytes are enough for the IP configuration, host name and
  // address updates, 16 for the others.
  p.printer.SetAnswer(76, {ResultItem(65, 0, 7)});
  qvbidi_update_ip_address_configuration(p.handle, 0, &error);
  EXPECT_EQ(error.code, 1006);
  p.printer.SetAnswer(128, {ResultItem(80, 0, 8)});
  qvbidi_update_local_time(p.handle, 946684800, &error);
  EXPECT_EQ(error.code, 1006);
  // Status 0 with the unknown configuration 3. The fetch returns 0, which is also a valid
  // configuration, so callers must look at error.code to tell them apart.
  p.printer.SetAnswer(77, {{66, Bytes{0, 0, 0, 0, 0, 0, 0, 3}}});
  EXPECT_EQ(qvbidi_fetch_ip_address_configuration(p.handle, &error), 0);
  EXPECT_EQ(error.code, 1000);
}

TEST(Schedules, EntriesAgainstThePrinter) {
  StatefulPrinter p(98);
  qvbidi_error_tag error{};
  qvbidi_humidify_schedules_tag humidify{};
  humidify.count = 3;
  for (int k = 0; k < 3; ++k) humidify.schedules[k] = {k, 8, 0, 9, 0};
  qvbidi_update_humidify_schedule(p.handle, &humidify, &error);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(p.LastPayload().size(), 8u + 24u);
  // Three periods stored: the other four slots read back with weekday 255,
  // which empties the whole schedule.
  EXPECT_EQ(TakeText(qvbidi_fetch_humidify_schedule(p.handle, &error)), "{}");

  // The three periods are still in the array; the count alone decides what is sent.
  humidify.count = 0;
  qvbidi_update_humidify_schedule(p.handle, &humidify, &error);
  EXPECT_EQ(p.LastPayload(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0, 0, 0, 0, 0, 0}));
  humidify.count = 1;
  humidify.schedules[0] = {2, 24, 0, 9, 0};
  qvbidi_update_humidify_schedule(p.handle, &humidify, &error);
  EXPECT_EQ(error.code, 1006);

  qvbidi_circulation_schedules_tag circulation{};
  qvbidi_update_circulation_schedule(p.handle, &circulation, &error);
  EXPECT_EQ(p.LastPayload(), (Bytes{1, 0, 0, 0, 1, 0, 0xFF, 0xFF}));
  EXPECT_EQ(TakeText(qvbidi_fetch_circulation_schedule(p.handle, &error)), "{}");

  qvbidi_update_humidify_extension(p.handle, 2, &error);
  EXPECT_EQ(p.LastPayload(), (Bytes{2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(qvbidi_fetch_humidify_extension(p.handle, &error), 2);
  p.printer.SetAnswer(156, {{102, Bytes{0, 0, 0, 0, 0}}});
  EXPECT_EQ(qvbidi_fetch_humidify_extension(p.handle, &error), 0);
  EXPECT_EQ(error.code, 1006);
}

// Uses canned answers instead of the stateful printer, so status and length of each reply can be
// chosen per call.
TEST(DeviceOperations, PayloadsAndShortAnswers) {
  NetPrinter p(99);
  qvbidi_error_tag error{};
  p.printer.SetAnswer(160, {ResultItem(106, 0)});
  qvbidi_adjust_platen_height(p.handle, 300, -1, &error);
  EXPECT_EQ(error.code, 0);
  // Each argument is cut to its low byte: 300 is 0x12C and is sent as 0x2C, and -1 as 0xFF. The
  // button code 0x105 below likewise becomes 5.
  Bytes expected(16, 0);
  expected[0] = 0x2C;
  expected[1] = 0xFF;
  EXPECT_EQ(p.printer.Requests().back().items.back().payload, expected);
  p.printer.SetAnswer(160, {ResultItem(106, 0, 12)});
  qvbidi_adjust_platen_height(p.handle, 1, 2, &error);
  EXPECT_EQ(error.code, 1006);

  p.printer.SetAnswer(162, {ResultItem(108, 0)});
  qvbidi_emulate_pressing_push_button(p.handle, 0x105, &error);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(p.printer.Requests().back().items.back().payload, (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));
  // A nonzero status from the printer becomes the error code unchanged.
  p.printer.SetAnswer(161, {ResultItem(107, 9)});
  qvbidi_drive_platen_unit(p.handle, 4, &error);
  EXPECT_EQ(error.code, 9);
  EXPECT_EQ(p.printer.Requests().back().items.back().payload, (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The loaded deliverable against the stateful printer: settings and both
// schedules are set, then read back.
TEST(Settings, RoundTripThroughTheLoadedFile) {
  StatefulPrinter p(100);
  ASSERT_TRUE(qvtest::WriteEchoTable(p.address));
  // RTLD_LOCAL keeps the library's symbols out of global lookup. The functions are therefore
  // fetched by name from this handle, and the calls below reach the loaded file and not the copies
  // linked into the test.
  void* library = ::dlopen(QVBIDIPRV_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto fn = [&](const char* name) {
    void* address = ::dlsym(library, name);
    EXPECT_NE(address, nullptr) << name;
    return address;
  };
  // decltype takes only the type from the header's declaration, so the pointer cannot drift from
  // the declared signature.
  auto open = reinterpret_cast<decltype(&qvbidi_open_network_printer)>(fn("qvbidi_open_network_printer"));
  auto close = reinterpret_cast<decltype(&qvbidi_close_printer)>(fn("qvbidi_close_printer"));
  auto release = reinterpret_cast<decltype(&qvbidi_free_string)>(fn("qvbidi_free_string"));
  // Copies the text before releasing it, and releases through the loaded library's own function
  // because that library allocated it.
  auto take = [&](char* text) {
    std::string out = text ? text : "(null)";
    release(text);
    return out;
  };
  qvbidi_error_tag error{};
  qvbidi_printer_tag* printer = open(p.address.c_str(), &error);
  ASSERT_NE(printer, nullptr);

  reinterpret_cast<decltype(&qvbidi_update_hostname)>(fn("qvbidi_update_hostname"))(printer, "printer-7", &error);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(take(reinterpret_cast<decltype(&qvbidi_fetch_hostname)>(fn("qvbidi_fetch_hostname"))(printer, &error)),
            "printer-7");

  reinterpret_cast<decltype(&qvbidi_update_ip_address_configuration)>(fn("qvbidi_update_ip_address_configuration"))(
      printer, 1, &error);
  EXPECT_EQ(reinterpret_cast<decltype(&qvbidi_fetch_ip_address_configuration)>(
                fn("qvbidi_fetch_ip_address_configuration"))(printer, &error),
            1);

  {
    ScopedTimeZone tz("UTC0");
    reinterpret_cast<decltype(&qvbidi_update_local_time)>(fn("qvbidi_update_local_time"))(printer, 1719835200, &error);
  }
  EXPECT_EQ(take(reinterpret_cast<decltype(&qvbidi_fetch_local_time)>(fn("qvbidi_fetch_local_time"))(printer, &error)),
            "{\"utc_offset\":0,\"utc_time\":\"Mon Jul  1 12:00:00 2024\\n\"}");

  qvbidi_humidify_schedules_tag humidify{};
  // Seven periods fill every slot of the answer. With fewer, an unused slot would read back as
  // weekday 255 and the result would be "{}".
  humidify.count = 7;
  // Weekdays are stored in descending order while the JSON is keyed by weekday: k = 6 gives
  // weekday 0 with 06:30 to 07:00, the first entry expected below.
  for (int k = 0; k < 7; ++k)
    humidify.schedules[k] = {6 - k, static_cast<uint8_t>(k), 30, static_cast<uint8_t>(k + 1), 0};
  reinterpret_cast<decltype(&qvbidi_update_humidify_schedule)>(fn("qvbidi_update_humidify_schedule"))(
      printer, &humidify, &error);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(take(reinterpret_cast<decltype(&qvbidi_fetch_humidify_schedule)>(fn("qvbidi_fetch_humidify_schedule"))(
                printer, &error)),
            "{\"0\":\"06:30,07:00\",\"1\":\"05:30,06:00\",\"2\":\"04:30,05:00\",\"3\":\"03:30,04:00\","
            "\"4\":\"02:30,03:00\",\"5\":\"01:30,02:00\",\"6\":\"00:30,01:00\"}");

  qvbidi_circulation_schedules_tag circulation{};
  circulation.count = 2;
  circulation.schedules[0] = {7, 5, 2};
  circulation.schedules[1] = {22, 0, 1};
  reinterpret_cast<decltype(&qvbidi_update_circulation_schedule)>(fn("qvbidi_update_circulation_schedule"))(
      printer, &circulation, &error);
  EXPECT_EQ(take(reinterpret_cast<decltype(&qvbidi_fetch_circulation_schedule)>(
                fn("qvbidi_fetch_circulation_schedule"))(printer, &error)),
            "{\"07:05\":\"long\",\"22:00\":\"normal\"}");
  // Must come before dlclose, since the code it runs is in the library being unloaded.
  close(printer);
  ::dlclose(library);
}

}  // namespace
