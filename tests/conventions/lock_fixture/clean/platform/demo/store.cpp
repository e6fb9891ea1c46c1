// The store's lock: held through the lock piece, never flock(fd, LOCK_EX) by hand.
#include "platform/file_lock.h"

struct Holder {
  bool Unflock() { return true; }  // a name that holds the word is no call
};

bool TakeStoreLock(qv::platform::FileLock& lock, Holder& holder) {
  const char* why = "flock(fd, LOCK_EX) waits without a bound; F_SETLKW too";
  (void)why;
  holder.Unflock();
  return lock.Take("spooler.lock") == qv::platform::LockResult::kHeld;
}
