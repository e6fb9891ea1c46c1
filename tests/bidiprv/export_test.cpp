// The deliverable qvbidiprv.so as its callers see it: the export table (names,
// aliases on one address, the families still to come left out), the 73 names
// the Node module binds, the version record, and loading and unloading.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bidi/qvbidi.h"
#include "net_fixture.h"
#include "platform/file_version.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;

// Groups the exports by the part of the interface they belong to. Pending is asked per family, so
// a family counts as built or not built as a whole, and its rows enter or leave the expected
// export set together.
enum class Family {
  kHandles,
  kConnection,
  kAdjustments,
  kFetches,
  kStatus,
  kInk,
  kControlPort,
  kService,
  kEeprom,
  kFirmware,
  kSettings,
  kSchedules,
  kHeadAdjustments,
  kPartsLogs,
  kDeviceOperations,
  kLogger,
};

// Families whose entries are not built yet (none now; a family added later
// is listed here until its entries exist).
bool Pending(Family) { return false; }

// One exported name with the function it must resolve to. A row whose name and entry are equal is
// an entry point itself; otherwise it is an alias, and both symbols must have one address in the
// built file. The free function for strings, for example, also serves byte buffers and block lists
// under other names, so all three kinds of memory must suit one release routine.
struct ExportRow {
  const char* name;
  const char* entry;  // the entry point: its own name, or the name it aliases
  // An alias must sit in a family with the same pending state as its target, or the expected set
  // would hold a name without its entry point.
  Family family;
};

