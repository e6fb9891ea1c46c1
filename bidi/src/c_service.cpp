// The C entries of the service operations, the memory blocks and the
// firmware, each under the guarded-call frame.
#include <cstring>
#include <new>

#include "bidi/eeprom.h"
#include "bidi/firmware.h"
#include "bidi/service.h"
#include "bytes.h"
#include "c_entries.h"

using qv::bidi::Bidi;
using qv::bidi::Command;
using qv::bidi::Error;
using qv::bidi::RequestItem;
using qv::bidi::cframe::Guard;
using qv::bidi::cframe::GuardVoid;
using qv::bidi::cframe::NewText;
using namespace qv::bidi::centries;
using Payload = std::vector<uint8_t>;

namespace {

// Builds binary request items for service operations, memory blocks and firmware, and turns the
// answers into C results. An update goes through UpdateEntry, whose numbers are the request item,
// the payload size and the answer item; its lambda fills a payload that starts as zeros, so a byte
// left unset is sent as 0. Argument checks sit in the lambdas that build the request, so a bad
// argument throws before anything is sent. Fetches run their item list through Bidi, decode the
// answer and hand the caller a new array, and a nonzero result word is thrown as the error code.
constexpr uint16_t kPrologueItem = qv::bidi::items::kPrologue;

// A fetch entry of the input/output check: the command item alone, the
// answer item of the same id decoded.
template <class Decode>
char* InputCheckEntry(qvbidi_printer_tag* printer, qvbidi_error_tag* error, uint16_t item, int32_t selector,
                      Decode&& decode) {
  // The request carries one byte, the low byte of selector, so 258 is sent as 2.
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr), [&] {
    // The item id is used twice, for the request and as the answer to wait for. The answer is a
    // named local, so its data is alive while decode reads it.
    Command answer =
        Bidi(*printer->printer).Run([&] { return std::vector<RequestItem>{RequestItem(item, {Low(selector)})}; }, item);
    return NewText(decode(answer.data));
  });
}

// Item 22 and item 27 (05) answer the component versions (item 4).
char* FirmwareEntry(qvbidi_printer_tag* printer, qvbidi_error_tag* error, qv::bidi::FirmwareForm form) {
  // form plays no part in the request or in the decoding; it is used at the end, to shape the
  // JSON. A change to the item list therefore affects all three firmware queries.
  return Guard(printer, kPrinter, error, static_cast<char*>(nullptr), [&] {
    Command answer = Bidi(*printer->printer)
                         .Run(
                             [] {
                               // Both items travel in one request, the empty prologue first, and
                               // the answer waited for is the component one.
                               return std::vector<RequestItem>{RequestItem(kPrologueItem, {}),
                                                               RequestItem(qv::bidi::items::kComponentVersions, {5})};
                             },
                             qv::bidi::items::kComponentVersionsAnswer);
    return NewText(qv::bidi::FirmwareVersionsJson(form, qv::bidi::DecodeComponentVersions(answer.data)));
  });
}

