// A request written under a name of its own and renamed over the real one.
#include <cstdio>

bool Place(const char* from, const char* to) { return std::rename(from, to) == 0; }