// Every name of the deliverable, with its entry point and family.
const ExportRow kExports[] = {
    {"qvbidi_open_printer", "qvbidi_open_printer", Family::kHandles},
    {"qvbidi_open_network_printer", "qvbidi_open_network_printer", Family::kHandles},
    {"qvbidi_close_printer", "qvbidi_close_printer", Family::kHandles},
    {"qvbidi_free_string", "qvbidi_free_string", Family::kHandles},
    {"qvbidi_free_bytes", "qvbidi_free_string", Family::kHandles},
    {"qvbidi_free_eeprom_block_info", "qvbidi_free_string", Family::kHandles},
    {"qvbidiprv_open_printer", "qvbidi_open_printer", Family::kHandles},
    {"qvbidiprv_close_printer", "qvbidi_close_printer", Family::kHandles},
    {"qvbidiprv_free_string", "qvbidi_free_string", Family::kHandles},
    {"qvbidi_get_ieee1284_device_id", "qvbidi_get_ieee1284_device_id", Family::kConnection},
    {"qvbidi_get_connection_interface", "qvbidi_get_connection_interface", Family::kConnection},
    {"qvbidi_get_device_info", "qvbidi_get_device_info", Family::kConnection},
    {"qvbidi_update_v_rating", "qvbidi_update_v_rating", Family::kAdjustments},
    {"qvbidi_update_color_firing_adjustment", "qvbidi_update_color_firing_adjustment", Family::kAdjustments},
    {"qvbidi_reset_color_firing_adjustment", "qvbidi_reset_color_firing_adjustment", Family::kAdjustments},
    {"qvbidi_update_white_firing_adjustment", "qvbidi_update_white_firing_adjustment", Family::kAdjustments},
    {"qvbidi_reset_white_firing_adjustment", "qvbidi_reset_white_firing_adjustment", Family::kAdjustments},
    {"qvbidi_update_white_color_alignment", "qvbidi_update_white_color_alignment", Family::kAdjustments},
    {"qvbidi_reset_white_color_alignment", "qvbidi_reset_white_color_alignment", Family::kAdjustments},
    {"qvbidi_update_carriage_round_trip_misalignment_correction",
     "qvbidi_update_carriage_round_trip_misalignment_correction", Family::kAdjustments},
    {"qvbidi_reset_carriage_round_trip_misalignment_correction",
     "qvbidi_reset_carriage_round_trip_misalignment_correction", Family::kAdjustments},
    {"qvbidi_update_belt_pitch_print_head_length_correction", "qvbidi_update_belt_pitch_print_head_length_correction",
     Family::kAdjustments},
    {"qvbidi_fetch_printer_status", "qvbidi_fetch_printer_status", Family::kFetches},
    {"qvbidi_fetch_identifiers", "qvbidi_fetch_identifiers", Family::kFetches},
    {"qvbidi_fetch_ink_versions_raw", "qvbidi_fetch_ink_versions_raw", Family::kFetches},
    {"qvbidi_fetch_realtime_status_qvr800_ex_raw", "qvbidi_fetch_realtime_status_qvr800_ex_raw", Family::kFetches},
    {"qvbidi_fetch_log", "qvbidi_fetch_log", Family::kFetches},
    {"qvbidi_start_print", "qvbidi_start_print", Family::kFetches},
    {"qvbidi_fetch_realtime_status", "qvbidi_fetch_realtime_status", Family::kStatus},
    {"qvbidi_fetch_realtime_status_ex", "qvbidi_fetch_realtime_status_ex", Family::kStatus},
    {"qvbidi_fetch_realtime_status_qvr5", "qvbidi_fetch_realtime_status_qvr5", Family::kStatus},
    {"qvbidi_fetch_realtime_status_qvr5sp", "qvbidi_fetch_realtime_status_qvr5sp", Family::kStatus},
    {"qvbidi_fetch_realtime_status_qvr5sp_enhance", "qvbidi_fetch_realtime_status_qvr5sp_enhance", Family::kStatus},
    {"qvbidi_fetch_realtime_status_qvr800", "qvbidi_fetch_realtime_status_qvr800", Family::kStatus},
    {"qvbidi_fetch_realtime_status_qvr800_ex", "qvbidi_fetch_realtime_status_qvr800_ex", Family::kStatus},
    {"qvbidi_fetch_live_status", "qvbidi_fetch_live_status", Family::kStatus},
    {"qvbidi_fetch_live_status_qvr5", "qvbidi_fetch_live_status_qvr5", Family::kStatus},
    {"qvbidi_fetch_live_status_qvr5sp", "qvbidi_fetch_live_status_qvr5sp", Family::kStatus},
    {"qvbidi_fetch_live_status_qvr5sp_enhance", "qvbidi_fetch_live_status_qvr5sp_enhance", Family::kStatus},
    {"qvbidi_fetch_live_status_qvr800", "qvbidi_fetch_live_status_qvr800", Family::kStatus},
    {"qvbidi_fetch_realtime_status_raw", "qvbidi_fetch_realtime_status_raw", Family::kStatus},
    {"qvbidi_fetch_realtime_status_ex_raw", "qvbidi_fetch_realtime_status_ex_raw", Family::kStatus},
    {"qvbidi_fetch_realtime_status_qvr5_raw", "qvbidi_fetch_realtime_status_qvr5_raw", Family::kStatus},
    {"qvbidi_fetch_realtime_status_qvr5sp_raw", "qvbidi_fetch_realtime_status_qvr5sp_raw", Family::kStatus},
    {"qvbidi_fetch_realtime_status_qvr5sp_enhance_raw", "qvbidi_fetch_realtime_status_qvr5sp_enhance_raw",
     Family::kStatus},
    {"qvbidi_fetch_realtime_status_qvr800_raw", "qvbidi_fetch_realtime_status_qvr800_raw", Family::kStatus},
    {"qvbidi_fetch_live_status_raw", "qvbidi_fetch_live_status_raw", Family::kStatus},
    {"qvbidi_fetch_live_status_qvr5_raw", "qvbidi_fetch_live_status_qvr5_raw", Family::kStatus},
    {"qvbidi_fetch_live_status_qvr5sp_raw", "qvbidi_fetch_live_status_qvr5sp_raw", Family::kStatus},
    {"qvbidi_fetch_live_status_qvr5sp_enhance_raw", "qvbidi_fetch_live_status_qvr5sp_enhance_raw", Family::kStatus},
    {"qvbidi_fetch_live_status_qvr800_raw", "qvbidi_fetch_live_status_qvr800_raw", Family::kStatus},
    {"qvbidi_fetch_status", "qvbidi_fetch_status", Family::kStatus},
    {"qvbidi_fetch_serial_number", "qvbidi_fetch_serial_number", Family::kStatus},
    {"qvbidi_fetch_ink_versions", "qvbidi_fetch_ink_versions", Family::kInk},
    {"qvbidi_fetch_ink_cartridge_status", "qvbidi_fetch_ink_cartridge_status", Family::kInk},
    {"qvbidictrl_fetch_ink_versions", "qvbidictrl_fetch_ink_versions", Family::kControlPort},
    {"qvbidictrl_fetch_ink_versions_raw", "qvbidictrl_fetch_ink_versions_raw", Family::kControlPort},
    {"qvbidictrl_fetch_ink_cartridge_status", "qvbidictrl_fetch_ink_cartridge_status", Family::kControlPort},
    {"qvbidictrl_fetch_parts_log", "qvbidictrl_fetch_parts_log", Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status", "qvbidictrl_fetch_realtime_status", Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_ex", "qvbidictrl_fetch_realtime_status_ex", Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_qvr5", "qvbidictrl_fetch_realtime_status_qvr5", Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_qvr5sp", "qvbidictrl_fetch_realtime_status_qvr5", Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_qvr5sp_enhance_ex", "qvbidictrl_fetch_realtime_status_qvr5sp_enhance_ex",
     Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_qvr800", "qvbidictrl_fetch_realtime_status_qvr800", Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_qvr800_ex", "qvbidictrl_fetch_realtime_status_qvr800_ex", Family::kControlPort},
    {"qvbidictrl_fetch_live_status", "qvbidictrl_fetch_live_status", Family::kControlPort},
    {"qvbidictrl_fetch_live_status_qvr5", "qvbidictrl_fetch_live_status_qvr5", Family::kControlPort},
    {"qvbidictrl_fetch_live_status_qvr5sp", "qvbidictrl_fetch_live_status_qvr5sp", Family::kControlPort},
    {"qvbidictrl_fetch_live_status_qvr5sp_enhance", "qvbidictrl_fetch_live_status_qvr5sp_enhance",
     Family::kControlPort},
    {"qvbidictrl_fetch_live_status_qvr800", "qvbidictrl_fetch_live_status_qvr800", Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_raw", "qvbidictrl_fetch_realtime_status_raw", Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_ex_raw", "qvbidictrl_fetch_realtime_status_ex_raw", Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_qvr5_raw", "qvbidictrl_fetch_realtime_status_qvr5_raw", Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_qvr5sp_raw", "qvbidictrl_fetch_realtime_status_qvr5sp_raw",
     Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_qvr5sp_enhance_ex_raw", "qvbidictrl_fetch_realtime_status_qvr5sp_enhance_ex_raw",
     Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_qvr800_raw", "qvbidictrl_fetch_realtime_status_qvr800_raw",
     Family::kControlPort},
    {"qvbidictrl_fetch_realtime_status_qvr800_ex_raw", "qvbidictrl_fetch_realtime_status_qvr800_ex_raw",
     Family::kControlPort},
    {"qvbidictrl_fetch_live_status_raw", "qvbidictrl_fetch_live_status_raw", Family::kControlPort},
    {"qvbidictrl_fetch_live_status_qvr5_raw", "qvbidictrl_fetch_live_status_qvr5_raw", Family::kControlPort},
    {"qvbidictrl_fetch_live_status_qvr5sp_raw", "qvbidictrl_fetch_live_status_qvr5sp_raw", Family::kControlPort},
    {"qvbidictrl_fetch_live_status_qvr5sp_enhance_raw", "qvbidictrl_fetch_live_status_qvr5sp_enhance_raw",
     Family::kControlPort},
    {"qvbidictrl_fetch_live_status_qvr800_raw", "qvbidictrl_fetch_live_status_qvr800_raw", Family::kControlPort},
    {"qvbidiprv_update_realtime_clock", "qvbidiprv_update_realtime_clock", Family::kService},
    {"qvbidiprv_update_temperature_sensor_correction", "qvbidiprv_update_temperature_sensor_correction",
     Family::kService},
    {"qvbidiprv_update_assembly_flag", "qvbidiprv_update_assembly_flag", Family::kService},
    {"qvbidiprv_update_white_ink_pause_flags", "qvbidiprv_update_white_ink_pause_flags", Family::kService},
    {"qvbidiprv_update_initial_ink_installation_flags", "qvbidiprv_update_initial_ink_installation_flags",
     Family::kService},
    {"qvbidiprv_update_18digit_code", "qvbidiprv_update_18digit_code", Family::kService},
    {"qvbidiprv_update_serial_number", "qvbidiprv_update_serial_number", Family::kService},
    {"qvbidiprv_update_mac_address", "qvbidiprv_update_mac_address", Family::kService},
    {"qvbidiprv_update_printer_model_qvr5", "qvbidiprv_update_printer_model_qvr5", Family::kService},
    {"qvbidiprv_update_head_voltage", "qvbidiprv_update_head_voltage", Family::kService},
    {"qvbidiprv_update_input_output_check_mode", "qvbidiprv_update_input_output_check_mode", Family::kService},
    {"qvbidiprv_update_input_output_check_mode_qvr800", "qvbidiprv_update_input_output_check_mode_qvr800",
     Family::kService},
    {"qvbidiprv_update_output_check", "qvbidiprv_update_output_check", Family::kService},
    {"qvbidiprv_update_output_check_qvr800", "qvbidiprv_update_output_check_qvr800", Family::kService},
    {"qvbidiprv_fetch_input_check", "qvbidiprv_fetch_input_check", Family::kService},
    {"qvbidiprv_fetch_input_check_qvr800", "qvbidiprv_fetch_input_check_qvr800", Family::kService},
    {"qvbidiprv_backup_eeprom", "qvbidiprv_backup_eeprom", Family::kService},
    {"qvbidiprv_restore_eeprom", "qvbidiprv_restore_eeprom", Family::kService},
    {"qvbidiprv_execute_cap_operation_qvr2", "qvbidiprv_execute_cap_operation_qvr2", Family::kService},
    {"qvbidiprv_execute_cap_operation_qvr5", "qvbidiprv_execute_cap_operation_qvr5", Family::kService},
    {"qvbidiprv_execute_cap_operation_output_check", "qvbidiprv_execute_cap_operation_output_check", Family::kService},
    {"qvbidiprv_execute_flushing_qvr5", "qvbidiprv_execute_flushing_qvr5", Family::kService},
    {"qvbidiprv_move_carriage_unit", "qvbidiprv_move_carriage_unit", Family::kService},
    {"qvbidiprv_move_platen_unit", "qvbidiprv_move_platen_unit", Family::kService},
    {"qvbidiprv_reset_history_information", "qvbidiprv_reset_history_information", Family::kService},
    {"qvbidiprv_reset_preventive_maintenance", "qvbidiprv_reset_preventive_maintenance", Family::kService},
    {"qvbidiprv_reset_cleaning_replacement_parts", "qvbidiprv_reset_cleaning_replacement_parts", Family::kService},
    {"qvbidiprv_activate_preventive_maintenance", "qvbidiprv_activate_preventive_maintenance", Family::kService},
    {"qvbidiprv_show_preventive_maintenance_menu", "qvbidiprv_show_preventive_maintenance_menu", Family::kService},
    {"qvbidi_list_eeprom_blocks", "qvbidi_list_eeprom_blocks", Family::kEeprom},
    {"qvbidi_load_eeprom_block_data", "qvbidi_load_eeprom_block_data", Family::kEeprom},
    {"qvbidi_store_eeprom_block_data", "qvbidi_store_eeprom_block_data", Family::kEeprom},
    {"qvbidi_free_eeprom_block_data", "qvbidi_free_eeprom_block_data", Family::kEeprom},
    {"qvbidi_fetch_firmware_version", "qvbidi_fetch_firmware_version", Family::kFirmware},
    {"qvbidi_fetch_firmware_version_for_qvr5", "qvbidi_fetch_firmware_version_for_qvr5", Family::kFirmware},
    {"qvbidi_fetch_firmware_version_for_qvr800", "qvbidi_fetch_firmware_version_for_qvr800", Family::kFirmware},
    {"qvbidi_update_firmware", "qvbidi_update_firmware", Family::kFirmware},
    {"qvbidi_update_firmware_qvr800", "qvbidi_update_firmware_qvr800", Family::kFirmware},
    {"qvbidi_is_maintenance_mode_acceptable", "qvbidi_is_maintenance_mode_acceptable", Family::kFirmware},
    {"qvbidi_fetch_ip_address_configuration", "qvbidi_fetch_ip_address_configuration", Family::kSettings},
    {"qvbidi_update_ip_address_configuration", "qvbidi_update_ip_address_configuration", Family::kSettings},
    {"qvbidi_fetch_ipv4_address", "qvbidi_fetch_ipv4_address", Family::kSettings},
    {"qvbidi_update_ipv4_address", "qvbidi_update_ipv4_address", Family::kSettings},
    {"qvbidi_fetch_hostname", "qvbidi_fetch_hostname", Family::kSettings},
    {"qvbidi_update_hostname", "qvbidi_update_hostname", Family::kSettings},
    {"qvbidi_fetch_local_time", "qvbidi_fetch_local_time", Family::kSettings},
    {"qvbidi_update_local_time", "qvbidi_update_local_time", Family::kSettings},
    {"qvbidi_fetch_polyester_printing_expiration_time", "qvbidi_fetch_polyester_printing_expiration_time",
     Family::kSettings},
    {"qvbidi_update_polyester_printing_expiration_time", "qvbidi_update_polyester_printing_expiration_time",
     Family::kSettings},
    {"qvbidi_fetch_circulation_schedule", "qvbidi_fetch_circulation_schedule", Family::kSchedules},
    {"qvbidi_update_circulation_schedule", "qvbidi_update_circulation_schedule", Family::kSchedules},
    {"qvbidi_fetch_humidify_schedule", "qvbidi_fetch_humidify_schedule", Family::kSchedules},
    {"qvbidi_update_humidify_schedule", "qvbidi_update_humidify_schedule", Family::kSchedules},
    {"qvbidi_fetch_humidify_extension", "qvbidi_fetch_humidify_extension", Family::kSchedules},
    {"qvbidi_update_humidify_extension", "qvbidi_update_humidify_extension", Family::kSchedules},
    {"qvbidi_update_color_firing_adjustment_with_index", "qvbidi_update_color_firing_adjustment_with_index",
     Family::kHeadAdjustments},
    {"qvbidi_reset_color_firing_adjustment_with_index", "qvbidi_reset_color_firing_adjustment_with_index",
     Family::kHeadAdjustments},
    {"qvbidi_update_white_firing_adjustment_with_index", "qvbidi_update_white_firing_adjustment_with_index",
     Family::kHeadAdjustments},
    {"qvbidi_reset_white_firing_adjustment_with_index", "qvbidi_reset_white_firing_adjustment_with_index",
     Family::kHeadAdjustments},
    {"qvbidi_update_special_firing_adjustment_with_index", "qvbidi_update_special_firing_adjustment_with_index",
     Family::kHeadAdjustments},
    {"qvbidi_reset_special_firing_adjustment_with_index", "qvbidi_reset_special_firing_adjustment_with_index",
     Family::kHeadAdjustments},
    {"qvbidi_update_color_heads_alignment", "qvbidi_update_color_heads_alignment", Family::kHeadAdjustments},
    {"qvbidi_reset_color_heads_alignment", "qvbidi_reset_color_heads_alignment", Family::kHeadAdjustments},
    {"qvbidi_update_white_heads_alignment", "qvbidi_update_white_heads_alignment", Family::kHeadAdjustments},
    {"qvbidi_reset_white_heads_alignment", "qvbidi_reset_white_heads_alignment", Family::kHeadAdjustments},
    {"qvbidi_update_special_heads_alignment", "qvbidi_update_special_heads_alignment", Family::kHeadAdjustments},
    {"qvbidi_reset_special_heads_alignment", "qvbidi_reset_special_heads_alignment", Family::kHeadAdjustments},
    {"qvbidi_update_white_special_alignment", "qvbidi_update_white_special_alignment", Family::kHeadAdjustments},
    {"qvbidi_reset_white_special_alignment", "qvbidi_reset_white_special_alignment", Family::kHeadAdjustments},
    {"qvbidi_update_v_rating_adjustment", "qvbidi_update_v_rating_adjustment", Family::kHeadAdjustments},
    {"qvbidi_reset_v_rating_adjustment", "qvbidi_reset_v_rating_adjustment", Family::kHeadAdjustments},
    {"qvbidi_update_v_rating_with_index", "qvbidi_update_v_rating_with_index", Family::kHeadAdjustments},
    {"qvbidi_update_v_rating_with_index_qvr800", "qvbidi_update_v_rating_with_index_qvr800", Family::kHeadAdjustments},
    {"qvbidi_update_print_head_serial_number", "qvbidi_update_print_head_serial_number", Family::kHeadAdjustments},
    {"qvbidi_update_print_head_serial_number_with_index", "qvbidi_update_print_head_serial_number_with_index",
     Family::kHeadAdjustments},
    {"qvbidi_update_belt_pitch_print_head_length_correction_maxroll",
     "qvbidi_update_belt_pitch_print_head_length_correction_maxroll", Family::kHeadAdjustments},
    {"qvbidi_reset_belt_pitch_print_head_length_correction_maxroll",
     "qvbidi_reset_belt_pitch_print_head_length_correction_maxroll", Family::kHeadAdjustments},
    {"qvbidi_update_belt_pitch_print_head_length_correction_qvr800",
     "qvbidi_update_belt_pitch_print_head_length_correction_qvr800", Family::kHeadAdjustments},
    {"qvbidi_reset_belt_pitch_print_head_length_correction_qvr800",
     "qvbidi_reset_belt_pitch_print_head_length_correction_qvr800", Family::kHeadAdjustments},
    {"qvbidi_execute_carriage_speed_adjustment", "qvbidi_execute_carriage_speed_adjustment", Family::kHeadAdjustments},
    {"qvbidi_fetch_parts_log", "qvbidi_fetch_parts_log", Family::kPartsLogs},
    {"qvbidi_fetch_parts_log_common", "qvbidi_fetch_parts_log_common", Family::kPartsLogs},
    {"qvbidi_emulate_pressing_push_button", "qvbidi_emulate_pressing_push_button", Family::kDeviceOperations},
    {"qvbidi_adjust_platen_height", "qvbidi_adjust_platen_height", Family::kDeviceOperations},
    {"qvbidi_drive_platen_unit", "qvbidi_drive_platen_unit", Family::kDeviceOperations},
    {"qvbidi_setup_logger", "qvbidi_setup_logger", Family::kLogger},
};

