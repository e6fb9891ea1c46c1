// Service operations and print-head adjustments: the payload each entry
// sends (as the emulator received it), range checks that send nothing, and
// the input-check decoders.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "bidi/qvbidi.h"
#include "net_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qvemu::bidi::ResultItem;
using qvtest::NetPrinter;
using Call = std::function<void(qvbidi_printer_tag*, qvbidi_error_tag*)>;

// One row of a payload table. The number an entry sends and the one it is answered with can
// differ: the clock goes out as 29 and comes back as 33.
struct PayloadCase {
  const char* name;
  Call call;
  uint16_t item, answer;
  Bytes payload;
  // True when item 22 must come first in the request. The input and output check rows set it to
  // false, since they send their item alone.
  bool prologue = true;
};

Bytes Pad(Bytes head, size_t size) {
  head.resize(size, 0);
  return head;
}

// Makes three calls per row: one that succeeds, one the printer refuses, and one whose answer
// gives 1006. An ASSERT here leaves just this helper, so the remaining rows are skipped while the
// calling test goes on.
void ExpectPayloads(NetPrinter& p, const std::vector<PayloadCase>& cases) {
  for (const PayloadCase& c : cases) {
    p.printer.SetAnswer(c.item, {ResultItem(c.answer, 0)});
    // The emulator keeps the requests of earlier rows, so the count is compared with its value
    // from before the call.
    const size_t before = p.printer.Requests().size();
    // Starts with a stale code, so the check for 0 proves that a successful call clears the error.
    qvbidi_error_tag error{3, "stale"};
    c.call(p.handle, &error);
    EXPECT_EQ(error.code, 0) << c.name;
    const auto requests = p.printer.Requests();
    ASSERT_EQ(requests.size(), before + 1) << c.name;
    const auto& items = requests.back().items;
    ASSERT_EQ(items.size(), c.prologue ? 2u : 1u) << c.name;
    if (c.prologue) {
      EXPECT_EQ(items[0].id, 22) << c.name;
    }
    EXPECT_EQ(items.back().id, c.item) << c.name;
    EXPECT_EQ(items.back().payload, c.payload) << c.name;
    // A refusal comes back as the printer's result word.
    p.printer.SetAnswer(c.item, {ResultItem(c.answer, 0x0102)});
    c.call(p.handle, &error);
    EXPECT_EQ(error.code, 0x0102) << c.name;
    // A result of 0 is not enough for success: this answer carries 0 and the entry still reports
    // 1006.
    p.printer.SetAnswer(c.item, {ResultItem(c.answer, 0, 15)});
    c.call(p.handle, &error);
    EXPECT_EQ(error.code, 1006) << c.name;
  }
}

