// Driver-package folders for the installer's tests: the monitor files of the
// FPort folder (ELF files that are never loaded, with a version record or
// none and the list of ports the monitor declares) and the INF, whose first
// line names it, in UTF-16LE with a byte order mark, UTF-8 with one, or ANSI.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_version.h"

namespace qvtest::installer {

struct ModuleFile {
  std::optional<qv::platform::FileVersion> version;  // none: no version record
  std::vector<std::string> ports;                    // section ".qv_ports"
};
// Writes a small ELF file with the sections ".qv_version" (when a version is
// given) and ".qv_ports". Throws std::runtime_error when it cannot be written.
void WriteModuleFile(const std::filesystem::path& file, const ModuleFile& module);

enum class InfEncoding { kUtf16Bom, kUtf8Bom, kAnsi };
// An INF whose first line is firstLine, then a driver section naming model
// for x64 (the stand-in PrintUI installs from it).
void WriteInf(const std::filesystem::path& file, const std::u16string& firstLine, InfEncoding encoding,
              const std::u16string& model = u"Velmora QVR800");

struct PackageOptions {
  bool monitor = true, ui = true, inf = true;
  ModuleFile monitorFile{qv::platform::FileVersion{1, 0, 0, 0}, {"QVR800FPort"}};
  ModuleFile uiFile{qv::platform::FileVersion{1, 0, 0, 0}, {}};
  InfEncoding infEncoding = InfEncoding::kUtf16Bom;
};
// dir/FPort/QVR800Fportmon.dll, dir/FPort/QVR800Fportui.dll, dir/QVR800.inf.
void WritePackage(const std::filesystem::path& dir, const PackageOptions& options = {});

}  // namespace qvtest::installer