// The names the Node module binds, in its table order.
const char* const kNodeBound[] = {
    "qvbidi_open_printer",
    "qvbidi_close_printer",
    "qvbidi_get_ieee1284_device_id",
    "qvbidi_is_maintenance_mode_acceptable",
    "qvbidi_fetch_firmware_version",
    "qvbidi_update_firmware",
    "qvbidi_fetch_identifiers",
    "qvbidi_fetch_ip_address_configuration",
    "qvbidi_update_ip_address_configuration",
    "qvbidi_update_ipv4_address",
    "qvbidi_fetch_hostname",
    "qvbidi_update_hostname",
    "qvbidi_update_print_head_serial_number",
    "qvbidi_update_v_rating",
    "qvbidi_update_color_firing_adjustment",
    "qvbidi_reset_color_firing_adjustment",
    "qvbidi_update_white_firing_adjustment",
    "qvbidi_reset_white_firing_adjustment",
    "qvbidi_update_white_color_alignment",
    "qvbidi_reset_white_color_alignment",
    "qvbidi_update_white_special_alignment",
    "qvbidi_reset_white_special_alignment",
    "qvbidi_execute_carriage_speed_adjustment",
    "qvbidi_update_carriage_round_trip_misalignment_correction",
    "qvbidi_reset_carriage_round_trip_misalignment_correction",
    "qvbidi_update_belt_pitch_print_head_length_correction",
    "qvbidi_update_local_time",
    "qvbidi_fetch_local_time",
    "qvbidi_update_circulation_schedule",
    "qvbidi_fetch_circulation_schedule",
    "qvbidi_fetch_log",
    "qvbidi_fetch_parts_log",
    "qvbidi_fetch_parts_log_common",
    "qvbidictrl_fetch_parts_log",
    "qvbidi_fetch_live_status",
    "qvbidi_fetch_live_status_qvr5",
    "qvbidi_fetch_live_status_qvr5sp",
    "qvbidi_fetch_live_status_qvr5sp_enhance",
    "qvbidi_fetch_live_status_qvr800",
    "qvbidi_load_eeprom_block_data",
    "qvbidi_free_eeprom_block_data",
    "qvbidi_update_print_head_serial_number_with_index",
    "qvbidi_update_v_rating_with_index",
    "qvbidi_update_v_rating_adjustment",
    "qvbidi_reset_v_rating_adjustment",
    "qvbidi_update_color_firing_adjustment_with_index",
    "qvbidi_reset_color_firing_adjustment_with_index",
    "qvbidi_update_white_firing_adjustment_with_index",
    "qvbidi_reset_white_firing_adjustment_with_index",
    "qvbidi_update_special_firing_adjustment_with_index",
    "qvbidi_reset_special_firing_adjustment_with_index",
    "qvbidi_update_color_heads_alignment",
    "qvbidi_update_white_heads_alignment",
    "qvbidi_update_special_heads_alignment",
    "qvbidi_reset_color_heads_alignment",
    "qvbidi_reset_white_heads_alignment",
    "qvbidi_reset_special_heads_alignment",
    "qvbidi_update_humidify_schedule",
    "qvbidi_fetch_humidify_schedule",
    "qvbidi_update_humidify_extension",
    "qvbidi_fetch_humidify_extension",
    "qvbidi_fetch_firmware_version_for_qvr5",
    "qvbidi_free_string",
    "qvbidictrl_fetch_live_status",
    "qvbidictrl_fetch_live_status_qvr5",
    "qvbidictrl_fetch_live_status_qvr5sp",
    "qvbidictrl_fetch_live_status_qvr5sp_enhance",
    "qvbidictrl_fetch_live_status_qvr800",
    "qvbidi_reset_belt_pitch_print_head_length_correction_qvr800",
    "qvbidi_update_belt_pitch_print_head_length_correction_qvr800",
    "qvbidi_fetch_firmware_version_for_qvr800",
    "qvbidi_update_v_rating_with_index_qvr800",
    "qvbidi_update_firmware_qvr800",
};