// Bool arguments are not coded alike: the carriage move sends true as 0 and false as 1, while the
// maintenance activation sends true as 1 and false as 2. Arguments too wide for their field are
// cut without an error: 0x101 goes out as 1, -1 as 0xFF, and a serial of 20 characters as its
// first 18.
TEST(ServiceOperations, Payloads) {
  NetPrinter p(90);
  // The 7 in a block of 16 bytes, then the 16 characters of the text with no closing zero byte, 32
  // in all.
  Bytes confirmation = Pad({7}, 16);
  for (char ch : std::string("RESET-HISTORY-OK")) confirmation.push_back(static_cast<uint8_t>(ch));
  // Byte order differs from entry to entry. Clock and head voltage put the high byte first:
  // 0x123456789 keeps its low 32 bits and becomes 23 45 67 89. Temperature correction and printer
  // model put the low byte first: 0x1234 becomes 34 12, and 16777218, which is 0x01000002, becomes
  // 2 0 0 1. Flushing mixes both: 0x11223344 loses its top byte and goes out as 44 33 22, but
  // 0xA0B0 as A0 B0.
  ExpectPayloads(
      p,
      {
          {"clock, low 32 bits", [](auto h, auto e) { qvbidiprv_update_realtime_clock(h, 0x123456789ll, e); }, 29, 33,
           Pad({0x23, 0x45, 0x67, 0x89}, 8)},
          {"backup", [](auto h, auto e) { qvbidiprv_backup_eeprom(h, e); }, 69, 49, Bytes(8, 0)},
          {"restore", [](auto h, auto e) { qvbidiprv_restore_eeprom(h, e); }, 70, 50, Bytes(8, 0)},
          {"temperature correction",
           [](auto h, auto e) { qvbidiprv_update_temperature_sensor_correction(h, 0x1234, e); }, 54, 41,
           Pad({0x34, 0x12}, 8)},
          {"cap qvr2", [](auto h, auto e) { qvbidiprv_execute_cap_operation_qvr2(h, 0x101, 2, e); }, 47, 44,
           Pad({1, 2}, 16)},
          {"cap qvr5", [](auto h, auto e) { qvbidiprv_execute_cap_operation_qvr5(h, 3, -1, e); }, 55, 44,
           Pad({3, 0xFF}, 16)},
          {"carriage, true", [](auto h, auto e) { qvbidiprv_move_carriage_unit(h, 1, 2, true, e); }, 41, 43,
           Pad({1, 2, 0}, 16)},
          {"carriage, false", [](auto h, auto e) { qvbidiprv_move_carriage_unit(h, 1, 2, false, e); }, 41, 43,
           Pad({1, 2, 1}, 16)},
          {"history reset", [](auto h, auto e) { qvbidiprv_reset_history_information(h, 7, e); }, 66, 36, confirmation},
          {"assembly flag", [](auto h, auto e) { qvbidiprv_update_assembly_flag(h, 0xA5, e); }, 102, 54,
           Pad({0xA5}, 16)},
          {"white pause", [](auto h, auto e) { qvbidiprv_update_white_ink_pause_flags(h, 3, e); }, 103, 55,
           Pad({3}, 16)},
          {"initial ink", [](auto h, auto e) { qvbidiprv_update_initial_ink_installation_flags(h, 1, 2, 3, 4, e); },
           104, 56, Pad({1, 2, 3, 4}, 16)},
          {"18-digit code, 5 characters", [](auto h, auto e) { qvbidiprv_update_18digit_code(h, "12345", e); }, 105, 57,
           Pad({'1', '2', '3', '4', '5'}, 32)},
          {"serial, 20 characters cut to 18",
           [](auto h, auto e) { qvbidiprv_update_serial_number(h, "ABCDEFGHIJKLMNOPQRST", e); }, 106, 58,
           Pad({'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R'}, 32)},
          {"mac address with zero bytes",
           [](auto h, auto e) {
             // Zero bytes at the start, in the middle and at the end: the address has to be copied
             // by its length of six, as a copy that stops at a zero would send none of it.
             const uint8_t mac[6] = {0, 0x0A, 0, 0xFF, 1, 0};
             qvbidiprv_update_mac_address(h, mac, e);
           },
           107, 59, Pad({0, 0x0A, 0, 0xFF, 1, 0}, 8)},
          {"activate, false", [](auto h, auto e) { qvbidiprv_activate_preventive_maintenance(h, 4, false, e); }, 138,
           90, Pad({4, 2}, 8)},
          {"activate, true", [](auto h, auto e) { qvbidiprv_activate_preventive_maintenance(h, 4, true, e); }, 138, 90,
           Pad({4, 1}, 8)},
          {"menu", [](auto h, auto e) { qvbidiprv_show_preventive_maintenance_menu(h, 5, e); }, 139, 91, Pad({5}, 8)},
          {"reset maintenance", [](auto h, auto e) { qvbidiprv_reset_preventive_maintenance(h, 6, e); }, 140, 92,
           Pad({6}, 8)},
          {"cleaning parts", [](auto h, auto e) { qvbidiprv_reset_cleaning_replacement_parts(h, 1, 9, e); }, 170, 113,
           Pad({1, 9}, 16)},
          {"model 16777218", [](auto h, auto e) { qvbidiprv_update_printer_model_qvr5(h, 16777218, e); }, 163, 109,
           Pad({2, 0, 0, 1}, 16)},
          {"platen unit", [](auto h, auto e) { qvbidiprv_move_platen_unit(h, 3, e); }, 68, 47, Pad({3}, 16)},
          {"flushing", [](auto h, auto e) { qvbidiprv_execute_flushing_qvr5(h, 0x11223344, 5, 0xA0B0, 6, 0xC0D0, e); },
           21, 42, Bytes{0x44, 0x33, 0x22, 5, 0, 0, 0xA0, 0xB0, 0, 0, 0, 6, 0, 0, 0xC0, 0xD0}},
          {"head voltage", [](auto h, auto e) { qvbidiprv_update_head_voltage(h, 0x01020304, 0x0506, e); }, 73, 53,
           Pad({1, 2, 3, 4, 0, 0, 5, 6}, 16)},
          {"io mode", [](auto h, auto e) { qvbidiprv_update_input_output_check_mode(h, 2, e); }, 177, 177, Pad({2}, 8),
           false},
          {"output check", [](auto h, auto e) { qvbidiprv_update_output_check(h, 1, 2, e); }, 179, 179, Pad({1, 2}, 8),
           false},
          {"cap output check", [](auto h, auto e) { qvbidiprv_execute_cap_operation_output_check(h, 8, e); }, 180, 180,
           Pad({8}, 8), false},
          {"io mode qvr800", [](auto h, auto e) { qvbidiprv_update_input_output_check_mode_qvr800(h, 1, e); }, 197, 197,
           Pad({1}, 8), false},
          {"output check qvr800", [](auto h, auto e) { qvbidiprv_update_output_check_qvr800(h, 3, 4, e); }, 199, 199,
           Pad({3, 4}, 8), false},
      });
}

