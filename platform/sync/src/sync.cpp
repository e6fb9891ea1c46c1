// Named mutexes and manual-reset events.
//
// Each object is a file of one page in the namespace directory, mapped shared by
// every handle. Every handle holds a shared flock on the file: a creator that can
// take the lock exclusively knows that no live handle remains (dead processes'
// locks are gone with them) and starts the object afresh. Creating, opening and
// closing run under the namespace lock; the last closer removes the file.
//
// A mutex is a process-shared, robust, recursive pthread mutex: the kernel marks
// it when its owner dies and the next locker sees EOWNERDEAD (abandoned). Timed
// waits try the lock and sleep on the object's sequence word, which every
// release bumps.
// An event is a flag and a sequence word. SetEvent raises the flag, bumps the
// sequence and wakes the futex on it; a waiter returns when it sees the flag or
// a sequence other than the one it started with, so a set followed at once by a
// reset still releases everyone who was waiting.
#include "platform/sync.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "platform/file_lock.h"
#include "platform/last_error.h"
#include "sync_namespace.h"

namespace qv::platform {

namespace {

constexpr uint32_t kSharedMagic = 0x4F535651;  // "QVSO"
constexpr uint32_t kSharedVersion = 1;
constexpr size_t kObjectFileSize = 4096;

enum class Kind : uint32_t { kMutex = 1, kEvent = 2 };

struct SharedBlock {
  uint32_t magic;
  uint32_t kind;
  uint32_t version;
  uint32_t reserved;
  std::atomic<uint32_t> sequence;  // bumped by every set and release; futex word
  std::atomic<uint32_t> signaled;  // events only
  std::atomic<uint32_t> waiters;   // threads that may sleep on the sequence
  std::atomic<int32_t> ownerTid;   // mutexes: the owning thread (0: none), read by any
  uint32_t depth;                  // mutexes: times the owner took it; owner only
  uint32_t reserved2;
  pthread_mutex_t mutex;  // mutexes only
};
static_assert(sizeof(SharedBlock) <= kObjectFileSize);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(std::atomic<uint32_t>) == 4);

}  // namespace

struct SyncObject {
  Kind kind;
  int fd = -1;
  int dirFd = -1;
  SharedBlock* shared = nullptr;
  std::string file;
};

namespace {

// Handles handed out by this process, so that stale or foreign pointers fail with 6.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<SyncObject*>& Registry() {
  static auto* set = new std::unordered_set<SyncObject*>();
  return *set;
}

SyncObject* Checked(SyncHandle h, Kind kind, bool anyKind = false) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  if (!h || !Registry().count(h) || (!anyKind && h->kind != kind)) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  return h;
}

// --- futex and time ---

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, timeout, nullptr, 0);
}

void WakeAll(SharedBlock* b) {
  b->sequence.fetch_add(1, std::memory_order_seq_cst);
  if (b->waiters.load(std::memory_order_seq_cst) != 0) Futex(&b->sequence, FUTEX_WAKE, INT_MAX, nullptr);
}

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Deadline {
  explicit Deadline(uint32_t ms) : infinite(ms == kInfinite), at(NowNs() + int64_t(ms) * 1000000) {}
  bool infinite;
  int64_t at;
  // Nanoseconds left (0 when passed); infinite gives cap.
  int64_t Left(int64_t cap) const {
    if (infinite) return cap;
    int64_t left = at - NowNs();
    if (left < 0) left = 0;
    return left < cap ? left : cap;
  }
  bool Passed() const { return !infinite && NowNs() >= at; }
};

