// Deployment, load and binding of the carried qvlib.
#include "node/lib/internal/qvlib_library.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "platform/dynlib.h"
#include "platform/last_error.h"

namespace qv::node_lib {
namespace {

// Process-wide and never destroyed: pool threads may still deploy while the
// process runs its exit handlers.
struct Deployment {
  std::mutex mutex;  // guards the output directory, both writes and the load
  std::string outputDir;
};
Deployment& g_deployment = *new Deployment;
std::atomic<bool> g_overwrite{true};
std::atomic<const QvlibLibrary*> g_library{nullptr};

BoundEntry Bind(void* handle, const char* name) {
  BoundEntry entry;
  entry.address = platform::FindExport(handle, name);
  if (entry.address == nullptr) {
    entry.error = platform::GetLastError();
    entry.failure = std::string(kMissingFunction) + ": " + std::to_string(entry.error) + " " + name +
                    " is not exported by " + kLibraryName;
  }
  return entry;
}

bool Write(const char* name, std::span<const uint8_t> bytes, bool overwrite, node::DeployedFile* file,
           node::DeployFailure* failure) {
  if (!node::WriteEmbeddedFile(name, g_deployment.outputDir, overwrite, bytes, file, failure)) {
    // The shared rule gives the bare text; this module names the file it could not write.
    if (failure->message == node::kOutputDirNotSet) failure->message = std::string(name) + " " + failure->message;
    return false;
  }
  // Something that is no regular file at the path (a directory the rule could
  // not remove) is an error here, also for the import library, which nothing loads.
  struct stat st {};
  const int error = lstat(file->path.c_str(), &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EISDIR;
  if (error != 0) {
    failure->code = node::WindowsErrorFromErrno(error);
    failure->message = file->path + ": " + std::system_category().message(error);
    return false;
  }
  return true;
}

}  // namespace

void SetOutputDir(std::string dir) {
  std::lock_guard lock(g_deployment.mutex);
  g_deployment.outputDir = std::move(dir);
}

void SetOverwrite(bool overwrite) { g_overwrite.store(overwrite, std::memory_order_relaxed); }

LoadOutcome LoadQvlib() {
  if (const QvlibLibrary* library = g_library.load(std::memory_order_acquire)) return {library, {}};
  std::lock_guard lock(g_deployment.mutex);
  if (const QvlibLibrary* library = g_library.load(std::memory_order_relaxed)) return {library, {}};

  LoadOutcome outcome;
  const bool overwrite = g_overwrite.load(std::memory_order_relaxed);
  const std::span<const uint8_t> bytes = EmbeddedQvlib();
  node::DeployedFile importFile, file;
  // The import library always comes first.
  if (!Write(kImportLibraryName, EmbeddedQvlibImport(), overwrite, &importFile, &outcome.failure)) return outcome;
  if (!Write(kLibraryName, bytes, overwrite, &file, &outcome.failure)) return outcome;
  // With overwrite on only the carried bytes are loaded; with it off the file is
  // the host's explicit choice and is loaded as it stands.
  int descriptor = -1;
  void* handle = node::LoadVerifiedLibrary(file.path, overwrite ? &bytes : nullptr, &outcome.failure, &descriptor);
  if (handle == nullptr) return outcome;

  auto* library = new QvlibLibrary;  // never freed: the library is never unloaded
  library->handle = handle;
  library->descriptor = descriptor;
  library->enumPrinter = Bind(handle, "QVR_EnumPrinter");
  library->sendFileModified = Bind(handle, "QVR_SendFileModified");
  library->sendResource = Bind(handle, "QVR_SendResource");
  g_library.store(library, std::memory_order_release);
  outcome.library = library;
  return outcome;
}

}  // namespace qv::node_lib
