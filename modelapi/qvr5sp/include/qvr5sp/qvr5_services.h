// The service data of the QVR-5 models: their status tables over the
// 720-byte status block, the status exchanges of both roads, and the
// service mode with the device operations.
#pragma once

#include "modelapi/services.h"

namespace qv::modelapi::dtg5 {

extern const service::ServiceModel kQvr5SpServices;
extern const service::ServiceModel kQvr5Services;

}  // namespace qv::modelapi::dtg5
