// The library table of qvlib_bindings (internal: it includes qvlib.h, which
// cannot share a unit with printerlib/qvr.h): the module carries qvlib and its import
// library, writes "qvlib.lib" and then "qvlib.dll" into the host's output
// directory, loads qvlib once per process through its checked descriptor (never
// unloaded) and looks up the three functions it calls. A name missing from the
// loaded file is kept as its failure; only the operations that need it fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "node/common/embedded_file.h"
#include "qvlib/qvlib.h"

namespace qv::node_lib {

inline constexpr const char* kImportLibraryName = "qvlib.lib";
inline constexpr const char* kLibraryName = "qvlib.dll";
inline constexpr const char* kMissingFunction = "Expected function, got error.";

// One looked-up function: its address, or the lookup failure (the system's
// error number and the loader's text).
struct BoundEntry {
  void* address = nullptr;
  uint32_t error = 0;
  std::string failure;  // "Expected function, got error.: " + the lookup failure
};

struct QvlibLibrary {
  void* handle = nullptr;
  int descriptor = -1;  // the checked file, open for good
  BoundEntry enumPrinter, sendFileModified, sendResource;

  decltype(&::QVR_EnumPrinter) EnumPrinter() const {
    return reinterpret_cast<decltype(&::QVR_EnumPrinter)>(enumPrinter.address);
  }
  decltype(&::QVR_SendFileModified) SendFileModified() const {
    return reinterpret_cast<decltype(&::QVR_SendFileModified)>(sendFileModified.address);
  }
  decltype(&::QVR_SendResource) SendResource() const {
    return reinterpret_cast<decltype(&::QVR_SendResource)>(sendResource.address);
  }
};

struct LoadOutcome {
  const QvlibLibrary* library = nullptr;  // nullptr: failure says why
  node::DeployFailure failure;
};

// The first successful call of the process writes both files, loads
// and binds under the output-directory lock; later calls return the same table
// at once. A failed attempt leaves nothing behind, so the next operation tries
// again. An unset directory fails with "qvlib.lib output dir has not been set.".
LoadOutcome LoadQvlib();

// The output directory (set under the output-directory lock; setQvlibOutputDir)
// and the overwrite flag (one atomic byte, initially true). Both matter only until the library is loaded.
void SetOutputDir(std::string dir);
void SetOverwrite(bool overwrite);

// The carried files (exact bytes of the built qvlib.so and qvlib.lib).
std::span<const uint8_t> EmbeddedQvlib();
std::span<const uint8_t> EmbeddedQvlibImport();

}  // namespace qv::node_lib
