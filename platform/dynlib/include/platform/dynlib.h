// Dynamic libraries: loading a module by file name, finding its exports by
// name or by ordinal, freeing it, and finding the module that holds an address.
//
// A module handle is the module's load address, so a handle means the same
// module in every part of the process (a host and the libraries it loads each
// link their own copy of this code). Failures set the calling thread's last
// error (platform/last_error.h) to the Windows numbers callers test:
//   126  the module or one of its dependencies cannot be found or loaded
//   193  the file is not a loadable shared object for this machine
//   127  the module has no export of that name or ordinal
//    87  a null or empty argument, or a handle that is not a loaded module
//
// Names: an absolute path is loaded as it stands. A bare file name (no
// separator) is looked for only in the running program's directory and then
// in the system directory of the machine root; nothing else is searched (no
// current directory, no library path). A relative path with a folder is
// refused (126). A ".dll" suffix (any case) is read as ".so", so texts written
// for the Windows file names work unchanged.
//
// Ordinals: ordinal n is the n-th name of the module's export list (the list
// file of qv_export_list, which the build stores in the module as a note);
// a module built without a list has no ordinals.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_constants.h"

namespace qv::platform {

using ModuleHandle = void*;

inline constexpr uint32_t kErrorModuleNotFound = kErrorModNotFound;  // 126

// The file a name stands for under the rules above; empty when the name is
// refused or no candidate exists (the last error then tells why).
std::filesystem::path ResolveModuleName(std::string_view name);

// Loads the module (again: each load counts, like the host's reference count)
// and runs its attach hooks on its first load. Null on failure.
ModuleHandle LoadModule(std::string_view name);
ModuleHandle LoadModule(std::u16string_view name);
// Loads a module by its absolute native path, taken as it stands: a
// backslash in a folder's name is a letter of it, not a separator (the name
// forms above are Windows texts); a ".dll" suffix is read as ".so" as there.
// 126 for a relative path.
ModuleHandle LoadModuleFile(const std::filesystem::path& file);
// Drops one load; the last one runs the detach hooks and unloads. False for a
// handle this process did not load through LoadModule.
bool FreeModule(ModuleHandle module);

// Keeps the loaded module in the process until the process ends, whatever
// its loads: later FreeModule (or dlclose) calls no longer unload it, so code
// of it that runs on after its last caller let go (a thread the module
// started) stays mapped. True when the module is pinned (the running program
// always is); false (87) for a handle that is not a loaded module.
bool PinModule(ModuleHandle module);

// The export's address, or null (127). Only the module's own exports count,
// not those of the libraries it depends on.
void* FindExport(ModuleHandle module, const char* name);
void* FindExportByOrdinal(ModuleHandle module, uint32_t ordinal);
// The module's export list in ordinal order (empty without one).
std::vector<std::string> ModuleExportList(ModuleHandle module);

// The loaded module holding address (code or data), null when none. It does
// not add a load.
ModuleHandle ModuleOfAddress(const void* address);
// The module's file, empty for an unknown handle.
std::filesystem::path ModuleFileName(ModuleHandle module);

}  // namespace qv::platform