// Every record is checked before anything is sent; the images travel in one
// request, each taken from the caller's memory (not copied before encoding).
void UpdateFirmware(qvbidi_printer_tag* printer, const qvbidi_firmware_component_tag* components, uint64_t count,
                    qvbidi_error_tag* error, uint32_t maxId) {
  // The outcome of the whole update is the result word in the prologue's answer; no per-component
  // answer is read here.
  GuardVoid(printer, kPrinter, error, [&] {
    // A NULL list with count 0 passes, and the request then holds just the prologue item.
    if (components == nullptr && count != 0) throw Error(qv::bidi::kErrorInvalidArgument, "components");
    ThrowIfRefused(qv::bidi::ResultWord(
        Bidi(*printer->printer)
            .Run(
                [&] {
                  std::vector<RequestItem> list{RequestItem(kPrologueItem, {})};
                  // A full pass over the records comes first, so a bad last record is refused
                  // before time goes into the checksums of the images ahead of it.
                  for (uint64_t i = 0; i < count; ++i) {
                    const qvbidi_firmware_component_tag& c = components[i];
                    const qv::bidi::ComponentImage image{c.id, c.reserved, c.version, c.size, c.data};
                    qv::bidi::CheckComponent(image, maxId);
                  }
                  // One slot for the prologue and one for each component, so 3 components reserve
                  // 4 and push_back does not reallocate.
                  list.reserve(1 + count);
                  for (uint64_t i = 0; i < count; ++i) {
                    const qvbidi_firmware_component_tag& c = components[i];
                    const qv::bidi::ComponentImage image{c.id, c.reserved, c.version, c.size, c.data};
                    // An item is put together from three parts: the head made from the record, the
                    // borrowed image and a trailer with the image's checksum.
                    RequestItem item(qv::bidi::items::kComponent, qv::bidi::ComponentHead(image), false);
                    // The span points into the caller's memory. The image must stay valid and
                    // unchanged until the call returns, because the checksum is taken now and the
                    // bytes are read again when the request is encoded.
                    item.borrowed = std::span<const uint8_t>(c.data, c.size);
                    // This PutBe32 takes no offset, unlike the one in c_entries.h, which writes
                    // into a payload already sized.
                    qv::bidi::detail::PutBe32(item.trailer, qv::bidi::BlockChecksum(item.borrowed));
                    list.push_back(std::move(item));
                  }
                  return list;
                },
                qv::bidi::items::kPrologueAnswer)));
  });
}

}  // namespace

extern "C" {

// ------------------------------------------------------------------ service operations

void qvbidiprv_update_realtime_clock(qvbidi_printer_tag* printer, int64_t clock, qvbidi_error_tag* error) {
  // The low 32 bits of clock go into bytes 0 to 3, high byte first, so 0x01020304 becomes 01 02 03
  // 04; bytes 4 to 7 stay zero. Values from 0 to 4294967295 arrive unchanged.
  UpdateEntry(printer, error, 29, 8, 33, [&](Payload& p) { PutBe32(p, 0, static_cast<uint32_t>(clock)); });
}

void qvbidiprv_backup_eeprom(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  // The operation has no arguments, so eight zero bytes are sent. The item number alone tells a
  // backup (69) from a restore (70).
  UpdateEntry(printer, error, 69, 8, 49, [](Payload&) {});
}

void qvbidiprv_restore_eeprom(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 70, 8, 50, [](Payload&) {});
}

void qvbidiprv_update_temperature_sensor_correction(qvbidi_printer_tag* printer, uint16_t correction,
                                                    qvbidi_error_tag* error) {
  // 0x0102 is sent as 02 01. PutBe16 would reverse that, so it cannot replace these two lines.
  UpdateEntry(printer, error, 54, 8, 41, [&](Payload& p) {
    p[0] = static_cast<uint8_t>(correction);  // low byte first
    p[1] = static_cast<uint8_t>(correction >> 8);
  });
}

void qvbidiprv_execute_cap_operation_qvr2(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                          qvbidi_error_tag* error) {
  // Item 47 here and item 55 in the QVR5 form are both answered by item 44, so the answer id does
  // not show which form was sent.
  UpdateEntry(printer, error, 47, 16, 44, [&](Payload& p) { p[0] = Low(param_1), p[1] = Low(param_2); });
}

void qvbidiprv_execute_cap_operation_qvr5(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                          qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 55, 16, 44, [&](Payload& p) { p[0] = Low(param_1), p[1] = Low(param_2); });
}

void qvbidiprv_move_carriage_unit(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2, bool param_3,
                                  qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 41, 16, 43, [&](Payload& p) {
    p[0] = Low(param_1);
    p[1] = Low(param_2);
    p[2] = param_3 ? 0 : 1;  // the printer's flag is the inverse
  });
}

