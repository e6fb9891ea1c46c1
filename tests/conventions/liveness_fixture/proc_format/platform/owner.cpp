/*
 * Writes a process's stat path into the caller's buffer, cut to fit its size.
 */
#include <cstdio>
#include <sys/types.h>

void OwnerStart(pid_t owner, char* path, size_t size) { std::snprintf(path, size, "/proc/%d/stat", int(owner)); }
