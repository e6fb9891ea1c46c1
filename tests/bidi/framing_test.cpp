// Request encoding (golden bytes), the answer grammar and the transaction
// forms over scripted in-memory streams.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "bidi/error.h"
#include "bidi/transaction.h"
#include "fakes.h"
#include "qvemu/bidi_printer.h"

namespace {

using qv::bidi::Answer;
using qv::bidi::Request;
using qv::bidi::RequestItem;
using qvemu::bidi::AnswerItem;
using qvemu::bidi::BuildAnswer;
using qvemu::bidi::BuildPacket;
using qvtest::CodeOf;
using qvtest::FakeConnector;
using qvtest::StreamScript;

// Four different bytes, so the golden bytes show the order the stamp is written in: 01 02 03 04,
// highest byte first.
constexpr uint32_t kStamp = 0x01020304;

// Both items keep the default of expecting an answer, so a transaction with this request waits for
// two answer items. The empty payloads go out as eight zero bytes each.
Request StatusLikeRequest() { return Request::Make(kStamp, {RequestItem(22, {}), RequestItem(108, {})}); }

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(BidiRequestEncoding, Qvr800GoldenBytes) {
  // The frame opens with 2432 zero bytes. A start record of 32 bytes follows, with the stamp at
  // its offset 8 and zeros up to 2464.
  std::vector<uint8_t> expected(2432, 0);
  expected.insert(expected.end(), {0x1B, 0x7C, 0x31, 0x30, 0x40, 0x0C, 0x43, 0x00, 0x01, 0x02, 0x03, 0x04});
  expected.resize(2464, 0);
  // Each item is "##", a two-byte id (0x16 is 22, 0x6C is 108), a four-byte length and the data,
  // all high byte first. Two items of 8 + 8 bytes take the frame from 2464 to 2496, and the
  // 16-byte end record, which repeats the stamp, takes it to 2512.
  expected.insert(expected.end(), {0x23, 0x23, 0x00, 0x16, 0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0});
  expected.insert(expected.end(), {0x23, 0x23, 0x00, 0x6C, 0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0});
  expected.insert(expected.end(), {0x1B, 0x7C, 0x31, 0x30, 0x24, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0});
  ASSERT_EQ(expected.size(), 2512u);
  expected.resize(10240, 0);  // 2048 zero run, then 5680 of padding

  EXPECT_EQ(qv::bidi::EncodeUsbRequest(StatusLikeRequest(), qv::bidi::kModelQvr800), expected);
  // An unknown model must give the same bytes as the QVR800, zero tail included.
  EXPECT_EQ(qv::bidi::EncodeUsbRequest(StatusLikeRequest(), qv::bidi::kModelUnknown), expected);

  // The network form puts eight bytes in front: "@@", two zeros and the length, high byte first.
  // 0x2800 is 10240, so the length does not count the header itself.
  std::vector<uint8_t> network = qv::bidi::EncodeNetworkRequest(expected);
  ASSERT_EQ(network.size(), 10248u);
  EXPECT_EQ(std::vector<uint8_t>(network.begin(), network.begin() + 8),
            (std::vector<uint8_t>{0x40, 0x40, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00}));
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), network.begin() + 8));
}

TEST(BidiRequestEncoding, Qvr5GoldenBytes) {
  std::vector<uint8_t> qvr800 = qv::bidi::EncodeUsbRequest(StatusLikeRequest(), qv::bidi::kModelQvr800);
  std::vector<uint8_t> qvr5 = qv::bidi::EncodeUsbRequest(StatusLikeRequest(), qv::bidi::kModelQvr5);
  // This model pads first and adds the zero run last, the reverse of the QVR800: 2512 is filled up
  // to 4096, the next multiple of 2048, and 2048 more zeros make 6144.
  ASSERT_EQ(qvr5.size(), 6144u);  // 2512 + 1584 padding + 2048 zero run
  EXPECT_TRUE(std::equal(qvr5.begin(), qvr5.begin() + 2512, qvr800.begin()));
  EXPECT_TRUE(std::all_of(qvr5.begin() + 2512, qvr5.end(), [](uint8_t b) { return b == 0; }));
}

