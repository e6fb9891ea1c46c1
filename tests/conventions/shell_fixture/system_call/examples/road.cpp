#include <cstdlib>
#include <string>

int RunHost(const std::string& host, const std::string& png) {
  const std::string command = "'" + host + "' --png '" + png + "'";
  return std::system(command.c_str());
}