// Related entries share an item and differ in a selector: for alignment (157) and firing (48),
// byte 1 is 0 for colour, 1 for white and 2 for special heads. A reset uses the same item with a
// flag of 1, in byte 2 for alignment, byte 3 for firing and byte 0 for belt pitch. Negative values
// go out as two's complement bytes, so -3 is 0xFD.
TEST(HeadAdjustments, Payloads) {
  NetPrinter p(91);
  // The firing rows pass 1, 2, 3, 4 so that the reordering shows: colour sends 4, 2, 1, 3, but
  // white and special send 1, 4, 3, 2. Byte 0 holds the second argument and byte 2 the first,
  // which the special row with 0 and 2 tells apart. Head serials fill eight bytes after a
  // four-byte type and, where there is one, a four-byte index.
  ExpectPayloads(
      p, {
             {"colour heads alignment", [](auto h, auto e) { qvbidi_update_color_heads_alignment(h, 0x100, -3, e); },
              157, 103, Bytes{0, 0, 0, 0xFD, 0, 0, 0, 0}},
             {"white heads reset", [](auto h, auto e) { qvbidi_reset_white_heads_alignment(h, 1, e); }, 157, 103,
              Bytes{1, 1, 1, 0, 0, 0, 0, 0}},
             {"special heads alignment", [](auto h, auto e) { qvbidi_update_special_heads_alignment(h, 1, 4, e); }, 157,
              103, Bytes{1, 2, 0, 4, 0, 0, 0, 0}},
             {"colour firing with index",
              [](auto h, auto e) { qvbidi_update_color_firing_adjustment_with_index(h, 1, 1, 1, 2, 3, 4, e); }, 48, 34,
              Bytes{1, 0, 1, 0, 4, 2, 1, 3}},
             {"white firing with index",
              [](auto h, auto e) { qvbidi_update_white_firing_adjustment_with_index(h, 1, 1, 1, 2, 3, 4, e); }, 48, 34,
              Bytes{1, 1, 1, 0, 1, 4, 3, 2}},
             {"special firing with index",
              [](auto h, auto e) { qvbidi_update_special_firing_adjustment_with_index(h, 0, 2, 1, 2, 3, 4, e); }, 48,
              34, Bytes{2, 2, 0, 0, 1, 4, 3, 2}},
             {"special firing reset",
              [](auto h, auto e) { qvbidi_reset_special_firing_adjustment_with_index(h, 0, 1, e); }, 48, 34,
              Bytes{1, 2, 0, 1, 0, 0, 0, 0}},
             {"v rating with index", [](auto h, auto e) { qvbidi_update_v_rating_with_index(h, 2, 1, 17, e); }, 49, 52,
              Bytes{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 17, 0, 0, 0, 0}},
             {"v rating with index qvr800",
              [](auto h, auto e) { qvbidi_update_v_rating_with_index_qvr800(h, 0, 0, 50, e); }, 49, 52,
              Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0, 0}},
             {"v rating adjustment", [](auto h, auto e) { qvbidi_update_v_rating_adjustment(h, 1, 2, -1, e); }, 116, 97,
              Bytes{1, 0, 2, 0xFF, 0, 0, 0, 0}},
             {"v rating adjustment reset", [](auto h, auto e) { qvbidi_reset_v_rating_adjustment(h, 1, e); }, 116, 97,
              Bytes{1, 1, 0, 0, 0, 0, 0, 0}},
             {"white special alignment", [](auto h, auto e) { qvbidi_update_white_special_alignment(h, 1, -2, 3, e); },
              62, 35, Bytes{1, 0, 0xFE, 3, 0, 0, 0, 0}},
             {"white special reset", [](auto h, auto e) { qvbidi_reset_white_special_alignment(h, 0, e); }, 62, 35,
              Bytes{0, 1, 0, 0, 0, 0, 0, 0}},
             {"belt pitch maxroll",
              [](auto h, auto e) { qvbidi_update_belt_pitch_print_head_length_correction_maxroll(h, 1, 2, 3, -4, e); },
              118, 62, Bytes{0, 1, 2, 3, 0xFC, 0, 0, 0}},
             {"belt pitch maxroll reset",
              [](auto h, auto e) { qvbidi_reset_belt_pitch_print_head_length_correction_maxroll(h, e); }, 118, 62,
              Bytes{1, 0, 0, 0, 0, 0, 0, 0}},
             {"belt pitch qvr800",
              [](auto h, auto e) {
                // Eight different values prove the order. Byte 0 is the reset flag, and answer 67
                // sets this entry apart from the maxroll one, which sends the same item 118 but
                // expects 62.
                qvbidi_update_belt_pitch_print_head_length_correction_qvr800(h, 1, 2, 3, 4, 5, 6, 7, 8, e);
              },
              118, 67, Pad({0, 1, 2, 3, 4, 5, 6, 7, 8}, 16)},
             {"belt pitch qvr800 reset",
              [](auto h, auto e) { qvbidi_reset_belt_pitch_print_head_length_correction_qvr800(h, e); }, 118, 67,
              Pad({1}, 16)},
             {"head serial, 5 characters",
              [](auto h, auto e) { qvbidi_update_print_head_serial_number(h, 1, "ABCDE", e); }, 136, 88,
              Bytes{0, 0, 0, 1, 'A', 'B', 'C', 'D', 'E', 0, 0, 0}},
             {"head serial with index, 8 characters",
              [](auto h, auto e) { qvbidi_update_print_head_serial_number_with_index(h, 2, 1, "12345678", e); }, 50, 88,
              Bytes{0, 0, 0, 2, 0, 0, 0, 1, '1', '2', '3', '4', '5', '6', '7', '8'}},
             {"carriage speed", [](auto h, auto e) { qvbidi_execute_carriage_speed_adjustment(h, false, e); }, 53, 40,
              Bytes(16, 0)},
             {"carriage speed reset", [](auto h, auto e) { qvbidi_execute_carriage_speed_adjustment(h, true, e); }, 53,
              40, Pad({1}, 16)},
         });
}