void qvbidiprv_reset_history_information(qvbidi_printer_tag* printer, int32_t param_1, qvbidi_error_tag* error) {
  // The payload has to be 32 bytes: the confirmation fills bytes 16 to 31 exactly, and a smaller
  // size would make memcpy write past the vector. Bytes 1 to 15 stay zero.
  UpdateEntry(printer, error, 66, 32, 36, [&](Payload& p) {
    p[0] = Low(param_1);
    std::memcpy(p.data() + 16, qv::bidi::kHistoryResetConfirmation, 16);
  });
}

void qvbidiprv_update_assembly_flag(qvbidi_printer_tag* printer, uint8_t flag, qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 102, 16, 54, [&](Payload& p) { p[0] = flag; });
}

void qvbidiprv_update_white_ink_pause_flags(qvbidi_printer_tag* printer, uint8_t flags, qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 103, 16, 55, [&](Payload& p) { p[0] = flags; });
}

void qvbidiprv_update_initial_ink_installation_flags(qvbidi_printer_tag* printer, uint8_t flag_1, uint8_t flag_2,
                                                     uint8_t flag_3, uint8_t flag_4, qvbidi_error_tag* error) {
  // One byte for each flag, in argument order; bytes 4 to 15 stay zero.
  UpdateEntry(printer, error, 104, 16, 56,
              [&](Payload& p) { p[0] = flag_1, p[1] = flag_2, p[2] = flag_3, p[3] = flag_4; });
}

void qvbidiprv_update_18digit_code(qvbidi_printer_tag* printer, const char* digits_18_code, qvbidi_error_tag* error) {
  // Require stands inside the lambda so that a NULL text is thrown under the frame, before the
  // payload is handed over.
  UpdateEntry(printer, error, 105, 32, 57, [&](Payload& p) {
    Require(digits_18_code, "digits_18_code");
    // At most 18 characters are copied, and a longer text is cut without an error. A text of 3
    // characters leaves 29 zero bytes behind it; even a full one is followed by 14.
    PutText(p, 0, 18, digits_18_code);
  });
}

void qvbidiprv_update_serial_number(qvbidi_printer_tag* printer, const char* serial_number, qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 106, 32, 58, [&](Payload& p) {
    Require(serial_number, "serial_number");
    // The serial number has the same 18-byte limit and zero padding as the 18-digit code, in an
    // item of its own.
    PutText(p, 0, 18, serial_number);
  });
}

void qvbidiprv_update_mac_address(qvbidi_printer_tag* printer, const uint8_t* mac_address, qvbidi_error_tag* error) {
  // Six bytes are read from the caller's pointer, and no length is passed, so the array must hold
  // at least that many. Bytes 6 and 7 stay zero.
  UpdateEntry(printer, error, 107, 8, 59, [&](Payload& p) {
    Require(mac_address, "mac_address");
    std::memcpy(p.data(), mac_address, 6);
  });
}

void qvbidiprv_activate_preventive_maintenance(qvbidi_printer_tag* printer, int32_t param_1, bool param_2,
                                               qvbidi_error_tag* error) {
  // The flag is sent as 1 for true and 2 for false, so neither choice looks like an unset byte.
  // The carriage entry codes its flag differently, as 0 and 1.
  UpdateEntry(printer, error, 138, 8, 90, [&](Payload& p) { p[0] = Low(param_1), p[1] = param_2 ? 1 : 2; });
}

void qvbidiprv_show_preventive_maintenance_menu(qvbidi_printer_tag* printer, int32_t param_1, qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 139, 8, 91, [&](Payload& p) { p[0] = Low(param_1); });
}

void qvbidiprv_reset_preventive_maintenance(qvbidi_printer_tag* printer, int32_t param_1, qvbidi_error_tag* error) {
  // The three preventive maintenance entries use the neighbouring items 138 to 140 with answers 90
  // to 92, so a slip in one number would select another operation.
  UpdateEntry(printer, error, 140, 8, 92, [&](Payload& p) { p[0] = Low(param_1); });
}

