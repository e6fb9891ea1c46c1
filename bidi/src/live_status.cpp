// Status block layouts and their JSON documents; ink cartridge and ink
// version answers.
#include "bidi/live_status.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <span>
#include <stdexcept>

#include "bidi/error.h"
#include "bidi/status.h"
#include "bytes.h"
#include "bidi/json_text.h"

namespace qv::bidi {
namespace {

// ------------------------------------------------------------------ reading

// Reads fields of one block. Start() is the field-by-field rule: a field that
// begins after the end of the block fails the document.
class Block {
 public:
  // Holds a view and copies nothing, so the caller's bytes must outlive the Block and every
  // string_view or span taken from it.
  explicit Block(std::span<const uint8_t> bytes) : b_(bytes) {}

  size_t size() const { return b_.size(); }
  // An offset equal to the size passes, so a field that starts exactly at the block's end reads as
  // zero or empty rather than failing. With 860 bytes, offset 860 is accepted and 861 throws.
  void Start(size_t offset) const {
    if (b_.size() < offset) throw Error(kErrorInvalidAnswer);
  }
  uint8_t Byte(size_t offset) const {
    Start(offset);
    return offset < b_.size() ? b_[offset] : 0;
  }
  // A value cut by the block's end reads as 0, never as its partial bytes: in a 341-byte block,
  // Half(340) returns 0 although one of its bytes is there.
  uint16_t Half(size_t offset) const {
    Start(offset);
    return offset + 2 <= b_.size() ? detail::Be16(b_.data() + offset) : 0;
  }
  uint32_t Word(size_t offset) const {
    Start(offset);
    return offset + 4 <= b_.size() ? detail::Be32(b_.data() + offset) : 0;
  }
  // Two big-endian words, high one first. All eight bytes must be present, otherwise the result is
  // 0 even when the high word is whole.
  uint64_t Long(size_t offset) const {
    Start(offset);
    if (offset + 8 > b_.size()) return 0;
    return (uint64_t{detail::Be32(b_.data() + offset)} << 32) | detail::Be32(b_.data() + offset + 4);
  }
  // The bytes up to the first zero, at most `width`, cut at the block's end.
  std::string_view Text(size_t offset, size_t width) const {
    // Start must run before the subtraction below, which would wrap around for an offset past the
    // end.
    Start(offset);
    const size_t available = std::min(width, b_.size() - offset);
    const auto* begin = reinterpret_cast<const char*>(b_.data() + offset);
    const std::string_view field(begin, available);
    // Without a zero byte, find returns npos and substr keeps the whole field, so a text that
    // fills its width needs no terminator.
    return field.substr(0, field.find('\0'));
  }
  std::span<const uint8_t> From(size_t offset) const {
    Start(offset);
    return b_.subspan(offset);
  }
  // A climate pair: the temperature word must be whole.
  void NeedWord(size_t offset) const {
    // Stricter than Word, which would give 0 for a cut word. An offset past the end still throws
    // Error from Start; an offset at the end, or fewer than four bytes after it, throws
    // std::out_of_range, so callers can meet two exception types.
    Start(offset);
    if (b_.size() < offset + 4) throw std::out_of_range("block ends inside a temperature word");
  }

