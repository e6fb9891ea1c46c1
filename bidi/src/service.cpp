// Input-check decoders: field tables by offset and width.
#include "bidi/service.h"

#include <vector>

#include "bidi/error.h"
#include "bytes.h"
#include "bidi/json_text.h"

namespace qv::bidi {
namespace {

// Turns two layouts of input-check answers into flat JSON objects. Each layout is a table that
// ties a key to an offset and a width; Run fills it with stretches of adjacent fields, and Decode
// walks it and reads each field as a big-endian number. A field is added or moved in its table
// alone, without touching Decode. The table keeps only the key pointers, so the keys have to be
// string literals or live as long.
struct Field {
  const char* key;
  uint16_t offset;
  uint8_t width;  // 1, 2, 4 or 8 bytes
};

// Consecutive fields of one width from `offset` on.
void Run(std::vector<Field>& out, uint16_t offset, uint8_t width, std::initializer_list<const char*> keys) {
  // The offset advances by the width after each key: a start of 16 with width 2 gives 16, 18, 20
  // and so on.
  for (const char* key : keys) {
    out.push_back(Field{key, offset, width});
    offset = static_cast<uint16_t>(offset + width);
  }
}

std::vector<Field> InputCheckFields() {
  std::vector<Field> f;
  // Each run names its own start, so bytes between runs are skipped. This one ends at byte 13 and
  // the next begins at 16.
  Run(f, 8, 1,
      {"wiper_color_a", "wiper_color_b", "wiper_special_a", "wiper_special_b", "wiper_white_a", "wiper_white_b"});
  // Twelve values of two bytes fill 16 to 39; bytes 40 to 43 are not decoded.
  Run(f, 16, 2,
      {"head_temperature_color_a_vtemp", "head_temperature_color_a_thermo", "head_temperature_color_b_vtemp",
       "head_temperature_color_b_thermo", "head_temperature_special_a_vtemp", "head_temperature_special_a_thermo",
       "head_temperature_special_b_vtemp", "head_temperature_special_b_thermo", "head_temperature_white_a_vtemp",
       "head_temperature_white_a_thermo", "head_temperature_white_b_vtemp", "head_temperature_white_b_thermo"});
  Run(f, 44, 1, {"platen_sensor_obstacle", "platen_sensor_toolow", "platen_sensor_origin", "platen_sensor_lift"});
  // Eight words fill 48 to 79, and the second set of eight starts at 88, not at 80.
  Run(f, 48, 4,
      {"remaining_ink_ad_k", "remaining_ink_ad_y", "remaining_ink_ad_c", "remaining_ink_ad_m", "remaining_ink_ad_w",
       "remaining_ink_ad_sp1", "remaining_ink_ad_sp2", "remaining_ink_ad_wash"});
  Run(f, 88, 4,
      {"remaining_ink_cc_k", "remaining_ink_cc_y", "remaining_ink_cc_c", "remaining_ink_cc_m", "remaining_ink_cc_w",
       "remaining_ink_cc_sp1", "remaining_ink_cc_sp2", "remaining_ink_cc_wash"});
  Run(f, 128, 1,
      {"tank_volume_near_empty_sensor_k", "tank_volume_near_empty_sensor_y", "tank_volume_near_empty_sensor_c",
       "tank_volume_near_empty_sensor_m", "tank_volume_near_empty_sensor_w", "tank_volume_near_empty_sensor_sp1",
       "tank_volume_near_empty_sensor_sp2", "tank_volume_near_empty_sensor_wash"});
  // Sixteen flags end at byte 151. The wash flag stands apart at 154 and needs its own run.
  Run(f, 136, 1,
      {"subtank_sp1_full", "subtank_sp1_empty", "subtank_sp2_full", "subtank_sp2_empty", "subtank_k_full",
       "subtank_k_empty", "subtank_y_full", "subtank_y_empty", "subtank_c_full", "subtank_c_empty", "subtank_m_full",
       "subtank_m_empty", "subtank_w1_full", "subtank_w1_empty", "subtank_w2_full", "subtank_w2_empty"});
  Run(f, 154, 1, {"subtank_wash_empty"});
  Run(f, 156, 1,
      {"cap_cam_sensor_1", "cap_cam_sensor_2", "water_tank_remaining_sensor_full", "water_tank_remaining_sensor_empty",
       "waste_water_tank_sensor_full", "waste_water_tank_sensor_exist", "waste_ink_tank_sensor_full",
       "waste_ink_tank_sensor_exist", "cover_sensor_top", "cover_sensor_left", "cover_sensor_right"});
  // The last field is byte 169, so an item of 170 bytes covers the whole table.
  Run(f, 168, 1, {"mist_fan_sensor_left", "mist_fan_sensor_right"});
  return f;
}

std::vector<Field> InputCheckQvr800Fields() {
  std::vector<Field> f;
  Run(f, 8, 1, {"platen_sensor_obstacle", "platen_sensor_toolow", "platen_sensor_origin"});
  Run(f, 12, 4, {"carrige_pos"});  // the printer's own spelling
  Run(f, 16, 1, {"cover_sensor"});
  // The white head block repeats this one 16 bytes further on: 20, 28 and 30 become 36, 44 and 46.
  Run(f, 20, 8, {"head_info_color_num"});
  Run(f, 28, 1, {"head_info_color_vrating"});
  Run(f, 30, 2, {"head_temperature_color_vtemp", "head_temperature_color_thermo"});
  Run(f, 36, 8, {"head_info_white_num"});
  Run(f, 44, 1, {"head_info_white_vrating"});
  Run(f, 46, 2, {"head_temperature_white_vtemp", "head_temperature_white_thermo"});
  // Three flags per ink in steps of four bytes; the fourth byte of each group is not decoded. One
  // run across the inks would therefore misplace every group after the first.
  Run(f, 68, 1,
      {"cartridge_volume_near_empty_sensor_c", "cartridge_volume_middle_sensor_c", "cartridge_exist_sensor_c"});
  Run(f, 72, 1,
      {"cartridge_volume_near_empty_sensor_m", "cartridge_volume_middle_sensor_m", "cartridge_exist_sensor_m"});
  Run(f, 76, 1,
      {"cartridge_volume_near_empty_sensor_y", "cartridge_volume_middle_sensor_y", "cartridge_exist_sensor_y"});
  Run(f, 80, 1,
      {"cartridge_volume_near_empty_sensor_k", "cartridge_volume_middle_sensor_k", "cartridge_exist_sensor_k"});
  Run(f, 84, 1,
      {"cartridge_volume_near_empty_sensor_w", "cartridge_volume_middle_sensor_w", "cartridge_exist_sensor_w"});
  Run(f, 92, 1,
      {"subpouch_c_full", "subpouch_c_empty", "subpouch_m_full", "subpouch_m_empty", "subpouch_y_full",
       "subpouch_y_empty", "subpouch_k_full", "subpouch_k_empty"});
  Run(f, 104, 1, {"wash_remaining_sensor"});
  Run(f, 108, 1,
      {"remaining_ink_sensor_c", "remaining_ink_sensor_m", "remaining_ink_sensor_y", "remaining_ink_sensor_k",
       "remaining_ink_sensor_w"});
  // The word fills 116 to 119 and the judge byte follows at 120, the last byte this table uses.
  Run(f, 116, 4, {"wind_sensor_ad_w"});
  Run(f, 120, 1, {"wind_sensor_judge_w"});
  return f;
}

std::string Decode(std::span<const uint8_t> item, const std::vector<Field>& fields) {
  // The minimum covers the result code below, but not the whole table.
  if (item.size() < 16) throw Error(kErrorInvalidAnswer);
  if (const uint32_t result = detail::Be32(item.data()); result != 0) throw Error(static_cast<int32_t>(result));
  json::Object o;
  for (const Field& f : fields) {
    uint64_t value = 0;
    // A field that does not fit entirely keeps 0 and its key is still written, so the keys are the
    // same for short and long items. Bytes 1 and 2 in a field of width 2 give 258.
    if (f.offset + f.width <= item.size())
      for (int i = 0; i < f.width; ++i) value = (value << 8) | item[f.offset + i];
    o.Add(f.key, json::Number(value));
  }
  return o.Dump();
}

}  // namespace

std::string InputCheckJson(std::span<const uint8_t> item) { return Decode(item, InputCheckFields()); }

std::string InputCheckQvr800Json(std::span<const uint8_t> item) { return Decode(item, InputCheckQvr800Fields()); }

}  // namespace qv::bidi