void qvbidiprv_reset_cleaning_replacement_parts(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                                qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 170, 16, 113, [&](Payload& p) { p[0] = Low(param_1), p[1] = Low(param_2); });
}

void qvbidiprv_update_printer_model_qvr5(qvbidi_printer_tag* printer, int32_t model, qvbidi_error_tag* error) {
  // The lowest byte of model goes to byte 0 and the highest to byte 3, and the two between them
  // are not sent: 0x01020304 gives 04 00 00 01. The cast to unsigned makes the shift well defined
  // for negative values.
  UpdateEntry(printer, error, 163, 16, 109, [&](Payload& p) {
    const auto m = static_cast<uint32_t>(model);
    p[0] = static_cast<uint8_t>(m);
    p[3] = static_cast<uint8_t>(m >> 24);
  });
}

void qvbidiprv_move_platen_unit(qvbidi_printer_tag* printer, int32_t param_1, qvbidi_error_tag* error) {
  UpdateEntry(printer, error, 68, 16, 47, [&](Payload& p) { p[0] = Low(param_1); });
}

void qvbidiprv_execute_flushing_qvr5(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2, uint16_t param_3,
                                     uint8_t param_4, uint16_t param_5, qvbidi_error_tag* error) {
  // param_1 fills bytes 0 to 2, low byte first, and its top byte is left out because byte 3
  // belongs to param_2: 0x00030201 gives 01 02 03. The 16-bit values go high byte first instead,
  // at 6 and 14, the latter ending exactly at the 16-byte payload. The gaps stay zero.
  UpdateEntry(printer, error, 21, 16, 42, [&](Payload& p) {
    const auto v = static_cast<uint32_t>(param_1);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = Low(param_2);
    PutBe16(p, 6, param_3);
    p[11] = param_4;
    PutBe16(p, 14, param_5);
  });
}

void qvbidiprv_update_head_voltage(qvbidi_printer_tag* printer, uint32_t param_1, uint16_t param_2,
                                   qvbidi_error_tag* error) {
  // Both values go high byte first: param_1 into bytes 0 to 3, param_2 into bytes 6 and 7. Bytes 4
  // and 5 between them stay zero, so param_2 does not follow directly.
  UpdateEntry(printer, error, 73, 16, 53, [&](Payload& p) {
    PutBe32(p, 0, param_1);
    PutBe16(p, 6, param_2);
  });
}

// The input/output check group: no item 22, answered by the request's id.
void qvbidiprv_update_input_output_check_mode(qvbidi_printer_tag* printer, int32_t mode, qvbidi_error_tag* error) {
  // The last argument turns the prologue off; left out, it defaults to true and item 22 would go
  // first. The 16-byte minimum for the answer still applies.
  UpdateEntry(
      printer, error, 177, 8, 177, [&](Payload& p) { p[0] = Low(mode); }, false);
}

char* qvbidiprv_fetch_input_check(qvbidi_printer_tag* printer, int32_t selector, qvbidi_error_tag* error) {
  // The decoder fits this item's answer; the QVR800 form pairs item 198 with a decoder of its own,
  // so the two change together.
  return InputCheckEntry(printer, error, 178, selector, qv::bidi::InputCheckJson);
}

void qvbidiprv_update_output_check(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                   qvbidi_error_tag* error) {
  UpdateEntry(
      printer, error, 179, 8, 179, [&](Payload& p) { p[0] = Low(param_1), p[1] = Low(param_2); }, false);
}

void qvbidiprv_execute_cap_operation_output_check(qvbidi_printer_tag* printer, int32_t param_1,
                                                  qvbidi_error_tag* error) {
  UpdateEntry(
      printer, error, 180, 8, 180, [&](Payload& p) { p[0] = Low(param_1); }, false);
}