timespec Relative(int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Sleeps on the futex words until one differs from its value, the time passes,
// or a spurious wake. Several words need futex_waitv; without it the wait is cut
// into short slices.
void SleepOn(std::atomic<uint32_t>* const* words, const uint32_t* values, uint32_t count, int64_t ns) {
  if (count == 1) {
    timespec rel = Relative(ns);
    Futex(words[0], FUTEX_WAIT, values[0], &rel);
    return;
  }
#ifdef SYS_futex_waitv
  struct WaitV {
    uint64_t val;
    uint64_t uaddr;
    uint32_t flags;
    uint32_t reserved;
  } v[kMaximumWaitObjects];
  for (uint32_t i = 0; i < count; ++i)
    v[i] = WaitV{values[i], reinterpret_cast<uint64_t>(words[i]), 0x02 /* 32-bit, shared */, 0};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  int64_t at = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec + ns;
  timespec abs{static_cast<time_t>(at / 1000000000), static_cast<long>(at % 1000000000)};
  if (syscall(SYS_futex_waitv, v, count, 0, &abs, CLOCK_MONOTONIC) >= 0 || errno != ENOSYS) return;
#endif
  timespec slice = Relative(ns < 1000000 ? ns : 1000000);
  nanosleep(&slice, nullptr);
}

// --- object files ---

void InitShared(SharedBlock* b, Kind kind, bool initial) {
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  b->magic = kSharedMagic;
  b->kind = static_cast<uint32_t>(kind);
  b->version = kSharedVersion;
  b->signaled.store(kind == Kind::kEvent && initial ? 1 : 0);
  if (kind == Kind::kMutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&b->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
  }
}

SharedBlock* MapBlock(int fd) {
  void* p = mmap(nullptr, kObjectFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<SharedBlock*>(p);
}

bool LockShared(int fd) { return LockDescriptor(fd, LockKind::kShared) == LockResult::kHeld; }

// The calling thread's id, cached per thread; a fork makes every cache stale
// (the child's thread has an id of its own).
std::atomic<uint32_t> g_forkGeneration{0};

pid_t ThreadId() {
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, [] { g_forkGeneration.fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
  thread_local pid_t tid = 0;
  thread_local uint32_t generation = 0;
  uint32_t now = g_forkGeneration.load(std::memory_order_relaxed);
  if (tid == 0 || generation != now) {
    tid = gettid();
    generation = now;
  }
  return tid;
}

// Notes the calling thread as owner after it took the mutex.
void TookMutex(SharedBlock* b, bool abandoned) {
  b->depth = abandoned ? 1 : b->depth + 1;
  b->ownerTid.store(ThreadId(), std::memory_order_relaxed);
}

uint32_t MutexResult(int rc, uint32_t base, SharedBlock* b) {
  switch (rc) {
    case 0: TookMutex(b, false); return kWaitObject0 + base;
    case EOWNERDEAD:
      pthread_mutex_consistent(&b->mutex);
      TookMutex(b, true);
      return kWaitAbandoned0 + base;
    case EBUSY:
    case ETIMEDOUT: return kWaitTimeout;
    default: SetLastError(kErrorInvalidHandle); return kWaitFailed;
  }
}

// Creates or opens an object under the namespace lock.
SyncHandle Acquire(std::string_view name, Kind kind, bool create, bool initial) {
  std::string_view bare = sync_detail::StripNamespacePrefix(name);
  if (bare.empty()) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  uint32_t error = 0;
  int dirFd = sync_detail::OpenNamespaceDirectory(&error);
  if (dirFd < 0) {
    SetLastError(error);
    return nullptr;
  }
  auto fail = [&](uint32_t code, int fd, SharedBlock* b) -> SyncHandle {
    if (b) munmap(b, kObjectFileSize);
    if (fd >= 0) close(fd);
    close(dirFd);
    SetLastError(code);
    return nullptr;
  };
  sync_detail::NamespaceLock nsLock(dirFd);
  if (!nsLock.ok()) return fail(kErrorAccessDenied, -1, nullptr);

  std::string file = sync_detail::ObjectFileName(bare);
  bool existed = false;
  int fd = openat(dirFd, file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  SharedBlock* block = nullptr;
  if (fd >= 0) {
    struct stat st {};
    bool sound = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                 static_cast<size_t>(st.st_size) == kObjectFileSize;
    if (TryLockDescriptor(fd, LockKind::kExclusive) == LockResult::kHeld || !sound) {
      // No live handle (or not one of ours): the object is gone; start afresh.
      close(fd);
      fd = -1;
      unlinkat(dirFd, file.c_str(), 0);
    } else {
      if (!LockShared(fd) || !(block = MapBlock(fd))) return fail(kErrorAccessDenied, fd, block);
      if (block->magic != kSharedMagic || block->version != kSharedVersion ||
          block->kind != static_cast<uint32_t>(kind))
        return fail(kErrorInvalidHandle, fd, block);
      existed = true;
    }
  } else if (errno != ENOENT) {
    return fail(kErrorAccessDenied, -1, nullptr);
  }
  if (!existed) {
    if (!create) return fail(kErrorFileNotFound, -1, nullptr);
    fd = openat(dirFd, file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(kErrorAccessDenied, -1, nullptr);
    if (ftruncate(fd, kObjectFileSize) != 0 || !LockShared(fd) || !(block = MapBlock(fd))) {
      unlinkat(dirFd, file.c_str(), 0);
      return fail(kErrorNotEnoughMemory, fd, block);
    }
    InitShared(block, kind, initial);
    if (kind == Kind::kMutex && initial && pthread_mutex_lock(&block->mutex) == 0) TookMutex(block, false);
  }
  auto* obj = new (std::nothrow) SyncObject{kind, fd, dirFd, block, std::move(file)};
  if (!obj) return fail(kErrorNotEnoughMemory, fd, block);
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().insert(obj);
  }
  SetLastError(existed && create ? kErrorAlreadyExists : kErrorSuccess);
  return obj;
}

uint32_t WaitEvent(SharedBlock* b, uint32_t ms) {
  if (b->signaled.load(std::memory_order_acquire)) return kWaitObject0;
  if (ms == 0) return kWaitTimeout;
  Deadline deadline(ms);
  // The wait begins at this snapshot: every set after it releases this waiter.
  uint32_t start = b->sequence.load(std::memory_order_seq_cst);
  b->waiters.fetch_add(1, std::memory_order_seq_cst);
  uint32_t result = kWaitTimeout;
  for (;;) {
    if (b->signaled.load(std::memory_order_acquire) || b->sequence.load(std::memory_order_acquire) != start) {
      result = kWaitObject0;
      break;
    }
    if (deadline.Passed()) break;
    timespec rel = Relative(deadline.Left(int64_t(3600) * 1000000000));
    Futex(&b->sequence, FUTEX_WAIT, start, &rel);
  }
  b->waiters.fetch_sub(1, std::memory_order_seq_cst);
  return result;
}

uint32_t WaitMutex(SharedBlock* b, uint32_t ms) {
  if (ms == 0) return MutexResult(pthread_mutex_trylock(&b->mutex), 0, b);
  if (ms == kInfinite) return MutexResult(pthread_mutex_lock(&b->mutex), 0, b);
  // Timed: try, then sleep on the sequence word that every release bumps. A
  // dying owner releases nothing, so look again at least every 50 ms.
  Deadline deadline(ms);
  b->waiters.fetch_add(1, std::memory_order_seq_cst);
  uint32_t result;
  for (;;) {
    uint32_t seen = b->sequence.load(std::memory_order_seq_cst);
    result = MutexResult(pthread_mutex_trylock(&b->mutex), 0, b);
    if (result != kWaitTimeout || deadline.Passed()) break;
    timespec rel = Relative(deadline.Left(50 * 1000000));
    Futex(&b->sequence, FUTEX_WAIT, seen, &rel);
  }
  b->waiters.fetch_sub(1, std::memory_order_seq_cst);
  return result;
}

}  // namespace

SyncHandle CreateMutex(std::string_view name, bool initialOwner) {
  return Acquire(name, Kind::kMutex, true, initialOwner);
}
SyncHandle OpenMutex(std::string_view name) { return Acquire(name, Kind::kMutex, false, false); }
SyncHandle CreateEvent(std::string_view name, bool initialState) {
  return Acquire(name, Kind::kEvent, true, initialState);
}
SyncHandle OpenEvent(std::string_view name) { return Acquire(name, Kind::kEvent, false, false); }

bool ReleaseMutex(SyncHandle h) {
  SyncObject* o = Checked(h, Kind::kMutex);
  if (!o) return false;
  SharedBlock* b = o->shared;
  // Only the owner may release (and only the owner ever writes depth).
  if (b->ownerTid.load(std::memory_order_relaxed) != ThreadId()) {
    SetLastError(kErrorNotOwner);
    return false;
  }
  if (--b->depth == 0) b->ownerTid.store(0, std::memory_order_relaxed);
  if (pthread_mutex_unlock(&b->mutex) != 0) {
    SetLastError(kErrorNotOwner);
    return false;
  }
  WakeAll(o->shared);
  return true;
}

bool SetEvent(SyncHandle h) {
  SyncObject* o = Checked(h, Kind::kEvent);
  if (!o) return false;
  o->shared->signaled.store(1, std::memory_order_seq_cst);
  WakeAll(o->shared);
  return true;
}

bool ResetEvent(SyncHandle h) {
  SyncObject* o = Checked(h, Kind::kEvent);
  if (!o) return false;
  o->shared->signaled.store(0, std::memory_order_seq_cst);
  return true;
}

uint32_t WaitForSingleObject(SyncHandle h, uint32_t ms) {
  SyncObject* o = Checked(h, Kind::kMutex, true);
  if (!o) return kWaitFailed;
  return o->kind == Kind::kMutex ? WaitMutex(o->shared, ms) : WaitEvent(o->shared, ms);
}

uint32_t WaitForMultipleObjects(uint32_t count, const SyncHandle* handles, bool waitAll, uint32_t ms) {
  if (count == 0 || count > kMaximumWaitObjects || !handles) {
    SetLastError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  if (waitAll) {
    SetLastError(kErrorNotSupported);
    return kWaitFailed;
  }
  SharedBlock* blocks[kMaximumWaitObjects];
  bool isMutex[kMaximumWaitObjects];
  for (uint32_t i = 0; i < count; ++i) {
    SyncObject* o = Checked(handles[i], Kind::kMutex, true);
    if (!o) return kWaitFailed;
    blocks[i] = o->shared;
    isMutex[i] = o->kind == Kind::kMutex;
  }
  if (count == 1) return WaitForSingleObject(handles[0], ms);

  Deadline deadline(ms);
  std::atomic<uint32_t>* words[kMaximumWaitObjects];
  uint32_t values[kMaximumWaitObjects];
  for (uint32_t i = 0; i < count; ++i) {
    words[i] = &blocks[i]->sequence;
    values[i] = blocks[i]->sequence.load(std::memory_order_seq_cst);
    blocks[i]->waiters.fetch_add(1, std::memory_order_seq_cst);
  }
  uint32_t result = kWaitTimeout;
  for (;;) {
    bool found = false;
    for (uint32_t i = 0; i < count && !found; ++i) {
      SharedBlock* b = blocks[i];
      if (isMutex[i]) {
        values[i] = b->sequence.load(std::memory_order_seq_cst);  // a mutex is judged by its state, afresh
        uint32_t r = MutexResult(pthread_mutex_trylock(&b->mutex), i, b);
        if (r != kWaitTimeout) {
          result = r;
          found = true;
        }
      } else if (b->signaled.load(std::memory_order_acquire) ||
                 b->sequence.load(std::memory_order_acquire) != values[i]) {
        result = kWaitObject0 + i;
        found = true;
      }
    }
    if (found || deadline.Passed()) break;
    // The owner of a mutex may die without a release: look again at least every 50 ms.
    SleepOn(words, values, count, deadline.Left(50 * 1000000));
  }
  for (uint32_t i = 0; i < count; ++i) blocks[i]->waiters.fetch_sub(1, std::memory_order_seq_cst);
  return result;
}

uint32_t SyncWaiterCount(SyncHandle h) {
  SyncObject* o = Checked(h, Kind::kMutex, true);
  return o ? o->shared->waiters.load(std::memory_order_seq_cst) : 0;
}

bool CloseHandle(SyncHandle h) {
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    if (!h || !Registry().erase(h)) {
      SetLastError(kErrorInvalidHandle);
      return false;
    }
  }
  {
    sync_detail::NamespaceLock nsLock(h->dirFd);
    munmap(h->shared, kObjectFileSize);
    // The last handle anywhere removes the file, unless the name already names a newer object.
    if (nsLock.ok() && TryLockDescriptor(h->fd, LockKind::kExclusive) == LockResult::kHeld) {
      struct stat mine {
      }, named{};
      if (fstat(h->fd, &mine) == 0 && fstatat(h->dirFd, h->file.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          mine.st_ino == named.st_ino && mine.st_dev == named.st_dev)
        unlinkat(h->dirFd, h->file.c_str(), 0);
    }
    close(h->fd);
  }
  close(h->dirFd);
  delete h;
  return true;
}

}  // namespace qv::platform
