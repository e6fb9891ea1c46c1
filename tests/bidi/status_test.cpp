// Status and identifiers JSON, raw fetches and the log transfer: decoders on
// their own, then end to end against the emulator over TCP.
#include <gtest/gtest.h>

#include "bidi/bidi.h"
#include "bidi/error.h"
#include "bidi/internal/c_frame.h"
#include "bidi/status.h"
#include "fakes.h"
#include "net_fixture.h"
#include "qvemu/model_profiles.h"

namespace {

using qvemu::bidi::AnswerItem;
using qvemu::bidi::ResultItem;
using qvtest::CodeOf;
using qvtest::NetPrinter;
using qvtest::TakeText;
using Bytes = std::vector<uint8_t>;

Bytes StatusItem() {
  Bytes b(32);
  for (size_t i = 4; i < 16; ++i) b[i] = static_cast<uint8_t>(i);
  b[16] = 0x80;  // maintenance error word 0x80000001
  b[19] = 0x01;
  b[23] = 0x02;  // warning 2
  b[26] = 0x01;  // lcd code 0x100
  b[28] = 0xFF;
  b[29] = 0xFF;
  b[30] = 0xFF;
  b[31] = 0xFF;
  return b;
}

Bytes IdentifiersItem() {
  Bytes b(46, 0);
  const char* digits = "123456789012345678";
  std::copy(digits, digits + 18, b.begin() + 4);
  b[22] = 'A';
  b[23] = 'B';
  b[24] = 'C';
  const uint8_t mac[6] = {0x00, 0x0A, 0xFF, 0x10, 0x20, 0x30};
  std::copy(mac, mac + 6, b.begin() + 40);
  return b;
}

const char* kStatusJson =
    "{\"inkcartridge_sensor_black\":12,\"inkcartridge_sensor_cyan\":14,\"inkcartridge_sensor_magenta\":13,"
    "\"inkcartridge_sensor_white_1\":8,\"inkcartridge_sensor_white_2\":11,\"inkcartridge_sensor_white_3\":10,"
    "\"inkcartridge_sensor_white_4\":9,\"inkcartridge_sensor_yellow\":15,\"lcd_displayed_error_code\":256,"
    "\"machine_type\":4,\"maintenance_parts_error\":2147483649,\"maintenance_parts_warning\":2,"
    "\"optional_equipment\":5,\"system_status_flag\":4294967295,\"wiper_sensor_1\":6,\"wiper_sensor_2\":7}";

TEST(BidiStatusDecoding, FieldsKeysAndShortItems) {
  EXPECT_EQ(qv::bidi::PrinterStatusJson(StatusItem()), kStatusJson);
  Bytes eight = StatusItem();
  eight.resize(8);
  EXPECT_EQ(qv::bidi::PrinterStatusJson(eight),
            "{\"inkcartridge_sensor_black\":0,\"inkcartridge_sensor_cyan\":0,\"inkcartridge_sensor_magenta\":0,"
            "\"inkcartridge_sensor_white_1\":0,\"inkcartridge_sensor_white_2\":0,\"inkcartridge_sensor_white_3\":0,"
            "\"inkcartridge_sensor_white_4\":0,\"inkcartridge_sensor_yellow\":0,\"lcd_displayed_error_code\":0,"
            "\"machine_type\":4,\"maintenance_parts_error\":0,\"maintenance_parts_warning\":0,"
            "\"optional_equipment\":5,\"system_status_flag\":0,\"wiper_sensor_1\":6,\"wiper_sensor_2\":7}");
  Bytes cutWord = StatusItem();
  cutWord.resize(31);  // the last word does not fit: 0
  EXPECT_NE(qv::bidi::PrinterStatusJson(cutWord).find("\"system_status_flag\":0,"), std::string::npos);
  EXPECT_EQ(CodeOf([] { qv::bidi::PrinterStatusJson(Bytes{0, 0, 0, 5, 1, 2}); }), 5);
  EXPECT_NO_THROW(qv::bidi::PrinterStatusJson(Bytes{}));
}

TEST(BidiIdentifiers, TextsMacAndLengths) {
  EXPECT_EQ(
      qv::bidi::IdentifiersJson(IdentifiersItem()),
      "{\"digits_18_code\":\"123456789012345678\",\"mac_address\":\"00:0a:ff:10:20:30\",\"serial_number\":\"ABC\"}");
  Bytes shortItem = IdentifiersItem();
  shortItem.resize(45);
  EXPECT_EQ(CodeOf([&] { qv::bidi::IdentifiersJson(shortItem); }), 1006);
  Bytes refused = IdentifiersItem();
  refused[3] = 9;
  EXPECT_EQ(CodeOf([&] { qv::bidi::IdentifiersJson(refused); }), 9);
  Bytes utf8 = IdentifiersItem();
  const char* e = "\xC3\xA9t\xC3\xA9";  // UTF-8 kept as is, not escaped
  std::copy(e, e + 6, utf8.begin() + 22);
  EXPECT_NE(qv::bidi::IdentifiersJson(utf8).find("\"serial_number\":\"\xC3\xA9t\xC3\xA9\""), std::string::npos);
}

TEST(BidiRawDecoding, InkVersionsAndRealtime) {
  EXPECT_EQ(qv::bidi::InkVersionsRaw(Bytes{0, 9, 9, 9, 0xAB, 0xCD}), (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(CodeOf([] { qv::bidi::InkVersionsRaw(Bytes{0, 0, 0, 0}); }), 1006);
  EXPECT_EQ(CodeOf([] { qv::bidi::InkVersionsRaw(Bytes{3, 0, 0, 0, 0, 0}); }), 3);
  EXPECT_EQ(qv::bidi::RealtimeStatusQvr800ExRaw(Bytes{0, 1, 2, 3}), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(CodeOf([] { qv::bidi::RealtimeStatusQvr800ExRaw(Bytes{0, 1, 2}); }), 1006);
  EXPECT_EQ(CodeOf([] { qv::bidi::RealtimeStatusQvr800ExRaw(Bytes{4, 1, 2, 3}); }), 4);
}

// A log block item: head (word, number, length, last flag, 3 unused) + data.
AnswerItem Block(uint32_t number, Bytes data, bool last, size_t declared = SIZE_MAX) {
  Bytes b(16, 0);
  uint32_t n = declared == SIZE_MAX ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(declared);
  b[0] = 0xEE;
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(number >> (24 - 8 * i));
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
  b[12] = last ? 1 : 0;
  b.insert(b.end(), data.begin(), data.end());
  return AnswerItem{6, b};
}

struct LogCase {
  const char* name;
  std::vector<AnswerItem> blocks;
  int stopAfter;  // the callback answers false at this call (-1: never)
  Bytes delivered;
  bool finished;
  int code;
};

std::vector<LogCase> LogCases() {
  return {
      {"in order", {Block(0, {1}, false), Block(1, {2}, false), Block(2, {3}, true)}, -1, {1, 2, 3}, true, 0},
      {"1 0 2", {Block(1, {2}, false), Block(0, {1}, false), Block(2, {3}, true)}, -1, {1, 2, 3}, true, 0},
      {"2 1 0", {Block(2, {3}, true), Block(1, {2}, false), Block(0, {1}, false)}, -1, {1, 2, 3}, true, 0},
      {"stopped", {Block(0, {1}, false), Block(1, {2}, true)}, 0, {1}, true, 0},
      {"gap", {Block(0, {1}, false), Block(2, {3}, true)}, -1, {1}, false, 0},
      {"other ids ignored", {AnswerItem{7, Bytes(3)}, Block(0, {1, 1}, true)}, -1, {1, 1}, true, 0},
      {"bytes after the data ignored", {Block(0, {1, 2, 3}, true, 2)}, -1, {1, 2}, true, 0},
      {"block longer than its item", {Block(0, {1}, false), Block(1, {2}, true, 5)}, -1, {1}, false, 1006},
      {"head cut", {Block(0, {1}, false), AnswerItem{6, Bytes(15)}}, -1, {1}, false, 1006},
      {"cut block after the last", {Block(0, {1}, true), AnswerItem{6, Bytes(10)}}, -1, {1}, true, 1006},
  };
}

TEST(BidiLogTransfer, DeliversInBlockOrder) {
  for (const LogCase& c : LogCases()) {
    Bytes delivered;
    int calls = 0;
    qv::bidi::LogTransfer t([&](const uint8_t* d, size_t n) {
      delivered.insert(delivered.end(), d, d + n);
      return calls++ != c.stopAfter;
    });
    int code = CodeOf([&] {
      for (const AnswerItem& b : c.blocks) t.Handle(qv::bidi::Command{b.id, b.data});
    });
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(delivered, c.delivered) << c.name;
    EXPECT_EQ(t.finished(), c.finished) << c.name;
  }
}

// Many blocks in the orders that hold the most: every block but the last held
// (descending), or every block held until block 0 comes last; all delivered in
// block order, each once.
TEST(BidiLogTransfer, ManyBlocksInAnyArrivalOrder) {
  constexpr uint32_t kCount = 20000;
  std::vector<uint32_t> inOrder(kCount);
  for (uint32_t i = 0; i < kCount; ++i) inOrder[i] = i;
  std::vector<uint32_t> descending(inOrder.rbegin(), inOrder.rend());
  std::vector<uint32_t> firstLast(inOrder.begin() + 1, inOrder.end());
  firstLast.push_back(0);
  const std::pair<const char*, std::vector<uint32_t>> orders[] = {
      {"in order", inOrder}, {"descending", descending}, {"block 0 last", firstLast}};
  for (const auto& [name, order] : orders) {
    std::vector<uint32_t> delivered;
    qv::bidi::LogTransfer t([&](const uint8_t* d, size_t n) {
      EXPECT_EQ(n, 4u);
      delivered.push_back(uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3]);
      return true;
    });
    for (uint32_t number : order) {
      const AnswerItem b =
          Block(number, {uint8_t(number >> 24), uint8_t(number >> 16), uint8_t(number >> 8), uint8_t(number)},
                number == kCount - 1);
      t.Handle(qv::bidi::Command{b.id, b.data});
    }
    EXPECT_TRUE(t.finished()) << name;
    EXPECT_EQ(delivered, inOrder) << name;
  }
}

bool Collect(void* user, const uint8_t* data, uint64_t size) {
  auto* out = static_cast<Bytes*>(user);
  out->insert(out->end(), data, data + size);
  return true;
}

TEST(BidiStatusOverTcp, StatusIdentifiersRawAndLog) {
  NetPrinter p(10);
  p.printer.SetAnswer(27, {AnswerItem{0, StatusItem()}});
  p.printer.SetAnswer(108, {AnswerItem{60, IdentifiersItem()}});
  p.printer.SetAnswer(168, {AnswerItem{168, {0, 0, 0, 0, 1, 2, 3}}});
  p.printer.SetAnswer(172, {AnswerItem{115, Bytes(436, 0)}});
  Bytes big(5000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  p.printer.SetAnswer(35, {Block(1, Bytes(big.begin() + 3000, big.end()), true),
                           Block(0, Bytes(big.begin(), big.begin() + 3000), false)});

  EXPECT_EQ(TakeText(qvbidi_fetch_printer_status(p.handle, &p.error)), kStatusJson);
  EXPECT_EQ(p.error.code, 0);
  EXPECT_EQ(
      TakeText(qvbidi_fetch_identifiers(p.handle, &p.error)),
      "{\"digits_18_code\":\"123456789012345678\",\"mac_address\":\"00:0a:ff:10:20:30\",\"serial_number\":\"ABC\"}");
  qvbidi_bytes_tag ink = qvbidi_fetch_ink_versions_raw(p.handle, &p.error);
  ASSERT_EQ(ink.size, 3u);
  EXPECT_EQ(ink.data[2], 3);
  qvbidi_free_bytes(ink.data);
  qvbidi_bytes_tag rt = qvbidi_fetch_realtime_status_qvr800_ex_raw(p.handle, &p.error);
  EXPECT_EQ(rt.size, 436u);
  qvbidi_free_bytes(rt.data);

  Bytes log;
  qvbidi_fetch_log(p.handle, Collect, &log, &p.error);
  EXPECT_EQ(p.error.code, 0);
  EXPECT_EQ(log, big);

  auto requests = p.printer.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].items.at(1).id, 27);
  EXPECT_EQ(requests[1].items.at(1).id, 108);
  EXPECT_EQ(requests[3].items.size(), 1u);  // realtime: item 172 alone
  EXPECT_EQ(requests[3].items[0].id, 172);
  EXPECT_EQ(requests[4].items.size(), 1u);  // log: item 35 alone
  EXPECT_EQ(requests[4].items[0].id, 35);
}

TEST(BidiStatusOverTcp, FaultyPrinterShapes) {
  NetPrinter p(11);
  p.printer.SetAnswer(108, {AnswerItem{60, IdentifiersItem()}});
  const std::string expected =
      "{\"digits_18_code\":\"123456789012345678\",\"mac_address\":\"00:0a:ff:10:20:30\",\"serial_number\":\"ABC\"}";
  qvemu::bidi::Shape wrong;
  wrong.wrongStampFirst = true;
  qvemu::bidi::Shape split;
  split.splitEvery = 7;
  split.splitPauseMs = 1;
  qvemu::bidi::Shape perItem;
  perItem.oneAnswerPerItem = true;
  qvemu::bidi::Shape late;
  late.delayMs = 200;
  for (const auto& shape : {wrong, split, perItem, late}) {
    p.printer.SetShape(shape);
    EXPECT_EQ(TakeText(qvbidi_fetch_identifiers(p.handle, &p.error)), expected);
    EXPECT_EQ(p.error.code, 0);
  }
  // Cut in the middle of the identifiers item: the printer closed early.
  qvemu::bidi::Shape cut;
  cut.truncateAfter = 8 + 32 + 16 + 20;
  p.printer.SetShape(cut);
  EXPECT_EQ(TakeText(qvbidi_fetch_identifiers(p.handle, &p.error)), "(null)");
  EXPECT_EQ(p.error.code, 1006);
}

TEST(BidiStatusOverTcp, PrinterTextsAreCheckedAndBounded) {
  NetPrinter p(12);
  Bytes bad = IdentifiersItem();
  bad[23] = 0xFF;  // not UTF-8
  p.printer.SetAnswer(108, {AnswerItem{60, bad}});
  EXPECT_EQ(TakeText(qvbidi_fetch_identifiers(p.handle, &p.error)), "(null)");
  EXPECT_EQ(p.error.code, -1);
  EXPECT_STREQ(p.error.detail, "Unexpected exception was thrown");

  Bytes shortItem = IdentifiersItem();
  shortItem.resize(30);
  p.printer.SetAnswer(108, {AnswerItem{60, shortItem}});
  EXPECT_EQ(TakeText(qvbidi_fetch_identifiers(p.handle, &p.error)), "(null)");
  EXPECT_EQ(p.error.code, 1006);

  // An item that declares far more than the packet holds, then the printer closes.
  qvemu::bidi::Shape closing;
  closing.closeAfter = true;
  p.printer.SetShape(closing);
  p.printer.SetPayloadBuilder([](const qvemu::bidi::ParsedRequest& r) {
    Bytes answer = qvemu::bidi::BuildAnswer(r.stamp, {ResultItem(48, 0)});
    answer.insert(answer.end() - 16, {'#', '#', 0, 60, 0xFF, 0xFF, 0xFF, 0xF0});
    return answer;
  });
  EXPECT_EQ(TakeText(qvbidi_fetch_identifiers(p.handle, &p.error)), "(null)");
  EXPECT_EQ(p.error.code, 1006);

  // The log transfer without its last block.
  p.printer.SetPayloadBuilder(nullptr);
  p.printer.SetShape({});
  p.printer.SetAnswer(35, {Block(0, {1}, false), Block(2, {3}, true)});
  Bytes log;
  qvbidi_fetch_log(p.handle, Collect, &log, &p.error);
  EXPECT_EQ(p.error.code, 1006);
  EXPECT_EQ(log, Bytes{1});
}

// TCP keeps no answer boundaries: one log answer cut into pieces of any size
// (inside the packet head, the start record, a block head, a 1024-byte chunk,
// the end record), or between its blocks, reads the same as when it comes in
// one piece.
TEST(BidiStatusOverTcp, LogAnswerSplitAtAnyBytePosition) {
  NetPrinter p(13);
  Bytes data(2100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
  const Bytes first(data.begin(), data.begin() + 1030), second(data.begin() + 1030, data.end());
  p.printer.SetAnswer(35, {Block(2, {}, true), Block(0, first, false), Block(1, second, false)});
  for (size_t every :
       {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}, size_t{13}, size_t{16}, size_t{1023}, size_t{1025}}) {
    qvemu::bidi::Shape shape;
    shape.splitEvery = every;
    shape.splitPauseMs = every < 16 ? 0 : 2;
    p.printer.SetShape(shape);
    Bytes log;
    qvbidi_fetch_log(p.handle, Collect, &log, &p.error);
    EXPECT_EQ(p.error.code, 0) << every;
    EXPECT_EQ(log, data) << every;
  }
  // A printer writing its answer a block at a time (the sister models' printers).
  qvemu::bidi::Shape perSend;
  perSend.sendPerItem = true;
  perSend.splitPauseMs = 2;
  p.printer.SetShape(perSend);
  Bytes log;
  qvbidi_fetch_log(p.handle, Collect, &log, &p.error);
  EXPECT_EQ(p.error.code, 0);
  EXPECT_EQ(log, data);
}

// The log is the items of one answer and the transfer ends with the first
// answer that carries the request's stamp: blocks sent as answers of their
// own leave the log incomplete after the first of them.
TEST(BidiStatusOverTcp, LogEndsWithTheFirstAnswer) {
  NetPrinter p(14);
  p.printer.SetAnswer(35, {Block(0, {1}, false), Block(1, {2}, false), Block(2, {3}, true)});
  qvemu::bidi::Shape perPacket;
  perPacket.onePacketPerItem = true;
  p.printer.SetShape(perPacket);
  Bytes log;
  qvbidi_fetch_log(p.handle, Collect, &log, &p.error);
  EXPECT_EQ(p.error.code, 1006);
  EXPECT_EQ(log, Bytes{1});
}

// A log answer that never ends. Every case would read until the printer gave
// up (its cap) if the transfer had no end of its own; each must end long
// before that, the printer's sends failing once the library has gone.
struct EndlessCase {
  const char* name;
  uint32_t firstBlock;  // 1: block 0 never comes, every block is held back
  uint64_t limit;       // 0: through the C entry with the library's own limit
  int refuseAt;         // the callback answers false at this call (-1: never)
  int code;
  uint64_t deliveredAtLeast, deliveredAtMost;
  qvemu::bidi::EndlessLog::Filler filler = qvemu::bidi::EndlessLog::Filler::kNone;
};

TEST(BidiLogOverTcp, AnEndlessLogEndsAtTheLimitOrWhenRefused) {
  constexpr uint64_t kSmall = 1 << 20;
  constexpr uint64_t kBlock = 4096;
  using Filler = qvemu::bidi::EndlessLog::Filler;
  // Each block costs its data, its 16-byte head and the 8-byte item head; all
  // whole blocks within the limit are delivered.
  auto within = [](uint64_t limit) { return limit / (kBlock + 24) * kBlock; };
  const EndlessCase cases[] = {
      {"in order past a small limit", 0, kSmall, -1, 1006, within(kSmall), within(kSmall)},
      {"held back past a small limit", 1, kSmall, -1, 1006, 0, 0},
      {"in order past the library's limit", 0, 0, -1, 1006, within(qv::bidi::kMaxAnswerBytes),
       within(qv::bidi::kMaxAnswerBytes)},
      {"refused at the first block", 0, 0, 0, 0, kBlock, kBlock},
      {"refused later", 0, 0, 9, 0, 10 * kBlock, 10 * kBlock},
      // Bytes that are no item of the log count as well.
      {"zero fillers past a small limit", 0, kSmall, -1, 1006, 0, 0, Filler::kZeros},
      {"zero fillers past the library's limit", 0, 0, -1, 1006, 0, 0, Filler::kZeros},
      {"answers of another stamp past a small limit", 0, kSmall, -1, 1006, 0, 0, Filler::kOtherStamp},
      {"answers of another stamp past the library's limit", 0, 0, -1, 1006, 0, 0, Filler::kOtherStamp},
  };
  NetPrinter p(15);
  for (const EndlessCase& c : cases) {
    auto sent = std::make_shared<std::atomic<uint64_t>>(0);
    qvemu::bidi::EndlessLog log;
    log.firstBlock = c.firstBlock;
    log.blockSize = kBlock;
    log.filler = c.filler;
    // Well past what the socket buffers on both sides take in.
    const uint64_t limit = c.limit != 0 ? c.limit : qv::bidi::kMaxAnswerBytes;
    log.cap = (c.refuseAt >= 0 ? 0 : 2 * limit) + (uint64_t{64} << 20);
    qvemu::bidi::ServeEndlessLog(p.printer, log, sent);
    struct Sink {
      uint64_t bytes = 0;
      int calls = 0;
      int refuseAt = -1;
    } sink{0, 0, c.refuseAt};
    auto take = [](void* user, const uint8_t*, uint64_t size) {
      auto& s = *static_cast<Sink*>(user);
      s.bytes += size;
      return s.calls++ != s.refuseAt;
    };
    int code;
    if (c.limit != 0) {
      code = CodeOf([&] {
        qv::bidi::Bidi(*p.handle->printer)
            .FetchLog([&](const uint8_t* d, size_t n) { return take(&sink, d, n); }, c.limit);
      });
    } else {
      qvbidi_fetch_log(p.handle, take, &sink, &p.error);
      code = p.error.code;
    }
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_GE(sink.bytes, c.deliveredAtLeast) << c.name;
    EXPECT_LE(sink.bytes, c.deliveredAtMost) << c.name;
    if (c.refuseAt >= 0) {
      EXPECT_EQ(sink.calls, c.refuseAt + 1) << c.name;
    }
    ASSERT_TRUE(p.printer.emulator().WaitIdle(std::chrono::seconds(10))) << c.name;
    EXPECT_LT(sent->load(), log.cap) << c.name << ": the printer sent to its cap";
  }
}

}  // namespace
