// Memory blocks and firmware: decoders and payloads, and round trips through
// the emulator's stateful printer.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "bidi/eeprom.h"
#include "bidi/error.h"
#include "bidi/firmware.h"
#include "bidi/qvbidi.h"
#include "fakes.h"
#include "net_fixture.h"
#include "qvemu/printer_state.h"
#include "stateful_printer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using qvemu::bidi::ResultItem;
using qvtest::CodeOf;
using qvtest::NetPrinter;
using qvtest::TakeText;

using qvtest::StatefulPrinter;

// Writes v with its highest byte first: 0x8011 becomes 00 00 80 11. There is no bounds check, so
// the vector must already hold at least at + 4 bytes.
void PutWord(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

TEST(EepromBlocks, ChecksumListAndBlockAnswers) {
  EXPECT_EQ(qv::bidi::BlockChecksum(Bytes{1, 2, 3, 4, 5}), 0x06020304u);
  EXPECT_EQ(qv::bidi::BlockChecksum(Bytes{0, 0, 0, 1, 0, 2}), 0x00020001u);
  EXPECT_EQ(qv::bidi::BlockChecksum(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}), 1u);  // modulo 2^32
  EXPECT_EQ(qv::bidi::BlockChecksum(Bytes{}), 0u);

  // A list has 16 bytes of header and 16 per entry, so 48 bytes hold two entries and three would
  // need 16 + 3 * 16 = 64. Byte 4 carries the count here.
  Bytes list(48, 0);
  list[4] = 3;  // three entries need 64 bytes
  EXPECT_EQ(CodeOf([&] { qv::bidi::DecodeBlockList(list); }), 1006);
  list[3] = 9;  // the length is checked before the result word
  EXPECT_EQ(CodeOf([&] { qv::bidi::DecodeBlockList(list); }), 1006);
  // With two entries the 48 bytes are enough, so the length check passes and the result word 9 set
  // above becomes the error code.
  list[4] = 2;
  EXPECT_EQ(CodeOf([&] { qv::bidi::DecodeBlockList(list); }), 9);

  // A block answer has a 20-byte header with the result at 0, the id at 8 and the data size at 16.
  // The data and a 4-byte checksum follow.
  Bytes block(20, 0);
  PutWord(block, 8, 0x8011);
  PutWord(block, 16, 5);
  for (uint8_t b : {1, 2, 3, 4, 5}) block.push_back(b);
  EXPECT_EQ(CodeOf([&] { qv::bidi::DecodeBlock(block); }), 1006);  // no checksum: 24 + L bytes are not there
  // 06 02 03 04 is the checksum of the data 1 to 5 worked out above, which brings the answer to 24
  // + 5 = 29 bytes. Changing the last byte to 5 then leaves the length right and breaks only the
  // sum.
  for (uint8_t b : {6, 2, 3, 4}) block.push_back(b);
  EXPECT_EQ(qv::bidi::DecodeBlock(block).data.size(), 5u);
  block.back() = 5;
  EXPECT_EQ(CodeOf([&] { qv::bidi::DecodeBlock(block); }), 1006);
  // Here, unlike in the list, the result word counts before the length: four bytes with result 4
  // give code 4. Three bytes cannot hold the word, and 23 zero bytes are one short of an empty
  // block, so both give 1006.
  EXPECT_EQ(CodeOf([] { qv::bidi::DecodeBlock(Bytes{0, 0, 0, 4}); }), 4);
  EXPECT_EQ(CodeOf([] { qv::bidi::DecodeBlock(Bytes{0, 0, 0}); }), 1006);
  EXPECT_EQ(CodeOf([] { qv::bidi::DecodeBlock(Bytes(23, 0)); }), 1006);

  // The order is id, attribute, size, data, checksum. With no data, size and checksum are both
  // zero and 16 bytes remain.
  EXPECT_EQ(qv::bidi::StorePayload(0x8013, 7, {}), (Bytes{0, 0, 0x80, 0x13, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(EepromBlocks, ListLoadStoreRoundTrip) {
  StatefulPrinter p(94);
  qvbidi_error_tag error{};
  qvbidi_eeprom_block_list_tag empty = qvbidi_list_eeprom_blocks(p.handle, &error);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(empty.count, 0u);
  // An empty list still has a non-null pointer, which the caller must free. A null pointer is kept
  // for failure, as the null handle in BadStoreArgumentsSendNothing shows.
  EXPECT_NE(empty.blocks, nullptr);
  qvbidi_free_eeprom_block_info(empty.blocks);
  EXPECT_EQ(p.printer.Requests().back().items.size(), 1u);  // item 85 alone

  // Thirteen bytes are not a multiple of four, so the round trip also goes through the padding of
  // the last checksum word.
  p.state.SetBlock(0x8011, 3, {192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1, 9});
  p.state.SetBlock(0x8016, 1, {});
  qvbidi_eeprom_block_list_tag list = qvbidi_list_eeprom_blocks(p.handle, &error);
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list.blocks[0].id, 0x8011u);
  EXPECT_EQ(list.blocks[0].attribute, 3u);
  EXPECT_EQ(list.blocks[0].size, 13u);
  EXPECT_EQ(list.blocks[1].id, 0x8016u);
  qvbidi_free_eeprom_block_info(list.blocks);

  qvbidi_eeprom_block_data_tag* block = qvbidi_load_eeprom_block_data(p.handle, 0x8011, &error);
  ASSERT_NE(block, nullptr) << error.code;
  EXPECT_EQ(block->id, 0x8011u);
  EXPECT_EQ(block->size, 13u);
  EXPECT_EQ(Bytes(block->data, block->data + block->size),
            (Bytes{192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1, 9}));
  const auto load = p.printer.Requests().back();
  ASSERT_EQ(load.items.size(), 1u);  // item 28 alone
  // A load request names the block by its id in the first word and leaves the second word zero.
  EXPECT_EQ(load.items[0].payload, (Bytes{0, 0, 0x80, 0x11, 0, 0, 0, 0}));

  // Stored back unchanged: the printer receives its own fields and checksum.
  qvbidi_store_eeprom_block_data(p.handle, block, &error);
  EXPECT_EQ(error.code, 0);
  const auto store = p.printer.Requests().back();
  // A store sends two items in one request: item 22 first, then the item carrying the block.
  ASSERT_EQ(store.items.size(), 2u);
  EXPECT_EQ(store.items[0].id, 22);
  const Bytes& payload = store.items[1].payload;
  ASSERT_EQ(payload.size(), 16u + 13u);
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 12), (Bytes{0, 0, 0x80, 0x11, 0, 0, 0, 3, 0, 0, 0, 13}));
  // The expected sum comes from the emulator's own implementation and not from BlockChecksum, so
  // the library is not measured against itself. It reads block->data and must therefore come
  // before the free below.
  const uint32_t checksum = qvemu::bidi::PrinterState::Checksum(block->data, 13);
  EXPECT_EQ(Bytes(payload.end() - 4, payload.end()),
            (Bytes{uint8_t(checksum >> 24), uint8_t(checksum >> 16), uint8_t(checksum >> 8), uint8_t(checksum)}));
  qvbidi_free_eeprom_block_data(block);
  // Freeing a null block must be harmless, so callers can free the result of a failed load without
  // testing it.
  qvbidi_free_eeprom_block_data(nullptr);

  // A caller's block of size 0: 16 payload bytes; then it loads back.
  qvbidi_eeprom_block_data_tag mine{0x8013, 4, 0, nullptr};
  qvbidi_store_eeprom_block_data(p.handle, &mine, &error);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(p.printer.Requests().back().items[1].payload, qv::bidi::StorePayload(0x8013, 4, {}));
  block = qvbidi_load_eeprom_block_data(p.handle, 0x8013, &error);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->size, 0u);
  EXPECT_EQ(block->attribute, 4u);
  qvbidi_free_eeprom_block_data(block);

  // A block the printer does not have: its result word.
  EXPECT_EQ(qvbidi_load_eeprom_block_data(p.handle, 1, &error), nullptr);
  EXPECT_EQ(error.code, 2);
  // The header announces one data byte, and 20 + 1 + 4 = 25 bytes are there, so the length is
  // right. The sum of the single byte 9 would be 09 00 00 00, so the four zeros can fail only on
  // the checksum.
  Bytes bad(20, 0);
  PutWord(bad, 16, 1);
  bad.push_back(9);
  for (uint8_t b : {0, 0, 0, 0}) bad.push_back(b);  // wrong checksum
  p.printer.SetAnswer(28, {{7, bad}});
  EXPECT_EQ(qvbidi_load_eeprom_block_data(p.handle, 1, &error), nullptr);
  EXPECT_EQ(error.code, 1006);
}

