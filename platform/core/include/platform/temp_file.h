// Unique temporary files: "<prefix><hex number>.tmp" (up to 4 hex digits) in a folder, created
// empty and exclusively (never an existing file, never through a link), mode
// 0600, then closed, as the Windows temporary-name call does.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace qv::platform {

// prefix: at most its first 3 characters are used. nullopt with ec set on failure.
std::optional<std::filesystem::path> CreateTempFile(const std::filesystem::path& directory, std::string_view prefix,
                                                    std::error_code& ec);

}  // namespace qv::platform
