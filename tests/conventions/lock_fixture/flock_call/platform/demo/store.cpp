#include <sys/file.h>

// Waits for the store's lock with no bound.
void TakeStoreLock(int fd) { ::flock(fd, LOCK_EX); }