TEST(EepromBlocks, BadStoreArgumentsSendNothing) {
  NetPrinter p(95);
  qvbidi_error_tag error{};
  qvbidi_store_eeprom_block_data(p.handle, nullptr, &error);
  EXPECT_EQ(error.code, 1000);
  EXPECT_STREQ(error.detail, "block");
  // A null data pointer is refused because the size is 4. With size 0 the same pointer is valid,
  // as the round-trip test shows.
  qvbidi_eeprom_block_data_tag noData{1, 0, 4, nullptr};
  qvbidi_store_eeprom_block_data(p.handle, &noData, &error);
  EXPECT_EQ(error.code, 1000);
  EXPECT_STREQ(error.detail, "block");
  uint8_t byte = 0;
  // 2^32 cut to 32 bits would be 0. Only one byte lies behind the pointer, so the size has to be
  // refused before any data is read.
  qvbidi_eeprom_block_data_tag huge{1, 0, 0x100000000ull, &byte};  // its size does not fit the 32-bit field
  qvbidi_store_eeprom_block_data(p.handle, &huge, &error);
  EXPECT_EQ(error.code, 1000);
  EXPECT_EQ(p.printer.emulator().ConnectionCount(), 0u);
  EXPECT_EQ(qvbidi_list_eeprom_blocks(nullptr, &error).blocks, nullptr);
  EXPECT_EQ(error.code, 1000);
}