TEST(BidiRequestEncoding, ZeroTailPerModel) {
  // One item: 2488 bytes of frame plus the payload.
  struct Case {
    // An int-like id rather than a fixed set of values, so the table can also hold 99, which
    // belongs to no model.
    qv::bidi::ModelId model;
    size_t payload;
    size_t total;
  };
  // With a 2048 padding block, a frame already on a boundary still gets a full block: payload 1608
  // gives 4096, then 6144, then 8192 with the zero run. One byte less gives 4095, which needs a
  // single byte of padding and ends at 6144.
  const Case cases[] = {
      {qv::bidi::kModelQvr800, 8, 10240},
      {qv::bidi::kModelQvr800, 7752, 20480},  // exactly 10240: +2048 zero run, +8192 padding
      {qv::bidi::kModelUnknown, 7752, 20480},
      {99, 7752, 20480},  // ids outside the table use the first row
      {qv::bidi::kModelQvr5, 8, 6144},
      {qv::bidi::kModelQvr5, 1608, 8192},  // exactly 4096: a whole block of padding, then 2048
      {qv::bidi::kModelQvr2, 1609, 8192},
      {qv::bidi::kModelQvr5eOrgr, 1607, 6144},
  };
  for (const Case& c : cases) {
    Request r = Request::Make(1, {RequestItem(137, std::vector<uint8_t>(c.payload, 0xAA))});
    std::vector<uint8_t> bytes = qv::bidi::EncodeUsbRequest(r, c.model);
    EXPECT_EQ(bytes.size(), c.total) << "model " << c.model << " payload " << c.payload;
    // Item data starts at 2472, after the 2464 bytes up to the end of the start record and the
    // item's 8-byte header. The 0xAA fill makes the last data byte stand out from the zeros around
    // it.
    EXPECT_EQ(bytes[2472 + c.payload - 1], 0xAA);
    EXPECT_TRUE(std::all_of(bytes.begin() + 2488 + c.payload + 16, bytes.end(), [](uint8_t b) { return b == 0; }));
  }
}

