// File reads as the system's readers expect them: text mode drops the CR of
// every CR LF pair (a lone CR stays), as the Windows runtime does on read; the
// prefix read gives up to n raw bytes. Text-mode writes put a CR before every LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_door.h"

namespace qv::platform {

// The door's input as a stdio stream (platform/file_door.h, InputFile): an
// existing regular file opened for reading ("rb" or "r") without waiting on
// it: a named pipe, a device or a folder in its place is refused at once
// (nullptr, errno ENOENT for a missing file, EISDIR for a folder, EINVAL for
// anything else that is not a regular file). The caller closes the file.
std::FILE* OpenRegularFile(const std::filesystem::path& file, const char* mode = "rb");

// A whole text file in text mode, read once into one buffer and bounded by
// its kind (a model text file by default); nullopt when it cannot be opened
// or read, is not a regular file, or holds more than its kind can.
std::optional<std::string> ReadTextFile(const std::filesystem::path& file, InputKind kind = InputKind::kModelText);
std::string DropCrBeforeLf(std::string_view bytes);

// Writes text in text mode (create or truncate); false when any byte did not
// reach the file, which is then removed.
bool WriteTextFile(const std::filesystem::path& file, std::string_view text);
std::string AddCrBeforeLf(std::string_view text);

// Up to maxBytes bytes from the start of file (a head: no whole read, so no
// bound of its kind); nullopt when it cannot be opened or is not a regular file.
std::optional<std::vector<uint8_t>> ReadFilePrefix(const std::filesystem::path& file, size_t maxBytes);

}  // namespace qv::platform
