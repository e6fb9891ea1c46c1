// JSON state files of the stand-ins.
#include "platform/internal/state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace qv::platform::detail {

std::optional<nlohmann::json> ReadStateFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    throw std::runtime_error("cannot read " + file.string());
  }
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json value = nlohmann::json::parse(text.str(), nullptr, false);
  if (value.is_discarded()) throw std::runtime_error("damaged state file " + file.string());
  return value;
}

void WriteStateFile(const fs::path& file, const nlohmann::json& value) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) throw std::runtime_error("cannot create " + file.parent_path().string() + ": " + ec.message());
  std::string tmpl = file.string() + ".XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) throw std::runtime_error("cannot write " + file.string());
  const std::string text = value.dump(1);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmpl.c_str());
      throw std::runtime_error("cannot write " + file.string());
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 || ::rename(tmpl.c_str(), file.c_str()) != 0) {
    ::unlink(tmpl.c_str());
    throw std::runtime_error("cannot write " + file.string());
  }
}

void RemoveStateFile(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) throw std::runtime_error("cannot remove " + file.string() + ": " + ec.message());
}

}  // namespace qv::platform::detail