 private:
  std::span<const uint8_t> b_;
};

// ------------------------------------------------------------------ value forms

std::string VersionText(const Block& b, size_t offset) {
  // The top byte is printed in hex without padding, the next as two digits and the low half as
  // four: 0x01020304 becomes "1.02.0304".
  const uint32_t w = b.Word(offset);
  char text[24];
  std::snprintf(text, sizeof text, "%x.%02x.%04x", w >> 24, (w >> 16) & 0xFF, w & 0xFFFF);
  return json::String(text);
}

// Both halves are padded to four hex digits, so 0x00010203 becomes "0001.0203".
std::string TwoWordVersionText(const Block& b, size_t offset) {
  const uint32_t w = b.Word(offset);
  char text[16];
  std::snprintf(text, sizeof text, "%04x.%04x", w >> 16, w & 0xFFFF);
  return json::String(text);
}

// A word of 0 is not treated as "no time": it comes out as 2000-01-01T00:00:00Z.
std::string TimeValue(const Block& b, size_t offset) { return json::String(PrinterTimeText(b.Word(offset))); }
std::string Counter(const Block& b, size_t offset) { return json::Number(b.Word(offset)); }
// The cast reinterprets the unsigned word, so 0xFFFFFFFF is written as -1 and not as 4294967295.
std::string Signed32(const Block& b, size_t offset) { return json::Number(static_cast<int32_t>(b.Word(offset))); }
// Ink levels are signed 16-bit values; 0xFFFF is written as -1.
std::string InkLevel(const Block& b, size_t offset) { return json::Number(static_cast<int16_t>(b.Half(offset))); }
std::string Flag(const Block& b, size_t offset) { return json::Bool(b.Byte(offset) != 0); }
std::string ByteNumber(const Block& b, size_t offset) { return json::Number(b.Byte(offset)); }
std::string TextValue(const Block& b, size_t offset, size_t width) { return json::String(b.Text(offset, width)); }

std::string Address(const Block& b, size_t offset) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b.Byte(offset), b.Byte(offset + 1), b.Byte(offset + 2),
                b.Byte(offset + 3));
  return json::String(text);
}

// A byte naming one of a few texts; other values are null.
std::string Choice(const Block& b, size_t offset, std::initializer_list<std::pair<uint8_t, const char*>> names) {
  // The codes need not be contiguous. For print_direction, whose codes are 0, 2 and 6, a byte of 1
  // matches nothing and gives null, while 2 gives "unidirectional".
  const uint8_t value = b.Byte(offset);
  for (const auto& [code, name] : names)
    if (code == value) return json::String(name);
  return json::Null();
}

// Always writes 20 half words, zeros included, so an array covers 40 bytes. That is why the six
// arrays in BasePart start 40 apart, from 8 to 208, and end at 248 where print_direction begins.
std::string WordArray(const Block& b, size_t offset) {
  std::string out = "[";
  for (size_t i = 0; i < 20; ++i) {
    if (i) out.push_back(',');
    json::AppendNumber(out, b.Half(offset + 2 * i));
  }
  out.push_back(']');
  return out;
}

// Each pair gives a key and the bit number counted from the lowest bit. `extra` may arrive with
// entries already in it, which lets PlatenWord and LivePart put a derived flag into the same
// object.
std::string Bits(uint32_t value, std::initializer_list<std::pair<const char*, int>> bits, json::Object extra = {}) {
  for (const auto& [name, bit] : bits) extra.Add(name, json::Bool(((value >> bit) & 1) != 0));
  return extra.Dump();
}

// ------------------------------------------------------------------ layouts

enum class Form316 : uint8_t { kMaintenance, kCommonFpga, kActuator };

// One value under a JSON key, at an offset from the start of the block. The table it sits in
// decides how the bytes are read: as a version word or as a 16-bit ink level.
struct Key {
  const char* key;
  uint16_t offset;
};

// A maintenance object: a counter and a time, either may be absent (key null).
struct Maintenance {
  const char* key;
  const char* counterKey;
  uint16_t counter;
  const char* timeKey;
  uint16_t time;
};

// Offsets of a 128-byte name and of the 32-bit id that follows it, as in {432, 560}. The defaults
// are not tested when reading, so a layout without jobs in a part must not have that part run.
struct Job {
  uint16_t name = 0;  // 0: no such job in this part
  uint16_t id = 0;
};

// Offsets are absolute within the block, and a 0 in platenByte, cartridges or temperature switches
// that field or group off. The tables are initialised by position, so inserting or moving a member
// means changing every layout below. The spans refer to the static arrays above them.
struct Layout {
  // Selects both the JSON key and the text format of the word at offset 316.
  Form316 form316;
  std::span<const Key> versions;  // further version texts of the layout
  std::span<const Key> inks;
  std::span<const Maintenance> maintenance;
  // Smallest block that BasePart accepts; it is the end of the last base field.
  size_t base;
  // QVR5 family: the platen byte and both jobs inside the base block.
  uint16_t platenByte;
  Job currentInBase, reservedInBase;
  // Extended part (standard and QVR800).
  uint16_t platenWord;
  Job current, reserved;
  // Remaining times (QVR5 family realtime).
  std::array<uint16_t, 3> remaining;
  // Live part.
  uint16_t maintaining, cartridges, digits, serial, temperature, humidity;
  // Each offset starts a pair of words, temperature and then humidity. Read only when
  // `temperature` is 0.
  std::array<uint16_t, 3> climate;  // outside, right side, left side
};

