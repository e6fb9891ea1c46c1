// The stand-in "Windows machine": one directory (the machine root) holds the
// system and Windows directories, the known folders and the stores of the other
// stand-ins (registry, spooler, devices). Every path the system would take from
// the host is derived here, so a test gets a whole private machine by pointing
// QVR_MACHINE_ROOT at a fresh directory (see ScopedMachineRoot).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::platform {

// Environment variable naming the machine root, and the root used without it.
inline constexpr const char* kMachineRootEnv = "QVR_MACHINE_ROOT";
inline constexpr const char* kDefaultMachineRoot = "/var/lib/qvr/machine";
// Environment variable naming the default root in place of kDefaultMachineRoot
// (where an installed system keeps its machine). The test suite aims it at a
// guard folder, so a test that falls back to the default is caught without the
// real default root being read or written.
inline constexpr const char* kDefaultMachineRootEnv = "QVR_DEFAULT_MACHINE_ROOT";

// Layout below the root (fixed; documented in docs/platform.md).
class Machine {
 public:
  // The current root: $QVR_MACHINE_ROOT when set and not empty, else the default
  // ($QVR_DEFAULT_MACHINE_ROOT when set and not empty, else kDefaultMachineRoot).
  // Read on every call, so a test may switch roots between cases.
  static std::filesystem::path Root();

  static std::filesystem::path WindowsDirectory();  // <root>/Windows
  static std::filesystem::path SystemDirectory();   // <root>/Windows/System32
  // The spool driver directory: the system directory followed by "/spool/drivers/x64/3/".
  static std::filesystem::path SpoolDriverDirectory();
  static std::filesystem::path LocalAppData();   // <root>/Users/User/AppData/Local
  static std::filesystem::path CommonAppData();  // <root>/ProgramData
  static std::filesystem::path TempDirectory();  // <root>/Temp
  // The user's Documents folder (not made by CreateMachineLayout: it may be absent).
  static std::filesystem::path DocumentsDirectory();  // <root>/Users/User/Documents
  // Where stand-in services keep their state (<root>/.state/<service>).
  static std::filesystem::path StateDirectory(std::string_view service);

  // Joins a Windows-style relative path ("\Velmora\prndata.dat", "a\b/c") under
  // base: both separators split components; empty, "." and ".." components
  // are dropped so the result never leaves base.
  static std::filesystem::path Join(const std::filesystem::path& base, std::string_view windowsPath);
};

// Makes a fresh, private machine root (mode 0700 under the system temp
// directory) with the standard folders created, points QVR_MACHINE_ROOT at it,
// and on destruction restores the previous value and removes the tree.
class ScopedMachineRoot {
 public:
  ScopedMachineRoot();
  ~ScopedMachineRoot();
  ScopedMachineRoot(const ScopedMachineRoot&) = delete;
  ScopedMachineRoot& operator=(const ScopedMachineRoot&) = delete;

  const std::filesystem::path& path() const { return root_; }

 private:
  std::filesystem::path root_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// Creates the standard folders of the current root (existing ones are fine).
void CreateMachineLayout();

}  // namespace qv::platform