// The accepted side of these limits is in the payload tests: rates 17 and 50, v rating type 2,
// index 1 and an eight-byte serial go through there, and the next value up is refused here.
TEST(HeadAdjustments, RangeAndNullArgumentsSendNothing) {
  NetPrinter p(92);
  struct Case {
    const char* name;
    Call call;
    const char* detail;
  };
  // Serial length counts bytes, not characters: three characters of three UTF-8 bytes each make 9,
  // over the limit of 8. Serial type 256 is refused, so it is compared at full width, whereas the
  // colour alignment accepts 0x100 and sends it as 0.
  const Case cases[] = {
      {"v rate 18", [](auto h, auto e) { qvbidi_update_v_rating_with_index(h, 0, 0, 18, e); }, nullptr},
      {"v rate 51 qvr800", [](auto h, auto e) { qvbidi_update_v_rating_with_index_qvr800(h, 0, 0, 51, e); }, nullptr},
      {"v rating type 3", [](auto h, auto e) { qvbidi_update_v_rating_with_index(h, 3, 0, 1, e); }, nullptr},
      {"resolution 2", [](auto h, auto e) { qvbidi_update_color_heads_alignment(h, 2, 0, e); }, nullptr},
      {"reset resolution 2", [](auto h, auto e) { qvbidi_reset_white_heads_alignment(h, 2, e); }, nullptr},
      {"white special resolution 2", [](auto h, auto e) { qvbidi_update_white_special_alignment(h, 2, 0, 0, e); },
       nullptr},
      {"9-byte serial", [](auto h, auto e) { qvbidi_update_print_head_serial_number(h, 0, "123456789", e); }, nullptr},
      {"9 bytes in 3 characters",
       [](auto h, auto e) { qvbidi_update_print_head_serial_number(h, 0, "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", e); },
       nullptr},
      {"serial type 2 without index", [](auto h, auto e) { qvbidi_update_print_head_serial_number(h, 2, "A", e); },
       nullptr},
      {"serial type 256 without index", [](auto h, auto e) { qvbidi_update_print_head_serial_number(h, 256, "A", e); },
       nullptr},
      {"index 2 with index", [](auto h, auto e) { qvbidi_update_print_head_serial_number_with_index(h, 0, 2, "A", e); },
       nullptr},
      {"NULL number", [](auto h, auto e) { qvbidi_update_print_head_serial_number(h, 0, nullptr, e); }, "number"},
      {"NULL number with index",
       [](auto h, auto e) { qvbidi_update_print_head_serial_number_with_index(h, 0, 0, nullptr, e); }, "number"},
      {"NULL mac", [](auto h, auto e) { qvbidiprv_update_mac_address(h, nullptr, e); }, "mac_address"},
      {"NULL code", [](auto h, auto e) { qvbidiprv_update_18digit_code(h, nullptr, e); }, "digits_18_code"},
      {"NULL serial", [](auto h, auto e) { qvbidiprv_update_serial_number(h, nullptr, e); }, "serial_number"},
  };
  for (const Case& c : cases) {
    qvbidi_error_tag error{};
    c.call(p.handle, &error);
    EXPECT_EQ(error.code, 1000) << c.name;
    // A NULL argument is named in detail, while a value out of range leaves detail null, so code
    // 1000 alone does not mean that detail can be read.
    if (c.detail) {
      EXPECT_STREQ(error.detail, c.detail) << c.name;
    } else {
      EXPECT_EQ(error.detail, nullptr) << c.name;
    }
  }
  EXPECT_EQ(p.printer.emulator().ConnectionCount(), 0u);
}