constexpr const char* kPrints = "prints_since_last_maintained";
constexpr const char* kMaintainedAt = "last_maintained_at";

// The helpers take the counter offset before the time offset, whichever comes first in the block.
// A null key makes MaintenanceObject leave that half out, and its offset is then unused.
constexpr Maintenance AutoCleaning(uint16_t c, uint16_t t) { return {"auto_cleaning", kPrints, c, kMaintainedAt, t}; }
constexpr Maintenance MaintainedAt(const char* key, uint16_t t) { return {key, nullptr, 0, kMaintainedAt, t}; }
constexpr Maintenance Cleaned(const char* key, uint16_t c, uint16_t t) {
  return {key, "prints_since_last_cleaned", c, "last_cleaned_at", t};
}
constexpr Maintenance UsagesReplaced(const char* key, uint16_t c, uint16_t t) {
  return {key, "usages_since_last_replaced", c, "last_replaced_at", t};
}
constexpr Maintenance Usages(const char* key, uint16_t c) { return {key, "usages_since_last_replaced", c, nullptr, 0}; }
constexpr Maintenance PrintsReplaced(const char* key, uint16_t c, uint16_t t) {
  return {key, "prints_since_last_replaced", c, "last_replaced_at", t};
}
constexpr Maintenance Prints(const char* key, uint16_t c) { return {key, "prints_since_last_replaced", c, nullptr, 0}; }
constexpr Maintenance Updated(const char* key, uint16_t t) { return {key, nullptr, 0, "last_updated_at", t}; }

// The QVR5-family and QVR800 maintenance rows share their order; `at` gives
// the offsets of auto cleaning, circulation, refill, cap wiper, nozzle guards,
// maintenance unit parts, mist fan filter and the four update times.
constexpr std::array<Maintenance, 11> SisterMaintenance(uint16_t autoCleaning, uint16_t capWiper, uint16_t parts,
                                                        uint16_t mist, uint16_t vRating) {
  // capWiper and parts are the counter offsets; their time words lie four bytes before. For
  // SisterMaintenance(360, 380, 396, 408, 420), auto cleaning has its counter at 360 and time at
  // 364, circulation is at 368, refill at 372, the cap wiper has its time at 376 and counter at
  // 380, and the nozzle guards have 384 and 388.
  return {{AutoCleaning(autoCleaning, autoCleaning + 4), MaintainedAt("white_ink_circulation", autoCleaning + 8),
           MaintainedAt("white_ink_refill", autoCleaning + 12), Cleaned("cap_wiper", capWiper, capWiper - 4),
           Cleaned("nozzle_guards", capWiper + 8, capWiper + 4),
           PrintsReplaced("maintenance_unit_parts", parts, parts - 4), Prints("mist_fan_filter", mist),
           Updated("v_rating_setting", vRating), Updated("firing_adjustment", vRating + 4),
           Updated("platen_rolling_adjustment", vRating + 8), Updated("white_color_alignment", vRating + 12)}};
}

constexpr std::array<Key, 6> kStandardInks{{{"ink_level_black", 340},
                                            {"ink_level_yellow", 342},
                                            {"ink_level_cyan", 344},
                                            {"ink_level_magenta", 346},
                                            {"ink_level_white_12", 348},
                                            {"ink_level_white_34", 350}}};
