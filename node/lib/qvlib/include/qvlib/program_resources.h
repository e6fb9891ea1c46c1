// For programs that carry "TVP" resources and load qvlib: defines the
// executable's resource hook of qvlib.h. Use once in the program's sources
// (QVLIB_PROGRAM_RESOURCES();) and link the program with
// "LINKER:--export-dynamic-symbol=qvlib_program_resources".
#pragma once

#include "platform/resources.h"

#define QVLIB_PROGRAM_RESOURCES()                                                               \
  extern "C" __attribute__((visibility("default"))) const void* qvlib_program_resources(void) { \
    return ::qv::platform::FindResourceModule(::qv::platform::ProgramModuleName());             \
  }
