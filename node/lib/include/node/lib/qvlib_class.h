// The QvLib class of qvlib_bindings: constructor(base directory, logging),
// enumPrinters(mask) → [code, Printer[]], sendPrintData(printer, file) → code.
#pragma once

#include <node_api.h>

namespace qv::node_lib {

napi_value DefineQvLib(napi_env env);

}  // namespace qv::node_lib
