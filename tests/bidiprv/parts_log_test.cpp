// Parts logs over the bidirectional port (items 97 and 112) and over the
// control port (0x010B): header, callback pieces, summary and faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "bidi/parts_log.h"
#include "bidi/qvbidi.h"
#include "control_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qvemu::bidi::ControlAnswer;
using qvtest::ControlNetPrinter;
using qvtest::TakeText;

// Seconds from 1970 to the start of 2000 in UTC. The printer clock starts there, so a request
// carries the given time less this value as an unsigned 32-bit number.
constexpr int64_t kEpoch2000 = 946684800;

// What Record saw of a fetch. Record only appends, so a test assigns a fresh Calls{} before a
// fetch whose calls it counts.
struct Calls {
  std::vector<uint64_t> sizes;  // one per call; 0 for a call with no data
  bool nullOnEmpty = true;
  bool answer = true;
};

bool Record(void* user, const uint8_t* data, uint64_t size) {
  auto* calls = static_cast<Calls*>(user);
  calls->sizes.push_back(size);
  if (size == 0 && data != nullptr) calls->nullOnEmpty = false;
  return calls->answer;
}

// An answer item: result word, 18-digit code, serial, then `log` bytes.
Bytes PartsLogItem(uint32_t result, size_t log, const char* serial = "SN12") {
  // The header has 36 bytes: result 0 to 3, code 4 to 21, two zero bytes, serial 24 to 35. A
  // serial may have at most 12 bytes, since a longer one would run into the log or, with no log,
  // past the buffer.
  Bytes b(36 + log, 0);
  b[3] = static_cast<uint8_t>(result);
  std::memcpy(b.data() + 4, "123456789012345678", 18);  // the whole field, no zero byte
  std::memcpy(b.data() + 24, serial, std::strlen(serial));
  for (size_t i = 36; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
  return b;
}

using Entry = char* (*)(qvbidi_printer_tag*, int64_t, uint32_t, qvbidi_log_callback, void*, qvbidi_error_tag*);

// The printer answers one parts-log item on the port the entry uses.
struct Transport {
  const char* name;
  Entry entry;
  std::function<void(ControlNetPrinter&, const Bytes&)> answer;
  std::function<Bytes(ControlNetPrinter&)> lastRequestPayload;
};

const Transport kTransports[] = {
    {"parts log", qvbidi_fetch_parts_log,
     [](ControlNetPrinter& p, const Bytes& item) {
       // Both bidirectional entries ask with item 151; the number of the answer item, 97 here and
       // 112 below, tells the two logs apart.
       p.printer.SetAnswer(151, {{97, item}});
     },
     [](ControlNetPrinter& p) {
       auto r = p.printer.Requests().back();
       EXPECT_EQ(r.items.size(), 1u);  // item 151 alone, no item 22
       EXPECT_EQ(r.items[0].id, 151);
       return r.items[0].payload;
     }},
    {"common parts log", qvbidi_fetch_parts_log_common,
     [](ControlNetPrinter& p, const Bytes& item) {
       p.printer.SetAnswer(151, {{112, item}});
     },
     [](ControlNetPrinter& p) { return p.printer.Requests().back().items[0].payload; }},
    {"control port", qvbidictrl_fetch_parts_log,
     [](ControlNetPrinter& p, const Bytes& item) {
       p.control.SetAnswer(0x000B, ControlAnswer{0x010B, item});
     },
     [](ControlNetPrinter& p) {
       auto r = p.control.Requests().back();
       EXPECT_EQ(r.command, 0x000B);
       return r.payload;
     }},
};

TEST(PartsLog, HeaderPiecesAndSummaryOnEveryPort) {
  ControlNetPrinter p(80);
  for (const Transport& t : kTransports) {
    // With its header the item has 2100 bytes. In blocks of 1024, the first leaves 1024 - 36 = 988
    // log bytes, the second 1024 and the last 2064 - 988 - 1024 = 52; a call of size 0 then marks
    // the end.
    t.answer(p, PartsLogItem(0, 2064, "AB"));
    Calls calls;
    qvbidi_error_tag error{};
    const std::string json = TakeText(t.entry(p.handle, kEpoch2000 + 0x01020304, 0xA0B0C0D0, Record, &calls, &error));
    EXPECT_EQ(error.code, 0) << t.name;
    EXPECT_EQ(json, R"({"digits_18_code":"123456789012345678","log_size":2064,"serial_number":"AB"})") << t.name;
    EXPECT_EQ(calls.sizes, (std::vector<uint64_t>{988, 1024, 52, 0})) << t.name;
    EXPECT_TRUE(calls.nullOnEmpty);
    // Seconds since 2000, then the number argument, each as four bytes with the high byte first.
    EXPECT_EQ(t.lastRequestPayload(p), (Bytes{1, 2, 3, 4, 0xA0, 0xB0, 0xC0, 0xD0})) << t.name;

    // An empty log still succeeds: the JSON comes back and the callback gets just the closing
    // call.
    t.answer(p, PartsLogItem(0, 0));
    calls = Calls{};
    calls.answer = false;  // answering false stops nothing
    EXPECT_NE(TakeText(t.entry(p.handle, kEpoch2000, 0, Record, &calls, &error)).find("\"log_size\":0"),
              std::string::npos);
    EXPECT_EQ(calls.sizes, (std::vector<uint64_t>{0})) << t.name;
    EXPECT_EQ(t.lastRequestPayload(p), Bytes(8, 0)) << t.name;

    // A callback that answers false at each piece still gets the full run: 988, 1024, 988 and the
    // closing 0.
    t.answer(p, PartsLogItem(0, 3000));
    calls = Calls{};
    calls.answer = false;
    TakeText(t.entry(p.handle, kEpoch2000, 0, Record, &calls, &error));
    EXPECT_EQ(calls.sizes.size(), 4u) << t.name;

    // A non-zero result word ends the fetch before any callback, the closing call included, though
    // 100 log bytes follow the header.
    t.answer(p, PartsLogItem(7, 100));
    calls = Calls{};
    EXPECT_EQ(t.entry(p.handle, kEpoch2000, 0, Record, &calls, &error), nullptr);
    EXPECT_EQ(error.code, 7) << t.name;
    EXPECT_TRUE(calls.sizes.empty()) << t.name;

    Bytes cut = PartsLogItem(0, 0);
    cut.resize(20);  // a header cut short
    t.answer(p, cut);
    EXPECT_EQ(t.entry(p.handle, kEpoch2000, 0, Record, &calls, &error), nullptr);
    EXPECT_EQ(error.code, 1006) << t.name;
    // The result word counts before the length: 10 bytes with result 5 give 5, while 20 bytes with
    // result 0 give 1006.
    cut = PartsLogItem(5, 0);
    cut.resize(10);  // short, but it carries a result word
    t.answer(p, cut);
    EXPECT_EQ(t.entry(p.handle, kEpoch2000, 0, Record, &calls, &error), nullptr);
    EXPECT_EQ(error.code, 5) << t.name;
  }
}

TEST(PartsLog, OnlyTheItemOfTheEntryIsCollected) {
  ControlNetPrinter p(81);
  p.printer.SetAnswer(151, {{97, PartsLogItem(0, 10, "P")}, {112, PartsLogItem(0, 20, "C")}});
  Calls calls;
  qvbidi_error_tag error{};
  EXPECT_EQ(TakeText(qvbidi_fetch_parts_log(p.handle, kEpoch2000, 1, Record, &calls, &error)),
            R"({"digits_18_code":"123456789012345678","log_size":10,"serial_number":"P"})");
  EXPECT_EQ(TakeText(qvbidi_fetch_parts_log_common(p.handle, kEpoch2000, 1, Record, &calls, &error)),
            R"({"digits_18_code":"123456789012345678","log_size":20,"serial_number":"C"})");

  // The expected item never comes: a failure, not an empty log.
  p.printer.SetAnswer(151, {{98, PartsLogItem(0, 10)}});
  EXPECT_EQ(qvbidi_fetch_parts_log(p.handle, kEpoch2000, 1, Record, &calls, &error), nullptr);
  EXPECT_EQ(error.code, 1006);
  // The control port matches the answer's command in the same way: 0x010C in place of 0x010B fails
  // although the payload is well formed.
  p.control.SetAnswer(0x000B, ControlAnswer{0x010C, PartsLogItem(0, 10)});
  calls = Calls{};
  EXPECT_EQ(qvbidictrl_fetch_parts_log(p.handle, kEpoch2000, 1, Record, &calls, &error), nullptr);
  EXPECT_EQ(error.code, 1006);
  EXPECT_TRUE(calls.sizes.empty());
}

// The control port hands on what each receive delivers: a printer that
// pauses after every 300 bytes gives pieces of what came, and one that stops
// mid-log has the log bytes that came handed on before the call fails.
TEST(PartsLog, ControlPortPiecesAreWhatHasArrived) {
  ControlNetPrinter p(83);
  qvemu::bidi::ControlShape paced;
  paced.pieces.assign(10, 300);
  paced.pauseMs = 200;
  p.control.SetShape(paced);
  p.control.SetAnswer(0x000B, ControlAnswer{0x010B, PartsLogItem(0, 1200), std::nullopt});
  Calls calls;
  qvbidi_error_tag error{};
  EXPECT_NE(
      TakeText(qvbidictrl_fetch_parts_log(p.handle, kEpoch2000, 0, Record, &calls, &error)).find("\"log_size\":1200"),
      std::string::npos);
  EXPECT_EQ(error.code, 0);
  // Header and log are 1236 bytes, at least five sends of 300. If two at a time arrive together
  // that is still three pieces, and the closing call makes four.
  ASSERT_GE(calls.sizes.size(), 4u) << ::testing::PrintToString(calls.sizes);
  EXPECT_EQ(calls.sizes.back(), 0u);
  uint64_t sum = 0;
  for (uint64_t n : calls.sizes) {
    EXPECT_LE(n, 600u) << "a piece waited for more than two sends: " << ::testing::PrintToString(calls.sizes);
    sum += n;
  }
  EXPECT_EQ(sum, 1200u);

  // Header and 500 bytes, then the printer stops: silent past the receive
  // time-out, or closing the connection.
  qv::bidi::communications::win::NetworkSettings settings = qvtest::FastSettings();
  // Has to lie between the two hold times below: 1000 ms outlasts it, so the fetch times out,
  // while 0 ms closes the connection first.
  settings.receiveTimeout = std::chrono::milliseconds(300);
  qv::bidi::communications::win::ScopedNetworkSettings fast(settings);
  p.control.SetAnswer(0x000B, ControlAnswer{0x010B, PartsLogItem(0, 464), std::nullopt});
  for (int holdOpenMs : {1000, 0}) {
    SCOPED_TRACE(holdOpenMs);
    qvemu::bidi::ControlShape stopped;
    // The item is 36 + 464 = 500 bytes and the answer declares 524 more, 1024 in all, so the
    // reader waits for bytes that never come.
    stopped.extraDeclared = 524;
    stopped.holdOpenMs = holdOpenMs;
    p.control.SetShape(stopped);
    calls = Calls{};
    EXPECT_EQ(qvbidictrl_fetch_parts_log(p.handle, kEpoch2000, 0, Record, &calls, &error), nullptr);
    EXPECT_EQ(error.code, 1006);
    // No closing call of size 0 follows, which is how a callback can tell a broken log from a
    // complete one.
    EXPECT_EQ(calls.sizes, (std::vector<uint64_t>{464}));
  }
}

TEST(PartsLog, ArgumentsCheckedBeforeAnythingIsSent) {
  ControlNetPrinter p(82);
  struct Case {
    const char* name;
    int64_t time;
    bool callback;
    const char* detail;
  };
  // Valid times run from kEpoch2000 to kEpoch2000 + 0xFFFFFFFF, and two rows sit one outside each
  // end. INT64_MIN less kEpoch2000 would overflow int64_t, so the range has to be tested before
  // the subtraction.
  const Case cases[] = {
      {"no callback", kEpoch2000, false, "callback"},
      {"before 2000", kEpoch2000 - 1, true, "specified_time"},
      {"after the printer clock", kEpoch2000 + 0x100000000ll, true, "specified_time"},
      {"far before 1970", INT64_MIN, true, "specified_time"},
  };
  for (const Transport& t : kTransports) {
    for (const Case& c : cases) {
      Calls calls;
      qvbidi_error_tag error{};
      EXPECT_EQ(t.entry(p.handle, c.time, 0, c.callback ? Record : nullptr, &calls, &error), nullptr);
      EXPECT_EQ(error.code, 1000) << t.name << ": " << c.name;
      EXPECT_STREQ(error.detail, c.detail) << t.name << ": " << c.name;
    }
  }
  EXPECT_EQ(p.printer.emulator().ConnectionCount(), 0u);
  EXPECT_EQ(p.control.emulator().ConnectionCount(), 0u);
  EXPECT_EQ(qv::bidi::PrinterTimeOf(kEpoch2000 + 0xFFFFFFFFll, "t"), 0xFFFFFFFFu);  // 2136-02-07T06:28:15Z
}

}  // namespace
