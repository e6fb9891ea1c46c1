// Attach and detach hooks of a shared library: what a module does when it is
// loaded into a process and when it leaves it. They run from the ELF
// initialisers and finalisers of the module, so they run on every load road
// (LoadModule, dlopen, or a program linked with the module) and exactly once
// per load of the file into the process.
//
//   static void OnAttach(qv::platform::ModuleHandle self) { ... }
//   static void OnDetach() { ... }
//   QV_MODULE_ENTRY(OnAttach, OnDetach)
//
// `self` is the module's own handle (its load address), found from the
// address of the attach function, so the module can find its own file
// (ModuleFileName), its version side-car and its strings. A hook must not
// throw; an exception is caught and dropped so the loader never sees it.
#pragma once

#include "platform/dynlib.h"

namespace qv::platform::detail {

template <void (*Attach)(ModuleHandle)>
inline void RunAttach() noexcept {
  try {
    Attach(ModuleOfAddress(reinterpret_cast<const void*>(Attach)));
  } catch (...) {
  }
}

template <void (*Detach)()>
inline void RunDetach() noexcept {
  try {
    Detach();
  } catch (...) {
  }
}

}  // namespace qv::platform::detail

// A static object of the file that uses the macro: it is made after the
// objects defined above it in that file and destroyed before them, so hooks
// may use them; state in other files must be constant-initialised.
#define QV_MODULE_ENTRY(attach, detach)                                \
  namespace {                                                          \
  struct QvModuleEntry_ {                                              \
    QvModuleEntry_() { ::qv::platform::detail::RunAttach<attach>(); }  \
    ~QvModuleEntry_() { ::qv::platform::detail::RunDetach<detach>(); } \
  } const qvModuleEntry_;                                              \
  }