// Builds a zero result word followed by 16 bytes per entry: the id in the first two bytes, the
// version at offset 4, the rest zero. The pair 0x100, 0x0102000A becomes 01 00 00 00 01 02 00 0A
// and eight zeros. Entries keep the order of the list, which matters for duplicates.
Bytes VersionAnswer(std::initializer_list<std::pair<uint16_t, uint32_t>> entries) {
  Bytes b(4, 0);
  for (const auto& [id, version] : entries) {
    Bytes e(16, 0);
    e[0] = static_cast<uint8_t>(id >> 8);
    e[1] = static_cast<uint8_t>(id);
    PutWord(e, 4, version);
    b.insert(b.end(), e.begin(), e.end());
  }
  return b;
}

TEST(Firmware, VersionForms) {
  using qv::bidi::FirmwareForm;
  auto json = [](FirmwareForm form, const Bytes& answer) {
    return nlohmann::json::parse(qv::bidi::FirmwareVersionsJson(form, qv::bidi::DecodeComponentVersions(answer)));
  };
  const auto none = json(FirmwareForm::kGeneric, VersionAnswer({}));
  // An answer without entries still gives every basic key of the form, filled with the zero
  // version, so readers need not test whether such a key exists.
  EXPECT_EQ(none.size(), 9u);
  for (const auto& [key, value] : none.items()) EXPECT_EQ(value, "00.00.0000") << key;
  EXPECT_EQ(json(FirmwareForm::kQvr800, VersionAnswer({})).size(), 11u);
  // 21 bytes are 4 + 17, which is no whole number of 16-byte entries.
  EXPECT_EQ(CodeOf([] { qv::bidi::DecodeComponentVersions(Bytes(21, 0)); }), 1006);
  EXPECT_EQ(CodeOf([] { qv::bidi::DecodeComponentVersions(Bytes{0, 0, 0, 3}); }), 3);

  const auto generic =
      json(FirmwareForm::kGeneric, VersionAnswer({{0x100, 0x0102000A}, {0x800, 1}, {0x100, 0x0203000B}}));
  EXPECT_EQ(generic["main_pcb_firmware"], "02.03.000b");  // the later entry wins
  EXPECT_EQ(generic["bottle_firmware"], "00.00.0001");
  // The top two bytes are printed as two hex digits each and the low 16 bits as four, in lower
  // case.
  EXPECT_EQ(qv::bidi::FirmwareVersionText(0x0102000A), "01.02.000a");
  // Three entries raise the count only from 11 to 12, so at least two of them add no key: a
  // component either fills a key that is already there or is left out.
  const auto qvr800 = json(FirmwareForm::kQvr800, VersionAnswer({{0x202, 5}, {0xA00, 0x01000000}, {0x999, 1}}));
  EXPECT_EQ(qvr800.size(), 12u);
  EXPECT_EQ(qvr800["bottle_fpga"], "00.00.0005");
  EXPECT_EQ(qvr800["platen_firmware"], "01.00.0000");

  // The sizes in this group fit 11 basic keys, to which 0x203 adds one and 0x605 adds three: 12,
  // 14, and 11 + 1 + 3 = 15 with both.
  EXPECT_EQ(json(FirmwareForm::kQvr5, VersionAnswer({{0x203, 1}})).size(), 12u);
  const auto special = json(FirmwareForm::kQvr5, VersionAnswer({{0x605, 7}}));
  EXPECT_EQ(special.size(), 14u);
  EXPECT_EQ(special["head_firmware_special_b"], "00.00.0007");
  EXPECT_EQ(json(FirmwareForm::kQvr5, VersionAnswer({{0x605, 7}, {0x203, 1}})).size(), 15u);
}

