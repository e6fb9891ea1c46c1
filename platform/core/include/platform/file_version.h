// File versions of our own modules. A Windows module carries its version in a
// resource; here a module's version lives in one of three places, read in this
// order: a registration by the running process for its own module; a version
// record inside the ELF file (section ".qv_version", made with
// QV_MODULE_VERSION_RECORD, see platform/version_record.h); a side-car text
// file "<module>.version" whose first line is the file version
// "major.minor.build.revision" and whose optional second line is the product
// version (the file version when absent). A file without any has no version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

struct FileVersion {
  uint16_t major = 0, minor = 0, build = 0, revision = 0;
  bool operator==(const FileVersion&) const = default;
};

struct ModuleVersionInfo {
  FileVersion file;
  FileVersion product;
  // Texts of the version record; empty for side-cars and registrations.
  std::string description;  // file description
  std::string productName;
  std::string internalName;
  std::string originalFilename;
};

// The versions of file: registered ones, else its version record, else those
// of its side-car when the file itself exists. nullopt when none can be read.
std::optional<ModuleVersionInfo> ReadModuleVersionInfo(const std::filesystem::path& file);
std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& file);
// Writes the side-car of file. Throws std::runtime_error on failure.
void WriteFileVersion(const std::filesystem::path& file, const FileVersion& version);
void WriteModuleVersionInfo(const std::filesystem::path& file, const ModuleVersionInfo& info);

// Process-wide registration (thread-safe), e.g. a program registering itself.
void RegisterModuleVersion(const std::filesystem::path& module, const FileVersion& version);
void UnregisterModuleVersion(const std::filesystem::path& module);

// The bytes of the named section of a module's ELF file, read from the file
// without loading it; empty when the file has no such section, is no ELF
// file, or the section is larger than maxSize.
std::string ReadModuleSection(const std::filesystem::path& file, std::string_view section, uint64_t maxSize = 4096);
// A version record's text (see platform/version_record.h); nullopt when it is
// not one.
std::optional<ModuleVersionInfo> ParseVersionRecord(std::string_view text);

// File of the running program, and of the module holding address (empty when unknown).
std::filesystem::path RunningProgramPath();
std::filesystem::path ModulePathOf(const void* address);

}  // namespace qv::platform
