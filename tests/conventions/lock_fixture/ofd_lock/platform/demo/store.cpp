/*
 * Tries a lock owned by the open file description, without waiting; the record's l_pid must be 0.
 */
#include <fcntl.h>

int TryRecord(int fd, struct flock* record) { return ::fcntl(fd, F_OFD_SETLK, record); }
