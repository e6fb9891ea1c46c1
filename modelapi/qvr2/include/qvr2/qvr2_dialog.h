// QVR2's option dialog as data over the shared options dialog.
#pragma once

#include <cstdint>

#include "QVR2Api.h"
#include "modelapi/module.h"
#include "modelapi/options_dialog.h"
#include "platform/ui/window.h"

namespace qv::modelapi::qvr2 {

inline constexpr uint16_t kOptionsDialog = 1001;
extern const dialog::OptionsDialogTables kDialogTables;

// The option dialog over the caller's record: -1201 when the owner is not a
// window, the check's code for a record it refuses (no dialog), 1 after OK,
// 0 after Cancel (the record untouched), -1202 when the dialog cannot be made
// or another one runs. A dialog that starts sets the language of the
// module's texts.
int32_t ConfigOption(const ModelModule& module, platform::WindowHandle owner, QVR2Options* options);

}  // namespace qv::modelapi::qvr2