TEST(BidiRequestEncoding, ShortPayloadsAreFilledToEightBytes) {
  // The constructor itself does the filling, so the stored payload, and with it the length field
  // in the frame, is already 8.
  RequestItem item(137, {1, 2, 3, 4});
  EXPECT_EQ(item.payload, (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
}

// The offsets used in the tests below rest on this layout: a start record of 32 bytes, item 48
// with an 8-byte header and 16 data bytes (32 to 56), item 60 with its header and "abc", and an
// end record of 16 bytes.
std::vector<uint8_t> OneAnswer(uint32_t stamp = kStamp) {
  return BuildAnswer(stamp, {AnswerItem{48, std::vector<uint8_t>(16, 0)}, AnswerItem{60, Bytes("abc")}});
}

TEST(BidiAnswerGrammar, ReadsWellFormedAndTolerantForms) {
  std::vector<uint8_t> plain = OneAnswer();
  // A doubled ESC: the reader must take the second one as a possible start of the marker instead
  // of dropping it with the first.
  std::vector<uint8_t> strayEsc = qvtest::Concat({{0x1B}, plain});
  // Three bytes of a marker break off and the real one follows at once. The ESC that ends the
  // failed match has to begin the next one, or the answer is missed.
  std::vector<uint8_t> brokenMarker = qvtest::Concat({{0x41, 0x1B, 0x7C, 0x31}, plain});
  // Zero bytes between the start record, the items and the end record.
  std::vector<uint8_t> zeros = plain;
  // Offset 32 is the end of the start record, so these zeros come before the first item. The next
  // insertion counts back from the end, which the shift made here does not disturb.
  zeros.insert(zeros.begin() + 32, 5, 0);
  zeros.insert(zeros.end() - 16, 3, 0);
  // End record cut after its marker.
  std::vector<uint8_t> shortEnd(plain.begin(), plain.end() - 11);

  for (const auto& bytes : {plain, strayEsc, brokenMarker, zeros, shortEnd}) {
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    Answer a = qv::bidi::ReadAnswer(in);
    EXPECT_EQ(a.stamp, kStamp);
    EXPECT_EQ(a.kind, (std::array<uint8_t, 2>{0x0C, 0x43}));
    ASSERT_EQ(a.items.size(), 2u);
    EXPECT_EQ(a.items[0].id, 48);
    EXPECT_EQ(a.items[1].id, 60);
    EXPECT_EQ(a.items[1].data, Bytes("abc"));
  }
}

TEST(BidiAnswerGrammar, MalformedAnswersGive1006) {
  std::vector<uint8_t> plain = OneAnswer();
  // Only the whole start record is kept, so the next byte read is where an item or the end record
  // should begin.
  std::vector<uint8_t> singleHash(plain.begin(), plain.begin() + 32);
  singleHash.insert(singleHash.end(), {'#', 0x01, 0x00, 0x30});
  std::vector<uint8_t> badEnd = plain;
  // The end record starts 16 bytes before the end and its fifth byte, 12 from the end, tells it
  // from a start record.
  badEnd[badEnd.size() - 12] = '@';  // "|10@" where "|10$" belongs
  // The cut at 45 leaves 5 of the 16 data bytes of item 48, whose data starts at 40. The cut 12
  // bytes from the end leaves 4 bytes of the end record, one fewer than the shortest form accepted
  // in the test above.
  const std::vector<std::vector<uint8_t>> cases = {
      {},                                                       // nothing at all
      Bytes("garbage without a marker"),                        // no start record
      {0x1B, 0x7C, 0x31, 0x30, 0x40},                           // ends right after the marker
      std::vector<uint8_t>(plain.begin(), plain.begin() + 20),  // start record cut
      singleHash,                                               // "#" not followed by "#"
      std::vector<uint8_t>(plain.begin(), plain.begin() + 45),  // item data cut
      std::vector<uint8_t>(plain.begin(), plain.end() - 12),    // end record shorter than 5
      badEnd,
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::istringstream in(std::string(cases[i].begin(), cases[i].end()));
    EXPECT_EQ(CodeOf([&] { qv::bidi::ReadAnswer(in); }), qv::bidi::kErrorInvalidAnswer) << "case " << i;
  }
}

TEST(BidiAnswerGrammar, PayloadParsingStopsQuietly) {
  // The 40 zeros after the second answer must neither produce a third answer nor raise an error.
  auto two = qvtest::Concat({OneAnswer(1), OneAnswer(2), std::vector<uint8_t>(40, 0)});
  auto answers = qv::bidi::ParseAnswerPayload(two);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].stamp, 1u);
  EXPECT_EQ(answers[1].stamp, 2u);

  // An item whose length runs past the payload leaves its answer incomplete.
  auto cut = OneAnswer(3);
  // The low byte of the first item's length, at offset 7 of its header. It changes from 16 to 64,
  // more than the bytes left in the payload. The complete answer before it is still returned.
  cut[32 + 7] = 0x40;  // first item claims 64 bytes
  EXPECT_EQ(qv::bidi::ParseAnswerPayload(qvtest::Concat({OneAnswer(1), cut})).size(), 1u);
  // A lone "#" stops parsing of the payload, without an error.
  std::vector<uint8_t> hash = OneAnswer(4);
  hash.resize(32);
  hash.insert(hash.end(), {'#', 'x'});
  EXPECT_EQ(qv::bidi::ParseAnswerPayload(qvtest::Concat({OneAnswer(1), hash})).size(), 1u);
  EXPECT_TRUE(qv::bidi::ParseAnswerPayload({}).empty());
}

// --- Transactions over scripted streams ---

