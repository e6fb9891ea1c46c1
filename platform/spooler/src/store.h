// The spooler's store: one JSON document, spooler.json in
// Machine::StateDirectory("spooler"), with the lists "monitors", "ports",
// "drivers" and "printers". The jobs live beside it, one record a job
// (queue.h), so that a job's cost does not grow with the jobs queued.
//
// Contract:
// - Every change of the store or of the queue is made under the store's lock
//   (spooler.lock, through the lock piece "platform/file_lock.h", across
//   threads and processes). The wait for it is bounded: a holder that keeps
//   it past LockWaitBound() (a sender stopped with Ctrl-Z or in a debugger)
//   fails the call with 1460 (kErrorTimeout); a lock file that cannot be
//   opened or locked (a folder, a named pipe or a link in its place) fails it
//   with 13. Nothing is read for a change, or written, without the lock.
// - A StoreSession holds the lock for its whole life and reads the document
//   afresh when it starts; a change is kept only when Save() succeeds.
// - A StoreReader needs no lock and never waits: every save is a whole file
//   renamed over the store, so a read sees the old document or the new one.
// - A store that exists but cannot be opened or parsed, or whose members are
//   not of the kinds the calls read (a number for a printer, a string for a
//   list, a negative job id...), is never overwritten: it loads as an empty
//   spooler marked unreadable and every Save() then fails with 13; the calls
//   that read it (opens, listings, lookups, jobs) fail with 13 too (a store
//   that cannot be read is no empty store, and a printer in it is no unknown
//   printer). No call meets a member of the wrong kind, so none throws
//   from the store.
// - A printer's entry holds its host record (PrinterInfo) and its behaviour
//   (the bench's PrinterBehaviour) side by side; the host codecs read and write
//   only the host fields.
// - Failures set the calling thread's spooler error (Fail), which
//   SpoolerLastError() reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/file_lock.h"
#include "platform/spooler.h"
#include "platform/spooler_bench.h"  // PrinterBehaviour, kept in the store

namespace qv::platform::spool {

using nlohmann::json;

// Sets the calling thread's spooler error; always false.
bool Fail(uint32_t error);

// Counts a call of the named host call against the bench's call faults
// (calls.json beside the store, shared by every process of the machine) and
// gives the error it must fail with, or 0.
uint32_t InjectedFailure(std::string_view call);
bool SetCallFault(std::string_view call, uint32_t nth, uint32_t error);
void ClearCallFaults();

// Process settings (the bench sets them).
bool CallerIsAdministrator();
void SetCallerIsAdministrator(bool admin);
uint32_t DeliveryTimeoutMs();
void SetDeliveryTimeoutMs(uint32_t ms);
// The most a device's answer to one delivered job may hold; the rest is dropped.
inline constexpr uint64_t kDefaultDeviceAnswerBudget = 16ull << 20;
uint64_t DeviceAnswerBudget();
void SetDeviceAnswerBudget(uint64_t bytes);

std::filesystem::path StateDir();
std::filesystem::path JobDataPath(uint32_t id);
// Where the answers of the device on a USB port collect (the bench takes them).
std::filesystem::path DeviceInboxPath(std::string_view port);
// A port or printer name as a file name (letters, digits, '-', '_', '.').
std::string SafeFileName(std::string_view name);

// The store's lock alone (the queue's records, the files beside the store
// such as device inboxes). Taken when made, within the lock wait's bound.
class StoreLock {
 public:
  StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  bool held() const { return lock_.held(); }
  // True while the lock is held; else false with the thread's spooler error
  // set: 1460 when another holder kept it past the bound, 13 when the lock
  // file cannot be opened or locked.
  bool Ready() const;

 private:
  FileLock lock_;
};

class StoreSession {
  StoreLock lock_;  // first: taken before the document is read

 public:
  StoreSession();  // locks, then loads (an unreadable store when the lock is not held)

  json doc;
  bool Unreadable() const { return doc.value("unreadable", false); }
  // True when the session may read and change the store; else false with the
  // thread's spooler error set (the lock's code, or 13 for an unreadable store).
  bool Ready() const;
  // Writes the document beside the store and renames it over it
  // (ReplacementFile): the lock's code when it is not held, 13 unreadable
  // store, 29 write failure.
  bool Save();
};

// A read of the store without its lock: it sees the document as it is on
// disk, the old one or the new one of a save in progress. The parse is shared
// with earlier reads of this process while the file's bytes are the same, so
// a lookup costs a read of the file, not a parse of it.
class StoreReader {
 public:
  StoreReader();
  const json& doc() const { return *doc_; }
  bool Unreadable() const { return doc_->value("unreadable", false); }

 private:
  std::shared_ptr<const json> doc_;
};

// Whether a job's record, and a capture, hold members of the kinds the calls
// read (a queue record that does not is damaged: never listed, never reused).
bool JobRecordHolds(const json& job);
bool CaptureHolds(const json& capture);

json* FindByName(json& list, std::string_view name);
const json* FindByName(const json& list, std::string_view name);
bool EraseByName(json& list, std::string_view name);  // false when there is none
json* FindJob(json& jobs, uint32_t id);

// Record codecs.
json ToJson(const PortInfo& p);
PortInfo PortFrom(const json& j);
json ToJson(const DriverInfo& d);
DriverInfo DriverFrom(const json& j);
json ToJson(const MonitorInfo& m);
MonitorInfo MonitorFrom(const json& j);
json ToJson(const PrinterInfo& p);  // host fields only
PrinterInfo PrinterFrom(const json& j);
// Writes the behaviour members into a printer entry / reads them (defaults when absent).
void PutBehaviour(json& printer, const PrinterBehaviour& b);
PrinterBehaviour BehaviourFrom(const json& printer);
json ToJson(const JobInfo& job);
JobInfo JobFrom(const json& j);
json DataValueJson(const PrinterDataValue& v);

// Sets one printer data value of the named printer (1801 unknown); the host
// call and the bench seeding share it.
bool PutPrinterData(std::string_view printer, std::string_view value, const PrinterDataValue& data);

}  // namespace qv::platform::spool
