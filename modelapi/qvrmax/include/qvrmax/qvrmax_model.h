// The QVRmax model interface's description: its record, tables and rules.
#pragma once

#include <string>

#include "QVRmaxApi.h"
#include "modelapi/model_description.h"
#include "printerlib/printer_type.h"
#include "sister/description.h"
#include "sister/record_rules.h"

namespace qv::modelapi::qvrmax {

extern const ModelDescription kDescription;
extern const dtg::Rules kRules;

// Registers the interface's string tables under "QVRmaxApi.dll".
void RegisterStrings();

// The models this generation knows (bits 1 to 128) and its print-to-file ports.
std::span<const prn::ModelEntry> Models();
using dtg::kFilePorts;

// The Tools key of one model bit of this generation; null otherwise (also for
// combinations of bits).
const char* GetToolsKeyName(uint32_t modelBit);
// "SetupMode" under the model's Tools key; 0 when missing.
uint32_t QVR_GetCustomMode(uint32_t modelBit);
// The printer's type word as this generation classifies it; 0 when the
// printer cannot be opened or read.
prn::PrinterType QVR_GetPrinterType(const std::string& printerUtf8);

inline const uint8_t* Raw(const QVRmaxOptions& o) { return reinterpret_cast<const uint8_t*>(&o); }
inline uint8_t* Raw(QVRmaxOptions& o) { return reinterpret_cast<uint8_t*>(&o); }

}  // namespace qv::modelapi::qvrmax
