// The QVR5SP model interface's description: its record, tables and rules.
#pragma once

#include "QVR5SPApi.h"
#include "modelapi/model_description.h"
#include "qvr5sp/qvr5_rules.h"

namespace qv::modelapi::qvr5sp {

extern const ModelDescription kDescription;
extern const dtg5::Model kModel;

// Registers the interface's string tables under "QVR5SPApi.dll".
void RegisterStrings();

inline const uint8_t* Raw(const QVR5SPOptions& o) { return reinterpret_cast<const uint8_t*>(&o); }
inline uint8_t* Raw(QVR5SPOptions& o) { return reinterpret_cast<uint8_t*>(&o); }

}  // namespace qv::modelapi::qvr5sp
