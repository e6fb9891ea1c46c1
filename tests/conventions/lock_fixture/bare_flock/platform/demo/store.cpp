/*
 * Tries for a shared lock and answers false at once when it cannot be had.
 */
#include <sys/file.h>

bool TryStoreLock(int fd) { return flock(fd, LOCK_SH | LOCK_NB) == 0; }
