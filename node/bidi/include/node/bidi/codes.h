// The result codes qvbidi_bindings.node answers of its own, one table (the
// communication library's codes it hands on are the library's): every such
// code is a row here, and code names a code only by its row.
#pragma once

#include <cstdint>

namespace qv::node_bidi::code {

// The firmware package against the printer's versions (compareFirmwareVersion).
inline constexpr int32_t kFirmwareSomeNewer = 0;   // some component of the package is newer
inline constexpr int32_t kFirmwareNotRead = -1;    // the package file could not be read
inline constexpr int32_t kFirmwareNoneNewer = -2;  // no component is newer, some older
inline constexpr int32_t kFirmwareAllEqual = -3;   // every component as the printer has it

}  // namespace qv::node_bidi::code