void qvbidiprv_update_input_output_check_mode_qvr800(qvbidi_printer_tag* printer, int32_t mode,
                                                     qvbidi_error_tag* error) {
  // The QVR800 ids lie 20 above the general ones: 177 becomes 197, 178 becomes 198 and 179 becomes
  // 199. Item 180, the cap operation, has no such partner here.
  UpdateEntry(
      printer, error, 197, 8, 197, [&](Payload& p) { p[0] = Low(mode); }, false);
}

char* qvbidiprv_fetch_input_check_qvr800(qvbidi_printer_tag* printer, int32_t selector, qvbidi_error_tag* error) {
  return InputCheckEntry(printer, error, 198, selector, qv::bidi::InputCheckQvr800Json);
}

void qvbidiprv_update_output_check_qvr800(qvbidi_printer_tag* printer, int32_t param_1, int32_t param_2,
                                          qvbidi_error_tag* error) {
  UpdateEntry(
      printer, error, 199, 8, 199, [&](Payload& p) { p[0] = Low(param_1), p[1] = Low(param_2); }, false);
}

// ------------------------------------------------------------------ memory blocks

qvbidi_eeprom_block_list_tag qvbidi_list_eeprom_blocks(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, qvbidi_eeprom_block_list_tag{0, nullptr}, [&] {
    Command answer = Bidi(*printer->printer)
                         .Run([] { return std::vector<RequestItem>{RequestItem(qv::bidi::items::kListBlocks, {})}; },
                              qv::bidi::items::kListBlocksAnswer);
    // Decoding comes before the allocation, so a throw there leaves no raw array to leak.
    const std::vector<qv::bidi::BlockInfo> blocks = qv::bidi::DecodeBlockList(answer.data);
    // A byte array, so the one release function frees it; never NULL.
    uint8_t* bytes = new uint8_t[blocks.empty() ? 1 : blocks.size() * sizeof(qvbidi_eeprom_block_info_tag)];
    // The entries are built in place inside the byte array. The release frees bytes and runs no
    // destructors, so the public entry type must stay trivially destructible.
    auto* entries = reinterpret_cast<qvbidi_eeprom_block_info_tag*>(bytes);
    for (size_t i = 0; i < blocks.size(); ++i)
      new (entries + i) qvbidi_eeprom_block_info_tag{blocks[i].id, blocks[i].attribute, blocks[i].size};
    // The count is in entries and not bytes. An empty list gives count 0 with a pointer that is
    // not to be read but still has to be released.
    return qvbidi_eeprom_block_list_tag{blocks.size(), entries};
  });
}

qvbidi_eeprom_block_data_tag* qvbidi_load_eeprom_block_data(qvbidi_printer_tag* printer, uint32_t id,
                                                            qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, static_cast<qvbidi_eeprom_block_data_tag*>(nullptr), [&] {
    Command answer = Bidi(*printer->printer)
                         .Run(
                             [&] {
                               // The id is sent as four bytes, high byte first, so 0x0102 becomes
                               // 00 00 01 02.
                               Payload payload;
                               qv::bidi::detail::PutBe32(payload, id);
                               return std::vector<RequestItem>{RequestItem(qv::bidi::items::kLoadBlock, payload)};
                             },
                             qv::bidi::items::kLoadBlockAnswer);
    const qv::bidi::LoadedBlock block = qv::bidi::DecodeBlock(answer.data);
    // One byte array: the 24 public bytes, then the data the record owns.
    constexpr size_t kHead = sizeof(qvbidi_eeprom_block_data_tag);
    // Head and data share one allocation: a block of 256 bytes takes 24 + 256 = 280, with the data
    // starting at offset 24.
    uint8_t* bytes = new uint8_t[kHead + block.data.size()];
    // Skipped for an empty block, because data() of an empty vector may be NULL and memcpy must
    // not be given that even for zero bytes.
    if (!block.data.empty()) std::memcpy(bytes + kHead, block.data.data(), block.data.size());
    // The record's data pointer leads into its own allocation, so it must not be released
    // separately and is gone once the record is freed.
    return new (bytes) qvbidi_eeprom_block_data_tag{block.id, block.attribute, block.data.size(), bytes + kHead};
  });
}

