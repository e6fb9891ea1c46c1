// Registration of qvbidi_bindings and its deployment settings (see lib.h).
#include "node/bidi/lib.h"

#include "node/bidi/bindings/qvbidi_library.h"
#include "node/bidi/classes.h"
#include "node/common/convert.h"
#include "node/common/js_channel.h"
#include "node/common/process_copy.h"
#include "node/logger/logger.h"

// This file is a copy of qvbidi_bindings: a second copy in the process refuses to register.
QV_NODE_MODULE_MARK("qvbidi_bindings");

namespace qv::node_bidi {
namespace {

// The exported classes, in registration order.
constexpr ClassRow kClassRows[] = {
    {"HostName", DefineHostName},
    {"LiveStatus", DefineLiveStatus},
    {"PrinterInformation", DefinePrinterInformation},
    {"IpAddress", DefineIpAddress},
    {"LocalTime", DefineLocalTime},
    {"FirmwareVersion", DefineFirmwareVersion},
    {"Log", DefineLog},
    {"CarriageSpeed", DefineCarriageSpeed},
    {"Alignment", DefineAlignment},
    {"FiringAdjustment", DefineFiringAdjustment},
    {"VRating", DefineVRating},
    {"PlatenRoll", DefinePlatenRoll},
    {"SerialNumber", DefineSerialNumber},
    {"Humidify", DefineHumidify},
    {"CirculationSchedule", DefineCirculationSchedule},
};

// Called without an argument, info[0] is undefined and ReadText decides what becomes of it. The
// conversion runs inside GuardEntry together with the setter, so an exception from either passes
// through the guard, and the setter is not reached when the conversion throws.
Napi::Value SetQvbidiDllOutputDir(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  napi_value dir = info[0];
  return Napi::Value(env, node::GuardEntry(env, [&] {
                       SetOutputDir(node::ReadText(env, dir));
                       return node::Undefined(env);
                     }));
}

// Built like the setter above: the flag is converted under the guard before SetOverwrite sees it.
Napi::Value SetQvbidiOverwriteDll(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  napi_value flag = info[0];
  return Napi::Value(env, node::GuardEntry(env, [&] {
                       SetOverwrite(node::ReadBool(env, flag));
                       return node::Undefined(env);
                     }));
}

}  // namespace

std::span<const ClassRow> ClassRows() { return {kClassRows}; }

Napi::Object RegisterModule(Napi::Env env, Napi::Object exports) {
  // Tested before anything is allocated or exported, so a refused copy leaves the exports object
  // untouched.
  if (!node::IsFirstCopyInProcess("qvbidi_bindings")) {
    throw node::ConversionError(napi_generic_failure, node::SecondCopyMessage("qvbidi_bindings"));
  }
  node::HoldEnvironmentPastFinalizers(env);
  // SetInstanceData hands the object to the environment, which deletes it at teardown. This
  // happens before the loop, so an exception while defining a class does not leak it.
  auto* data = new ModuleData;
  env.SetInstanceData<ModuleData>(data);
  for (const ClassRow& row : ClassRows()) {
    // A row without a name is passed over before its define runs, so it yields neither class nor
    // export.
    if (row.name == nullptr) continue;
    Napi::Function constructor = row.define(env);
    exports.Set(row.name, constructor);
    // Napi::Persistent makes a strong reference, so the constructor stays alive even if a script
    // removes it from the exports.
    data->constructors.emplace(row.name, Napi::Persistent(constructor));
  }
  exports.Set("setQvbidiDllOutputDir", Napi::Function::New(env, SetQvbidiDllOutputDir, "setQvbidiDllOutputDir"));
  exports.Set("setQvbidiOverwriteDll", Napi::Function::New(env, SetQvbidiOverwriteDll, "setQvbidiOverwriteDll"));
  node::DefineLogExports(env, exports);
  return exports;
}

}  // namespace qv::node_bidi
