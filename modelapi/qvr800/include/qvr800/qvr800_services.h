// QVR800's service tables: its log model and its status CSV tables.
#pragma once

#include "modelapi/printer_log.h"
#include "modelapi/services.h"

namespace qv::modelapi::qvr800 {

extern const log::LogModel kLogModel;
extern const service::ServiceModel kServiceModel;

}  // namespace qv::modelapi::qvr800
