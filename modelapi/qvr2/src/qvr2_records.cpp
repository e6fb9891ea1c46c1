// The QVR2 entries of the record-file operations.
#include "qvr2/qvr2_records.h"

namespace qv::modelapi::qvr2 {

constinit const RecordOpsModel kRecordOps = {
    .padding = {2048, 2048},
    .dotChannels = 8,
    .maxStackLayers = 10,
    .maxZrtLayers = 255,
    // The white layers' pause after reversing comes from the last colour layer.
    .reversePauseFromFirst = false,
    .extraInks = false,
    .stackIndexMarkedWithoutPause = true,
    .separateSurvey = false,
    .reverseInkSet = 0x14,
};

}  // namespace qv::modelapi::qvr2
