// JSON state files of the stand-ins.
#include "platform/internal/state_file.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/file_door.h"

namespace fs = std::filesystem;

namespace qv::platform::detail {

// Keeps JSON values in files and turns a failed file step or damaged text into a
// std::runtime_error, except that reading a file that does not exist gives nullopt.
std::optional<nlohmann::json> ReadStateFile(const fs::path& file) {
  int error = 0;
  const std::optional<std::string> text = ReadInput(file, InputKind::kStateFile, &error);
  if (!text) {
    if (error == ENOENT) return std::nullopt;
    throw std::runtime_error("cannot read " + file.string());
  }
  // With false as the last argument the parser returns a discarded value instead of throwing, so
  // bad text, an empty file included, reaches the check below.
  nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
  if (value.is_discarded()) throw std::runtime_error("damaged state file " + file.string());
  return value;
}

void WriteStateFile(const fs::path& file, const nlohmann::json& value) {
  if (!MakeFolders(file.parent_path()))
    throw std::runtime_error("cannot create " + file.parent_path().string() + ": " + std::strerror(errno));
  ReplacementFile out;
  // Replace is reached only after Open and Write have both succeeded.
  if (!out.Open(file, 0600) || !out.Write(value.dump(1)) || !out.Replace())
    throw std::runtime_error(out.ErrorMessage());
}

void RemoveStateFile(const fs::path& file) {
  if (!RemoveFile(file)) throw std::runtime_error("cannot remove " + file.string() + ": " + std::strerror(errno));
}

}  // namespace qv::platform::detail
