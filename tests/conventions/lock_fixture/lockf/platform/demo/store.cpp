/*
 * Locks from the current offset to the end of the file, waiting if needed.
 */
#include <unistd.h>

int LockWhole(int fd) { return lockf(fd, F_LOCK, 0); }