void qvbidi_store_eeprom_block_data(qvbidi_printer_tag* printer, const qvbidi_eeprom_block_data_tag* block,
                                    qvbidi_error_tag* error) {
  GuardVoid(printer, kPrinter, error, [&] {
    // Calls Update directly because the payload length depends on the block, while UpdateEntry
    // takes a fixed size.
    ThrowIfRefused(Bidi(*printer->printer)
                       .Update(
                           qv::bidi::items::kStoreBlock,
                           [&] {
                             Require(block, "block");
                             // NULL data is refused just when a size claims there are bytes; with
                             // size 0 the block is stored from an empty span.
                             if (block->data == nullptr && block->size != 0)
                               throw Error(qv::bidi::kErrorInvalidArgument, "block");
                             // The largest size accepted is 4294967295; a larger one is refused
                             // before StorePayload reads the data.
                             if (block->size > UINT32_MAX) throw Error(qv::bidi::kErrorInvalidArgument, "block");
                             return qv::bidi::StorePayload(block->id, block->attribute,
                                                           std::span<const uint8_t>(block->data, block->size));
                           },
                           qv::bidi::items::kStoreBlockAnswer));
  });
}

// Frees the record as the byte array it was allocated as, the data behind the head included. A
// plain delete on the typed pointer would not match that allocation; NULL is harmless.
void qvbidi_free_eeprom_block_data(qvbidi_eeprom_block_data_tag* block) { delete[] reinterpret_cast<uint8_t*>(block); }

// ------------------------------------------------------------------ firmware

char* qvbidi_fetch_firmware_version(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return FirmwareEntry(printer, error, qv::bidi::FirmwareForm::kGeneric);
}

char* qvbidi_fetch_firmware_version_for_qvr5(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  // Sends the same request as the generic query; the form changes how the decoded versions are
  // laid out in the JSON.
  return FirmwareEntry(printer, error, qv::bidi::FirmwareForm::kQvr5);
}

char* qvbidi_fetch_firmware_version_for_qvr800(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return FirmwareEntry(printer, error, qv::bidi::FirmwareForm::kQvr800);
}

bool qvbidi_is_maintenance_mode_acceptable(qvbidi_printer_tag* printer, qvbidi_error_tag* error) {
  return Guard(printer, kPrinter, error, false, [&] {
    // The question is asked with the prologue item alone: nothing follows it, and its result word
    // is the reply.
    Command answer = Bidi(*printer->printer)
                         .Run([] { return std::vector<RequestItem>{RequestItem(kPrologueItem, {})}; },
                              qv::bidi::items::kPrologueAnswer);
    // A refusal does not come back as a plain false. It is thrown with the result word as its
    // code, so the caller has to look at the error to learn why; true means the word was 0.
    ThrowIfRefused(qv::bidi::ResultWord(answer));
    return true;
  });
}

void qvbidi_update_firmware(qvbidi_printer_tag* printer, const qvbidi_firmware_component_tag* components,
                            uint64_t count, qvbidi_error_tag* error) {
  // The 8 is the id bound that CheckComponent applies to each record.
  UpdateFirmware(printer, components, count, error, 8);
}

void qvbidi_update_firmware_qvr800(qvbidi_printer_tag* printer, const qvbidi_firmware_component_tag* components,
                                   uint64_t count, qvbidi_error_tag* error) {
  // The bound is 9 here; otherwise the checks, the order of items and the answer are those of
  // qvbidi_update_firmware.
  UpdateFirmware(printer, components, count, error, 9);
}

}  // extern "C"