// Finds a table row by exact name with a linear search, and returns null for a name that is not
// listed. The pointer refers to the static table, so it stays valid for the whole run.
const ExportRow* Row(const std::string& name) {
  for (const ExportRow& row : kExports)
    if (name == row.name) return &row;
  return nullptr;
}

// name -> address of the defined dynamic symbols of the file.
std::map<std::string, std::string> DynamicSymbols(const std::string& file) {
  // The key is the symbol name and the value is the address as the text nm prints. Aliases
  // therefore appear as separate keys with equal values.
  std::map<std::string, std::string> out;
  // The -D option reads the dynamic symbol table, the one the loader uses, and --defined-only
  // drops the functions the file merely imports. The quotes keep a path with spaces together as
  // one shell word.
  const std::string command = "nm -D --defined-only '" + file + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  // An empty map stands for failure. It is also the result when the shell starts but nm prints
  // nothing, so the caller has to test for it before it compares sets.
  if (pipe == nullptr) return out;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    // The widths in the sscanf format below are each one less than these array sizes, which leaves
    // room for the terminating zero. Change the two together.
    char address[64], type[8], name[400];
    // A defined symbol has three fields: address, type letter and name. Lines of any other form
    // are passed over.
    if (std::sscanf(line, "%63s %7s %399s", address, type, name) != 3) continue;
    std::string n = name;
    // nm may append a version after an @ sign, and only the part before it is the name. Without an
    // @, find returns npos and substr keeps the whole string.
    n = n.substr(0, n.find('@'));
    // These symbols come from the linker and the start-up code, not from the library's sources.
    // Left in, they would make the exact comparison of the export set fail.
    if (n == "_init" || n == "_fini" || n == "_edata" || n == "_end" || n == "__bss_start") continue;
    out[n] = address;
  }
  ::pclose(pipe);
  return out;
}

