/*
 * Waits for a write lock; the zeroed start and length make it cover the whole file.
 */
#include <fcntl.h>

int LockRecord(int fd) {
  struct flock record {};
  record.l_type = F_WRLCK;
  return fcntl(fd, F_SETLKW, &record);
}