// From the cap wiper to the wiper cleaners the time word precedes its counter, the reverse of auto
// cleaning. The last time starts at 424 and ends at 428, which is the base size of kStandard.
constexpr std::array<Maintenance, 14> kStandardMaintenance{
    {AutoCleaning(352, 356), MaintainedAt("white_ink_circulation", 360), MaintainedAt("white_ink_refill", 364),
     Cleaned("cap_wiper", 372, 368), Cleaned("nozzle_guards", 380, 376),
     UsagesReplaced("wiper_cleaner_for_color", 388, 384), UsagesReplaced("wiper_cleaner_for_white", 396, 392),
     Usages("flushing_foam_for_color", 400), Usages("flushing_foam_for_white", 404),
     Updated("carriage_speed_adjustment", 408), Updated("v_rating_setting", 412), Updated("firing_adjustment", 416),
     Updated("platen_rolling_adjustment", 420), Updated("white_color_alignment", 424)}};

// These two words take 340 to 347, the place where the other layouts start their ink levels, so
// the inks below start at 348.
constexpr std::array<Key, 2> kQvr800Versions{{{"carriage_firmware_version", 340}, {"platen_firmware_version", 344}}};
constexpr std::array<Key, 6> kQvr800Inks{{{"ink_level_black", 348},
                                          {"ink_level_yellow", 350},
                                          {"ink_level_cyan", 352},
                                          {"ink_level_magenta", 354},
                                          {"ink_level_white", 356},
                                          {"cleaning_solution_level", 358}}};
constexpr auto kQvr800Maintenance = SisterMaintenance(360, 380, 396, 408, 420);

// The first six entries also serve kQvr5 through first(6), so their order and offsets belong to
// both layouts; additions go after them.
constexpr std::array<Key, 8> kQvr5SpInks{{{"ink_level_black", 340},
                                          {"ink_level_yellow", 342},
                                          {"ink_level_cyan", 344},
                                          {"ink_level_magenta", 346},
                                          {"ink_level_white", 348},
                                          {"cleaning_solution_level", 350},
                                          {"ink_level_special1", 352},
                                          {"ink_level_special2", 354}}};
constexpr std::array<Key, 10> kQvr5SpEnhanceInks{{{"ink_level_black", 340},
                                                  {"ink_level_yellow", 342},
                                                  {"ink_level_cyan", 344},
                                                  {"ink_level_magenta", 346},
                                                  {"ink_level_white", 348},
                                                  {"cleaning_solution_level", 350},
                                                  {"ink_level_special1", 352},
                                                  {"ink_level_special2", 354},
                                                  {"ink_level_finishing_fluid1", 356},
                                                  {"ink_level_finishing_fluid2", 358}}};
// The three calls differ only by the room the ink table takes: 6, 8 and 10 levels of two bytes end
// at 352, 356 and 360, and every later offset moves along by the same four bytes.
constexpr auto kQvr5Maintenance = SisterMaintenance(352, 372, 388, 400, 412);
constexpr auto kQvr5SpMaintenance = SisterMaintenance(356, 376, 392, 404, 416);
constexpr auto kQvr5SpEnhanceMaintenance = SisterMaintenance(360, 380, 396, 408, 420);

// The parts follow each other without gaps: platen word at 428, name at 432, id at 560, second
// name at 564, second id at 692, maintaining bits at 696. Six cartridge entries of 20 bytes fill
// 704 to 823, then come 20 bytes of digits, 12 of serial, and the two climate words.
constexpr Layout kStandard{Form316::kMaintenance,
                           {},
                           kStandardInks,
                           kStandardMaintenance,
                           428,
                           0,
                           {},
                           {},
                           428,
                           {432, 560},
                           {564, 692},
                           {},
                           696,
                           704,
                           824,
                           844,
                           856,
                           860,
                           {}};
// No cartridge entries and no single climate pair: both offsets are 0, so LivePart skips the first
// and reads the three pairs at 744, 752 and 760 instead of the second.
constexpr Layout kQvr800{Form316::kCommonFpga,
                         kQvr800Versions,
                         kQvr800Inks,
                         kQvr800Maintenance,
                         436,
                         0,
                         {},
                         {},
                         436,
                         {440, 568},
                         {572, 700},
                         {},
                         704,
                         0,
                         712,
                         732,
                         0,
                         0,
                         {744, 752, 760}};
