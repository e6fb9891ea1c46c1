// The printer lock registry (see printer_locks.h).
#include "node/bidi/frame/printer_locks.h"

#include "node/bidi/frame/worker_pool.h"

namespace qv::node_bidi {

// Serialises work per printer with one mutex per key, the key being the serial number that Learn
// stored for a name, or empty for an unknown name. Acquire resolves the name through BuildList and
// locks the result. The caller hands that same list to Release, because Learn may change the
// name's key in between.
PrinterLockRegistry::LockList PrinterLockRegistry::BuildList(std::string_view printerName) {
  std::scoped_lock names(namesMutex_);
  std::scoped_lock locks(locksMutex_);
  std::string key;
  if (auto it = names_.find(std::string(printerName)); it != names_.end()) key = it->second;
  LockList list;
  if (auto found = locks_.find(key); found != locks_.end()) {
    list.keys.push_back(key);
    list.locks.push_back(found->second.get());
    // The empty key's lock stays first, so two callers with such lists meet there instead of each
    // holding locks the other wants.
    if (key.empty()) {
      for (const auto& [other, lock] : locks_) {
        if (other.empty()) continue;
        list.keys.push_back(other);
        list.locks.push_back(lock.get());
      }
    }
  } else {
    auto& lock = locks_[key];
    lock = std::make_unique<std::mutex>();
    list.keys.push_back(key);
    list.locks.push_back(lock.get());
  }
  return list;
}

PrinterLockRegistry::LockList PrinterLockRegistry::Acquire(std::string_view printerName) {
  // The registry's own mutexes are free again before any wait below, so Learn and other lookups
  // can go on.
  LockList list = BuildList(printerName);
  for (std::mutex* lock : list.locks) {
    if (lock->try_lock()) continue;
    // Another operation holds this printer: the pool does not count this
    // worker while it waits, so other printers' calls still find one.
    WorkerWait wait;
    lock->lock();
  }
  return list;
}

void PrinterLockRegistry::Release(const LockList& list) {
  for (std::mutex* lock : list.locks) lock->unlock();
}

void PrinterLockRegistry::Learn(std::string_view printerName, std::string_view serialNumber) {
  std::scoped_lock names(namesMutex_);
  names_[std::string(printerName)] = std::string(serialNumber);
}

PrinterLockRegistry& PrinterLocks() {
  static auto* registry = new PrinterLockRegistry;
  return *registry;
}

}  // namespace qv::node_bidi