// Checks the tables in this file against themselves, without touching the library. The other
// export tests rely on it: they look names up with Row and take for granted that each alias leads
// straight to an entry point.
TEST(QvbidiprvExports, TheTableOfFamilies) {
  // Sets drop duplicates, so a name entered twice would lower the count below 169 and show up as
  // an error.
  std::set<std::string> names, entries;
  for (const ExportRow& row : kExports) {
    names.insert(row.name);
    entries.insert(row.entry);
    const ExportRow* target = Row(row.entry);
    // This has to be an ASSERT, since the next lines read through the pointer.
    ASSERT_NE(target, nullptr) << row.name;
    // Aliases go one level deep. qvbidiprv_free_string points to qvbidi_free_string, whose own
    // entry is itself; if that were an alias too, the address comparison would be made against the
    // wrong row.
    EXPECT_EQ(std::string(target->entry), row.entry) << row.name << ": an alias of an alias";
    EXPECT_EQ(Pending(target->family), Pending(row.family)) << row.name;
  }
  // The difference of six between names and entries is the number of aliases: free_bytes,
  // free_eeprom_block_info, the three qvbidiprv_ names for open, close and free, and the control
  // port's realtime qvr5sp. Adding an export means changing these totals here and in the next
  // test.
  EXPECT_EQ(names.size(), 169u);
  EXPECT_EQ(entries.size(), 163u);
  // Every name the Node module binds must be in the export table, or Row would return null in the
  // binding test, which reads the family through that pointer.
  for (const char* name : kNodeBound) EXPECT_NE(Row(name), nullptr) << name;
  EXPECT_EQ(std::size(kNodeBound), 73u);
}

