// The one road from the private devmode to the job settings. The rendering
// plug-in builds the job it prints from it at the first band, and the settings
// page builds its estimates from it over the devmode the page would write, so
// the estimate shown is the estimate of the job printed.
#pragma once

#include <cstdint>

#include "driver/private_devmode.h"
#include "params/job_settings.h"

namespace qv::driver {

// Platen ids: 200 + the devmode's iPlatenIndex.
inline constexpr int32_t kFirstPlatenId = 200;

// The byPlatenSize of a platen id; ids outside 200..206 (0: no platen command
// yet) give the default row 7.
uint8_t PlatenSizeOfId(int32_t platenId);

// The byInk of the devmode's ink flags: 3 for colour and black only, 0 for
// colour only, 1 for white only, else 2 (colour and white).
uint8_t InkOfDevmode(const PrivateDevmode& devmode);

// The devmode's debug block: active when its size word is 1780 and both
// enable words are non-zero. Its mode index (0..4) picks byPrintMethod and
// byQuality: (0, 0), (1, 0), (1, 1), (1, 2), (2, 0).
bool DebugBlockActive(const DebugSettingsBlock& block);
void ApplyDebugMode(const DebugSettingsBlock& block, img::JobSettings& settings);

// The job settings of a devmode printed on the platen `platenId`: a zeroed
// record with one copy, every field from its devmode word (byte fields take
// the low byte), the active debug block's mode, then NormalizeJobSettings. The
// job name and the check are the caller's.
img::JobSettings JobSettingsOfDevmode(const PrivateDevmode& devmode, int32_t platenId);

}  // namespace qv::driver
