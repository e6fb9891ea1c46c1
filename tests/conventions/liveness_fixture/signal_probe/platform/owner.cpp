/*
 * Signal 0 is never delivered; kill only checks that the process exists and may be signalled.
 */
#include <signal.h>
#include <sys/types.h>

bool OwnerAlive(pid_t owner) { return ::kill(owner, 0) == 0; }
