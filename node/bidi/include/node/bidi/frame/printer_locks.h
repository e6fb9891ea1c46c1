// The printer lock registry: which operations may talk to printers at the same
// time. A printer name maps to a lock key (the printer's serial number, once an
// operation has read it); every key has one lock. Operations on different known
// printers run in parallel, operations on one printer (under any of its names) one
// after the other, and an operation on a keyless name takes the "" lock and the
// locks of every printer known at that moment, so it runs alone.
//
// Lock order: the name-map mutex before the lock-map mutex, both held only while
// the list is built or a key is learned, never while a printer lock is awaited;
// then the printer locks in list order. Entries are added and never removed.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::node_bidi {

class PrinterLockRegistry {
 public:
  // The locks of one operation, in the order they are taken.
  struct LockList {
    std::vector<std::string> keys;
    std::vector<std::mutex*> locks;
  };

  // Builds the list (a known key: its lock; a keyless name: the "" lock, then every
  // other non-empty key's lock in the lock map's order; a key without a lock yet: a
  // new lock only) without taking the locks.
  LockList BuildList(std::string_view printerName);
  // acquire_printer_locks: builds the list, then takes its locks in order.
  LockList Acquire(std::string_view printerName);
  // release_printer_locks.
  static void Release(const LockList& list);
  // learn_printer_key: the name's key becomes `serialNumber` (empty: keyless).
  void Learn(std::string_view printerName, std::string_view serialNumber);

 private:
  std::mutex namesMutex_;
  std::unordered_map<std::string, std::string> names_;
  std::mutex locksMutex_;
  std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks_;
};

// The registry of the process, made on first use and never destroyed.
PrinterLockRegistry& PrinterLocks();

// Holds a lock list for one scope.
class HeldPrinterLocks {
 public:
  explicit HeldPrinterLocks(std::string_view printerName) : list_(PrinterLocks().Acquire(printerName)) {}
  ~HeldPrinterLocks() { Release(); }
  HeldPrinterLocks(const HeldPrinterLocks&) = delete;
  HeldPrinterLocks& operator=(const HeldPrinterLocks&) = delete;
  void Release() {
    if (held_) PrinterLockRegistry::Release(list_);
    held_ = false;
  }

 private:
  PrinterLockRegistry::LockList list_;
  bool held_ = true;
};

}  // namespace qv::node_bidi
