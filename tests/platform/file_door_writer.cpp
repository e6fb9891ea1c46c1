// A writer of the file door in a process of its own (the door's tests run it
// in another pid namespace, or kill it): opens a replacement of argv[1],
// writes argv[2], says "open" on stdout, waits for a line on stdin, then
// closes. Exit 0 only when the replacement took the name whole.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/checked_file.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  qv::platform::CheckedFile file;
  qv::platform::CheckedFile::Options options;
  options.replace = true;
  if (!file.Open(argv[1], options) || !file.Write(argv[2], std::strlen(argv[2])) || !file.Flush()) return 3;
  std::printf("open\n");
  std::fflush(stdout);
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return 4;
  if (!file.Close()) {
    std::fprintf(stderr, "%s\n", file.ErrorMessage().c_str());
    return 1;
  }
  return 0;
}