TEST(ServiceOperations, InputCheckAnswers) {
  NetPrinter p(93);
  Bytes sixteen(16, 0);
  // Bytes 8 to 15 hold their own offset, so a decoded value tells where it was read. The result
  // word in the first four bytes stays 0.
  for (size_t i = 8; i < 16; ++i) sixteen[i] = static_cast<uint8_t>(i);
  p.printer.SetAnswer(178, {{178, sixteen}});
  qvbidi_error_tag error{};
  const auto json = nlohmann::json::parse(qvtest::TakeText(qvbidiprv_fetch_input_check(p.handle, 4, &error)));
  EXPECT_EQ(error.code, 0);
  // An answer of 16 bytes still gives the full set of 76 members; those whose bytes did not arrive
  // read as 0.
  EXPECT_EQ(json.size(), 76u);
  const char* wipers[] = {"wiper_color_a",   "wiper_color_b", "wiper_special_a",
                          "wiper_special_b", "wiper_white_a", "wiper_white_b"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(json[wipers[i]], 8 + i) << wipers[i];
  size_t nonZero = 0;
  // Only the six wipers, read from bytes 8 to 13, may be non-zero, so the 14 and 15 in the last
  // two bytes must reach no member.
  for (const auto& [key, value] : json.items()) nonZero += value != 0;
  EXPECT_EQ(nonZero, 6u);
  const auto request = p.printer.Requests().back();
  ASSERT_EQ(request.items.size(), 1u);  // no item 22
  EXPECT_EQ(request.items[0].payload, Pad({4}, 8));

  // Field offsets and widths of the QVR800 answer.
  Bytes full(124, 0);
  // carrige_pos, 4 bytes
  full[12] = 0x01;
  // High byte first over bytes 12 to 15: 01 00 00 02 is 0x01000002, so the two outer bytes fix
  // both offset and width.
  full[15] = 0x02;
  // head_info_color_num, 8 bytes
  full[20] = 0x80;
  // With the top bit set as well, the value has to stay an unsigned 64-bit number up to the JSON;
  // as a signed one it would turn negative.
  full[27] = 0x01;
  // head_temperature_white_vtemp
  full[46] = 0x12;
  full[47] = 0x34;
  full[86] = 9;  // cartridge_exist_sensor_w
  // wind_sensor_ad_w
  full[116] = 0xFF;
  full[117] = 0xFF;
  full[118] = 0xFF;
  full[119] = 0xFF;
  full[120] = 7;
  p.printer.SetAnswer(198, {{198, full}});
  const auto qvr800 = nlohmann::json::parse(qvtest::TakeText(qvbidiprv_fetch_input_check_qvr800(p.handle, 0, &error)));
  EXPECT_EQ(qvr800.size(), 44u);
  EXPECT_EQ(qvr800["carrige_pos"], 0x01000002u);
  EXPECT_EQ(qvr800["head_info_color_num"], 0x8000000000000001ull);
  EXPECT_EQ(qvr800["head_temperature_white_vtemp"], 0x1234);
  EXPECT_EQ(qvr800["cartridge_exist_sensor_w"], 9);
  EXPECT_EQ(qvr800["wind_sensor_ad_w"], 4294967295u);
  EXPECT_EQ(qvr800["wind_sensor_judge_w"], 7);

  Bytes refused(200, 0xEE);
  // The result word 5 decides alone: the 196 bytes of 0xEE after it yield no JSON, and the caller
  // gets null.
  refused[0] = refused[1] = refused[2] = 0;
  refused[3] = 5;
  p.printer.SetAnswer(178, {{178, refused}});
  EXPECT_EQ(qvbidiprv_fetch_input_check(p.handle, 0, &error), nullptr);
  EXPECT_EQ(error.code, 5);
  // These 15 bytes carry a result of 0, yet the answer is too short and gives 1006, where 16 bytes
  // were enough for the other entry above.
  p.printer.SetAnswer(198, {{198, Bytes(15, 0)}});
  EXPECT_EQ(qvbidiprv_fetch_input_check_qvr800(p.handle, 0, &error), nullptr);
  EXPECT_EQ(error.code, 1006);
}

}  // namespace
