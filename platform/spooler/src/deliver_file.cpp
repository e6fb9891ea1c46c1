// File ports and document output files.
#include <fstream>
#include <vector>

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
  // Large pieces: a stream copy would go through the file buffers' 8 KiB.
  std::vector<char> buf(1 << 20);
  while (in && out) {
    in.read(buf.data(), std::streamsize(buf.size()));
    if (in.gcount() > 0) out.write(buf.data(), in.gcount());
  }
  out.flush();
  return out ? "" : "cannot write " + target.string();
}

}  // namespace qv::platform::spool