std::shared_ptr<StreamScript> Script(std::vector<uint8_t> bytes, size_t maxChunk = 0, unsigned seed = 7) {
  auto s = std::make_shared<StreamScript>();
  // Zero means no splitting: all bytes arrive as one chunk. Otherwise each chunk has 1 to maxChunk
  // random bytes, and the fixed seed keeps the splits the same from run to run.
  if (maxChunk == 0) {
    s->chunks.push_back(std::move(bytes));
    return s;
  }
  std::mt19937 gen(seed);
  std::uniform_int_distribution<size_t> chunk(1, maxChunk);
  for (size_t at = 0; at < bytes.size();) {
    // The last chunk is cut to what is left. The draw is at least 1, so the loop moves forward on
    // every pass.
    size_t n = std::min(chunk(gen), bytes.size() - at);
    s->chunks.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
    at += n;
  }
  return s;
}

TEST(BidiTransact, UsbDropsOtherStampsAndSurvivesAnySplit) {
  // The wanted answer stands between two with other stamps, behind leading zeros and a stray ESC.
  // Only it may come back, however the bytes are split.
  auto bytes = qvtest::Concat({std::vector<uint8_t>(7, 0), OneAnswer(kStamp + 9), {0x1B}, OneAnswer(), OneAnswer(5)});
  for (size_t chunk : {0, 1, 3, 17}) {
    // The second argument is the connection kind: 0 takes the USB form, whose request has no "@@"
    // header, and 1 the network form.
    FakeConnector c(Script(bytes, chunk), 0);
    auto answers = qv::bidi::Transact(c, StatusLikeRequest());
    ASSERT_EQ(answers.size(), 1u) << chunk;
    EXPECT_EQ(answers[0].stamp, kStamp);
    EXPECT_EQ(answers[0].items.size(), 2u);
    // The request went out with the model's zero tail.
    EXPECT_EQ(c.script->sent.size(), 10240u);
    EXPECT_EQ(c.script->bufferSize, 512u);  // no packet size preference: 512-byte reads
  }
  FakeConnector sized(Script(OneAnswer()), 0);
  sized.packetSize = 64;
  qv::bidi::Transact(sized, StatusLikeRequest());
  EXPECT_EQ(sized.script->bufferSize, 64u);
}

TEST(BidiTransact, NetworkPacketsAnswersAndSizes) {
  // Junk before "@@", a wrong-stamp packet, then one packet with two answers
  // (one item each) and trailing zeros.
  auto payload = qvtest::Concat({BuildAnswer(kStamp, {AnswerItem{48, std::vector<uint8_t>(16, 0)}}),
                                 BuildAnswer(kStamp, {AnswerItem{60, Bytes("x")}}), std::vector<uint8_t>(32, 0)});
  // The junk ends in a single 0x40, so the search for "@@" meets three of them in a row and must
  // still reach the last packet.
  auto bytes = qvtest::Concat({{0x01, 0x40}, BuildPacket(OneAnswer(kStamp + 1)), BuildPacket(payload)});
  FakeConnector c(Script(bytes, 5), 1);
  // This model has the 2048-byte padding block, hence 6144 bytes below instead of 10240.
  c.model = "QVR500";
  auto answers = qv::bidi::Transact(c, StatusLikeRequest());
  // Neither answer holds the two expected items alone. The count runs across answers, and both are
  // returned.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].items[0].id, 60);
  EXPECT_EQ(c.lastPort, 48000);
  EXPECT_EQ(c.script->bufferSize, 1048576u);
  ASSERT_EQ(c.script->sent.size(), 6144u + 8);
  // The length fills bytes 4 to 7 of the header, high byte first, so byte 6 holds 0x18 and byte 7
  // holds 0x00.
  EXPECT_EQ(c.script->sent[6], 0x18);  // 6144 = 0x1800
}

TEST(BidiTransact, MoreItemsThanExpectedAreKept) {
  // Three items where the request expects two: the answer is kept whole, not trimmed to the count.
  auto answer = BuildAnswer(kStamp, {AnswerItem{48, {}}, AnswerItem{60, {}}, AnswerItem{61, {}}});
  auto script = Script(answer);
  // A second matching answer waits as a chunk of its own, so a read too many would show as an
  // empty script.
  script->chunks.push_back(OneAnswer());
  FakeConnector c(script, 0);
  auto answers = qv::bidi::Transact(c, StatusLikeRequest());
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].items.size(), 3u);
  EXPECT_FALSE(c.script->chunks.empty());  // nothing read after the count was reached
}