// Platen state and jobs lie inside the base block here, so platenWord and the extended jobs stay
// empty and no document row of this layout may set `extended`. The remaining times and the live
// part both start at 696, right after the base, so a block carries one or the other and a row must
// not enable both.
constexpr Layout kQvr5{Form316::kActuator,
                       {},
                       std::span<const Key>(kQvr5SpInks).first(6),
                       kQvr5Maintenance,
                       696,
                       431,
                       {432, 560},
                       {564, 692},
                       0,
                       {},
                       {},
                       {696, 700, 704},
                       696,
                       0,
                       704,
                       724,
                       0,
                       0,
                       {736, 744, 752}};
constexpr Layout kQvr5Sp{Form316::kActuator,
                         {},
                         kQvr5SpInks,
                         kQvr5SpMaintenance,
                         700,
                         435,
                         {436, 564},
                         {568, 696},
                         0,
                         {},
                         {},
                         {700, 704, 708},
                         700,
                         0,
                         708,
                         728,
                         0,
                         0,
                         {740, 748, 756}};
// The maintenance rows end at 436, but the platen byte is at 503 and the first job at 504, so
// offsets after the maintenance rows cannot be derived from kQvr5Sp by a four-byte shift.
constexpr Layout kQvr5SpEnhance{Form316::kActuator,
                                {},
                                kQvr5SpEnhanceInks,
                                kQvr5SpEnhanceMaintenance,
                                768,
                                503,
                                {504, 632},
                                {636, 764},
                                0,
                                {},
                                {},
                                {768, 772, 776},
                                768,
                                0,
                                776,
                                796,
                                0,
                                0,
                                {808, 816, 824}};

// ------------------------------------------------------------------ parts

std::string JobObject(const Block& b, Job job) {
  json::Object o;
  o.Add("name", TextValue(b, job.name, 128));
  o.Add("job_id", Counter(b, job.id));
  return o.Dump();
}

// "stopping" has no bit of its own: it is true exactly when the whole word is zero. A word of 2
// gives line_feeding true and stopping false, and a higher bit that has no name still makes
// stopping false.
std::string PlatenWord(const Block& b, size_t offset) {
  const uint32_t w = b.Word(offset);
  json::Object o;
  o.Add("stopping", json::Bool(w == 0));
  return Bits(w, {{"operating", 0}, {"line_feeding", 1}, {"loading", 2}, {"unloading", 3}, {"settling", 4}},
              std::move(o));
}

// Unlike the word form, this has no "operating" or "stopping" entry; bit 7 reports the stop at the
// unload position instead.
std::string PlatenByte(const Block& b, size_t offset) {
  return Bits(b.Byte(offset),
              {{"line_feeding", 1}, {"loading", 2}, {"unloading", 3}, {"stopping_at_unload_position", 7}});
}

// The offsets are read only when their key is set, so the 0 that stands in for an absent counter
// or time never reaches the block.
std::string MaintenanceObject(const Block& b, const Maintenance& m) {
  json::Object o;
  if (m.counterKey) o.Add(m.counterKey, Counter(b, m.counter));
  if (m.timeKey) o.Add(m.timeKey, TimeValue(b, m.time));
  return o.Dump();
}

