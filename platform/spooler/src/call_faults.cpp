// Call faults of the test bench: the n-th call of a named host call fails.
// The table lives in calls.json beside the store, under its own lock, so the
// calls of child processes count too. Without the file (the normal case) a
// call costs one failed open.
#include <sstream>

#include "platform/checked_file.h"
#include "platform/file_door.h"
#include "platform/file_lock.h"
#include "store.h"

namespace fs = std::filesystem;

namespace qv::platform::spool {

namespace {

fs::path FaultsPath() { return StateDir() / "calls.json"; }

// The table's own lock, bounded as every lock: a table nobody can lock
// fails the call it counts (1460 when the wait ran out, 13 when the lock file
// cannot be locked), so no count is kept without it.
class FaultsLock {
 public:
  FaultsLock() {
    std::error_code ec;
    fs::create_directories(StateDir(), ec);
    (void)lock_.Take(StateDir() / "calls.lock");
  }
  FaultsLock(const FaultsLock&) = delete;
  FaultsLock& operator=(const FaultsLock&) = delete;

  bool held() const { return lock_.held(); }
  uint32_t Error() const { return lock_.result() == LockResult::kBusy ? kErrorTimeout : kErrorInvalidData; }

 private:
  FileLock lock_;
};

json LoadFaults() {
  const std::optional<std::string> text = ReadInput(FaultsPath(), InputKind::kStateFile);
  if (!text) return json::object();
  json j = json::parse(*text, nullptr, false);
  return j.is_object() ? j : json::object();
}

bool SaveFaults(const json& j) {
  // A file that did not take every byte never replaces the faults in force.
  return WriteWholeFile(FaultsPath(), j.dump());
}

}  // namespace

uint32_t InjectedFailure(std::string_view call) {
  std::error_code ec;
  if (!fs::exists(FaultsPath(), ec)) return 0;
  FaultsLock lock;
  if (!lock.held()) return lock.Error();
  json faults = LoadFaults();
  auto it = faults.find(std::string(call));
  if (it == faults.end() || !it->is_object()) return 0;
  json& f = *it;
  const uint64_t seen = f.value("seen", uint64_t(0)) + 1;
  f["seen"] = seen;
  const uint32_t error = seen == f.value("nth", uint64_t(0)) ? f.value("error", 0u) : 0u;
  (void)SaveFaults(faults);  // the count is a test's bookkeeping; the answer stands
  return error;
}

bool SetCallFault(std::string_view call, uint32_t nth, uint32_t error) {
  if (call.empty() || nth == 0 || error == 0) return Fail(kErrorInvalidParameter);
  FaultsLock lock;
  if (!lock.held()) return Fail(lock.Error());
  json faults = LoadFaults();
  faults[std::string(call)] = {{"nth", nth}, {"error", error}, {"seen", 0}};
  if (!SaveFaults(faults)) return Fail(kErrorWriteFault);
  return true;
}

void ClearCallFaults() {
  FaultsLock lock;
  if (!lock.held()) return;
  std::error_code ec;
  fs::remove(FaultsPath(), ec);
}

}  // namespace qv::platform::spool