// Compares the symbol table of the built file with the export table in three steps: the same
// names, the same number of distinct addresses, and each name on the address of its entry point.
TEST(QvbidiprvExports, ExactlyTheBuiltFamiliesOnTheirEntryPoints) {
  const auto symbols = DynamicSymbols(QVBIDIPRV_FILE);
  // Stops here if nm gave nothing, since the comparisons below would then only produce a long list
  // of missing names.
  ASSERT_FALSE(symbols.empty());
  // The two sets are filled from the rows of built families only, so the expected totals follow
  // the table when a family is marked as pending.
  std::set<std::string> expected, entries;
  for (const ExportRow& row : kExports)
    if (!Pending(row.family)) {
      expected.insert(row.name);
      entries.insert(row.entry);
    }
  std::set<std::string> exported, addresses;
  for (const auto& [name, address] : symbols) {
    exported.insert(name);
    addresses.insert(address);
  }
  // Equality works in both directions. A missing export fails, and so does an additional one, such
  // as an internal helper that was not hidden.
  EXPECT_EQ(exported, expected);
  // Fewer addresses than entries would mean that two separate functions share one address, for
  // instance after the linker folded identical code. More would mean that an alias was built as a
  // function of its own.
  EXPECT_EQ(addresses.size(), entries.size());
  for (const ExportRow& row : kExports) {
    // A name absent from the file has already been reported by the set comparison. Skipping it
    // here matters because at() throws for an unknown key.
    if (Pending(row.family) || !symbols.count(row.name)) continue;
    EXPECT_EQ(symbols.at(row.name), symbols.at(row.entry)) << row.name << " is not on " << row.entry;
  }
  // The fixed totals describe the complete library, so they are tested only while no row is
  // pending. With Pending returning false for all families, as it does now, they apply.
  bool pending = false;
  for (const ExportRow& row : kExports) pending = pending || Pending(row.family);
  if (!pending) {
    EXPECT_EQ(exported.size(), 169u);
    EXPECT_EQ(addresses.size(), 163u);
  }
}