void BasePart(const Block& b, const Layout& l, json::Object& o) {
  // This check covers every read below, since all offsets of a layout's base fields end within
  // `base`. Without it, a block cut inside a field would yield zeros instead of an error.
  if (b.size() < l.base) throw Error(kErrorInvalidAnswer);
  const uint8_t status = b.Byte(7);
  o.Add("printer_status", Bits(status, {{"initialized", 0},
                                        {"standby", 1},
                                        {"ready", 2},
                                        {"printing", 3},
                                        {"menu_active", 4},
                                        {"error", 5},
                                        {"platen_operation_completed", 6}}));
  o.Add("errors_fatal", WordArray(b, 8));
  o.Add("errors_fatal_2", WordArray(b, 48));
  o.Add("errors_usual", WordArray(b, 88));
  o.Add("errors_wait_ok", WordArray(b, 128));
  o.Add("errors_wait_ok_2", WordArray(b, 168));
  o.Add("warnings", WordArray(b, 208));
  // From here to 263 the settings are single bytes. Codes outside a list become null, so a new
  // code from a printer does not fail the document.
  o.Add("print_direction", Choice(b, 248, {{0, "bidirectional"}, {2, "unidirectional"}, {6, "auto"}}));
  o.Add("backlight", ByteNumber(b, 249));
  o.Add("screen_timeout", Choice(b, 250,
                                 {{0, "none"},
                                  {1, "after_5_minutes"},
                                  {2, "after_10_minutes"},
                                  {3, "after_15_minutes"},
                                  {4, "after_30_minutes"}}));
  o.Add("menu_timeout", Choice(b, 251, {{0, "after_a_minute"}, {1, "after_3_minutes"}, {2, "after_5_minutes"}}));
  o.Add("speaker_volume", ByteNumber(b, 252));
  o.Add("temperature_in", Choice(b, 253, {{0, "fahrenheit"}, {1, "celsius"}}));
  o.Add("low_temperature_mode_enabled", Flag(b, 254));
  o.Add("auto_cleaning_setting", ByteNumber(b, 255));
  o.Add("auto_cleaning_start_timing", Choice(b, 256, {{0, "conduct_before_printing"}, {1, "conduct_after_printing"}}));
  o.Add("flushing_interval", ByteNumber(b, 257));
  o.Add("flushing_volume", ByteNumber(b, 258));
  o.Add("auto_job_delete_enabled", Flag(b, 259));
  o.Add("receiving_print_enabled", Flag(b, 260));
  o.Add("print_button_enabled", Flag(b, 261));
  o.Add("menu_operation_locked", Flag(b, 262));
  o.Add("dhcp_enabled", Flag(b, 263));
  o.Add("hostname", TextValue(b, 264, 32));
  o.Add("ip_address", Address(b, 296));
  o.Add("subnet_mask", Address(b, 300));
  o.Add("default_gateway", Address(b, 304));
  o.Add("total_prints", Counter(b, 308));
  o.Add("main_firmware_version", VersionText(b, 312));
  // The same four bytes mean different firmware in each family. The common FPGA form is printed as
  // two halves, so 0x01020304 reads "0102.0304" there and "1.02.0304" in the other two cases.
  switch (l.form316) {
    case Form316::kMaintenance: o.Add("maintenance_firmware_version", VersionText(b, 316)); break;
    case Form316::kCommonFpga: o.Add("common_fpga_firmware_version", TwoWordVersionText(b, 316)); break;
    case Form316::kActuator: o.Add("actuator_firmware_version", VersionText(b, 316)); break;
  }
  o.Add("lcd_firmware_version", VersionText(b, 320));
  o.Add("head_firmware_version", VersionText(b, 324));
  o.Add("message_data_version", VersionText(b, 328));
  o.Add("font_data_version", VersionText(b, 332));
  o.Add("test_print_data_version", VersionText(b, 336));
  for (const Key& k : l.versions) o.Add(k.key, VersionText(b, k.offset));
  for (const Key& k : l.inks) o.Add(k.key, InkLevel(b, k.offset));
  for (const Maintenance& m : l.maintenance) o.Add(m.key, MaintenanceObject(b, m));
  // Only layouts that keep these fields in the base block enter here. The others get the same
  // three keys from ExtendedPart, so for one document only one of the two may supply them.
  if (l.platenByte != 0) {
    o.Add("platen_status", PlatenByte(b, l.platenByte));
    o.Add("current_job", JobObject(b, l.currentInBase));
    o.Add("reserved_job", JobObject(b, l.reservedInBase));
  }
}

void ExtendedPart(const Block& b, const Layout& l, json::Object& o) {
  o.Add("platen_status", PlatenWord(b, l.platenWord));
  o.Add("current_job", JobObject(b, l.current));
  o.Add("reserved_job", JobObject(b, l.reserved));
}

