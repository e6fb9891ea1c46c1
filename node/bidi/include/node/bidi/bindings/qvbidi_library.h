// The binding table of qvbidi_bindings: the communication library that the
// module carries is deployed as "qvbidi.dll" into the host's output directory,
// loaded once per process through its checked descriptor and never unloaded, and
// these 73 functions are looked up by name in this order. A name that is missing
// from the loaded file is recorded (127) and only the operations that need it fail.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "bidi/qvbidi.h"
#include "node/common/embedded_file.h"

// The bound functions, in table order.
#define QVBIDI_BOUND_FUNCTIONS(X)                                 \
  X(qvbidi_open_printer)                                          \
  X(qvbidi_close_printer)                                         \
  X(qvbidi_get_ieee1284_device_id)                                \
  X(qvbidi_is_maintenance_mode_acceptable)                        \
  X(qvbidi_fetch_firmware_version)                                \
  X(qvbidi_update_firmware)                                       \
  X(qvbidi_fetch_identifiers)                                     \
  X(qvbidi_fetch_ip_address_configuration)                        \
  X(qvbidi_update_ip_address_configuration)                       \
  X(qvbidi_update_ipv4_address)                                   \
  X(qvbidi_fetch_hostname)                                        \
  X(qvbidi_update_hostname)                                       \
  X(qvbidi_update_print_head_serial_number)                       \
  X(qvbidi_update_v_rating)                                       \
  X(qvbidi_update_color_firing_adjustment)                        \
  X(qvbidi_reset_color_firing_adjustment)                         \
  X(qvbidi_update_white_firing_adjustment)                        \
  X(qvbidi_reset_white_firing_adjustment)                         \
  X(qvbidi_update_white_color_alignment)                          \
  X(qvbidi_reset_white_color_alignment)                           \
  X(qvbidi_update_white_special_alignment)                        \
  X(qvbidi_reset_white_special_alignment)                         \
  X(qvbidi_execute_carriage_speed_adjustment)                     \
  X(qvbidi_update_carriage_round_trip_misalignment_correction)    \
  X(qvbidi_reset_carriage_round_trip_misalignment_correction)     \
  X(qvbidi_update_belt_pitch_print_head_length_correction)        \
  X(qvbidi_update_local_time)                                     \
  X(qvbidi_fetch_local_time)                                      \
  X(qvbidi_update_circulation_schedule)                           \
  X(qvbidi_fetch_circulation_schedule)                            \
  X(qvbidi_fetch_log)                                             \
  X(qvbidi_fetch_parts_log)                                       \
  X(qvbidi_fetch_parts_log_common)                                \
  X(qvbidictrl_fetch_parts_log)                                   \
  X(qvbidi_fetch_live_status)                                     \
  X(qvbidi_fetch_live_status_qvr5)                                \
  X(qvbidi_fetch_live_status_qvr5sp)                              \
  X(qvbidi_fetch_live_status_qvr5sp_enhance)                      \
  X(qvbidi_fetch_live_status_qvr800)                              \
  X(qvbidi_load_eeprom_block_data)                                \
  X(qvbidi_free_eeprom_block_data)                                \
  X(qvbidi_update_print_head_serial_number_with_index)            \
  X(qvbidi_update_v_rating_with_index)                            \
  X(qvbidi_update_v_rating_adjustment)                            \
  X(qvbidi_reset_v_rating_adjustment)                             \
  X(qvbidi_update_color_firing_adjustment_with_index)             \
  X(qvbidi_reset_color_firing_adjustment_with_index)              \
  X(qvbidi_update_white_firing_adjustment_with_index)             \
  X(qvbidi_reset_white_firing_adjustment_with_index)              \
  X(qvbidi_update_special_firing_adjustment_with_index)           \
  X(qvbidi_reset_special_firing_adjustment_with_index)            \
  X(qvbidi_update_color_heads_alignment)                          \
  X(qvbidi_update_white_heads_alignment)                          \
  X(qvbidi_update_special_heads_alignment)                        \
  X(qvbidi_reset_color_heads_alignment)                           \
  X(qvbidi_reset_white_heads_alignment)                           \
  X(qvbidi_reset_special_heads_alignment)                         \
  X(qvbidi_update_humidify_schedule)                              \
  X(qvbidi_fetch_humidify_schedule)                               \
  X(qvbidi_update_humidify_extension)                             \
  X(qvbidi_fetch_humidify_extension)                              \
  X(qvbidi_fetch_firmware_version_for_qvr5)                       \
  X(qvbidi_free_string)                                           \
  X(qvbidictrl_fetch_live_status)                                 \
  X(qvbidictrl_fetch_live_status_qvr5)                            \
  X(qvbidictrl_fetch_live_status_qvr5sp)                          \
  X(qvbidictrl_fetch_live_status_qvr5sp_enhance)                  \
  X(qvbidictrl_fetch_live_status_qvr800)                          \
  X(qvbidi_reset_belt_pitch_print_head_length_correction_qvr800)  \
  X(qvbidi_update_belt_pitch_print_head_length_correction_qvr800) \
  X(qvbidi_fetch_firmware_version_for_qvr800)                     \
  X(qvbidi_update_v_rating_with_index_qvr800)                     \
  X(qvbidi_update_firmware_qvr800)

