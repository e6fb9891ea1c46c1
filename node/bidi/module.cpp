// Node-API entry of qvbidi_bindings.
#include <napi.h>

#include "node/bidi/lib.h"
#include "node/common/convert.h"

// Runs RegisterModule inside GuardEntry, whose napi_value result is returned as the module's
// exports.
NAPI_MODULE_INIT() {
  return qv::node::GuardEntry(
      env, [&]() -> napi_value { return qv::node_bidi::RegisterModule(Napi::Env(env), Napi::Object(env, exports)); });
}
