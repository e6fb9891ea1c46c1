// Small helpers of the stand-ins that keep state as JSON files under the machine root.
#pragma once

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

namespace qv::platform::detail {

// nullopt when the file does not exist; throws std::runtime_error when it
// exists but cannot be read or parsed.
std::optional<nlohmann::json> ReadStateFile(const std::filesystem::path& file);
// Writes through a temporary file and a rename, so readers never see half a file.
void WriteStateFile(const std::filesystem::path& file, const nlohmann::json& value);
void RemoveStateFile(const std::filesystem::path& file);

}  // namespace qv::platform::detail
