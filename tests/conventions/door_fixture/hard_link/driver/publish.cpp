// A finished file linked in under its name.
#include <fcntl.h>
#include <unistd.h>

int Publish(const char* made, const char* name) { return linkat(AT_FDCWD, made, AT_FDCWD, name, 0); }
