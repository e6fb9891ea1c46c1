// QVRmax's option dialog (template 1001 of QVRmaxApi.qvrc) as data.
#pragma once

#include "modelapi/options_dialog.h"

namespace qv::modelapi::qvrmax {

inline constexpr uint16_t kOptionsDialog = 1001;
extern const dialog::OptionsDialogTables kDialogTables;

}  // namespace qv::modelapi::qvrmax
