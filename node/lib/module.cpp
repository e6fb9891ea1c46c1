// Node-API entry of qvlib_bindings: the deployment settings, the log bridge and
// the QvLib class.
#include <napi.h>

#include "node/common/convert.h"
#include "node/common/js_channel.h"
#include "node/common/process_copy.h"
#include "node/lib/qvlib_class.h"
#include "node/lib/internal/qvlib_library.h"
#include "node/logger/logger.h"

// This file is a copy of qvlib_bindings: a second copy in the process refuses to register.
QV_NODE_MODULE_MARK("qvlib_bindings");

namespace {

// Takes the lock that LoadQvlib holds while it writes and loads, so a call made during a
// deployment blocks the JavaScript thread until that attempt ends; the new directory then matters
// only if the attempt failed.
Napi::Value SetQvlibOutputDir(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  napi_value dir = info[0];
  return Napi::Value(env, qv::node::GuardEntry(env, [&] {
                       qv::node_lib::SetOutputDir(qv::node::ReadText(env, dir));
                       return qv::node::Undefined(env);
                     }));
}

// Takes no lock: LoadQvlib reads the flag once per attempt, so both files are written under one
// value and a later change counts only for a retry.
Napi::Value SetQvlibOverwriteDll(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  napi_value flag = info[0];
  return Napi::Value(env, qv::node::GuardEntry(env, [&] {
                       qv::node_lib::SetOverwrite(qv::node::ReadBool(env, flag));
                       return qv::node::Undefined(env);
                     }));
}

}  // namespace

NAPI_MODULE_INIT() {
  return qv::node::GuardEntry(env, [&]() -> napi_value {
    // The answer is kept for the process, so a Worker loading this same file again passes; a
    // marked copy loaded earlier from another file makes this one throw before any export is set.
    if (!qv::node::IsFirstCopyInProcess("qvlib_bindings")) {
      throw qv::node::ConversionError(napi_generic_failure, qv::node::SecondCopyMessage("qvlib_bindings"));
    }
    qv::node::HoldEnvironmentPastFinalizers(env);
    Napi::Env e(env);
    Napi::Object out(env, exports);
    out.Set("setQvlibOutputDir", Napi::Function::New(e, SetQvlibOutputDir, "setQvlibOutputDir"));
    out.Set("setQvlibOverwriteDll", Napi::Function::New(e, SetQvlibOverwriteDll, "setQvlibOverwriteDll"));
    qv::node::DefineLogExports(e, out);
    // Each environment gets its own class, while the directory and overwrite flag are shared
    // process-wide.
    out.Set("QvLib", Napi::Value(env, qv::node_lib::DefineQvLib(env)));
    return exports;
  });
}