namespace qv::node_bidi {

enum class Fn : size_t {
#define QV_BOUND_ROW(name) name,
  QVBIDI_BOUND_FUNCTIONS(QV_BOUND_ROW)
#undef QV_BOUND_ROW
};

inline constexpr size_t kBoundFunctionCount = 0
#define QV_BOUND_ROW(name) +1
    QVBIDI_BOUND_FUNCTIONS(QV_BOUND_ROW)
#undef QV_BOUND_ROW
    ;
static_assert(kBoundFunctionCount == 73);

extern const std::array<const char*, kBoundFunctionCount> kBoundFunctionNames;

// The function type of each row is the type of its declaration in bidi/qvbidi.h,
// so a prototype that differs from the header does not compile.
template <Fn F>
struct FnType;
#define QV_BOUND_ROW(name)          \
  template <>                       \
  struct FnType<Fn::name> {         \
    using type = decltype(&::name); \
  };
QVBIDI_BOUND_FUNCTIONS(QV_BOUND_ROW)
#undef QV_BOUND_ROW

struct BoundEntry {
  void* address = nullptr;  // the function, or nullptr when the lookup failed
  uint32_t error = 0;       // 127 (procedure not found) when it failed
};

struct QvbidiLibrary {
  void* handle = nullptr;
  int descriptor = -1;  // the checked file, open for good: the loader's name for it stays valid
  std::array<BoundEntry, kBoundFunctionCount> entries{};

  const BoundEntry& entry(Fn f) const { return entries[static_cast<size_t>(f)]; }
  // The function of row F, or nullptr when it was not found.
  template <Fn F>
  typename FnType<F>::type get() const {
    return reinterpret_cast<typename FnType<F>::type>(entry(F).address);
  }
};

struct LoadOutcome {
  const QvbidiLibrary* library = nullptr;  // nullptr: failure says why
  node::DeployFailure failure;
};

inline constexpr const char* kDeployedFileName = "qvbidi.dll";

// The first successful call of the process deploys, loads and
// binds under the deployment mutex; later calls return the same table at once. A
// failed attempt leaves nothing behind, so the next operation tries again (for
// instance after the output directory was set).
LoadOutcome LoadQvbidiLibrary();

// The output directory (set under the deployment mutex; setQvbidiDllOutputDir)
// and the overwrite flag (one atomic byte, initially true). Both matter only until the library is loaded.
void SetOutputDir(std::string dir);
void SetOverwrite(bool overwrite);
bool Overwrite();

// How often the process deployed a file and loaded a library (for tests).
struct DeploymentCounters {
  uint64_t attempts = 0;
  uint64_t writes = 0;
  uint64_t loads = 0;
};
DeploymentCounters GetDeploymentCounters();

// The exact bytes of the built qvbidiprv, compiled into the module.
std::span<const uint8_t> EmbeddedQvbidiLibrary();

}  // namespace qv::node_bidi
