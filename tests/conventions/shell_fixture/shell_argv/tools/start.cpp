#include <unistd.h>

#include <string>

void StartViewer(const std::string& file) {
  execl("/bin/sh", "/bin/sh", "-c", ("qvr800view " + file).c_str(), static_cast<char*>(nullptr));
}
