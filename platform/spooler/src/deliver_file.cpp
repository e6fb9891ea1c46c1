// File ports and document output files.
#include <fstream>

#include "delivery.h"
#include "platform/machine.h"

namespace fs = std::filesystem;

namespace qv::platform::spool {

std::string DeliverToFile(std::istream& in, const std::string& path) {
  const fs::path p(path);
  const fs::path target = p.is_absolute() ? p : Machine::Join(Machine::Root(), path);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return out ? "" : "cannot write " + target.string();
}

}  // namespace qv::platform::spool
