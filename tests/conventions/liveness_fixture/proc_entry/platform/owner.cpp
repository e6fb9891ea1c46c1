/*
 * Builds the path of a process's stat entry: 41 gives /proc/41/stat.
 */
#include <string>
#include <sys/types.h>

std::string OwnerStat(pid_t owner) { return "/proc/" + std::to_string(owner) + "/stat"; }