TEST(BidiTransact, FailuresMapToCodes) {
  struct Case {
    const char* name;
    std::function<void(FakeConnector&)> setup;
    // The connection kind handed to the connector, 0 for USB and 1 for network.
    int kind;
    int code;
  };
  const Case cases[] = {
      {"offline", [](FakeConnector& c) { c.online = false; }, 0, qv::bidi::kErrorOffline},
      {"send refused", [](FakeConnector& c) { c.script->sendFails = true; }, 0, qv::bidi::kErrorCommunication},
      {"stream ends early",
       [](FakeConnector& c) {
         // One item of the two expected, then the end of the stream: a valid but incomplete reply
         // is reported as an invalid answer.
         c.script->chunks = {BuildAnswer(kStamp, {AnswerItem{48, {}}})};
       },
       0, qv::bidi::kErrorInvalidAnswer},
      {"only other stamps", [](FakeConnector& c) { c.script->chunks = {OneAnswer(1)}; }, 1,
       qv::bidi::kErrorInvalidAnswer},
      {"packet shorter than its length",
       [](FakeConnector& c) {
         auto p = BuildPacket(OneAnswer());
         p.resize(p.size() - 3);
         c.script->chunks = {p};
       },
       1, qv::bidi::kErrorInvalidAnswer},
      {"time-out", [](FakeConnector& c) { c.script->timeoutAtEnd = true; }, 1, qv::bidi::kErrorTimeout},
      {"port busy",
       [](FakeConnector& c) { c.openError = [] { throw qv::bidi::communications::UsbPortBusyException(); }; }, 0,
       qv::bidi::kErrorUsbPortBusy},
      {"stream error passes",
       [](FakeConnector& c) { c.openError = [] { throw qv::bidi::Error(1010, "UsbPort::Read"); }; }, 0,
       qv::bidi::kErrorUsbReadFailed},
  };
  for (const Case& k : cases) {
    FakeConnector c(std::make_shared<StreamScript>(), k.kind);
    k.setup(c);
    // A starting value that is not null, so the check below can tell an error carrying a null
    // detail from no error at all.
    const char* detail = "unset";
    int code = 0;
    try {
      qv::bidi::Transact(c, StatusLikeRequest());
    } catch (const qv::bidi::Error& e) {
      code = e.code;
      detail = e.detail;
    }
    EXPECT_EQ(code, k.code) << k.name;
    if (code == qv::bidi::kErrorTimeout || code == qv::bidi::kErrorUsbPortBusy) {
      EXPECT_EQ(detail, nullptr) << k.name;
    }
  }
  FakeConnector offline(std::make_shared<StreamScript>(), 0);
  offline.online = false;
  EXPECT_EQ(CodeOf([&] { qv::bidi::Transact(offline, StatusLikeRequest()); }), qv::bidi::kErrorOffline);
  // The online check comes before any stream is opened.
  EXPECT_EQ(offline.opened, 0);

  // A kind that is neither 0 nor 1 ends in a standard exception, not in an Error with a code.
  FakeConnector odd(std::make_shared<StreamScript>(), 7);
  EXPECT_THROW(qv::bidi::Transact(odd, StatusLikeRequest()), std::domain_error);
}

TEST(BidiTransact, NoAnswerExpectedReadsNothing) {
  FakeConnector c(Script(OneAnswer()), 0);
  // The last argument says that the item expects no answer. With no item to wait for, the answer
  // lying ready in the script is left unread.
  Request r = Request::Make(kStamp, {RequestItem(26, {}, false)});
  EXPECT_TRUE(qv::bidi::Transact(c, r).empty());
  EXPECT_EQ(c.script->receives, 0);
}