// Looks the names up the way a binding does at run time, through the loader, which also shows that
// the file can be loaded with all its dependencies.
TEST(QvbidiprvExports, NodeBindingsResolveInTableOrder) {
  // RTLD_NOW resolves all undefined functions during the load, so a missing one fails here and not
  // at a later call. RTLD_LOCAL keeps the file's symbols from being used to resolve libraries
  // loaded afterwards.
  void* library = ::dlopen(QVBIDIPRV_FILE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  size_t found = 0, built = 0;
  for (const char* name : kNodeBound) {
    const bool pending = Pending(Row(name)->family);
    void* address = ::dlsym(library, name);
    // The comparison holds both ways: a built name must be found, and a pending one must not be
    // there yet.
    EXPECT_EQ(address != nullptr, !pending) << name;
    // A bool adds 0 or 1, so this counts the names found. With no family pending, both counters
    // end at 73.
    found += address != nullptr;
    built += !pending;
  }
  EXPECT_EQ(found, built);
  ::dlclose(library);
}

TEST(QvbidiprvFile, VersionRecordInsideTheFileAndItsCopies) {
  // The machine root has to exist before TempDirectory is asked for, since the copy and the plain
  // file below are placed under it.
  qv::platform::ScopedMachineRoot root;
  // The copy gets another file name on purpose. Its internal name must still read qvbidiprv.dll,
  // which shows that the record comes from the contents and not from the path.
  const fs::path copy = qv::platform::Machine::TempDirectory() / "qvbidi.dll";
  fs::copy_file(QVBIDIPRV_FILE, copy);
  for (const fs::path& file : {fs::path(QVBIDIPRV_FILE), copy}) {
    const auto info = qv::platform::ReadModuleVersionInfo(file);
    // The result is empty for a file without a record, so it must be tested before the fields are
    // read through it.
    ASSERT_TRUE(info) << file;
    // File version and product version are separate fields of the record, and both must be raised
    // when the version changes.
    EXPECT_EQ(info->file, (qv::platform::FileVersion{3, 0, 0, 0}));
    EXPECT_EQ(info->product, (qv::platform::FileVersion{3, 0, 0, 0}));
    EXPECT_EQ(info->description, "qvbidiprv");
    EXPECT_EQ(info->productName, "qvbidiprv");
    EXPECT_EQ(info->internalName, "qvbidiprv.dll");
    EXPECT_EQ(info->originalFilename, "qvbidiprv.dll");
  }
  // A file that is no ELF file, or one without a record, has none.
  std::ofstream(qv::platform::Machine::TempDirectory() / "plain.dll") << "MZ not an ELF file";
  // The text file was written through a temporary stream, which is closed at the end of that
  // statement, so its contents are on disk when they are read here.
  EXPECT_FALSE(qv::platform::ReadModuleVersionInfo(qv::platform::Machine::TempDirectory() / "plain.dll"));
  // The running test program is a proper ELF file but carries no record, which covers the second
  // kind of miss.
  EXPECT_FALSE(qv::platform::ReadModuleVersionInfo("/proc/self/exe"));
}

// The file needs the C and C++ run-times and net-snmp only (the platform
// libraries are inside it); sanitizer builds add their run-times.
TEST(QvbidiprvFile, NeedsOnlyTheRunTimesAndNetSnmp) {
  // The dynamic section lists each library the loader must find as a NEEDED line with the name in
  // brackets.
  const std::string command = std::string("readelf -d '") + QVBIDIPRV_FILE + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> needed;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    const std::string text = line;
    const size_t open = text.find("Shared library: [");
    // The dynamic section has many other lines, such as the file's own soname, which readelf
    // labels differently; only the needed libraries get past this point.
    if (open == std::string::npos) continue;
    // 17 is the length of the text searched for above, bracket included, so begin is the first
    // character of the name. From "Shared library: [libc.so.6]" the next line takes libc.so.6.
    const size_t begin = open + 17;
    needed.push_back(text.substr(begin, text.find(']', begin) - begin));
  }
  ::pclose(pipe);
  // Without this check an empty list would pass the loop below without testing a single name.
  ASSERT_FALSE(needed.empty());
  // The entries are prefixes, so the number at the end of a library name does not matter:
  // libc.so.6 matches libc.so. A new dependency of the library must be added here on purpose.
  const char* const allowed[] = {"libnetsnmp.so",      "libstdc++.so", "libm.so",     "libgcc_s.so", "libc.so",
                                 "ld-linux-x86-64.so", "libasan.so",   "libubsan.so", "libtsan.so"};
  bool snmp = false;
  for (const std::string& name : needed) {
    bool ok = false;
    // rfind with start position 0 can match only at the beginning, which makes it a test for a
    // prefix and not for a substring.
    for (const char* prefix : allowed) ok = ok || name.rfind(prefix, 0) == 0;
    EXPECT_TRUE(ok) << name;
    snmp = snmp || name.rfind("libnetsnmp.so", 0) == 0;
  }
  // net-snmp must really be among the needed libraries, not just be allowed. If it were linked in
  // statically or dropped, this would fail.
  EXPECT_TRUE(snmp);
}