void RemainingPart(const Block& b, const Layout& l, json::Object& o) {
  // Signed, so a negative time passes through as a negative number.
  o.Add("white_ink_circulation_time_until_next_run", Signed32(b, l.remaining[0]));
  o.Add("long_time_maintenance_time_remaining", Signed32(b, l.remaining[1]));
  o.Add("printing_time_remaining", Signed32(b, l.remaining[2]));
}

std::string Climate(const Block& b, size_t offset) {
  // Checked before anything is read, so a cut temperature fails the document. The humidity word
  // after it has no such check and reads as 0 when it is cut or starts at the block's end.
  b.NeedWord(offset);
  json::Object o;
  o.Add("temperature", Signed32(b, offset));
  o.Add("humidity", Signed32(b, offset + 4));
  return o.Dump();
}

void LivePart(const Block& b, const Layout& l, json::Object& o) {
  // The flag looks at all 64 bits, while the named bits come from the lowest byte, the last of the
  // eight. A value of 0x21 sets auto_cleaning and white_ink_refill; 0x100 gives under_maintenance
  // true with all six names false.
  const uint64_t maintaining = b.Long(l.maintaining);
  json::Object m;
  m.Add("under_maintenance", json::Bool(maintaining != 0));
  o.Add("maintaining_status", Bits(static_cast<uint8_t>(maintaining),
                                   {{"auto_cleaning", 0},
                                    {"white_ink_circulation", 1},
                                    {"white_tank_agitation", 2},
                                    {"closure_cleaning", 3},
                                    {"subtank_refill", 4},
                                    {"white_ink_refill", 5}},
                                   std::move(m)));
  // Hands over everything from the first entry to the block's end; the callee takes only the first
  // 120 bytes, so the digits and serial that follow do no harm.
  if (l.cartridges != 0) o.Add("ink_cartridge_status", InkCartridgeEntriesJson(b.From(l.cartridges)));
  o.Add("digits_18_code", TextValue(b, l.digits, 20));
  o.Add("serial_number", TextValue(b, l.serial, 12));
  // One climate pair or three, never both; the offset 0 selects the three.
  if (l.temperature != 0) {
    o.Add("temperature", Signed32(b, l.temperature));
    o.Add("humidity", Signed32(b, l.humidity));
  } else {
    o.Add("outside", Climate(b, l.climate[0]));
    o.Add("right_side", Climate(b, l.climate[1]));
    o.Add("left_side", Climate(b, l.climate[2]));
  }
}

// Says which parts follow the base part in a document, and the shortest block for it. Where a
// further part is present, `minimum` is the offset at which the last field begins: 860 for the
// standard live humidity, or 760 + 4 = 764 for the QVR800 left side.
struct DocumentRow {
  const Layout* layout;
  bool extended, remaining, live;
  size_t minimum;
};

// Indexed by the numeric value of StatusDocument, so the rows must stay in the order of that enum.
constexpr std::array<DocumentRow, kStatusDocumentCount> kDocuments{{
    {&kStandard, false, false, false, 428},
    {&kStandard, true, false, false, 692},
    {&kStandard, true, false, true, 860},
    {&kQvr800, false, false, false, 436},
    {&kQvr800, true, false, false, 700},
    {&kQvr800, true, false, true, 764},
    {&kQvr5, false, true, false, 704},
    {&kQvr5, false, false, true, 756},
    {&kQvr5Sp, false, true, false, 708},
    {&kQvr5Sp, false, false, true, 760},
    {&kQvr5SpEnhance, false, true, false, 776},
    {&kQvr5SpEnhance, false, false, false, 768},
    {&kQvr5SpEnhance, false, false, true, 828},
}};

// ------------------------------------------------------------------ ink