TEST(BidiTransact, ModelFallsBackToDriverNameOnlyWhenDeviceIdFails) {
  // Unknown device model: stays 0 (10240 bytes) without asking the spooler.
  FakeConnector unknown(Script(OneAnswer()), 0, "");
  // The table matches whole names, so "QVR500X" does not count as a QVR500, which would send 6144
  // bytes.
  unknown.model = "QVR500X";
  qv::bidi::Transact(unknown, StatusLikeRequest());
  EXPECT_EQ(unknown.script->sent.size(), 10240u);
  // Device id unreadable and no spooler name: the unknown model.
  FakeConnector failing(Script(OneAnswer()), 0, "");
  // The error from reading the device id must not reach the caller: the transaction goes on with
  // the sizes of the unknown model.
  failing.deviceIdError = [] { throw qv::bidi::Error(1003); };
  qv::bidi::Transact(failing, StatusLikeRequest());
  EXPECT_EQ(failing.script->sent.size(), 10240u);
}

TEST(BidiTransactChunked, ChunksOfAtMost1024AndAnEndCall) {
  std::vector<uint8_t> big(2048), odd(2100);
  // A pattern that follows the position, modulo 256, so that lost or swapped chunks show when the
  // pieces are joined again.
  for (size_t i = 0; i < odd.size(); ++i) odd[i] = static_cast<uint8_t>(i);
  // The first answer has another stamp, and its item of 2048 bytes must cause no call at all.
  auto bytes = qvtest::Concat({BuildAnswer(kStamp + 1, {AnswerItem{97, big}}),
                               BuildAnswer(kStamp, {AnswerItem{97, big}, AnswerItem{98, {}}, AnswerItem{99, odd}})});
  // Receives bring at most 300 bytes, so each chunk of 1024 has to be gathered from several of
  // them.
  FakeConnector c(Script(bytes, 300), 0);
  std::vector<std::pair<uint32_t, uint64_t>> calls;
  std::vector<uint8_t> oddBack;
  Request r = Request::Make(kStamp, {RequestItem(151, {}), RequestItem(152, {}), RequestItem(153, {})});
  qv::bidi::TransactChunked(c, r, [&](uint32_t id, const uint8_t* data, uint64_t size) {
    // A null data pointer marks the end of an item and is recorded as 0xFFFF, which keeps it apart
    // from a call with zero bytes and a valid pointer.
    calls.emplace_back(data == nullptr ? 0xFFFF : id, size);
    if (id == 99 && data) oddBack.insert(oddBack.end(), data, data + size);
  });
  // Data calls go on until one has fewer than 1024 bytes, then the end call follows. 2048 bytes
  // therefore give 1024, 1024 and 0, while 2100 give 1024, 1024 and 52 with no empty call.
  const std::vector<std::pair<uint32_t, uint64_t>> expected = {{97, 1024}, {97, 1024},  {97, 0},  {0xFFFF, 0},  // 2048
                                                               {98, 0},    {0xFFFF, 0},  // empty item
                                                               {99, 1024}, {99, 1024},  {99, 52}, {0xFFFF, 0}};  // 2100
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(oddBack, odd);
}

TEST(BidiTransactStreaming, HandsOnItemsOfTheAnswerThatCompletesTheCount) {
  std::vector<AnswerItem> blocks;
  // The blocks carry 0 to 3 as data, so the result shows their order as well as their number.
  for (uint16_t i = 0; i < 4; ++i) blocks.push_back(AnswerItem{6, {uint8_t(i)}});
  // The values 9 and 7 mark what must not be handed on: an answer with another stamp, and a
  // matching one that comes after the count is reached.
  auto bytes = qvtest::Concat({BuildAnswer(kStamp + 1, {AnswerItem{6, {9}}}), BuildAnswer(kStamp, blocks),
                               BuildAnswer(kStamp, {AnswerItem{6, {7}}})});
  FakeConnector c(Script(bytes, 11), 0);
  std::vector<uint8_t> seen;
  // One item is expected, but the answer that meets this count holds four, and all four reach the
  // callback.
  qv::bidi::TransactStreaming(c, Request::Make(kStamp, {RequestItem(35, {})}),
                              [&](const qv::bidi::Command& item) { seen.push_back(item.data.at(0)); });
  EXPECT_EQ(seen, (std::vector<uint8_t>{0, 1, 2, 3}));
}

}  // namespace