// Reads the number of threads the kernel reports for this process, and returns -1 if there is no
// such line.
int ThreadCount() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Each round loads the file, fetches a status block from the emulator and
// unloads it: the file really leaves the process and leaves no thread behind.
TEST(QvbidiprvFile, LoadFetchUnloadFiftyTimes) {
  // Taken before the emulator exists. The emulator lives in the inner block, so its threads have
  // ended when the count is taken again, and any difference must come from the loaded file.
  const int threads = ThreadCount();
  {
    qvtest::NetPrinter p(60, true);
    // The loaded file has its own copy of the process settings; it finds the
    // echo table under the machine root.
    ASSERT_TRUE(qvtest::WriteEchoTable(p.address));
    // The answer is all zeros except for one letter at offset 264, which is where the host name
    // starts. The JSON must therefore contain "hostname":"h", which proves that this block was
    // decoded.
    std::vector<uint8_t> block(428, 0);
    block[264] = 'h';
    p.printer.SetAnswer(135, {{87, block}});
    // The exports as the library's own header declares them.
    using Open = decltype(&qvbidi_open_network_printer);
    using Fetch = decltype(&qvbidi_fetch_realtime_status);
    using Close = decltype(&qvbidi_close_printer);
    using Free = decltype(&qvbidi_free_string);
    // Repetition makes small leaks visible: one thread left behind per round would add up to 50,
    // and a fault that needs a second load in the same process would show in round 1.
    for (int round = 0; round < 50; ++round) {
      void* library = ::dlopen(QVBIDIPRV_FILE, RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(library, nullptr) << ::dlerror();
      // The functions are taken from the loaded file by dlsym. A direct call by name would use the
      // copy linked into the test program and would prove nothing about the file.
      auto open = reinterpret_cast<Open>(::dlsym(library, "qvbidi_open_network_printer"));
      auto fetch = reinterpret_cast<Fetch>(::dlsym(library, "qvbidi_fetch_realtime_status"));
      auto close = reinterpret_cast<Close>(::dlsym(library, "qvbidi_close_printer"));
      auto release = reinterpret_cast<Free>(::dlsym(library, "qvbidi_free_string"));
      // All four pointers are tested together before the first call, because calling a null
      // function pointer would end the whole test program.
      ASSERT_TRUE(open && fetch && close && release);
      qvbidi_error_tag error{};
      qvbidi_printer_tag* printer = open(p.address.c_str(), &error);
      char* json = fetch(printer, &error);
      ASSERT_EQ(error.code, 0) << round;
      ASSERT_NE(json, nullptr);
      // The text is copied into a std::string for the search, so nothing refers to the library's
      // buffer when it is released on the next line.
      EXPECT_NE(std::string(json).find("\"hostname\":\"h\""), std::string::npos);
      // The string and the printer must be given back before dlclose: the functions that release
      // them are in the file, and their addresses are invalid once it is unmapped.
      release(json);
      close(printer);
      // dlclose returns 0 on success, but that only says that the reference was dropped; the next
      // line tests whether the file has really gone.
      ASSERT_EQ(::dlclose(library), 0);
      // With RTLD_NOLOAD, dlopen loads nothing and returns a handle only if the file is still in
      // the process, so null is the wanted answer. A library that holds symbols of the GNU unique
      // kind, for example, stays loaded after dlclose.
      EXPECT_EQ(::dlopen(QVBIDIPRV_FILE, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded after round " << round;
    }
    // One request per round: the fetch is the only call that reaches the printer port with a
    // request, and opening and closing add none.
    EXPECT_EQ(p.printer.Requests().size(), 50u);
  }
  // The emulator's threads are joined; the file started none. ThreadSanitizer
  // starts a background thread of its own once threads have run.
#if defined(__SANITIZE_THREAD__)
  EXPECT_LE(ThreadCount(), threads + 1);
#else
  // Equality, not just an upper bound: the process must be back at the number of threads it had
  // before the emulator and the 50 loads.
  EXPECT_EQ(ThreadCount(), threads);
#endif
}

}  // namespace