std::string CartridgeEntry(std::span<const uint8_t> e) {
  // Words cut or missing read as 0, which is also the first code of both name lists. An empty
  // entry therefore comes out with exists false, status "normal" and capacity "pouch_200cc".
  auto word = [&](size_t offset) { return offset + 4 <= e.size() ? detail::Be32(e.data() + offset) : 0u; };
  auto name = [](uint32_t code, std::initializer_list<const char*> names) {
    // A code past the end of the list gives an empty text, not null as Choice does.
    return json::String(code < names.size() ? names.begin()[code] : "");
  };
  json::Object o;
  o.Add("exists", json::Bool(word(0) != 0));
  o.Add("status",
        name(word(4), {"normal", "maintenance_solution_pouch", "filter_pouch", "error", "bulk_pouch_life_is_over"}));
  o.Add("capacity", name(word(8), {"pouch_200cc", "pouch_500cc", "pouch_700cc", "bulk_10l", "bulk_60l", "bottle_2l",
                                   "bottle_20l", "pouch_350cc"}));
  // A 64-bit amount, high word first, taken only from a full 20-byte entry; a shorter one gives 0
  // instead of half a value.
  const uint64_t remain = e.size() >= 20 ? (uint64_t{word(12)} << 32) | word(16) : 0;
  o.Add("remain", json::Number(remain));
  return o.Dump();
}

}  // namespace

std::string PrinterTimeText(uint32_t word) {
  // The word counts signed seconds from 2000-01-01 UTC, which is 946684800 in Unix time. So 86400
  // gives 2000-01-02T00:00:00Z and 0xFFFFFFFF, read as -1, gives 1999-12-31T23:59:59Z.
  const time_t t = static_cast<time_t>(static_cast<int32_t>(word)) + 946684800;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// A value outside the table makes at() throw std::out_of_range; StatusJson behaves the same way.
size_t StatusMinimumLength(StatusDocument document) { return kDocuments.at(static_cast<size_t>(document)).minimum; }

// Does not compare the block with the row's minimum; a shorter block fails when a part reaches a
// field past its end. With 850 bytes, the standard live document passes BasePart and throws at the
// temperature word at 856.
std::string StatusJson(StatusDocument document, std::span<const uint8_t> block) {
  const DocumentRow& row = kDocuments.at(static_cast<size_t>(document));
  const Block b(block);
  json::Object o;
  BasePart(b, *row.layout, o);
  if (row.extended) ExtendedPart(b, *row.layout, o);
  if (row.remaining) RemainingPart(b, *row.layout, o);
  if (row.live) LivePart(b, *row.layout, o);
  return o.Dump();
}

std::string InkCartridgeEntriesJson(std::span<const uint8_t> entries) {
  static constexpr const char* kNames[6] = {"black", "yellow", "cyan", "magenta", "white12", "white34"};
  json::Object o;
  for (size_t i = 0; i < 6; ++i) {
    // Clamping both start and length keeps subspan within range for short input. With 50 bytes,
    // the third entry gets 10 bytes from offset 40 and the last three are empty, yet all six names
    // are still written.
    const size_t at = std::min(entries.size(), 20 * i);
    o.Add(kNames[i], CartridgeEntry(entries.subspan(at, std::min<size_t>(20, entries.size() - at))));
  }
  return o.Dump();
}

std::string InkCartridgeStatusJson(std::span<const uint8_t> answer, bool testStatus) {
  // The length test has to precede the status read, which takes the first four bytes.
  if (answer.size() < kInkCartridgeMinimum) throw Error(kErrorInvalidAnswer);
  const uint32_t status = detail::Be32(answer.data());
  // A non-zero status word becomes the code of the thrown Error. With testStatus false the word is
  // ignored and the entries after it are converted anyway.
  if (testStatus && status != 0) throw Error(static_cast<int32_t>(status));
  return InkCartridgeEntriesJson(answer.subspan(4));
}

std::string InkVersionsJson(std::span<const uint8_t> answer, bool testStatus) {
  // InkVersionsRaw receives testStatus and supplies the bytes; here each byte becomes one number,
  // so 1, 2, 255 gives [1,2,255] and no bytes give [].
  const std::vector<uint8_t> data = InkVersionsRaw(answer, testStatus);
  std::string out = "[";
  for (size_t i = 0; i < data.size(); ++i) {
    if (i) out.push_back(',');
    json::AppendNumber(out, data[i]);
  }
  out.push_back(']');
  return out;
}

}  // namespace qv::bidi
