// QVRmax's option dialog (template 1001 of QVRmaxApi.qvrc) as data.
#pragma once

#include "modelapi/options_dialog.h"

namespace qv::modelapi::qvrmax {

inline constexpr uint16_t kOptionsDialog = 1001;
extern const dialog::OptionsDialogTables kDialogTables;

// The colour picker's 16 custom colours as a process starts (0x00BBGGRR);
// the sister models' dialogs start from the same.
inline constexpr uint32_t kCustomColours[16] = {
    0x0000C700, 0x00006CFF, 0x001E00FF, 0x007600EB, 0x00FFAE00, 0x00FF6C00, 0x00FF0096, 0x00FF0066,
    0x006D003E, 0x00FFDD9A, 0x00CCC4AB, 0x0060FF00, 0x00009A46, 0x00757333, 0x00D5FF2C, 0x00007E52,
};

}  // namespace qv::modelapi::qvrmax
