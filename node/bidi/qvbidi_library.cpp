// Deployment, load and binding of the embedded communication library.
#include "node/bidi/bindings/qvbidi_library.h"

#include <mutex>

#include "platform/dynlib.h"
#include "platform/last_error.h"

namespace qv::node_bidi {
namespace {

// Process-wide and never destroyed: pool threads may still load the library
// while the process runs its exit handlers.
struct Deployment {
  std::mutex mutex;  // guards the output directory and the first load
  std::string outputDir;
  DeploymentCounters counters;  // under the mutex
};
Deployment& g_deployment = *new Deployment;
std::atomic<bool> g_overwrite{true};
std::atomic<const QvbidiLibrary*> g_library{nullptr};

}  // namespace

const std::array<const char*, kBoundFunctionCount> kBoundFunctionNames = {
#define QV_BOUND_ROW(name) #name,
    QVBIDI_BOUND_FUNCTIONS(QV_BOUND_ROW)
#undef QV_BOUND_ROW
};

void SetOutputDir(std::string dir) {
  std::lock_guard lock(g_deployment.mutex);
  g_deployment.outputDir = std::move(dir);
}

void SetOverwrite(bool overwrite) { g_overwrite.store(overwrite, std::memory_order_relaxed); }
bool Overwrite() { return g_overwrite.load(std::memory_order_relaxed); }

DeploymentCounters GetDeploymentCounters() {
  std::lock_guard lock(g_deployment.mutex);
  return g_deployment.counters;
}

LoadOutcome LoadQvbidiLibrary() {
  if (const QvbidiLibrary* library = g_library.load(std::memory_order_acquire)) return {library, {}};
  std::lock_guard lock(g_deployment.mutex);
  if (const QvbidiLibrary* library = g_library.load(std::memory_order_relaxed)) return {library, {}};
  ++g_deployment.counters.attempts;

  LoadOutcome outcome;
  const bool overwrite = Overwrite();
  const std::span<const uint8_t> bytes = EmbeddedQvbidiLibrary();
  node::DeployedFile file;
  if (!node::WriteEmbeddedFile(kDeployedFileName, g_deployment.outputDir, overwrite, bytes, &file, &outcome.failure)) {
    return outcome;
  }
  if (file.written) ++g_deployment.counters.writes;
  // With overwrite on only the embedded bytes are loaded; with it off the file is
  // the host's explicit choice and is loaded as it stands.
  int descriptor = -1;
  void* handle = node::LoadVerifiedLibrary(file.path, overwrite ? &bytes : nullptr, &outcome.failure, &descriptor);
  if (handle == nullptr) return outcome;
  ++g_deployment.counters.loads;

  auto* library = new QvbidiLibrary;  // never freed: the library is never unloaded
  library->handle = handle;
  library->descriptor = descriptor;
  for (size_t i = 0; i < kBoundFunctionCount; ++i) {
    void* address = platform::FindExport(handle, kBoundFunctionNames[i]);
    library->entries[i] = address != nullptr ? BoundEntry{address, 0} : BoundEntry{nullptr, platform::GetLastError()};
  }
  g_library.store(library, std::memory_order_release);
  outcome.library = library;
  return outcome;
}

}  // namespace qv::node_bidi