TEST(Firmware, FetchUpdateAndMaintenanceCheck) {
  StatefulPrinter p(96);
  qvbidi_error_tag error{};
  // These are the six bytes from the checksum test. Their sum 0x00020001 ends the expected payload
  // of item 26 below.
  const Bytes image{0, 0, 0, 1, 0, 2};
  const Bytes big(5000, 0x11);
  const qvbidi_firmware_component_tag components[] = {{1, 0, 0x01020003, 6, image.data()},
                                                      {6, 0, 0x0A0B0C0D, 5000, big.data()}};
  qvbidi_update_firmware(p.handle, components, 2, &error);
  EXPECT_EQ(error.code, 0);
  const auto request = p.printer.Requests().back();
  // One request carries everything: item 22, then one item 26 per component in the caller's order.
  ASSERT_EQ(request.items.size(), 3u);
  EXPECT_EQ(request.items[0].id, 22);
  EXPECT_EQ(request.items[1].id, 26);
  // Read it as id 1 with three zero bytes, size 6, version 01 02 00 03, the six image bytes and
  // the checksum: 16 + 6 = 22 bytes.
  EXPECT_EQ(request.items[1].payload,
            (Bytes{1, 0, 0, 0, 0, 0, 0, 6, 1, 2, 0, 3, 0, 0, 0, 1, 0, 2, 0x00, 0x02, 0x00, 0x01}));
  EXPECT_EQ(request.items[2].payload.size(), 16u + 5000u);

  // The printer took both images: their versions read back.
  const auto versions = nlohmann::json::parse(TakeText(qvbidi_fetch_firmware_version(p.handle, &error)));
  EXPECT_EQ(versions["main_pcb_firmware"], "01.02.0003");
  EXPECT_EQ(versions["head_firmware_color"], "0a.0b.0c0d");
  const auto fetch = p.printer.Requests().back();
  ASSERT_EQ(fetch.items.size(), 2u);
  EXPECT_EQ(fetch.items[1].id, 27);
  EXPECT_EQ(fetch.items[1].payload, (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));

  // A null array is valid with a count of 0, and the call then only asks the printer through item
  // 22. The same pointer with a count of 1 is refused further down.
  qvbidi_update_firmware(p.handle, nullptr, 0, &error);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(p.printer.Requests().back().items.size(), 1u);  // item 22 alone

  // The accepted ids depend on the entry: 9 is refused by the general update and taken by the
  // qvr800 one. The request count is saved first to show that the refusal sends nothing.
  const qvbidi_firmware_component_tag nine[] = {{9, 0, 1, 6, image.data()}};
  const size_t before = p.printer.Requests().size();
  qvbidi_update_firmware(p.handle, nine, 1, &error);
  EXPECT_EQ(error.code, 1000);
  EXPECT_EQ(p.printer.Requests().size(), before);
  qvbidi_update_firmware_qvr800(p.handle, nine, 1, &error);
  EXPECT_EQ(error.code, 0);
  EXPECT_EQ(
      nlohmann::json::parse(TakeText(qvbidi_fetch_firmware_version_for_qvr800(p.handle, &error)))["carriage_firmware"],
      "00.00.0001");

  struct Bad {
    const char* name;
    qvbidi_firmware_component_tag record;
  };
  // Each record differs from a valid one in a single field, so each row exercises one check alone.
  const Bad bad[] = {{"id 0", {0, 0, 1, 6, image.data()}},
                     {"reserved", {1, 1, 1, 6, image.data()}},
                     {"size 0", {1, 0, 1, 0, image.data()}},
                     {"no data", {1, 0, 1, 6, nullptr}}};
  for (const Bad& b : bad) {
    const qvbidi_firmware_component_tag two[] = {components[0], b.record};  // the first is valid: nothing goes
    qvbidi_update_firmware_qvr800(p.handle, two, 2, &error);
    EXPECT_EQ(error.code, 1000) << b.name;
    // A bad record leaves the detail null, while a missing array is named in the detail as
    // "components".
    EXPECT_EQ(error.detail, nullptr) << b.name;
  }
  qvbidi_update_firmware(p.handle, nullptr, 1, &error);
  EXPECT_EQ(error.code, 1000);
  EXPECT_STREQ(error.detail, "components");
  // The two requests since the count was saved are the accepted qvr800 update and the version
  // fetch after it. None of the refused calls added one.
  EXPECT_EQ(p.printer.Requests().size(), before + 2);

  EXPECT_TRUE(qvbidi_is_maintenance_mode_acceptable(p.handle, &error));
  EXPECT_EQ(p.printer.Requests().back().items.size(), 1u);
  // The error pointer may be null, in the accepted case here and in the refused case below; the
  // answer is then known from the return value alone.
  EXPECT_TRUE(qvbidi_is_maintenance_mode_acceptable(p.handle, nullptr));
  p.printer.SetAnswer(22, {ResultItem(48, 0x21)});
  EXPECT_FALSE(qvbidi_is_maintenance_mode_acceptable(p.handle, &error));
  EXPECT_EQ(error.code, 0x21);
  EXPECT_FALSE(qvbidi_is_maintenance_mode_acceptable(p.handle, nullptr));
  // The update asks the same question first, so the printer's refusal 0x21 comes back as the error
  // code of the update too.
  qvbidi_update_firmware(p.handle, components, 1, &error);
  EXPECT_EQ(error.code, 0x21);
  // A zero result alone is not enough for a yes: this answer, changed by the third argument 15, is
  // rejected as malformed with 1006.
  p.printer.SetAnswer(22, {ResultItem(48, 0, 15)});
  EXPECT_FALSE(qvbidi_is_maintenance_mode_acceptable(p.handle, &error));
  EXPECT_EQ(error.code, 1006);
}

}  // namespace
