// Named kernel objects: mutexes and manual-reset events that threads of several
// processes find by name, with the host's call shapes, wait results and
// last-error numbers (platform/host_constants.h).
//
// Names. "Global\" and "Local\" are accepted and dropped: both, and names
// without a prefix, live in one namespace per user and machine root, the
// directory <root>/.state/sync/<euid> (mode 0700, owner checked, never reached
// through a link). Names are case-sensitive; an empty or missing name fails
// with 87.
//
// Creating and opening.
// - CreateMutex / CreateEvent make the object, or open it when it exists; the
//   last error is then 183 (0 when it was made). An existing object of the other
//   kind gives no handle and 6.
// - OpenMutex / OpenEvent open an existing object only: 2 when none exists, 6
//   when the name belongs to the other kind.
// - An object lives while any handle to it is open. A handle of a process that
//   died counts as closed, so an object held only by dead processes is gone.
//
// Mutexes belong to a thread and are recursive: the owning thread may wait
// again and must release as often. A mutex whose owning thread or process died
// is abandoned: the next wait that takes it returns 0x80 and its thread owns it.
// ReleaseMutex by a thread that does not own it fails with 288.
//
// Events are manual-reset: set, they release every wait until reset.
// SetEvent releases every thread waiting at that moment even when ResetEvent
// follows at once.
//
// Waits take milliseconds (kInfinite: no limit) and return kWaitObject0 (+i),
// kWaitAbandoned0 (+i), kWaitTimeout, or kWaitFailed with the last error set.
// WaitForMultipleObjects waits for any one of 1..64 handles and reports the
// lowest index that is signalled; waiting for all is not supported (50).
//
// Handles are not inherited by programs started from this process.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/host_constants.h"

namespace qv::platform {

struct SyncObject;
using SyncHandle = SyncObject*;

// The most objects one wait takes (the facility's own error, kErrorNotOwner, is a
// row of platform/host_constants.h).
inline constexpr uint32_t kMaximumWaitObjects = 64;

SyncHandle CreateMutex(std::string_view name, bool initialOwner = false);
SyncHandle OpenMutex(std::string_view name);
bool ReleaseMutex(SyncHandle mutex);

SyncHandle CreateEvent(std::string_view name, bool initialState = false);
SyncHandle OpenEvent(std::string_view name);
bool SetEvent(SyncHandle event);
bool ResetEvent(SyncHandle event);

uint32_t WaitForSingleObject(SyncHandle handle, uint32_t milliseconds);
uint32_t WaitForMultipleObjects(uint32_t count, const SyncHandle* handles, bool waitAll, uint32_t milliseconds);

// Threads of any process now sleeping in a timed or unbounded wait on the
// object (untimed mutex waits excepted); a set after the count shows a waiter
// releases it. For diagnostics and tests.
uint32_t SyncWaiterCount(SyncHandle handle);

// Closes the handle (null is refused with 6). The object goes with its last handle.
bool CloseHandle(SyncHandle handle);

// RAII ownership of a handle.
class ScopedSyncHandle {
 public:
  ScopedSyncHandle() = default;
  explicit ScopedSyncHandle(SyncHandle h) : h_(h) {}
  ~ScopedSyncHandle() { reset(); }
  ScopedSyncHandle(ScopedSyncHandle&& o) noexcept : h_(o.release()) {}
  ScopedSyncHandle& operator=(ScopedSyncHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ScopedSyncHandle(const ScopedSyncHandle&) = delete;
  ScopedSyncHandle& operator=(const ScopedSyncHandle&) = delete;

  SyncHandle get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  SyncHandle release() {
    SyncHandle h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(SyncHandle h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h;
  }

 private:
  SyncHandle h_ = nullptr;
};

}  // namespace qv::platform
