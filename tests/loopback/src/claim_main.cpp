// Claims this process's loopback block, prints its number, and holds it until
// standard input closes (for tests of the claiming across processes).
#include <cstdio>

#include "qvtest/loopback.h"

int main() {
  std::printf("%d\n", qvtest::LoopbackBlock());
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
