// Registration of qvbidi_bindings: the classes through one table, the two
// deployment settings and the log bridge. Context-aware: each JavaScript
// environment (main thread or worker) gets its own constructors; the settings,
// the binding table and the logger slot are per process.
#pragma once

#include <napi.h>

#include <span>
#include <string>
#include <unordered_map>

namespace qv::node_bidi {

// One exported class: its JavaScript name and the function that defines it in an
// environment. The classes of the module add their rows to kClassRows (lib.cpp).
struct ClassRow {
  const char* name;
  Napi::Function (*define)(Napi::Env env);
};
std::span<const ClassRow> ClassRows();

// Per-environment data of the module: the constructor of every class.
struct ModuleData {
  std::unordered_map<std::string, Napi::FunctionReference> constructors;
};

// Defines every export of the module on `exports` (napi_register_module_v1).
Napi::Object RegisterModule(Napi::Env env, Napi::Object exports);

}  // namespace qv::node_bidi
