// The option dialogs of QVR5SP and QVR5 (template 1001 of each module's
// resource source) as data over the one procedure of the generation
// (dialog::RefreshRules::kByResolution): QVR5's tables are QVR5SP's without
// the extra colours' controls.
#pragma once

#include "modelapi/options_dialog.h"

namespace qv::modelapi::dtg5 {

inline constexpr uint16_t kOptionsDialog = 1001;
extern const dialog::OptionsDialogTables kQvr5SpDialog;
extern const dialog::OptionsDialogTables kQvr5Dialog;

}  // namespace qv::modelapi::dtg5
