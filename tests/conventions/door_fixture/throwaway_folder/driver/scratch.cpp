// A scratch folder for one job.
#include <stdlib.h>

#include <string>

std::string Scratch() {
  std::string name = "/tmp/job-XXXXXX";
  return mkdtemp(name.data()) ? name : std::string();
}
