// Command payloads, argument checks and result words, against the emulator
// over TCP.
#include <gtest/gtest.h>

#include "bidi/bidi.h"
#include "net_fixture.h"

namespace {

using qvemu::bidi::AnswerItem;
using qvemu::bidi::ResultItem;
using qvtest::NetPrinter;

using Bytes = std::vector<uint8_t>;

// Drives the printer commands through the C entries against an emulated printer and checks what
// goes out and what comes back. A command passes its argument check, is sent as an item with an
// eight-byte payload, and the result word of the answer item becomes the code in the caller's
// error record. The tests therefore script an answer with SetAnswer before they make a call that
// should reach the printer, then read the record and the requests the emulator kept. The last test
// covers the clock stamp by itself.
struct CommandCase {
  const char* name;
  std::function<void(qvbidi_printer_tag*, qvbidi_error_tag*)> call;
  // The id of the item the command is sent under, and below it the different id its answer must
  // carry: the v rating goes out as 72 and is answered as 52.
  uint16_t item;
  uint16_t answer;
  // All eight bytes, unused ones zero. Signed values are two's complement bytes, so -4 is 0xFC and
  // -128 is 0x80.
  Bytes payload;
};

TEST(BidiCommands, PayloadsReachThePrinter) {
  NetPrinter p(1);
  // The firing order cases use four different values because the two inks are laid out
  // differently: colour values 1, 2, 3, 4 land in bytes 3 to 6 as 4, 2, 1, 3, while white 1, 2, 3,
  // -4 land as 1, -4, 3, 2. A resolution such as 0x102 is sent as its low byte, 2.
  const CommandCase cases[] = {
      {"v rating", [](auto h, auto e) { qvbidi_update_v_rating(h, 1, 17, e); }, 72, 52, {0, 0, 0, 1, 0, 0, 0, 17}},
      {"colour firing",
       [](auto h, auto e) { qvbidi_update_color_firing_adjustment(h, 1, 0, 0, 0, 5, e); },
       46,
       34,
       {1, 0, 0, 5, 0, 0, 0, 0}},
      {"white firing",
       [](auto h, auto e) { qvbidi_update_white_firing_adjustment(h, 1, 5, 0, 0, 0, e); },
       46,
       34,
       {1, 1, 0, 5, 0, 0, 0, 0}},
      {"colour firing order",
       [](auto h, auto e) { qvbidi_update_color_firing_adjustment(h, 2, 1, 2, 3, 4, e); },
       46,
       34,
       {2, 0, 0, 4, 2, 1, 3, 0}},
      {"white firing order",
       [](auto h, auto e) { qvbidi_update_white_firing_adjustment(h, 0x102, 1, 2, 3, -4, e); },
       46,
       34,
       {2, 1, 0, 1, 0xFC, 3, 2, 0}},
      {"colour firing reset",
       [](auto h, auto e) { qvbidi_reset_color_firing_adjustment(h, 3, e); },
       46,
       34,
       {3, 0, 1, 0, 0, 0, 0, 0}},
      {"white firing reset",
       [](auto h, auto e) { qvbidi_reset_white_firing_adjustment(h, 3, e); },
       46,
       34,
       {3, 1, 1, 0, 0, 0, 0, 0}},
      {"alignment reset 1",
       [](auto h, auto e) { qvbidi_reset_white_color_alignment(h, 1, e); },
       63,
       35,
       {1, 1, 0, 0, 0, 0, 0, 0}},
      {"alignment reset 0",
       [](auto h, auto e) { qvbidi_reset_white_color_alignment(h, 0, e); },
       63,
       35,
       {0, 1, 0, 0, 0, 0, 0, 0}},
      {"alignment update",
       [](auto h, auto e) { qvbidi_update_white_color_alignment(h, 0x101, 3, -2, e); },
       63,
       35,
       {1, 0, 3, 0xFE, 0, 0, 0, 0}},
      {"carriage update",
       [](auto h, auto e) { qvbidi_update_carriage_round_trip_misalignment_correction(h, -1, 2, e); },
       109,
       61,
       {0, 0xFF, 2, 0, 0, 0, 0, 0}},
      {"carriage reset",
       [](auto h, auto e) { qvbidi_reset_carriage_round_trip_misalignment_correction(h, e); },
       109,
       61,
       {1, 0, 0, 0, 0, 0, 0, 0}},
      {"belt",
       [](auto h, auto e) { qvbidi_update_belt_pitch_print_head_length_correction(h, 1, 2, 3, -128, e); },
       114,
       62,
       {1, 2, 3, 0x80, 0, 0, 0, 0}},
  };
  for (const CommandCase& c : cases) {
    p.printer.emulator().Clear();
    size_t before = p.printer.Requests().size();
    p.printer.SetAnswer(c.item, {ResultItem(c.answer, 0)});
    // A filled record shows that a successful call sets the code back to 0.
    qvbidi_error_tag error{9, "stale"};
    c.call(p.handle, &error);
    EXPECT_EQ(error.code, 0) << c.name;
    auto requests = p.printer.Requests();
    // The command must cost exactly one request. This check and the two below stop the test, since
    // back() and the item indexes need the elements to exist.
    ASSERT_EQ(requests.size(), before + 1) << c.name;
    const auto& r = requests.back();
    ASSERT_TRUE(r.valid) << c.name << ": " << r.problem;
    ASSERT_EQ(r.items.size(), 2u) << c.name;
    // The command is not alone in its request: item 22 with eight zero bytes goes in front of it.
    EXPECT_EQ(r.items[0].id, 22) << c.name;
    EXPECT_EQ(r.items[0].payload, Bytes(8, 0)) << c.name;
    EXPECT_EQ(r.items[1].id, c.item) << c.name;
    EXPECT_EQ(r.items[1].payload, c.payload) << c.name;
    EXPECT_EQ(r.kind, (std::array<uint8_t, 2>{0x0C, 0x43}));
    EXPECT_EQ(r.endWord, r.stamp);
    EXPECT_EQ(r.length, 10240u);  // unknown model: the QVR800 transfer sizes
    // Several cases share an item id, so the answer is taken back before the next case sets its
    // own.
    p.printer.SetAnswer(c.item, {});
  }
}

TEST(BidiCommands, ArgumentChecksSendNothing) {
  NetPrinter p(2);
  // With good answers ready, a call that slipped past its argument check would come back with 0
  // instead of 1000.
  p.printer.SetAnswer(72, {ResultItem(52, 0)});
  p.printer.SetAnswer(63, {ResultItem(35, 0)});
  const std::pair<const char*, std::function<void(qvbidi_error_tag*)>> cases[] = {
      {"type 2", [&](auto e) { qvbidi_update_v_rating(p.handle, 2, 0, e); }},
      {"type -1", [&](auto e) { qvbidi_update_v_rating(p.handle, -1, 0, e); }},
      {"rate 18", [&](auto e) { qvbidi_update_v_rating(p.handle, 0, 18, e); }},
      {"resolution 2", [&](auto e) { qvbidi_update_white_color_alignment(p.handle, 2, 0, 0, e); }},
      {"resolution 0x1FF", [&](auto e) { qvbidi_reset_white_color_alignment(p.handle, 0x1FF, e); }},
  };
  for (const auto& [name, call] : cases) {
    qvbidi_error_tag error{};
    call(&error);
    EXPECT_EQ(error.code, 1000) << name;
    EXPECT_EQ(error.detail, nullptr) << name;
  }
  // Must stand before the accepted call below, which does connect.
  EXPECT_EQ(p.printer.emulator().ConnectionCount(), 0u);
  // The upper bound belongs to the range: rate 17 is accepted where 18 was refused.
  qvbidi_update_v_rating(p.handle, 0, 17, &p.error);
  EXPECT_EQ(p.error.code, 0);
}

TEST(BidiCommands, ResultWords) {
  NetPrinter p(3);
  struct Case {
    std::vector<AnswerItem> answer;
    int code;
  };
  // The word is handed on as the code, so 0x0102 gives 258. An item one short of 16 in its third
  // argument, or one with another id, gives 1006.
  const Case cases[] = {
      {{ResultItem(52, 0, 15)}, 1006},
      {{ResultItem(52, 0, 16)}, 0},
      {{ResultItem(52, 0x0102)}, 258},
      {{ResultItem(52, 3)}, 3},
      {{ResultItem(52, 0), ResultItem(52, 5)}, 0},  // the first item counts
      {{ResultItem(52, 5), ResultItem(52, 0)}, 5},
      {{ResultItem(34, 0)}, 1006},  // not the answer id
  };
  for (const Case& c : cases) {
    p.printer.SetAnswer(72, c.answer);
    qvbidi_error_tag error{};
    qvbidi_update_v_rating(p.handle, 0, 1, &error);
    EXPECT_EQ(error.code, c.code);
  }
}

TEST(BidiCommands, StartPrint) {
  NetPrinter p(4);
  AnswerItem answer = ResultItem(89, 0);
  // Bytes 4 to 7 of the answer hold the returned number, high byte first: 0x12, 0, 0, 0x34 read as
  // 0x12000034.
  answer.data[4] = 0x12;
  answer.data[7] = 0x34;
  p.printer.SetAnswer(137, {answer});
  const uint8_t data[4] = {9, 8, 7, 6};
  EXPECT_EQ(qvbidi_start_print(p.handle, data, 4, &p.error), 0x12000034u);
  EXPECT_EQ(p.error.code, 0);
  EXPECT_EQ(p.printer.Requests().back().items.at(1).payload, (Bytes{9, 8, 7, 6, 0, 0, 0, 0}));

  // On a failure the return value is 0 and the reason is found in the record alone.
  p.printer.SetAnswer(137, {ResultItem(89, 7)});
  EXPECT_EQ(qvbidi_start_print(p.handle, data, 4, &p.error), 0u);
  EXPECT_EQ(p.error.code, 7);
  p.printer.SetAnswer(137, {ResultItem(89, 0, 12)});
  EXPECT_EQ(qvbidi_start_print(p.handle, data, 4, &p.error), 0u);
  EXPECT_EQ(p.error.code, 1006);
}

// A stamp is the nanoseconds divided by 10,000,000, rounded down, then reduced modulo 4294967295.
// One tick short of a full tick count stays at 0, and the wrap comes one tick earlier than a plain
// 32-bit cut would give.
TEST(BidiCommands, StampCountsTenMillisecondTicks) {
  EXPECT_EQ(qv::bidi::StampFromNanoseconds(0), 0u);
  EXPECT_EQ(qv::bidi::StampFromNanoseconds(9999999), 0u);
  EXPECT_EQ(qv::bidi::StampFromNanoseconds(10000000), 1u);
  EXPECT_EQ(qv::bidi::StampFromNanoseconds(4294967295ull * 10000000ull), 0u);  // modulo 2^32 - 1
  EXPECT_EQ(qv::bidi::StampFromNanoseconds(4294967296ull * 10000000ull), 1u);
}

}  // namespace
