// What the sister models' descriptions share: the family's print-to-file
// ports, the colour picker's first colours, and the description every sister
// model starts from.
#pragma once

#include <cstdint>
#include <span>

#include "modelapi/model_description.h"
#include "printerlib/printer_type.h"

namespace qv::modelapi::dtg {

// The print-to-file ports a printer of the QVRmax generation and later is
// classified by.
extern const char* const kFilePorts[8];

// The colour picker's 16 custom colours as a process starts (0x00BBGGRR).
inline constexpr uint32_t kCustomColours[16] = {
    0x0000C700, 0x00006CFF, 0x001E00FF, 0x007600EB, 0x00FFAE00, 0x00FF6C00, 0x00FF0096, 0x00FF0066,
    0x006D003E, 0x00FFDD9A, 0x00CCC4AB, 0x0060FF00, 0x00009A46, 0x00757333, 0x00D5FF2C, 0x00007E52,
};

// The description a sister model starts from: the family's first eight model
// rows, no JSON open, a close that answers its first failure shifted, a
// bitmap print that answers the close's failure, the family's print-to-file ports,
// and language ids of any type. The model sets its names, libraries, record,
// hooks and whatever else it does otherwise.
constexpr ModelDescription SisterDescription() {
  ModelDescription d{};
  d.models = prn::kFamilyModels.first(8);
  d.hasJsonOpen = false;
  d.jsonMethodDefaults = nullptr;
  d.jsonMethodKey = nullptr;
  d.closeRule = CloseResultRule::kFirstShifted;
  d.filePorts = kFilePorts;
  d.languageAnyType = true;
  return d;
}

}  // namespace qv::modelapi::dtg
