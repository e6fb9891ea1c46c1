// Component versions, their JSON forms, and update items.
#include "bidi/firmware.h"

#include <cstdio>

#include "bidi/error.h"
#include "bytes.h"
#include "bidi/json_text.h"

namespace qv::bidi {
namespace {

// Ties a JSON key to the component whose version it shows. The key must be a literal, because
// json::Object keeps only a view of it.
struct Key {
  const char* key;
  uint16_t component;
};

// A component missing from the map is still written, as version 0 with the text "00.00.0000". Keys
// that should be left out in that case need a VersionOf test around the call.
void AddKeys(json::Object& o, const std::map<uint16_t, uint32_t>& versions, std::initializer_list<Key> keys) {
  for (const Key& k : keys) {
    auto it = versions.find(k.component);
    o.Add(k.key, json::String(FirmwareVersionText(it == versions.end() ? 0 : it->second)));
  }
}

// Gives 0 both for a missing component and for one reported as 0, so the optional keys are dropped
// in either case.
uint32_t VersionOf(const std::map<uint16_t, uint32_t>& versions, uint16_t component) {
  auto it = versions.find(component);
  return it == versions.end() ? 0 : it->second;
}

}  // namespace

// Splits the word into two bytes and a 16-bit part, all in hex: 0x01020304 becomes "01.02.0304".
// The text is always 10 characters, which fits the buffer with its terminator.
std::string FirmwareVersionText(uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x.%02x.%04x", word >> 24, (word >> 16) & 0xFF, word & 0xFFFF);
  return text;
}

std::map<uint16_t, uint32_t> DecodeComponentVersions(std::span<const uint8_t> item) {
  // A 4-byte result is followed by 16-byte records, so 36 bytes hold two and 4 bytes give an empty
  // map. The loop below relies on this test to stay in range.
  if (item.size() < 4 || (item.size() - 4) % 16 != 0) throw Error(kErrorInvalidAnswer);
  if (const uint32_t result = detail::Be32(item.data()); result != 0) throw Error(static_cast<int32_t>(result));
  std::map<uint16_t, uint32_t> versions;
  // Within a record, the component id is in the first 2 bytes and the version word starts at
  // offset 4. If an id occurs twice, the later record wins.
  for (size_t at = 4; at < item.size(); at += 16)
    versions[detail::Be16(item.data() + at)] = detail::Be32(item.data() + at + 4);
  return versions;
}

std::string FirmwareVersionsJson(FirmwareForm form, const std::map<uint16_t, uint32_t>& v) {
  json::Object o;
  switch (form) {
    case FirmwareForm::kGeneric:
      AddKeys(o, v,
              {{"main_pcb_firmware", 0x100},
               {"maintenance_pcb_firmware_color", 0x200},
               {"maintenance_pcb_firmware_white", 0x201},
               {"message_data", 0x300},
               {"font_data", 0x400},
               {"test_print_data", 0x500},
               {"head_firmware_color", 0x600},
               {"head_firmware_white", 0x601},
               {"lcd_firmware", 0x700}});
      // Written only when a nonzero version was reported, unlike the keys above, which are always
      // present.
      if (VersionOf(v, 0x800) != 0) AddKeys(o, v, {{"bottle_firmware", 0x800}});
      break;
    case FirmwareForm::kQvr5:
      AddKeys(o, v,
              {{"main_pcb_firmware", 0x100},
               {"actuator_pcb_firmware_1", 0x200},
               {"actuator_pcb_firmware_2", 0x201},
               {"actuator_pcb_firmware_3", 0x202},
               {"message_data", 0x300},
               {"font_data", 0x400},
               {"test_print_data", 0x500},
               {"head_firmware_color_a", 0x600},
               {"head_firmware_color_b", 0x601},
               {"head_firmware_white_a", 0x602},
               {"head_firmware_white_b", 0x603},
               {"lcd_firmware", 0x700}});
      // One nonzero version is enough to write both special head keys, so the other may show
      // "00.00.0000". Component 0x203 is looked at only inside this branch and is left out when
      // neither special head is reported.
      if (VersionOf(v, 0x604) != 0 || VersionOf(v, 0x605) != 0) {
        AddKeys(o, v, {{"head_firmware_special_a", 0x604}, {"head_firmware_special_b", 0x605}});
        if (VersionOf(v, 0x203) != 0) AddKeys(o, v, {{"actuator_pcb_firmware_4", 0x203}});
      }
      break;
    case FirmwareForm::kQvr800:
      AddKeys(o, v,
              {{"main_pcb_firmware", 0x100},
               {"maintenance_pcb_fpga", 0x200},
               {"ink_supply_fpga", 0x201},
               {"message_data", 0x300},
               {"font_data", 0x400},
               {"test_print_data", 0x500},
               {"head_firmware_color", 0x600},
               {"head_firmware_white", 0x601},
               {"lcd_firmware", 0x700},
               {"carriage_firmware", 0x900},
               {"platen_firmware", 0xA00}});
      if (VersionOf(v, 0x202) != 0) AddKeys(o, v, {{"bottle_fpga", 0x202}});
      break;
  }
  return o.Dump();
}

void CheckComponent(const ComponentImage& image, uint32_t maxId) {
  // Run this before ComponentHead, which narrows the id to one byte: with a `maxId` of at most
  // 255, no accepted id is changed by that cast.
  if (image.id < 1 || image.id > maxId || image.reserved != 0 || image.size == 0 || image.data == nullptr)
    throw Error(kErrorInvalidArgument);
}

// Builds the 12 bytes that describe an image, without the image data: id, reserved byte, two
// zeros, size, version. Id 2, size 0x1000 and version 0x01020304 give 02 00 00 00, 00 00 10 00, 01
// 02 03 04.
std::vector<uint8_t> ComponentHead(const ComponentImage& image) {
  std::vector<uint8_t> head{static_cast<uint8_t>(image.id), image.reserved, 0, 0};
  detail::PutBe32(head, image.size);
  detail::PutBe32(head, image.version);
  return head;
}

}  // namespace qv::bidi
