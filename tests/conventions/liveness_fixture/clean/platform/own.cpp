// The process's own entries, and signals that are no probe: kill(pid, 0) in
// a comment, "/proc/" + pid in a text that says so.
#include <signal.h>
#include <sys/types.h>

#include <filesystem>

const char* kNote = "no kill(pid, 0) here";
std::filesystem::path Self() { return std::filesystem::read_symlink("/proc/self/exe"); }
const char* kMemory = "/proc/meminfo";
void Stop(pid_t child) { ::kill(child, SIGTERM); }
